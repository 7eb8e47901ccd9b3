// The parents' pages: sign-in (first with the registered mobile, then a password), the child's
// class, fees, attendance and notices, leave requests, and the language switch. Every text from
// the service goes into the page as text (textContent), never as markup.
import {
  attendanceView,
  displayDate,
  displayDateTime,
  feeLines,
  leaveDates,
  leaveProblem,
  leaveStatusKey,
  newPasswordProblem,
  noticeTypeKey,
  otherLanguage,
  parentText,
  pickLanguage,
  schoolFromQuery,
  sessionRefusal,
  signInProblem,
  signInRefusal,
  ATTENDANCE_STATUSES,
} from './parents-logic.js';
import { localDateISO } from '../../web/lib/dates.js';

const API = '/api/portal/web/';
const TOKEN_KEY = 'parentSessionToken';
const LANGUAGE_KEY = 'parentLanguage';

const state = {
  lang: pickLanguage(readStorage(localStorage, LANGUAGE_KEY)),
  token: readStorage(sessionStorage, TOKEN_KEY),
  child: null,
  leaves: null,
  // The message shown at the top, kept as a key so a language switch redraws it.
  message: null,
};

const byId = (id) => document.getElementById(id);
const t = (key, values) => parentText(state.lang, key, values);

function readStorage(storage, key) {
  try {
    return storage.getItem(key) || '';
  } catch {
    return '';
  }
}

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined && text !== null) node.textContent = String(text);
  return node;
}

class NetworkError extends Error {}

// One request to the service: {status, body}; a request that never got an answer (or whose
// answer is not JSON) is a NetworkError.
async function callService(path, { method = 'GET', body } = {}) {
  const headers = {};
  if (state.token) headers.Authorization = `Bearer ${state.token}`;
  if (body !== undefined) headers['Content-Type'] = 'application/json';
  let response;
  try {
    response = await fetch(API + path, {
      method,
      headers,
      body: body === undefined ? undefined : JSON.stringify(body),
      cache: 'no-store',
      credentials: 'omit',
    });
  } catch (error) {
    throw new NetworkError(error.message);
  }
  let answer;
  try {
    answer = await response.json();
  } catch {
    throw new NetworkError(`HTTP ${response.status}`);
  }
  return { status: response.status, body: answer };
}

// ---------------------------------------------------------------------------------------------
// Messages and views

function messageText(message) {
  return message.key === 'failed' ? t('failed', { message: message.message }) : t(message.key);
}

function showMessage(target, message) {
  const node = byId(target);
  node.hidden = !message;
  node.textContent = message ? messageText(message) : '';
  node.dataset.message = message ? message.key : '';
  node.messageObject = message;
}

function setPageMessage(message) {
  state.message = message;
  showMessage('pageMessage', message);
}

function showView(name) {
  byId('signInView').hidden = name !== 'signIn';
  byId('setPasswordView').hidden = name !== 'setPassword';
  byId('childView').hidden = name !== 'child';
  byId('signOutButton').hidden = name === 'signIn';
}

function setToken(token) {
  state.token = token || '';
  try {
    if (token) sessionStorage.setItem(TOKEN_KEY, token);
    else sessionStorage.removeItem(TOKEN_KEY);
  } catch {
    // A browser that keeps no session storage signs the parent in for this page only.
  }
}

async function busy(button, work) {
  button.disabled = true;
  try {
    await work();
  } finally {
    button.disabled = false;
  }
}

function networkMessage(error) {
  if (error instanceof NetworkError) return { key: 'network' };
  console.error(error);
  return { key: 'failed', message: error.message };
}

// ---------------------------------------------------------------------------------------------
// Language

function applyLanguage() {
  document.documentElement.lang = state.lang;
  document.title = t('portalTitle');
  for (const node of document.querySelectorAll('[data-t]')) node.textContent = t(node.dataset.t);
  const button = byId('languageButton');
  button.textContent = t('switchLanguage');
  button.lang = otherLanguage(state.lang);
  button.title = t('switchLanguageName');
  button.setAttribute('aria-label', t('switchLanguageName'));
  for (const id of ['pageMessage', 'signInError', 'setPasswordError', 'leaveError', 'leaveOk']) {
    const node = byId(id);
    if (!node.hidden && node.messageObject) node.textContent = messageText(node.messageObject);
  }
  if (state.child) drawChild(state.child);
  if (state.leaves) drawLeaves(state.leaves);
}

function switchLanguage() {
  state.lang = otherLanguage(state.lang);
  try {
    localStorage.setItem(LANGUAGE_KEY, state.lang);
  } catch {
    // Not remembered; the switch still holds for this page.
  }
  applyLanguage();
}

// ---------------------------------------------------------------------------------------------
// Sign-in and password

function signInValues() {
  return {
    school: byId('schoolInput').value.trim(),
    portalId: byId('portalIdInput').value.trim(),
    mobile: byId('mobileInput').value.trim(),
    password: byId('passwordRow').hidden ? '' : byId('passwordInput').value,
  };
}

async function signIn(event) {
  event.preventDefault();
  const values = signInValues();
  const problem = signInProblem(values);
  showMessage('signInError', problem ? { key: problem } : null);
  if (problem) return;
  setPageMessage(null);
  await busy(byId('signInButton'), async () => {
    try {
      const body = { school_id: values.school, portal_id: values.portalId, mobile: values.mobile };
      if (values.password) body.password = values.password;
      const answer = await callService('parent/login', { method: 'POST', body });
      if (answer.status !== 200 || !answer.body?.data?.session_token) {
        const refusal = signInRefusal(answer.status, answer.body, Boolean(values.password));
        if (refusal.askPassword) showPasswordRow();
        showMessage('signInError', refusal);
        return;
      }
      setToken(answer.body.data.session_token);
      byId('passwordInput').value = '';
      if (answer.body.data.must_set_password) {
        showView('setPassword');
        byId('newPasswordInput').focus();
      } else {
        await openChild();
      }
    } catch (error) {
      showMessage('signInError', networkMessage(error));
    }
  });
}

function showPasswordRow() {
  byId('passwordRow').hidden = false;
  byId('passwordInput').focus();
}

async function savePassword(event) {
  event.preventDefault();
  const password = byId('newPasswordInput').value;
  const problem = newPasswordProblem(password, byId('repeatPasswordInput').value);
  showMessage('setPasswordError', problem ? { key: problem } : null);
  if (problem) return;
  await busy(byId('savePasswordButton'), async () => {
    try {
      const answer = await callService('parent/password', { method: 'POST', body: { password } });
      if (answer.status === 409) return showMessage('setPasswordError', { key: 'passwordTaken' });
      if (answer.status !== 200) return refused(answer, 'setPasswordError');
      byId('newPasswordInput').value = '';
      byId('repeatPasswordInput').value = '';
      await openChild();
    } catch (error) {
      showMessage('setPasswordError', networkMessage(error));
    }
  });
}

async function signOut() {
  try {
    if (state.token) await callService('logout', { method: 'POST', body: {} });
  } catch {
    // Signed out here whatever the service says: the session ends by itself in time.
  }
  endSession(null);
}

function endSession(message) {
  setToken('');
  state.child = null;
  state.leaves = null;
  byId('passwordRow').hidden = true;
  byId('schoolName').textContent = '';
  showView('signIn');
  setPageMessage(message);
}

// A refusal of a signed-in request: back to the sign-in when the session is over, to the
// password when none was chosen, else the message in place.
function refused(answer, target) {
  const refusal = sessionRefusal(answer.status, answer.body);
  if (refusal.signOut) return endSession(refusal);
  if (refusal.setPassword) {
    showView('setPassword');
    return setPageMessage(null);
  }
  showMessage(target, refusal);
}

// ---------------------------------------------------------------------------------------------
// The child

async function openChild() {
  setPageMessage({ key: 'loading' });
  try {
    const [child, leaves] = await Promise.all([callService('parent/child'), callService('parent/leaves')]);
    if (child.status !== 200) return refused(child, 'pageMessage');
    if (leaves.status !== 200) return refused(leaves, 'pageMessage');
    setPageMessage(null);
    state.child = child.body.data;
    state.leaves = leaves.body.data?.leaves ?? [];
    showView('child');
    drawChild(state.child);
    drawLeaves(state.leaves);
  } catch (error) {
    setPageMessage(networkMessage(error));
  } finally {
    // Tests and the eye alike: the page has settled on what it shows.
    document.body.dataset.ready = '1';
  }
}

function fact(list, labelKey, value) {
  const row = el('div', 'fact');
  row.append(el('dt', '', t(labelKey)), el('dd', '', value === '' || value == null ? '—' : value));
  list.append(row);
}

function drawChild(data) {
  const student = data.student || {};
  byId('schoolName').textContent = data.school_name || '';
  byId('studentName').textContent = student.name || '';
  const facts = byId('studentFacts');
  facts.replaceChildren();
  fact(facts, 'className', student.class_name);
  fact(facts, 'section', student.section);
  fact(facts, 'rollNo', student.roll_no);
  fact(facts, 'portalId', student.portal_id);
  if (student.father_name) fact(facts, 'fatherName', student.father_name);

  const fees = byId('feeLines');
  fees.replaceChildren();
  for (const line of feeLines(data.fees)) {
    const row = el('div', `fact fee-${line.key}`);
    row.append(el('dt', '', t(line.key)), el('dd', '', line.date ? displayDate(state.lang, line.date) : line.value));
    fees.append(row);
  }

  drawAttendance(data.attendance);
  drawNotices(data.notices);
}

function drawAttendance(records) {
  const view = attendanceView(records, localDateISO(new Date()), state.lang);
  const counts = byId('attendanceCounts');
  counts.replaceChildren();
  for (const status of ATTENDANCE_STATUSES) {
    if (view.counts[status] === 0 && !['present', 'absent'].includes(status)) continue;
    const item = el('li', `count status-${status}`);
    item.dataset.status = status;
    item.append(el('span', 'count-number', view.counts[status]), el('span', 'count-label', t(status)));
    counts.append(item);
  }
  const calendar = byId('attendanceCalendar');
  calendar.replaceChildren();
  if (view.recorded === 0) {
    calendar.append(el('p', 'empty', t('attendanceNone')));
    return;
  }
  for (const month of view.months) {
    const block = el('div', 'month');
    block.append(el('h3', '', month.title));
    const grid = el('div', 'days');
    for (const name of view.weekdays) grid.append(el('span', 'weekday', name));
    for (const cell of month.cells) {
      if (cell.blank) {
        grid.append(el('span', 'day blank'));
        continue;
      }
      const day = el('span', `day ${cell.status ? `status-${cell.status}` : 'none'}`, cell.day);
      day.dataset.date = cell.date;
      if (cell.status) {
        day.dataset.status = cell.status;
        day.title = `${displayDate(state.lang, cell.date)}: ${t(cell.status)}`;
      }
      grid.append(day);
    }
    block.append(grid);
    calendar.append(block);
  }
}

function drawNotices(notices) {
  const list = byId('noticeList');
  list.replaceChildren();
  if (!Array.isArray(notices) || notices.length === 0) {
    list.append(el('p', 'empty', t('noticesNone')));
    return;
  }
  for (const notice of notices) {
    const typeKey = noticeTypeKey(notice.notice_type);
    const card = el('article', `notice type-${typeKey}`);
    card.append(el('span', 'badge', t(typeKey)), el('h3', 'notice-title', notice.title));
    card.append(el('p', 'notice-message', notice.message));
    const meta = el('p', 'meta');
    meta.append(el('span', '', `${t('noticePosted')}: ${displayDateTime(state.lang, notice.created_at)}`));
    if (notice.expires_at)
      meta.append(el('span', '', `${t('noticeExpires')}: ${displayDate(state.lang, notice.expires_at)}`));
    card.append(meta);
    list.append(card);
  }
}

function drawLeaves(leaves) {
  const list = byId('leaveList');
  list.replaceChildren();
  if (leaves.length === 0) {
    list.append(el('li', 'empty', t('leavesNone')));
    return;
  }
  for (const leave of leaves) {
    const statusKey = leaveStatusKey(leave.status);
    const item = el('li', 'leave');
    item.dataset.leaveId = String(leave.id);
    const head = el('div', 'leave-head');
    head.append(
      el('span', 'leave-dates', leaveDates(state.lang, leave)),
      el('span', `badge leave-${statusKey}`, t(statusKey)),
    );
    item.append(head, el('p', 'leave-reason', leave.reason));
    item.append(el('p', 'meta', `${t('leaveApplied')}: ${displayDateTime(state.lang, leave.created_at)}`));
    list.append(item);
  }
}

async function applyForLeave(event) {
  event.preventDefault();
  const values = {
    fromDate: byId('leaveFromInput').value,
    toDate: byId('leaveToInput').value,
    reason: byId('leaveReasonInput').value,
  };
  const problem = leaveProblem(values);
  showMessage('leaveOk', null);
  showMessage('leaveError', problem ? { key: problem } : null);
  if (problem) return;
  await busy(byId('leaveButton'), async () => {
    try {
      const body = { from_date: values.fromDate, to_date: values.toDate, reason: values.reason.trim() };
      const answer = await callService('parent/leave', { method: 'POST', body });
      if (answer.status !== 200) return refused(answer, 'leaveError');
      byId('leaveForm').reset();
      showMessage('leaveOk', { key: 'leaveSent' });
      const leaves = await callService('parent/leaves');
      if (leaves.status !== 200) return refused(leaves, 'leaveError');
      state.leaves = leaves.body.data?.leaves ?? [];
      drawLeaves(state.leaves);
    } catch (error) {
      showMessage('leaveError', networkMessage(error));
    }
  });
}

// ---------------------------------------------------------------------------------------------
// Start

function start() {
  byId('languageButton').addEventListener('click', switchLanguage);
  byId('signOutButton').addEventListener('click', signOut);
  byId('signInForm').addEventListener('submit', signIn);
  byId('setPasswordForm').addEventListener('submit', savePassword);
  byId('leaveForm').addEventListener('submit', applyForLeave);
  // The last day cannot come before the first: the picker starts where the leave starts.
  byId('leaveFromInput').addEventListener('change', () => {
    byId('leaveToInput').min = byId('leaveFromInput').value;
  });
  byId('schoolInput').value = schoolFromQuery(location.search);
  applyLanguage();
  if (state.token) {
    openChild();
  } else {
    showView('signIn');
    document.body.dataset.ready = '1';
  }
}

start();
