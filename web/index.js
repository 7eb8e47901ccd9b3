import { injectSchoolHeader } from './lib/frame.js';
import { showToast } from './lib/toast.js';
import { requireLogin } from './lib/users.js';

window.addEventListener('load', async () => {
  try {
    if (!(await requireLogin('index.html'))) return;
    await injectSchoolHeader();
    document.body.dataset.ready = 'true';
  } catch (error) {
    console.error('Dashboard error:', error);
    showToast('Dashboard error: ' + error.message, 'error');
  }
});
