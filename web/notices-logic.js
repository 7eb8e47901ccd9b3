// The notices page without the DOM: notice types and their templates, the list's order and
// filters, the texts of a card, checking and building a new notice, and the leave requests' texts
// and the portal's answers. Records in, text out; "now" is a parameter.

import { formatDate, isoDateParts } from './lib/dates.js';

const textOf = (value) => (value === null || value === undefined ? '' : String(value));
const pad2 = (n) => String(n).padStart(2, '0');

// Each type with its list label, its badge and the class that colours its card.
export const NOTICE_TYPES = [
  { type: 'general', option: '📋 General Announcement', badge: '📋 General' },
  { type: 'fee_reminder', option: '💰 Fee Reminder', badge: '💰 Fee Reminder' },
  { type: 'holiday', option: '🏖️ Holiday Notice', badge: '🏖️ Holiday' },
  { type: 'result', option: '📊 Result / Exam Notice', badge: '📊 Result' },
  { type: 'other', option: '📌 Other', badge: '📌 Other' },
];

export const TARGETS = [
  ['all', '🏫 All Parents'],
  ['class', '📚 Specific Class(es)'],
  ['student', '👤 Specific Student(s)'],
];

export const TITLE_MAX = 200;

const TEMPLATES = {
  fee_reminder: {
    title: 'Fee Due Reminder',
    message:
      "Dear Parent,\n\nThis is a reminder that your child's fee is due. Please clear the outstanding balance at the earliest to avoid any inconvenience.\n\nThank you.",
  },
  holiday: {
    title: 'School Holiday Notice',
    message:
      'Dear Parent,\n\nPlease be informed that the school will remain closed on [Date] due to [Reason].\n\nThank you.',
  },
  result: {
    title: 'Exam Result / Notice',
    message:
      'Dear Parent,\n\nThis is to inform you about the upcoming exam / result. Please find details below.\n\nThank you.',
  },
};

// The type a card is drawn as: any unknown type is drawn as general.
export function noticeTypeInfo(type) {
  return NOTICE_TYPES.find((t) => t.type === type) || NOTICE_TYPES[0];
}

// The title and message after choosing a type: its template fills each box only while it is empty.
export function applyTemplate(type, title, message) {
  const template = TEMPLATES[type];
  if (!template) return { title, message };
  return {
    title: textOf(title).trim() ? title : template.title,
    message: textOf(message).trim() ? message : template.message,
  };
}

const isSynced = (notice) => !!notice.synced;

// The notices newest first, of the chosen type ('' for all) and state ('' all, '0' pending,
// '1' synced). A notice without a synced flag (older versions) is pending, as the sync sends it.
export function filterNotices(notices, { type = '', state = '' } = {}) {
  return (notices || [])
    .filter((n) => !type || n.noticeType === type)
    .filter((n) => !state || (state === '1') === isSynced(n))
    .sort((a, b) => textOf(b.createdAt).localeCompare(textOf(a.createdAt)) || b.id - a.id);
}

export function syncedNotices(notices) {
  return (notices || []).filter(isSynced);
}

export function noticeStateText(notice) {
  return isSynced(notice) ? '✅ Synced' : '🕐 Pending Sync';
}

// "🏫 All Parents", "📚 Class 5, Class 6" or "👤 3 student(s)".
export function noticeTargetText(notice) {
  const ids = Array.isArray(notice.targetIds) ? notice.targetIds : [];
  if (notice.targetType === 'class') return '📚 ' + ids.map(textOf).join(', ');
  if (notice.targetType === 'student') return `👤 ${ids.length} student(s)`;
  return '🏫 All Parents';
}

// "h:MM AM" of hours and minutes on a 24-hour clock.
function clock12(hours, minutes) {
  const suffix = hours < 12 ? 'AM' : 'PM';
  return `${hours % 12 || 12}:${pad2(minutes)} ${suffix}`;
}

// The moment a notice was written, in local time: "27 Feb 2026, 9:05 AM".
export function formatNoticeCreated(iso) {
  const moment = iso ? new Date(iso) : null;
  if (!moment || Number.isNaN(moment.getTime())) return '—';
  return `${formatDate(moment)}, ${clock12(moment.getHours(), moment.getMinutes())}`;
}

// "⏳ Expires: 15 Aug 2026", or '' without an expiry.
export function noticeExpiryText(notice) {
  const value = textOf(notice.expiresAt).trim();
  return value ? '⏳ Expires: ' + formatDate(value.slice(0, 10)) : '';
}

// Why the form cannot be saved, or ''.
export function noticeProblem({ title, message, targetType, targets }) {
  if (!textOf(title).trim()) return 'Please enter a title';
  if (!textOf(message).trim()) return 'Please enter a message';
  if (targetType !== 'all' && !(targets || []).length) return 'Please select at least one target';
  return '';
}

// The record a valid form saves: pending, with the targets in the order they were chosen.
export function buildNotice({ type, title, message, targetType, targets, expiry }, now = new Date()) {
  const target = TARGETS.some(([value]) => value === targetType) ? targetType : 'all';
  const date = textOf(expiry).trim();
  return {
    noticeType: noticeTypeInfo(type).type,
    title: textOf(title).trim().slice(0, TITLE_MAX),
    message: textOf(message).trim(),
    targetType: target,
    targetIds: target === 'all' ? null : (targets || []).map(textOf),
    expiresAt: isoDateParts(date) ? `${date} 23:59:00` : null,
    synced: 0,
    createdAt: now.toISOString(),
  };
}

// The targetable students whose names contain the search, in lower case.
export function matchingStudents(students, search) {
  const term = textOf(search).trim().toLowerCase();
  if (!term) return students;
  return students.filter((s) => textOf(s.name).toLowerCase().includes(term));
}

export function studentPillText(student) {
  return `${textOf(student.name)} (${textOf(student.portalId).trim()})`;
}

// ---- Leave requests ----

export const LEAVE_STATUSES = {
  pending: { badge: '🕐 Pending', className: 'lv-pending' },
  approved: { badge: '✅ Approved', className: 'lv-approved' },
  rejected: { badge: '❌ Rejected', className: 'lv-rejected' },
};

// Any status the page does not know counts as pending.
export function leaveStatusOf(leave) {
  return LEAVE_STATUSES[leave && leave.status] ? leave.status : 'pending';
}

// "(Class 5 - A)" or "(Class 5)".
export function leaveClassText(leave) {
  const section = textOf(leave.section).trim();
  return `(${textOf(leave.class_name)}${section ? ' - ' + section : ''})`;
}

// "📅 05 Apr 2026", or "📅 05 Apr 2026 – 07 Apr 2026" when the two dates differ.
export function leaveDatesText(leave) {
  const from = textOf(leave.from_date);
  const to = textOf(leave.to_date);
  if (!to || to === from) return '📅 ' + formatDate(from);
  return `📅 ${formatDate(from)} – ${formatDate(to)}`;
}

// The service's time ("YYYY-MM-DD HH:MM:SS", already Indian Standard Time) as "27 Feb 2026, 2:05
// PM IST", taken as written with no time-zone conversion. Without a time part it is shown as
// received; an empty one as "—".
export function formatISTDateTime(value) {
  const text = textOf(value).trim();
  if (!text) return '—';
  const match = /^(\d{4}-\d{2}-\d{2})[ T](\d{2}):(\d{2})/.exec(text);
  if (!match || !isoDateParts(match[1])) return text;
  const hours = Number(match[2]);
  const minutes = Number(match[3]);
  if (hours > 23 || minutes > 59) return text;
  return `${formatDate(match[1])}, ${clock12(hours, minutes)} IST`;
}

export const LEAVE_TEXT = {
  notRegistered: 'School not registered with Portal yet.',
  network: 'Network error. Check internet connection.',
  loadFailed: 'Failed to load',
  updateFailed: 'Failed to update',
};

// The list of a "get_leave_requests" answer (parsed JSON, or null when it was none): {leaves} or
// {message} to show instead.
export function leaveListOutcome(answer) {
  if (!answer || typeof answer !== 'object') return { message: LEAVE_TEXT.network };
  if (!answer.success) return { message: textOf(answer.message) || LEAVE_TEXT.loadFailed };
  const leaves = answer.data && Array.isArray(answer.data.leaves) ? answer.data.leaves : [];
  return { leaves: leaves.filter((l) => l && typeof l === 'object') };
}
