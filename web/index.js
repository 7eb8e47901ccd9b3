// The dashboard: the signed-in user's start page.
import { startPage } from './lib/page.js';

startPage('index.html', async () => {}, { context: 'Dashboard error' });
