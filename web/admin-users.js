// User management: the administrator's own password and up to three sub-users with the pages
// each may open.
import { safeHtml } from './lib/escape.js';
import { actionButton, byId, el, runAction, startPage } from './lib/page.js';
import { showConfirm, showToast } from './lib/toast.js';
import {
  PAGE_MAP,
  changeAdminPassword,
  deleteSubUser,
  getAllSubUsers,
  labelsForPages,
  makeSecretHash,
  passwordProblem,
  resolvePages,
  saveSubUser,
  verifyAdmin,
} from './lib/users.js';

const MAX_SUB_USERS = 3;
let subUsers = [];
let editingUser = null;

const USERS_CONTEXT = 'User management error';

function userCard(user) {
  const card = el('div', 'user-card');
  card.dataset.id = user.id;
  const name = String(user.username || '');
  const labels = labelsForPages(user.allowedPages);
  const info = el('div', 'user-info');
  info.append(
    el('div', 'user-name', name),
    el('div', 'user-role', user.role || 'Custom User'),
    el('div', 'user-pages', labels.length ? '📄 ' + labels.join(' · ') : 'No page access assigned'),
  );
  const actions = el('div', 'user-actions');
  actions.append(actionButton('✏️ Edit', 'btn', 'edit'), actionButton('🗑 Delete', 'btn btn-danger', 'delete'));
  card.append(el('div', 'user-avatar', name.charAt(0).toUpperCase()), info, actions);
  return card;
}

function renderUsers() {
  const list = byId('user-list');
  if (!subUsers.length) {
    const empty = el('div', 'users-empty');
    empty.append(el('strong', '', 'No sub-users found'), el('span', '', 'Use the "+ New User" button to create one.'));
    list.replaceChildren(empty);
  } else {
    list.replaceChildren(...subUsers.map(userCard));
  }
  const full = subUsers.length >= MAX_SUB_USERS;
  byId('new-user').disabled = full;
  byId('new-user').title = full ? 'Maximum 3 sub-users allowed' : '';
}

async function loadUsers() {
  subUsers = await getAllSubUsers();
  renderUsers();
}

function openUserDialog(user) {
  if (!user && subUsers.length >= MAX_SUB_USERS) {
    showToast('❌ Maximum 3 sub-users allowed. Please delete one first.', 'error', 4000);
    return;
  }
  editingUser = user || null;
  byId('user-dialog-title').textContent = user ? 'Edit User' : 'Create New User';
  byId('user-username').value = user ? user.username : '';
  byId('user-role').value = user ? user.role || '' : '';
  byId('user-password').value = '';
  byId('user-confirm').value = '';
  byId('user-edit-note').hidden = !user;
  byId('user-error').textContent = '';
  const ticked = user ? labelsForPages(user.allowedPages) : [];
  byId('page-access').replaceChildren(
    ...Object.keys(PAGE_MAP).map((label) => {
      const row = el('label');
      const box = el('input');
      box.type = 'checkbox';
      box.value = label;
      box.checked = ticked.includes(label);
      row.append(box, document.createTextNode(label));
      return row;
    }),
  );
  byId('user-dialog').hidden = false;
  byId('user-username').focus();
}

function closeUserDialog() {
  byId('user-dialog').hidden = true;
  editingUser = null;
}

async function saveUserFromDialog() {
  const error = (text) => {
    byId('user-error').textContent = text;
  };
  const username = byId('user-username').value.trim();
  const password = byId('user-password').value;
  if (!username) return error('Please enter a username');
  if (!editingUser && !password) return error('Please enter a password');
  if (password) {
    const problem = passwordProblem(password, byId('user-confirm').value);
    if (problem) return error(problem);
  }
  if (!editingUser && (await getAllSubUsers()).length >= MAX_SUB_USERS) {
    closeUserDialog();
    showToast('❌ Maximum 3 sub-users allowed. Please delete one first.', 'error', 4000);
    return;
  }
  const labels = [...byId('page-access').querySelectorAll('input:checked')].map((box) => box.value);
  const user = {
    ...(editingUser || {}),
    username,
    role: byId('user-role').value.trim(),
    allowedPages: resolvePages(Object.keys(PAGE_MAP).filter((label) => labels.includes(label))),
  };
  if (password) Object.assign(user, await makeSecretHash(password, 'password'));
  const wasEdit = !!editingUser;
  await saveSubUser(user);
  closeUserDialog();
  await loadUsers();
  showToast(wasEdit ? 'User updated successfully' : 'New user created successfully');
}

function askDeleteUser(user) {
  showConfirm(safeHtml`<b>${user.username}</b> will be permanently deleted. Are you sure?`, async () => {
    try {
      await deleteSubUser(user.id);
      await loadUsers();
      showToast('User deleted successfully');
    } catch (err) {
      showToast('Delete error: ' + err.message, 'error');
    }
  });
}

async function changeAdminPasswordFromForm(session) {
  const current = byId('current-password').value;
  const next = byId('new-password').value;
  if (!current) return showToast('Please enter current password', 'error');
  const problem = passwordProblem(next, byId('confirm-password').value, 'New password must be at least 6 characters');
  if (problem) return showToast(problem, 'error');
  if (!(await verifyAdmin(session.username, current))) return showToast('Current password is incorrect', 'error');
  await changeAdminPassword(next);
  byId('password-form').reset();
  showToast('Admin password updated successfully');
}

// Sub-users carry text ids, so the rows' buttons find their user by the card's data-id.
function onUserAction(event) {
  const button = event.target.closest('button[data-action]');
  if (!button) return;
  const user = subUsers.find((u) => u.id === button.closest('.user-card').dataset.id);
  if (!user) return;
  if (button.dataset.action === 'edit') openUserDialog(user);
  else askDeleteUser(user);
}

startPage(
  'admin-users.html',
  async (session) => {
    byId('new-user').addEventListener('click', () => openUserDialog(null));
    byId('user-cancel').addEventListener('click', closeUserDialog);
    const save = byId('user-save');
    save.addEventListener('click', () => runAction(save, saveUserFromDialog, USERS_CONTEXT));
    const update = byId('update-password');
    byId('password-form').addEventListener('submit', (event) => {
      event.preventDefault();
      runAction(update, () => changeAdminPasswordFromForm(session), USERS_CONTEXT);
    });
    byId('user-list').addEventListener('click', onUserAction);
    await loadUsers();
  },
  { admin: true, context: USERS_CONTEXT },
);
