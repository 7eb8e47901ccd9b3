// The simple fee page: the session, fee structures (Fee Master), the Collection list with its
// summary bar, the collection dialog (late fee as typed, the one discount, history with edit,
// delete and reprint), the two-copy receipt, the parent's message, reminders as portal notices,
// Defaulters, Report and the CSV files. Every figure comes from lib/simple-fees.js.
//
// The year's payments and discount records are read once per change and grouped by student, so
// the figures of any student (also one of a class the Collection tab has not loaded) are at hand
// without another read.

import { getAllAcademicYears, loadActiveAcademicYear, setActiveAcademicYear } from './lib/academic-year.js';
import { addReceiptPayment, nextSimpleReceiptNo } from './lib/counters.js';
import { todayISO } from './lib/dates.js';
import { dbReady, dbTransaction, promisify, recordKey } from './lib/db.js';
import { downloadCsv } from './lib/download.js';
import {
  RECEIPT_CSS,
  feeStructureProblem,
  groupByStudent,
  parentMobile,
  reminderNotice,
  sortFeeStudents,
  whatsAppUrl,
} from './lib/fee-page.js';
import { paymentProblem, structuresInForce, sumPaid } from './lib/fees.js';
import { formatRupee } from './lib/format.js';
import { ask, markFeeTab, renderPaymentHistory, setText } from './lib/fee-dialogs.js';
import { openOutside } from './lib/host.js';
import { createListView } from './lib/list-view.js';
import {
  actionButton,
  byId,
  el,
  fillSelect,
  onRowAction,
  populateClassSelect,
  runAction,
  startPage,
} from './lib/page.js';
import { openPrintHtml, printDocument } from './lib/print.js';
import { paidPercent, simpleDiscountInForce, simpleSnapshot } from './lib/simple-fees.js';
import { compareNatural } from './lib/sort.js';
import {
  addPortalNotices,
  deleteSimpleDiscount,
  deleteSimpleFee,
  deleteSimplePayment,
  getAllClasses,
  getAllSimpleFees,
  getAllStudents,
  getSimpleDiscountByStudent,
  getSimpleDiscountsOfYear,
  getSimplePaymentsOfYear,
  getStudent,
  getStudentsByClass,
  loadSchoolInfo,
  saveSimpleDiscount,
  saveSimpleFee,
} from './lib/stores.js';
import { showConfirm, showToast } from './lib/toast.js';
import { filterCollection } from './finance-logic.js';
import {
  SIMPLE_FILTERS,
  SIMPLE_FILTER_KEEPS,
  activeDiscountText,
  canRemind,
  lateFeeText,
  paidPercentClass,
  simpleCollectionCsvRows,
  simpleCsvFileName,
  simpleDefaulterCsvRows,
  simpleDefaulterItems,
  simpleDiscountPreview,
  simpleDiscountProblem,
  simpleDiscountRecord,
  simpleFeeItems,
  simpleReceiptDocumentParts,
  simpleReceiptMarkup,
  simpleRowTint,
  simpleStructureRecord,
  simpleSummary,
  simpleWhatsAppMessage,
  statusBadge,
} from './simple-finance-logic.js';
import { classNameMap, classWithSection, studentText } from './students-logic.js';

const CONTEXT = 'Simple fee page error';

const state = {
  year: '',
  school: {},
  classNames: new Map(),
  fees: [],
  inForce: new Map(),
  payments: new Map(), // student id → the year's payments in key order
  discounts: new Map(), // student id → the year's discount records in key order
  students: [], // the Collection tab's students, in order
  items: [],
  itemById: new Map(),
  dialog: null, // {studentId, receiptNo, item}
  receipt: null, // what the receipt window shows
  tab: 'master',
};

const views = {};

const classOf = (student) => classWithSection(student, state.classNames);

// ---- Loading ----

async function loadStructures() {
  state.fees = await getAllSimpleFees();
  state.inForce = structuresInForce(state.fees, state.year);
  renderFeeTable();
}

async function loadFeeStudents() {
  const classId = byId('col-class').value;
  const [students, payments, discounts] = await Promise.all([
    classId ? getStudentsByClass(Number(classId)) : getAllStudents(),
    getSimplePaymentsOfYear(state.year),
    getSimpleDiscountsOfYear(state.year),
  ]);
  state.payments = groupByStudent(payments);
  state.discounts = groupByStudent(discounts);
  state.students = sortFeeStudents(students, state.classNames);
  refreshItems();
}

function itemsFor(students) {
  return simpleFeeItems(students, {
    inForce: state.inForce,
    payments: state.payments,
    discounts: state.discounts,
    academicYear: state.year,
    now: new Date(),
  });
}

function refreshItems() {
  state.items = itemsFor(state.students);
  state.itemById = new Map(state.items.map((item) => [item.student.id, item]));
  renderSummary();
  views.collection.redraw();
  if (state.tab === 'defaulters') renderDefaulters();
  if (state.tab === 'report') renderReport();
}

async function itemOf(studentId) {
  const loaded = state.itemById.get(studentId);
  if (loaded) return loaded;
  const student = await getStudent(studentId);
  if (!student) throw new Error('Student not found');
  return itemsFor([student])[0];
}

async function reloadAll() {
  await loadStructures();
  await loadFeeStudents();
}

// ---- Tabs ----

const TABS = ['master', 'collection', 'defaulters', 'report'];

function showTab(tab) {
  state.tab = tab;
  markFeeTab(tab);
  if (tab === 'defaulters') return renderDefaulters();
  if (tab === 'report') return renderReport();
  return Promise.resolve();
}

// ---- Fee Master ----

function feeForm() {
  return {
    classId: byId('fm-class').value,
    tuitionFee: byId('fm-tuition').value,
    admissionFee: byId('fm-admission').value,
    otherFee: byId('fm-other').value,
    lateFeePerMonth: byId('fm-late').value,
  };
}

function renderFeePreview() {
  const form = feeForm();
  const parts = {
    tuition: Number(form.tuitionFee) || 0,
    admission: Number(form.admissionFee) || 0,
    other: Number(form.otherFee) || 0,
  };
  parts.annual = parts.tuition + parts.admission + parts.other;
  byId('fm-total').hidden = !(parts.annual > 0);
  for (const [part, value] of Object.entries(parts))
    setText(byId('fm-total').querySelector(`[data-part="${part}"]`), formatRupee(value));
}

async function saveStructure() {
  const form = feeForm();
  const problem = feeStructureProblem(form);
  if (problem) {
    showToast(problem, 'error');
    return;
  }
  await saveSimpleFee(simpleStructureRecord(form, state.year, await getAllSimpleFees()));
  showToast('Fee structure saved!');
  await reloadAll();
}

function renderFeeTable() {
  const rows = state.fees
    .filter((f) => !f.academicYear || f.academicYear === state.year)
    .sort((a, b) => a.id - b.id)
    .map((f) => {
      const row = el('tr');
      row.dataset.id = String(f.id);
      const pills = el('td');
      for (const [label, value] of [
        ['Tuition', f.tuitionFee],
        ['Admission', f.admissionFee],
        ['Other', f.otherFee],
      ])
        if (Number(value)) pills.append(el('span', 'pill', `${label} ${formatRupee(value)}`));
      const actions = el('td', 'fee-actions');
      actions.append(
        actionButton('✏️', 'btn btn-sm', 'edit', { title: 'Edit' }),
        actionButton('🗑', 'btn btn-sm btn-danger', 'delete', { title: 'Delete' }),
      );
      row.append(
        el('td', 'fee-name', state.classNames.get(Number(f.classId)) || '—'),
        pills,
        el('td', '', formatRupee(f.annualFee)),
        el('td', '', lateFeeText(f)),
        actions,
      );
      return row;
    });
  if (!rows.length) {
    const row = el('tr');
    const cell = el('td', 'fee-empty', 'No fee structures for ' + state.year);
    cell.colSpan = 5;
    row.append(cell);
    rows.push(row);
  }
  byId('fm-body').replaceChildren(...rows);
}

function editStructure(id) {
  const f = state.fees.find((x) => x.id === id);
  if (!f) return;
  byId('fm-class').value = String(f.classId);
  byId('fm-tuition').value = String(f.tuitionFee ?? 0);
  byId('fm-admission').value = String(f.admissionFee ?? 0);
  byId('fm-other').value = String(f.otherFee ?? 0);
  byId('fm-late').value = String(f.lateFeePerMonth ?? 0);
  renderFeePreview();
  showTab('master');
  window.scrollTo(0, 0);
}

function deleteStructure(id) {
  showConfirm('Want to delete fee structure of this class?', () =>
    runAction(
      null,
      async () => {
        await deleteSimpleFee(recordKey(id, 'delete from simpleFees'));
        showToast('Fee structure deleted!');
        await reloadAll();
      },
      CONTEXT,
    ),
  );
}

// ---- Collection tab ----

function renderSummary() {
  const s = simpleSummary(state.items);
  byId('due-bar').hidden = state.items.length === 0;
  setText(byId('bar-annual'), formatRupee(s.annual));
  setText(byId('bar-collected'), formatRupee(s.collected));
  setText(byId('bar-balance'), formatRupee(s.balance));
  setText(byId('bar-students'), String(s.studentsDue));
}

function collectionShown() {
  return filterCollection(
    state.items,
    { filter: byId('col-filter').value, search: byId('col-search').value },
    SIMPLE_FILTER_KEEPS,
  );
}

function studentCell(student, fee) {
  const cell = el('td');
  cell.append(el('div', 'fee-name', studentText(student.name)));
  cell.append(el('div', 'fee-sub', 'Roll: ' + (studentText(student.rollNo) || '—')));
  if (fee && fee.discount > 0) cell.append(el('div', 'fee-sub', '🏷 Disc: ' + formatRupee(fee.discount)));
  return cell;
}

function badgeCell(status) {
  const badge = statusBadge(status);
  const cell = el('td');
  cell.append(el('span', 'chip chip-' + badge.kind, badge.text));
  return cell;
}

function buildCollectionRow(item) {
  const { student, fee, position } = item;
  const row = el('tr');
  row.append(studentCell(student, fee), el('td', '', classOf(student)));
  if (!fee) {
    const cell = el('td', 'fee-sub', 'Fee structure not set');
    cell.colSpan = 3;
    row.append(cell, el('td', 'fee-sub', 'No Fee Set'), el('td', '', '—'));
    return row;
  }
  const tint = simpleRowTint(item);
  if (tint) row.className = 'tint-' + tint;
  const actions = el('td', 'fee-actions');
  actions.append(actionButton(fee.balance > 0 ? '💳 Collect' : '📋 History', 'btn btn-sm btn-primary', 'collect'));
  if (canRemind(item)) actions.append(actionButton('📢 Remind', 'btn btn-sm', 'remind'));
  row.append(
    el('td', '', formatRupee(fee.net)),
    el('td', '', formatRupee(fee.paid)),
    el('td', fee.balance > 0 ? 'text-red' : '', formatRupee(fee.balance)),
    badgeCell(position.status),
    actions,
  );
  return row;
}

function emptyRow(...lines) {
  const row = el('tr');
  const cell = el('td', 'fee-empty');
  cell.colSpan = 8;
  lines.forEach((line, i) => cell.append(el('div', i ? '' : 'fee-name', line)));
  row.append(cell);
  return row;
}

// ---- Reminders ----

async function remind(studentId) {
  const item = await itemOf(studentId);
  if (!studentText(item.student.portalId)) {
    showToast('Student has no Portal ID — sync first', 'error');
    return;
  }
  await addPortalNotices([reminderNotice(item.student, item.fee ? item.fee.balance : 0, new Date(), 'due')]);
  showToast(`Reminder queued for ${studentText(item.student.name)} — will send on next Sync`);
}

async function bulkRemind() {
  const now = new Date();
  const notices = state.items
    .filter((item) => canRemind(item) && studentText(item.student.portalId))
    .map((item) => reminderNotice(item.student, item.fee.balance, now, 'due'));
  if (!notices.length) {
    showToast('No defaulter students with Portal ID found', 'error');
    return;
  }
  await addPortalNotices(notices);
  showToast(`${notices.length} reminders queued — will send on next Sync`);
}

// ---- Collection dialog ----

function summaryBox(label, value, className = '') {
  const box = el('div');
  box.append(label, el('b', className, value));
  return box;
}

async function openCollect(studentId) {
  const item = await itemOf(studentId);
  const { student, structure, fee } = item;
  if (!fee) {
    showToast('Fee structure not set', 'error');
    return;
  }
  const receiptNo = await nextSimpleReceiptNo(state.year);
  state.dialog = { studentId, receiptNo, item };

  setText(byId('collect-title'), '💳 Fee Collection — ' + studentText(student.name));
  const summary = [summaryBox('Annual Fee', formatRupee(fee.annual))];
  if (fee.discount > 0) summary.push(summaryBox('🏷 Discount', '-' + formatRupee(fee.discount)));
  summary.push(summaryBox('✅ Paid', formatRupee(fee.paid)));
  summary.push(summaryBox('Balance', formatRupee(fee.balance), fee.balance > 0 ? 'text-red' : 'text-green'));
  byId('collect-summary').replaceChildren(...summary);

  byId('collect-receipt').value = receiptNo;
  byId('collect-date').value = todayISO();
  const monthly = Number(structure.lateFeePerMonth) || 0;
  byId('collect-late-warn').hidden = !(monthly > 0);
  setText(byId('collect-late-amount'), formatRupee(monthly));
  byId('collect-late').value = '0';
  byId('collect-amount').value = String(fee.balance);
  byId('collect-mode').value = 'Cash';
  byId('collect-remarks').value = '';
  renderDiscountBox(item);
  renderPaymentHistory(item.payments);
  byId('collect-modal').hidden = false;
}

function closeCollect() {
  byId('collect-modal').hidden = true;
  state.dialog = null;
}

async function reopenCollect(studentId) {
  await loadFeeStudents();
  await openCollect(studentId);
}

async function collectFee() {
  const { studentId, receiptNo, item } = state.dialog;
  const amount = byId('collect-amount').value === '' ? '' : Number(byId('collect-amount').value);
  const lateFee = Number(byId('collect-late').value) || 0;
  const problem = paymentProblem({
    amount,
    lateFee,
    remaining: item.fee.balance,
    paidMessage: 'Fee already paid! Only late fee can be accepted.',
  });
  if (problem) {
    showToast(problem, 'error');
    return;
  }
  const payment = {
    studentId,
    amount,
    date: byId('collect-date').value || todayISO(),
    receiptNo,
    lateFee,
    mode: byId('collect-mode').value,
    remarks: byId('collect-remarks').value.trim(),
    classId: item.student.classId,
    academicYear: state.year,
    snapshot: simpleSnapshot({
      net: item.fee.net,
      discount: item.fee.discount,
      prevPaid: item.fee.paid,
      amount,
      lateFee,
      lateFeePerMonth: item.structure.lateFeePerMonth,
    }),
  };
  payment.id = await addReceiptPayment('simple', payment);
  if (payment.id === null) {
    showToast(`Receipt ${receiptNo} is already used; open the dialog again for a new number`, 'error');
    return;
  }
  closeCollect();
  showToast('Fee collected!');
  await loadFeeStudents();
  await showReceipt(payment);
}

// ---- The discount in the dialog ----

function renderDiscountBox(item) {
  const { discount, fee } = item;
  byId('disc-type').value = discount && discount.type === 'percent' ? 'percent' : 'amount';
  byId('disc-value').value = discount ? String(discount.value ?? '') : '';
  byId('disc-form').hidden = !discount;
  setText(byId('disc-toggle'), discount ? '✏️ Edit' : '+ Add');
  updateDiscountPreview();
  if (discount) {
    const line = el('div', 'disc-line');
    line.append(
      el('span', '', activeDiscountText(discount)),
      actionButton('🗑', 'btn btn-sm btn-danger', 'remove-discount', { id: discount.id, title: 'Remove discount' }),
    );
    byId('disc-list').replaceChildren(line);
  } else byId('disc-list').replaceChildren(el('div', 'fee-sub', 'No discount applied'));
  byId('disc-list').dataset.annual = String(fee.annual);
}

function updateDiscountPreview() {
  if (!state.dialog) return;
  const text = simpleDiscountPreview(state.dialog.item.fee.annual, byId('disc-type').value, byId('disc-value').value);
  setText(byId('disc-preview'), text);
}

// The record in force, read afresh: the same one the figures use, so a save is never shadowed.
async function discountRecordInForce(studentId) {
  return simpleDiscountInForce(await getSimpleDiscountByStudent(studentId, state.year), state.year);
}

async function saveDiscount() {
  const { studentId, item } = state.dialog;
  const type = byId('disc-type').value;
  const value = byId('disc-value').value;
  const problem = simpleDiscountProblem({ type, value, annual: item.fee.annual });
  if (problem) {
    showToast(problem, 'error');
    return;
  }
  const record = simpleDiscountRecord(await discountRecordInForce(studentId), {
    studentId,
    academicYear: state.year,
    type,
    value,
    now: new Date(),
  });
  await saveSimpleDiscount(record);
  showToast('Discount saved!');
  await reopenCollect(studentId);
}

async function removeDiscount() {
  const { studentId } = state.dialog;
  const record = await discountRecordInForce(studentId);
  if (!record) return;
  await deleteSimpleDiscount(recordKey(record.id, 'delete from simpleDiscounts'));
  showToast('Discount removed');
  await reopenCollect(studentId);
}

// ---- Payment history ----

function paymentOfDialog(id) {
  return state.dialog && state.dialog.item.payments.find((p) => p.id === id);
}

// Only the amount changes; the receipt's figures are worked out again for the new amount (the
// payments before this one, the net fee and discount frozen at collection), so a reprint agrees
// with itself. The late fee stays, and the amount may not fall below it.
async function editPayment(id) {
  const payment = paymentOfDialog(id);
  if (!payment) return;
  const lateFee = Number(payment.lateFee) || 0;
  const amount = await ask({
    title: 'Edit Amount',
    message: `Current: ${formatRupee(payment.amount)}\nNew amount:`,
    value: payment.amount,
    check: (v) => paymentProblem({ amount: v === '' ? '' : Number(v), lateFee, editing: true }),
  });
  if (amount === null) return;
  const { item, studentId } = state.dialog;
  const old = payment.snapshot || {};
  const earlier = item.payments.filter((p) => p.id < id);
  const snapshot = simpleSnapshot({
    net: 'annualFee' in old ? old.annualFee : item.fee.net,
    discount: 'discAmt' in old ? old.discAmt : item.fee.discount,
    prevPaid: sumPaid(earlier),
    amount,
    lateFee,
    lateFeePerMonth: item.structure ? item.structure.lateFeePerMonth : 0,
  });
  await dbTransaction('simplePayments', 'readwrite', async (t) => {
    const store = t.objectStore('simplePayments');
    const stored = await promisify(store.get(id));
    if (!stored) throw new Error('Payment not found');
    await promisify(store.put({ ...stored, amount, snapshot: { ...old, ...snapshot } }));
  });
  showToast('Updated!');
  await reopenCollect(studentId);
}

async function removePayment(id) {
  if (!paymentOfDialog(id)) return;
  const ok = await ask({ title: 'Delete', message: 'This record will be permanently deleted. Are you sure?' });
  if (!ok) return;
  const { studentId } = state.dialog;
  await deleteSimplePayment(recordKey(id, 'delete from simplePayments'));
  showToast('Deleted!');
  await reopenCollect(studentId);
}

async function reprint(id) {
  const payment = paymentOfDialog(id);
  if (!payment) return;
  closeCollect();
  await showReceipt(payment);
}

// ---- Receipt ----

async function receiptData(payment) {
  const item = await itemOf(Number(payment.studentId));
  return {
    school: state.school,
    payment,
    student: item.student,
    className: classOf(item.student),
    grossNow: item.structure ? Number(item.structure.annualFee) || 0 : 0,
  };
}

async function showReceipt(payment) {
  state.receipt = await receiptData(payment);
  byId('receipt-view').innerHTML = simpleReceiptMarkup(state.receipt).html;
  byId('receipt-modal').hidden = false;
}

async function printReceipt() {
  const { body, style } = simpleReceiptDocumentParts(state.receipt);
  await openPrintHtml(await printDocument({ title: 'Receipt', style, body }));
}

async function sendWhatsApp() {
  const r = state.receipt;
  const mobile = parentMobile(r.student.fatherPhone);
  if (!mobile) {
    alert('Father ka valid 10-digit mobile number record me nahi hai.');
    return;
  }
  await openOutside(whatsAppUrl(mobile, simpleWhatsAppMessage(r)));
}

// ---- Defaulters and Report ----

async function itemsOfClassFilter(select) {
  if (!select.value) return state.items;
  return itemsFor(sortFeeStudents(await getStudentsByClass(Number(select.value)), state.classNames));
}

function statBox(label, value) {
  const box = el('div', 'due-item', label);
  box.append(el('b', '', value));
  return box;
}

let defaulterRows = [];
let defaulterStudentsCount = 0;

async function renderDefaulters() {
  const items = await itemsOfClassFilter(byId('def-class'));
  defaulterStudentsCount = items.length;
  defaulterRows = simpleDefaulterItems(items);
  const sum = defaulterRows.reduce((s, item) => s + item.fee.balance, 0);
  byId('def-stats').replaceChildren(
    statBox('Defaulter entries', String(defaulterRows.length)),
    statBox('Students', String(new Set(defaulterRows.map((item) => item.student.id)).size)),
    statBox('Total balance due', formatRupee(sum)),
    statBox('Critical defaulters', String(defaulterRows.filter((i) => i.position.status === 'defaulter').length)),
  );
  views.defaulters.redraw();
}

function buildDefaulterRow(item) {
  const { student, fee, position } = item;
  const percent = paidPercent(fee.paid, fee.net);
  const row = el('tr');
  const actions = el('td', 'fee-actions');
  actions.append(actionButton('💳 Collect', 'btn btn-sm btn-primary', 'collect'));
  row.append(
    studentCell(student, null),
    el('td', '', classOf(student)),
    el('td', '', formatRupee(fee.net)),
    el('td', '', formatRupee(fee.paid)),
    el('td', 'text-red', formatRupee(fee.balance)),
    el('td', paidPercentClass(percent), `${percent}%`),
    badgeCell(position.status),
    actions,
  );
  return row;
}

let reportRows = [];

async function renderReport() {
  reportRows = (await itemsOfClassFilter(byId('rep-class'))).filter((item) => item.fee);
  const sum = (f) => reportRows.reduce((s, item) => s + f(item.fee), 0);
  byId('rep-totals').replaceChildren(
    statBox('Total Annual Fee', formatRupee(sum((f) => f.net))),
    statBox('Collected', formatRupee(sum((f) => f.paid))),
    statBox('Balance', formatRupee(sum((f) => f.balance))),
    statBox('Fully Paid', String(reportRows.filter((item) => item.fee.paid >= item.fee.net).length)),
  );
  views.report.redraw();
}

function buildReportRow(item) {
  const { student, fee, position } = item;
  const row = el('tr');
  const tint = simpleRowTint(item);
  if (tint) row.className = 'tint-' + tint;
  row.append(
    el('td', 'fee-name', studentText(student.name)),
    el('td', '', classOf(student)),
    el('td', '', formatRupee(fee.net)),
    el('td', '', fee.discount > 0 ? formatRupee(fee.discount) : '—'),
    el('td', '', formatRupee(fee.paid)),
    el('td', fee.balance > 0 ? 'text-red' : '', formatRupee(fee.balance)),
    badgeCell(position.status),
  );
  return row;
}

// ---- CSV ----

function exportCollection() {
  downloadCsv(
    simpleCollectionCsvRows(state.items, state.classNames, state.year),
    simpleCsvFileName('SimpleFeeCollection', state.year),
  );
}

function exportDefaulters() {
  downloadCsv(
    simpleDefaulterCsvRows(state.items, state.classNames, state.year),
    simpleCsvFileName('SimpleDefaulters', state.year),
  );
}

// ---- Start ----

async function changeYear() {
  state.year = byId('year-select').value;
  await setActiveAcademicYear(state.year);
  await reloadAll();
}

async function collectFromDefaulters(studentId) {
  await showTab('collection');
  await openCollect(studentId);
}

function wire() {
  for (const button of document.querySelectorAll('.fee-tab'))
    button.addEventListener('click', () => runAction(null, () => showTab(button.dataset.tab), CONTEXT));
  byId('year-select').addEventListener('change', () => runAction(null, changeYear, CONTEXT));
  for (const id of ['fm-tuition', 'fm-admission', 'fm-other']) byId(id).addEventListener('input', renderFeePreview);
  byId('fee-form').addEventListener('submit', (event) => {
    event.preventDefault();
    runAction(byId('fm-save'), saveStructure, CONTEXT);
  });
  onRowAction(byId('fm-body'), { edit: editStructure, delete: deleteStructure }, CONTEXT);

  byId('col-class').addEventListener('change', () => runAction(null, loadFeeStudents, CONTEXT));
  byId('col-export').addEventListener('click', exportCollection);
  byId('bulk-remind').addEventListener('click', () => runAction(byId('bulk-remind'), bulkRemind, CONTEXT));
  onRowAction(byId('col-body'), { collect: openCollect, remind }, CONTEXT);

  byId('def-class').addEventListener('change', () => runAction(null, renderDefaulters, CONTEXT));
  byId('def-export').addEventListener('click', exportDefaulters);
  onRowAction(byId('def-body'), { collect: collectFromDefaulters }, CONTEXT);
  byId('rep-class').addEventListener('change', () => runAction(null, renderReport, CONTEXT));
  byId('rep-export').addEventListener('click', exportCollection);

  byId('collect-x').addEventListener('click', closeCollect);
  byId('collect-cancel').addEventListener('click', closeCollect);
  byId('collect-modal').addEventListener('click', (event) => {
    if (event.target === byId('collect-modal')) closeCollect();
  });
  byId('collect-save').addEventListener('click', () => runAction(byId('collect-save'), collectFee, CONTEXT));
  byId('disc-toggle').addEventListener('click', () => (byId('disc-form').hidden = !byId('disc-form').hidden));
  for (const id of ['disc-type', 'disc-value']) byId(id).addEventListener('input', updateDiscountPreview);
  byId('disc-save').addEventListener('click', () => runAction(byId('disc-save'), saveDiscount, CONTEXT));
  onRowAction(byId('disc-list'), { 'remove-discount': removeDiscount }, CONTEXT);
  onRowAction(byId('history-list'), { 'edit-payment': editPayment, 'delete-payment': removePayment, reprint }, CONTEXT);

  byId('receipt-close').addEventListener('click', () => (byId('receipt-modal').hidden = true));
  byId('receipt-print').addEventListener('click', () => runAction(byId('receipt-print'), printReceipt, CONTEXT));
  byId('receipt-whatsapp').addEventListener('click', () => runAction(byId('receipt-whatsapp'), sendWhatsApp, CONTEXT));
}

function makeViews() {
  views.collection = createListView({
    body: byId('col-body'),
    records: collectionShown,
    buildRow: buildCollectionRow,
    key: (item) => item.student.id,
    emptyRow: () => emptyRow('No matching students'),
    search: byId('col-search'),
    filters: [byId('col-filter')],
    batchSize: 20,
    moreClass: 'fee-more',
  });
  views.defaulters = createListView({
    body: byId('def-body'),
    records: () => defaulterRows,
    buildRow: buildDefaulterRow,
    key: (item) => item.student.id,
    emptyRow: () =>
      defaulterStudentsCount ? emptyRow('No defaulters!', 'All students are up to date.') : emptyRow('No students'),
    moreClass: 'fee-more',
  });
  views.report = createListView({
    body: byId('rep-body'),
    records: () => reportRows,
    buildRow: buildReportRow,
    key: (item) => item.student.id,
    emptyRow: () => emptyRow('No data'),
    moreClass: 'fee-more',
  });
}

async function start() {
  await dbReady;
  const style = document.createElement('style');
  style.textContent = RECEIPT_CSS;
  document.head.append(style);
  fillSelect(byId('col-filter'), SIMPLE_FILTERS);
  wire();
  makeViews();
  const [year, school, classes, years] = await Promise.all([
    loadActiveAcademicYear(),
    loadSchoolInfo(),
    getAllClasses(),
    getAllAcademicYears(new Date(), ['simplePayments', 'simpleFees']),
  ]);
  state.year = year;
  state.school = school || {};
  state.classNames = classNameMap(classes);
  const yearList = years.includes(year) ? years : [year, ...years].sort().reverse();
  fillSelect(
    byId('year-select'),
    yearList.map((y) => [y, y]),
  );
  byId('year-select').value = year;
  await populateClassSelect(byId('fm-class'));
  const classPairs = [...classes].sort((a, b) => compareNatural(a.name, b.name)).map((c) => [c.id, c.name]);
  for (const id of ['col-class', 'def-class', 'rep-class']) fillSelect(byId(id), classPairs, 'All Classes');
  renderFeePreview();
  await reloadAll();
  // An address may name the tab to open (simple-finance.html?tab=defaulters).
  const tab = new URLSearchParams(location.search).get('tab');
  if (TABS.includes(tab)) await showTab(tab);
}

startPage('simple-finance.html', start, { context: CONTEXT });
