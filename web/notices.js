// The notices page: notices for parents written here and kept until the next portal sync (the
// Students page uploads them), and the parents' leave requests fetched live from the portal and
// approved or rejected here. Every text from a record or from the server is set as text.

import { byId, el, actionButton, fillSelect, onRowAction, runAction, startPage } from './lib/page.js';
import { PORTAL_SYNC_PATH, postToService } from './lib/service.js';
import {
  deletePortalNotice,
  deleteSyncedPortalNotices,
  getAllClasses,
  getAllPortalNotices,
  getAllStudents,
  loadSchoolInfo,
  savePortalNotice,
} from './lib/stores.js';
import { compareNatural } from './lib/sort.js';
import { showConfirm, showToast } from './lib/toast.js';
import {
  LEAVE_TEXT,
  NOTICE_TYPES,
  TARGETS,
  applyTemplate,
  buildNotice,
  filterNotices,
  formatISTDateTime,
  formatNoticeCreated,
  leaveClassText,
  leaveDatesText,
  leaveListOutcome,
  leaveStatusOf,
  LEAVE_STATUSES,
  matchingStudents,
  noticeExpiryText,
  noticeProblem,
  noticeStateText,
  noticeTargetText,
  noticeTypeInfo,
  studentPillText,
  syncedNotices,
} from './notices-logic.js';

const CONTEXT = 'Notices page error';

const state = {
  notices: [],
  classes: [],
  students: [], // active students with a portal identifier
  token: '',
  targets: [], // chosen class names or portal identifiers, in the order chosen
  leaveLoad: 0, // the latest leave-list request; an older answer is dropped
};

// ---- Notices tab ----

async function refresh() {
  state.notices = await getAllPortalNotices();
  renderNotices();
}

function noticeCard(notice) {
  const info = noticeTypeInfo(notice.noticeType);
  const card = el('article', `np-card nt-${info.type}`);
  card.dataset.id = String(notice.id);
  const head = el('div', 'np-card-head');
  head.append(el('h3', 'np-title', notice.title), el('span', 'np-type', info.badge));
  const meta = el('div', 'np-meta');
  meta.append(
    el('span', 'np-target', noticeTargetText(notice)),
    el('span', 'np-state', noticeStateText(notice)),
    el('span', 'np-created', formatNoticeCreated(notice.createdAt)),
  );
  const expiry = noticeExpiryText(notice);
  if (expiry) meta.append(el('span', 'np-expiry', expiry));
  meta.append(el('span', 'np-spacer'), actionButton('🗑 Delete', 'btn btn-danger', 'delete', { id: notice.id }));
  card.append(head, el('p', 'np-message', notice.message), meta);
  return card;
}

function renderNotices() {
  const list = byId('np-list');
  const shown = filterNotices(state.notices, {
    type: byId('np-filter-type').value,
    state: byId('np-filter-state').value,
  });
  if (!shown.length) {
    const empty = el('div', 'np-empty');
    empty.append(el('strong', null, 'No notices found'), el('span', null, 'Click "✏️ New Notice" to write one.'));
    list.replaceChildren(empty);
    return;
  }
  list.replaceChildren(...shown.map(noticeCard));
}

function deleteNotice(id) {
  if (!state.notices.some((n) => n.id === id)) return;
  showConfirm('Delete this notice?', () =>
    runAction(
      null,
      async () => {
        await deletePortalNotice(id);
        await refresh();
        showToast('Notice deleted');
      },
      CONTEXT,
    ),
  );
}

function deleteAllSynced() {
  const count = syncedNotices(state.notices).length;
  if (!count) return showToast('No synced notices to delete', 'error');
  showConfirm(`Delete ${count} synced notice(s)?`, () =>
    runAction(
      null,
      async () => {
        const deleted = await deleteSyncedPortalNotices();
        await refresh();
        showToast(`${deleted} synced notice(s) deleted`);
      },
      CONTEXT,
    ),
  );
}

// ---- Compose dialog ----

function openCompose() {
  byId('nc-type').value = 'general';
  byId('nc-title').value = '';
  byId('nc-message').value = '';
  byId('nc-target').value = 'all';
  byId('nc-expiry').value = '';
  byId('nc-student-search').value = '';
  state.targets = [];
  onTargetChange();
  byId('compose-modal').hidden = false;
  byId('nc-title').focus();
}

function closeCompose() {
  byId('compose-modal').hidden = true;
}

function onTypeChange() {
  const title = byId('nc-title');
  const message = byId('nc-message');
  const filled = applyTemplate(byId('nc-type').value, title.value, message.value);
  title.value = filled.title;
  message.value = filled.message;
}

// A change of "Send To" clears the chosen targets.
function onTargetChange() {
  const target = byId('nc-target').value;
  state.targets = [];
  byId('nc-classes-group').hidden = target !== 'class';
  byId('nc-students-group').hidden = target !== 'student';
  renderClassPills();
  renderStudentPills();
}

// A pill names its target by its position in the page's list; the name itself stays text.
function pill(text, value, index) {
  const button = el('button', 'np-pill', text);
  button.type = 'button';
  button.dataset.index = String(index);
  button.setAttribute('aria-pressed', String(state.targets.includes(value)));
  return button;
}

function renderClassPills() {
  byId('nc-classes').replaceChildren(
    ...state.classes.map((c, i) => pill(String(c.name ?? ''), String(c.name ?? ''), i)),
  );
}

function renderStudentPills() {
  const box = byId('nc-students');
  if (!state.students.length) {
    box.replaceChildren(el('span', 'np-none', 'No students with Portal ID'));
    return;
  }
  filterStudentPills();
}

function filterStudentPills() {
  const shown = new Set(matchingStudents(state.students, byId('nc-student-search').value));
  const pills = [];
  state.students.forEach((s, i) => {
    if (shown.has(s)) pills.push(pill(studentPillText(s), String(s.portalId).trim(), i));
  });
  byId('nc-students').replaceChildren(...pills);
}

function toggleTarget(value, button) {
  const at = state.targets.indexOf(value);
  if (at >= 0) state.targets.splice(at, 1);
  else state.targets.push(value);
  button.setAttribute('aria-pressed', String(at < 0));
}

function onPillClick(event, valueAt) {
  const button = event.target.closest('button.np-pill');
  if (!button) return;
  const value = valueAt(Number(button.dataset.index));
  if (value !== null) toggleTarget(value, button);
}

async function saveNotice() {
  const form = {
    type: byId('nc-type').value,
    title: byId('nc-title').value,
    message: byId('nc-message').value,
    targetType: byId('nc-target').value,
    targets: state.targets,
    expiry: byId('nc-expiry').value,
  };
  const problem = noticeProblem(form);
  if (problem) return showToast(problem, 'error');
  await savePortalNotice(buildNotice(form));
  closeCompose();
  await refresh();
  showToast('Notice saved — will upload on next Sync');
}

// ---- Leave requests tab ----

function switchNpTab(tab) {
  for (const button of document.querySelectorAll('.np-tab')) {
    const active = button.dataset.tab === tab;
    button.classList.toggle('active', active);
    button.setAttribute('aria-selected', String(active));
  }
  byId('tab-notices').hidden = tab !== 'notices';
  byId('tab-leaves').hidden = tab !== 'leaves';
  byId('np-new').hidden = tab !== 'notices';
}

// The parsed answer of a portal request, or null when there was no answer or it was not JSON.
async function askPortal(body) {
  try {
    const response = await postToService(PORTAL_SYNC_PATH, body, { token: state.token });
    return await response.json();
  } catch (error) {
    console.warn('Portal request failed:', error);
    return null;
  }
}

function leaveMessage(text) {
  byId('lv-list').replaceChildren(el('div', 'np-message-box', text));
}

async function loadLeaveRequests() {
  const load = ++state.leaveLoad;
  leaveMessage('Loading...');
  if (!state.token) return leaveMessage(LEAVE_TEXT.notRegistered);
  const outcome = leaveListOutcome(await askPortal({ action: 'get_leave_requests', status: byId('lv-status').value }));
  if (load !== state.leaveLoad) return;
  if (outcome.message) return leaveMessage(outcome.message);
  renderLeaveRequests(outcome.leaves);
  await refreshPendingBadge();
}

function leaveCard(leave) {
  const status = leaveStatusOf(leave);
  const card = el('article', 'np-card lv-card');
  const head = el('div', 'np-card-head');
  const name = el('span', 'lv-name', leave.student_name);
  name.append(' ', el('span', 'lv-class', leaveClassText(leave)));
  head.append(name, el('span', 'lv-status ' + LEAVE_STATUSES[status].className, LEAVE_STATUSES[status].badge));
  const meta = el('div', 'np-meta');
  meta.append(
    el('span', 'lv-portal', `Portal ID: ${leave.portal_id ?? ''} · Applied: ${formatISTDateTime(leave.created_at)}`),
  );
  card.append(head, el('div', 'lv-dates', leaveDatesText(leave)), el('p', 'np-message', leave.reason), meta);
  if (status === 'pending') {
    const actions = el('div', 'lv-actions');
    actions.append(
      actionButton('✅ Approve', 'btn btn-success', 'approve', { id: leave.id }),
      actionButton('❌ Reject', 'btn btn-danger', 'reject', { id: leave.id }),
    );
    card.append(actions);
  }
  return card;
}

function renderLeaveRequests(leaves) {
  if (!leaves.length) return leaveMessage('No leave requests found');
  byId('lv-list').replaceChildren(...leaves.map(leaveCard));
}

async function updateLeaveStatus(id, status) {
  if (!Number.isInteger(id) || id <= 0) return;
  const answer = await askPortal({ action: 'update_leave_status', leave_id: id, status });
  if (!answer) return showToast('Network error', 'error');
  if (!answer.success) return showToast(String(answer.message || LEAVE_TEXT.updateFailed), 'error');
  showToast('Leave ' + status);
  await loadLeaveRequests();
}

// The number of pending requests on the tab; any failure leaves the badge as it was.
async function refreshPendingBadge() {
  if (!state.token) return;
  const outcome = leaveListOutcome(await askPortal({ action: 'get_leave_requests', status: 'pending' }));
  if (!outcome.leaves) return;
  const badge = byId('np-pending-badge');
  badge.textContent = String(outcome.leaves.length);
  badge.hidden = outcome.leaves.length === 0;
}

// ---- Start ----

function wireNoticesPage() {
  fillSelect(
    byId('nc-type'),
    NOTICE_TYPES.map((t) => [t.type, t.option]),
  );
  fillSelect(byId('nc-target'), TARGETS);
  for (const tab of document.querySelectorAll('.np-tab'))
    tab.addEventListener('click', () => switchNpTab(tab.dataset.tab));
  byId('np-new').addEventListener('click', openCompose);
  byId('np-filter-type').addEventListener('change', renderNotices);
  byId('np-filter-state').addEventListener('change', renderNotices);
  const deleteSynced = byId('np-delete-synced');
  deleteSynced.addEventListener('click', () => runAction(deleteSynced, deleteAllSynced, CONTEXT));
  onRowAction(byId('np-list'), { delete: deleteNotice }, CONTEXT);

  byId('nc-type').addEventListener('change', onTypeChange);
  byId('nc-target').addEventListener('change', onTargetChange);
  byId('nc-student-search').addEventListener('input', filterStudentPills);
  byId('nc-classes').addEventListener('click', (event) =>
    onPillClick(event, (i) => (state.classes[i] ? String(state.classes[i].name ?? '') : null)),
  );
  byId('nc-students').addEventListener('click', (event) =>
    onPillClick(event, (i) => (state.students[i] ? String(state.students[i].portalId).trim() : null)),
  );
  const save = byId('compose-save');
  save.addEventListener('click', () => runAction(save, saveNotice, CONTEXT));
  byId('compose-cancel').addEventListener('click', closeCompose);
  byId('compose-close-x').addEventListener('click', closeCompose);
  const modal = byId('compose-modal');
  modal.addEventListener('click', (event) => {
    if (event.target === modal) closeCompose();
  });
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && !modal.hidden) closeCompose();
  });

  byId('lv-status').addEventListener('change', () => runAction(null, loadLeaveRequests, CONTEXT));
  const reload = byId('lv-refresh');
  reload.addEventListener('click', () => runAction(reload, loadLeaveRequests, CONTEXT));
  onRowAction(
    byId('lv-list'),
    {
      approve: (id) => updateLeaveStatus(id, 'approved'),
      reject: (id) => updateLeaveStatus(id, 'rejected'),
    },
    CONTEXT,
  );
}

async function init() {
  try {
    const [students, classes, school] = await Promise.all([getAllStudents(), getAllClasses(), loadSchoolInfo()]);
    state.students = students
      .filter((s) => !String(s.leftDate ?? '').trim() && String(s.portalId ?? '').trim())
      .sort((a, b) => compareNatural(String(a.name ?? ''), String(b.name ?? '')));
    state.classes = classes.sort((a, b) => compareNatural(String(a.name ?? ''), String(b.name ?? '')));
    state.token = school && school.syncToken ? String(school.syncToken) : '';
    await refresh();
  } catch (error) {
    console.error(CONTEXT + ':', error);
    showToast('Failed to load data', 'error');
  }
  // The leave requests come from the network: the page is in use without waiting for them.
  runAction(null, loadLeaveRequests, CONTEXT);
}

startPage(
  'notices.html',
  async () => {
    wireNoticesPage();
    await init();
  },
  { context: CONTEXT },
);
