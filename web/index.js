// The dashboard: the signed-in user's start page. Inside the host it also starts the day's
// automatic backup once the page is ready, so the backup never delays the start.
import { runAutomaticBackup } from './lib/auto-backup.js';
import { startPage } from './lib/page.js';
import { showToast } from './lib/toast.js';

function startAutomaticBackup() {
  if (document.body.dataset.ready !== 'true') return;
  setTimeout(() => {
    runAutomaticBackup().catch((error) => {
      // A warning, not a failure of the dashboard: the office can go on and export by hand.
      console.warn('Automatic backup failed:', error);
      showToast(
        'Automatic backup failed: ' + (error && error.message ? error.message : String(error)),
        'warning',
        8000,
      );
    });
  }, 0);
}

startPage('index.html', async () => {}, { context: 'Dashboard error' }).then(startAutomaticBackup);
