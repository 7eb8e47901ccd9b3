// The small start script every page loads after utils.js: the application version in the sidebar
// footer, and logging out.

const APP_VERSION = '1.1.7';

// Ends the session of this window and opens the login page in place of the current one.
function logoutUser() {
  clearSession();
  location.replace(frameBase() + 'login.html');
}

function showAppVersion() {
  const target = document.getElementById('app-version');
  if (target) target.textContent = APP_VERSION;
}

if (typeof document !== 'undefined') {
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', showAppVersion);
  else showAppVersion();
}
