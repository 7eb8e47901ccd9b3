// The login page: sign-in, the first administrator's setup with its recovery key, and the
// password reset with that key. Every problem shows in the panel's own error line, never a toast.
import { dbReady } from './lib/db.js';
import { byId, runAction } from './lib/page.js';
import { showToast } from './lib/toast.js';
import {
  adminSession,
  generateRecoveryKey,
  getSession,
  isAdminSetupDone,
  landingPageFor,
  loginUser,
  passwordProblem,
  resetAdminPassword,
  setSession,
  setupAdmin,
} from './lib/users.js';

const PANELS = ['login', 'setup', 'reset'];
let pendingRecoveryKey = '';

function showPanel(name) {
  for (const panel of PANELS) {
    byId('panel-' + panel).hidden = panel !== name;
    byId(panel + '-error').textContent = '';
  }
  const first = { login: 'login-username', setup: 'setup-username', reset: 'reset-key' }[name];
  byId(first).focus();
}

function showError(panel, text) {
  byId(panel + '-error').textContent = text;
}

async function doLogin() {
  const username = byId('login-username').value;
  const password = byId('login-password').value;
  if (!username.trim() || !password) return showError('login', 'Please enter both username and password');
  const session = await loginUser(username, password);
  if (!session) return showError('login', '❌ Incorrect username or password');
  location.replace(landingPageFor(session));
}

async function doSetup() {
  const username = byId('setup-username').value;
  const password = byId('setup-password').value;
  if (!pendingRecoveryKey) {
    if (!username.trim()) return showError('setup', 'Please enter a username');
    const problem = passwordProblem(password, byId('setup-confirm').value);
    if (problem) return showError('setup', problem);
    showError('setup', '');
    pendingRecoveryKey = generateRecoveryKey();
    byId('recovery-key').textContent = pendingRecoveryKey;
    byId('recovery-box').hidden = false;
    byId('setup-note').hidden = true;
    byId('setup-button').textContent = '✅ Complete Setup';
    return;
  }
  // The key was shown for exactly these rules; fields edited since are checked again.
  if (!username.trim()) return showError('setup', 'Please enter a username');
  const problem = passwordProblem(password, byId('setup-confirm').value);
  if (problem) return showError('setup', problem);
  try {
    await setupAdmin(username, password, pendingRecoveryKey);
  } catch (error) {
    if (!error || error.name !== 'AdminExistsError') throw error;
    // Another window completed the setup first: the key shown here was never stored.
    forgetPendingSetup();
    showPanel('login');
    showError('login', '❌ ' + error.message);
    return;
  }
  setSession(adminSession(username.trim()));
  location.replace('index.html');
}

function forgetPendingSetup() {
  pendingRecoveryKey = '';
  byId('recovery-key').textContent = '';
  byId('recovery-box').hidden = true;
  byId('setup-note').hidden = false;
  byId('setup-button').textContent = '➡️ Generate Recovery Key';
  for (const id of ['setup-password', 'setup-confirm']) byId(id).value = '';
}

async function copyRecoveryKey() {
  try {
    await navigator.clipboard.writeText(pendingRecoveryKey);
    showToast('Recovery key copied!');
  } catch (error) {
    showToast('Could not copy — please note it manually', 'warning');
  }
}

async function doReset() {
  const key = byId('reset-key').value;
  const password = byId('reset-password').value;
  if (!key.trim()) return showError('reset', 'Please enter your recovery key');
  const problem = passwordProblem(password, byId('reset-confirm').value);
  if (problem) return showError('reset', problem);
  const result = await resetAdminPassword(key, password);
  if (!result.ok) return showError('reset', '❌ ' + result.reason);
  showToast('Password reset successful! Please login.');
  setTimeout(() => showPanel('login'), 1200);
}

function reportFailure(panel, error) {
  console.error('Login page error:', error);
  showError(panel, '❌ ' + (error && error.message ? error.message : String(error)));
}

// The button is disabled while its work is under way (hashing takes a moment), so a second press
// or Enter does not run it twice; a failure is shown in the panel, not as a toast.
function bind(panel, button, action, { enterSubmits }) {
  const run = () => runAction(byId(button), () => action().catch((error) => reportFailure(panel, error)));
  byId(button).addEventListener('click', run);
  if (!enterSubmits) return;
  byId('panel-' + panel).addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && event.target.tagName === 'INPUT') {
      event.preventDefault();
      run();
    }
  });
}

bind('login', 'login-button', doLogin, { enterSubmits: true });
bind('setup', 'setup-button', doSetup, { enterSubmits: false });
bind('reset', 'reset-button', doReset, { enterSubmits: true });
byId('copy-key').addEventListener('click', copyRecoveryKey);
byId('show-reset').addEventListener('click', () => showPanel('reset'));
byId('show-login').addEventListener('click', () => showPanel('login'));

async function startLoginPage() {
  try {
    await dbReady;
    if (!(await isAdminSetupDone())) return showPanel('setup');
    const session = getSession();
    if (session) return location.replace(landingPageFor(session));
    showPanel('login');
  } catch (error) {
    showPanel('login');
    reportFailure('login', error);
  } finally {
    document.body.dataset.ready = 'true';
  }
}

startLoginPage();
