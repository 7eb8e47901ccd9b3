// The fee page: the academic year, fee structures (Fee Master), the Collection list with its due
// bar, the collection dialog (proposal, waiver, misc fee, discounts, history with edit, delete and
// reprint), the two-copy receipt, the parent's message, reminders as portal notices, Defaulters,
// Report and the CSV files. Every fee figure comes from lib/fees.js.
//
// The year's payments and discount records are read once per change and grouped by student, so
// the figures of any student (also one of a class that the Collection tab has not loaded) are at
// hand without another read.

import { getAllAcademicYears, loadActiveAcademicYear, setActiveAcademicYear } from './lib/academic-year.js';
import { addReceiptPayment, nextReceiptNo } from './lib/counters.js';
import { formatDate, todayISO } from './lib/dates.js';
import { dbReady, dbTransaction, promisify, recordKey } from './lib/db.js';
import { downloadCsv } from './lib/download.js';
import {
  INSTALLMENTS,
  dueSummary,
  installmentCalendar,
  installmentDiscounts,
  lateFeeAfterWaiver,
  overdueEntries,
  paymentProblem,
  proposeInstallment,
  receiptFigures,
  splitAnnualFee,
  structuresInForce,
  sumPaid,
} from './lib/fees.js';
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
import { compareNatural } from './lib/sort.js';
import {
  addPortalNotices,
  deleteFee,
  deletePayment,
  getAllClasses,
  getAllFees,
  getAllStudents,
  getFeeDiscountByStudent,
  getFeeDiscountsOfYear,
  getPaymentsOfYear,
  getStudent,
  getStudentsByClass,
  loadSchoolInfo,
  saveFee,
  saveFeeDiscount,
} from './lib/stores.js';
import { showConfirm, showToast } from './lib/toast.js';
import {
  RECEIPT_CSS,
  feeStructureProblem,
  groupByStudent,
  parentMobile,
  reminderNotice,
  sortFeeStudents,
  whatsAppUrl,
} from './lib/fee-page.js';
import {
  COLLECTION_FILTERS,
  collectHint,
  collectionCsvRows,
  csvFileName,
  defaulterCsvRows,
  discountLines,
  discountPreviewText,
  discountProblem,
  feeItems,
  feeStructureRecord,
  filterCollection,
  installmentChip,
  installmentOptionText,
  installmentsText,
  receiptDocumentParts,
  receiptMarkup,
  reminderAmount,
  reportCsvRows,
  rowTint,
  structuresOfYear,
  whatsAppMessage,
  withDiscountEntry,
  withoutDiscountEntry,
} from './finance-logic.js';
import { classNameMap, classWithSection, studentText } from './students-logic.js';

const CONTEXT = 'Fee page error';

const state = {
  year: '',
  school: {},
  classes: [],
  classNames: new Map(),
  fees: [],
  inForce: new Map(),
  payments: new Map(), // student id → the year's payments in key order
  discounts: new Map(), // student id → the year's discount records
  students: [], // the Collection tab's students, in order
  items: [],
  itemById: new Map(),
  calendar: [],
  dialog: null, // {studentId, receiptNo, proposal, chosen}
  receipt: null, // the payment the receipt window shows
  tab: 'master',
};

const views = {};

const classOf = (student) => classWithSection(student, state.classNames);

// ---- Loading ----

async function loadStructures() {
  state.fees = await getAllFees();
  state.inForce = structuresInForce(state.fees, state.year);
  renderFeeTable();
}

// The year's payments and discounts of every student, and the Collection tab's students.
async function loadFeeStudents() {
  const classId = byId('col-class').value;
  const [students, payments, discounts] = await Promise.all([
    classId ? getStudentsByClass(Number(classId)) : getAllStudents(),
    getPaymentsOfYear(state.year),
    getFeeDiscountsOfYear(state.year),
  ]);
  state.payments = groupByStudent(payments);
  state.discounts = groupByStudent(discounts);
  state.students = sortFeeStudents(students, state.classNames);
  refreshItems();
}

function itemsFor(students) {
  return feeItems(students, {
    inForce: state.inForce,
    payments: state.payments,
    discounts: state.discounts,
    calendar: state.calendar,
  });
}

function refreshItems() {
  state.calendar = installmentCalendar(state.year, new Date());
  state.items = itemsFor(state.students);
  state.itemById = new Map(state.items.map((item) => [item.student.id, item]));
  renderDueBar();
  views.collection.redraw();
  if (state.tab === 'defaulters') renderDefaulters();
  if (state.tab === 'report') renderReport();
}

// The item of any student: the loaded one, else worked out from the store's record.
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

// Shows a tab; the Defaulters and Report tabs are worked out afresh each time they are shown.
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
    miscFee: byId('fm-misc').value,
    lateFeePerInst: byId('fm-late').value,
  };
}

function renderFeePreview() {
  const form = feeForm();
  const split = splitAnnualFee(form.tuitionFee, form.admissionFee, form.otherFee);
  const parts = {
    tuition: Number(form.tuitionFee) || 0,
    admission: Number(form.admissionFee) || 0,
    other: Number(form.otherFee) || 0,
    annual: split.annualFee,
  };
  for (const [part, value] of Object.entries(parts))
    setText(byId('fm-total').querySelector(`[data-part="${part}"]`), formatRupee(value));
  for (const i of INSTALLMENTS)
    setText(byId('fm-insts').querySelector(`[data-part="${i}"]`), formatRupee(split['inst' + i]));
}

async function saveStructure() {
  const form = feeForm();
  const problem = feeStructureProblem(form);
  if (problem) {
    showToast(problem, 'error');
    return;
  }
  const fees = await getAllFees();
  await saveFee(feeStructureRecord(form, state.year, fees));
  showToast('Fee structure saved!');
  await reloadAll();
}

function renderFeeTable() {
  const body = byId('fm-body');
  const rows = structuresOfYear(state.fees, state.year).map((f) => {
    const row = el('tr');
    row.dataset.id = String(f.id);
    const pills = el('td');
    for (const [label, value] of [
      ['🎓', f.tuitionFee],
      ['📋', f.admissionFee],
      ['🎯', f.otherFee],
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
      el('td', '', installmentsText(f)),
      el('td', '', Number(f.lateFeePerInst) > 0 ? formatRupee(f.lateFeePerInst) : 'None'),
      actions,
    );
    return row;
  });
  if (!rows.length) {
    const row = el('tr');
    const cell = el('td', 'fee-empty', 'No fee structures for ' + state.year);
    cell.colSpan = 6;
    row.append(cell);
    rows.push(row);
  }
  body.replaceChildren(...rows);
}

function editStructure(id) {
  const f = state.fees.find((x) => x.id === id);
  if (!f) return;
  byId('fm-class').value = String(f.classId);
  byId('fm-tuition').value = String(f.tuitionFee ?? 0);
  byId('fm-admission').value = String(f.admissionFee ?? 0);
  byId('fm-other').value = String(f.otherFee ?? 0);
  byId('fm-misc').value = String(f.miscFee ?? 0);
  byId('fm-late').value = String(f.lateFeePerInst ?? 0);
  renderFeePreview();
  showTab('master');
  window.scrollTo(0, 0);
}

function deleteStructure(id) {
  showConfirm('Want to delete fee structure of this class?', () =>
    runAction(
      null,
      async () => {
        await deleteFee(recordKey(id, 'delete from fees'));
        showToast('Fee structure deleted!');
        await reloadAll();
      },
      CONTEXT,
    ),
  );
}

// ---- Collection tab ----

function renderDueBar() {
  const withStructure = state.items.filter((item) => item.fee);
  byId('due-bar').hidden = state.items.length === 0;
  const s = dueSummary(withStructure);
  setText(byId('bar-annual'), formatRupee(s.annual));
  setText(byId('bar-collected'), formatRupee(s.collected));
  setText(byId('bar-soon'), formatRupee(s.coming));
  setText(byId('bar-overdue'), formatRupee(s.overdue));
  setText(byId('bar-students'), String(s.studentsDue));
}

function collectionShown() {
  return filterCollection(state.items, { filter: byId('col-filter').value, search: byId('col-search').value });
}

function studentCell(student, fee) {
  const cell = el('td');
  cell.append(el('div', 'fee-name', studentText(student.name)));
  cell.append(el('div', 'fee-sub', 'Roll: ' + (studentText(student.rollNo) || '—')));
  if (fee && fee.discountTotal > 0) cell.append(el('div', 'fee-sub', '🏷 Disc: ' + formatRupee(fee.discountTotal)));
  return cell;
}

function chipCell(x) {
  const chip = installmentChip(x);
  const cell = el('td');
  cell.append(el('span', 'chip chip-' + chip.kind, chip.text));
  if (chip.late) cell.append(el('div', 'chip-late', chip.late));
  if (chip.paidLine) cell.append(el('div', 'chip-line', chip.paidLine));
  return cell;
}

function buildCollectionRow(item) {
  const { student, fee, position } = item;
  const row = el('tr');
  row.append(studentCell(student, fee), el('td', '', classOf(student)));
  if (!fee) {
    const cell = el('td', 'fee-sub', 'Fee structure not set');
    cell.colSpan = 5;
    row.append(cell, el('td', '', '—'));
    return row;
  }
  const tint = rowTint(item);
  if (tint) row.className = 'tint-' + tint;
  row.append(...position.insts.map(chipCell));
  const total = el('td');
  total.append(el('div', '', `${formatRupee(fee.paid)} / ${formatRupee(fee.netAnnual)}`));
  if (position.overdue > 0) total.append(el('div', 'text-red', `⚠ ${formatRupee(position.overdue)} overdue`));
  const actions = el('td', 'fee-actions');
  actions.append(
    actionButton(fee.netAnnual - fee.paid > 0 ? '💳 Collect' : '📋 History', 'btn btn-sm btn-primary', 'collect'),
  );
  if (position.overdue > 0 || position.dueNow > 0) actions.append(actionButton('📢 Remind', 'btn btn-sm', 'remind'));
  row.append(total, actions);
  return row;
}

function emptyRow(...lines) {
  const row = el('tr');
  const cell = el('td', 'fee-empty');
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
  await addPortalNotices([reminderNotice(item.student, reminderAmount(item), new Date())]);
  showToast(`Reminder queued for ${studentText(item.student.name)} — will send on next Sync`);
}

async function bulkRemind() {
  const now = new Date();
  const notices = state.items
    .filter((item) => item.fee && reminderAmount(item) > 0 && studentText(item.student.portalId))
    .map((item) => reminderNotice(item.student, reminderAmount(item), now));
  if (!notices.length) {
    showToast('No overdue students with Portal ID found', 'error');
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

function kv(label, value, className = 'kv') {
  const line = el('div', className);
  line.append(el('span', '', label), el('span', '', value));
  return line;
}

async function openCollect(studentId) {
  const receiptNo = await nextReceiptNo(state.year);
  const item = await itemOf(studentId);
  const { student, structure, fee, position } = item;
  if (!fee) {
    showToast('Fee structure not set', 'error');
    return;
  }
  const proposal = proposeInstallment(position, position.nextInst);
  state.dialog = { studentId, receiptNo, item, proposal };

  setText(byId('collect-title'), '💳 Fee Collection — ' + studentText(student.name));
  const summary = [summaryBox('Annual (Net)', formatRupee(structure.annualFee))];
  if (fee.discountTotal > 0) summary.push(summaryBox('🏷 Discount', '-' + formatRupee(fee.discountTotal)));
  summary.push(summaryBox('✅ Paid', formatRupee(fee.paid)));
  summary.push(summaryBox('Balance', formatRupee(fee.remaining), fee.remaining > 0 ? 'text-red' : 'text-green'));
  byId('collect-summary').replaceChildren(...summary);

  const breakdown = [el('h3', '', 'Fee Breakdown')];
  for (const [label, value] of [
    ['🎓 Tuition', structure.tuitionFee],
    ['📋 Admission', structure.admissionFee],
    ['🎯 Other', structure.otherFee],
  ])
    if (Number(value)) breakdown.push(kv(label, formatRupee(value)));
  if (fee.discountTotal > 0) breakdown.push(kv('🏷 Discount', '-' + formatRupee(fee.discountTotal)));
  breakdown.push(kv('Net Annual', formatRupee(fee.netAnnual), 'kv kv-total'));
  byId('collect-breakdown').replaceChildren(...breakdown);

  byId('collect-receipt').value = receiptNo;
  byId('collect-date').value = todayISO();
  fillSelect(
    byId('collect-inst'),
    position.insts.map((x) => [x.inst, installmentOptionText(x)]),
  );
  for (const option of byId('collect-inst').options)
    if (position.insts[Number(option.value) - 1].isPaid) option.style.color = '#999';
  byId('collect-inst').value = String(proposal.inst);
  byId('collect-misc').value = '0';
  byId('collect-waive').checked = false;
  byId('collect-mode').value = 'Cash';
  byId('collect-remarks').value = '';
  setProposal(proposal, false);
  renderDiscountBox(item);
  renderPaymentHistory(item.payments, { withInstallment: true });
  byId('collect-modal').hidden = false;
}

function setProposal(proposal, chosen) {
  state.dialog.proposal = proposal;
  state.dialog.chosen = chosen;
  byId('collect-inst-amount').value = String(proposal.amount);
  byId('collect-late').value = String(proposal.lateFee);
  byId('collect-late-warn').hidden = !(proposal.lateFee > 0);
  setText(byId('collect-late-amount'), formatRupee(proposal.lateFee));
  byId('collect-waive').checked = false;
  updateNetAmount();
}

function updateNetAmount() {
  const { proposal, chosen } = state.dialog;
  const waived = proposal.lateFee > 0 && byId('collect-waive').checked;
  const lateFee = lateFeeAfterWaiver(proposal.lateFee, waived);
  byId('collect-late').value = String(lateFee);
  const misc = Number(byId('collect-misc').value) || 0;
  byId('collect-amount').value = String(proposal.amount + lateFee + misc);
  setText(byId('collect-hint'), collectHint({ amount: proposal.amount, lateFee, waived, chosen }));
}

function closeCollect() {
  byId('collect-modal').hidden = true;
  state.dialog = null;
}

async function reopenCollect(studentId) {
  await loadFeeStudents();
  await openCollect(studentId);
}

// The payment's record: the dialog's values, the receipt number drawn when it opened, and the
// receipt figures frozen now.
async function collectFee() {
  const { studentId, receiptNo, item, proposal } = state.dialog;
  const amount = byId('collect-amount').value === '' ? '' : Number(byId('collect-amount').value);
  const lateFee = Number(byId('collect-late').value) || 0;
  const problem = paymentProblem({ amount, lateFee, remaining: item.fee.remaining });
  if (problem) {
    showToast(problem, 'error');
    return;
  }
  const inst = Number(byId('collect-inst').value);
  const { snapshot, breakdown } = receiptFigures({
    net: item.fee.net,
    earlierPaid: item.fee.paid,
    inst,
    mainPart: amount - lateFee,
    proposedLateFee: proposal.lateFee,
    lateFee,
  });
  const payment = {
    studentId,
    amount,
    date: byId('collect-date').value || todayISO(),
    receiptNo,
    installment: inst,
    lateFee,
    mode: byId('collect-mode').value,
    remarks: byId('collect-remarks').value.trim(),
    classId: item.student.classId,
    academicYear: state.year,
    snapshot,
    breakdown,
  };
  payment.id = await addReceiptPayment('installment', payment);
  if (payment.id === null) {
    showToast(`Receipt ${receiptNo} is already used; open the dialog again for a new number`, 'error');
    return;
  }
  closeCollect();
  showToast('Fee collected!');
  await loadFeeStudents();
  await showReceipt(payment);
}

// ---- Discounts in the dialog ----

function renderDiscountBox(item) {
  const { fee, position, discount } = item;
  const open = position.insts.filter((x) => !x.isPaid);
  fillSelect(
    byId('disc-inst'),
    open.length
      ? open.map((x) => [x.inst, `Inst ${x.inst} (${formatRupee(fee.net[x.inst - 1])})`])
      : [['', 'All paid']],
  );
  byId('disc-value').value = '';
  byId('disc-reason').value = '';
  byId('disc-type').value = 'amount';
  updateDiscountPreview();
  const lines = discountLines(discount, fee).map((line) => {
    const node = el('div', 'disc-line');
    node.append(el('span', '', line.text));
    if (line.reason) {
      node.append(' — ');
      node.append(el('i', '', line.reason));
    }
    if (line.inst !== null)
      node.append(actionButton('✕', 'btn btn-sm', 'remove-discount', { id: line.inst, title: 'Remove' }));
    return node;
  });
  byId('disc-list').replaceChildren(...(lines.length ? lines : [el('div', 'fee-sub', 'No discount applied')]));
}

function discountBase() {
  const inst = Number(byId('disc-inst').value);
  return inst ? state.dialog.item.fee.net[inst - 1] : 0;
}

function updateDiscountPreview() {
  const inst = Number(byId('disc-inst').value);
  const text = inst ? discountPreviewText(inst, discountBase(), byId('disc-type').value, byId('disc-value').value) : '';
  setText(byId('disc-preview'), text);
}

async function saveDiscount() {
  const inst = Number(byId('disc-inst').value) || 0;
  const type = byId('disc-type').value;
  const value = byId('disc-value').value;
  const problem = discountProblem({ inst, type, value, base: discountBase() });
  if (problem) {
    showToast(problem, 'error');
    return;
  }
  const { studentId } = state.dialog;
  const records = await currentDiscountRecords(studentId);
  const record = withDiscountEntry(records[0] || null, {
    studentId,
    academicYear: state.year,
    inst,
    type,
    value,
    reason: byId('disc-reason').value,
    now: new Date(),
  });
  await saveFeeDiscount(record);
  showToast('Discount saved!');
  await reopenCollect(studentId);
}

function currentDiscountRecords(studentId) {
  return getFeeDiscountByStudent(studentId, state.year);
}

async function removeDiscount(inst) {
  const { studentId } = state.dialog;
  const records = await currentDiscountRecords(studentId);
  if (!records[0]) return;
  await saveFeeDiscount(withoutDiscountEntry(records[0], inst));
  showToast('Discount removed');
  await reopenCollect(studentId);
}

// ---- Payment history ----

function paymentOfDialog(id) {
  return state.dialog && state.dialog.item.payments.find((p) => p.id === id);
}

// Only the amount changes; the receipt figures are worked out again for the new amount against
// the payments before this one, so that a reprint agrees with itself. The late fee stays.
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
  const earlier = item.payments.filter((p) => p.id < id);
  const old = payment.snapshot || {};
  const { snapshot, breakdown } = receiptFigures({
    net: item.fee.net,
    earlierPaid: sumPaid(earlier),
    inst: Number(payment.installment) || 1,
    mainPart: amount - lateFee,
    proposedLateFee: 'autoLF' in old ? old.autoLF : lateFee,
    lateFee,
  });
  await dbTransaction('feePayments', 'readwrite', async (t) => {
    const store = t.objectStore('feePayments');
    const stored = await promisify(store.get(id));
    if (!stored) throw new Error('Payment not found');
    await promisify(store.put({ ...stored, amount, snapshot: { ...old, ...snapshot }, breakdown }));
  });
  showToast('Updated!');
  await reopenCollect(studentId);
}

async function removePayment(id) {
  if (!paymentOfDialog(id)) return;
  const ok = await ask({ title: 'Delete', message: 'Is record will be permanently deleted. Are you sure?' });
  if (!ok) return;
  const { studentId } = state.dialog;
  await deletePayment(recordKey(id, 'delete from feePayments'));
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
  const inst = Number(payment.installment) || 1;
  const structure = item.structure;
  return {
    school: state.school,
    payment,
    student: item.student,
    className: classOf(item.student),
    structure,
    currentNet: item.fee ? item.fee.net[inst - 1] : 0,
    discountNow: structure ? installmentDiscounts(item.discount, structure)[inst - 1] : 0,
  };
}

async function showReceipt(payment) {
  state.receipt = await receiptData(payment);
  byId('receipt-view').innerHTML = receiptMarkup(state.receipt).html;
  byId('receipt-modal').hidden = false;
}

async function printReceipt() {
  const { body, style } = receiptDocumentParts(state.receipt);
  await openPrintHtml(await printDocument({ title: 'Receipt', style, body }));
}

async function sendWhatsApp() {
  const r = state.receipt;
  const mobile = parentMobile(r.student.fatherPhone);
  if (!mobile) {
    alert('Parent valid mobile number is not in the record.');
    return;
  }
  await openOutside(whatsAppUrl(mobile, whatsAppMessage(r)));
}

// ---- Defaulters ----

async function itemsOfClassFilter(select) {
  if (!select.value) return state.items;
  const students = sortFeeStudents(await getStudentsByClass(Number(select.value)), state.classNames);
  return itemsFor(students);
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
  const inst = Number(byId('def-inst').value) || null;
  defaulterStudentsCount = items.length;
  defaulterRows = overdueEntries(
    items.filter((item) => item.fee),
    new Date(),
    inst,
  ).map((row, i) => ({ ...row, id: i + 1 }));
  const students = new Set(defaulterRows.map((r) => r.student.id));
  byId('def-stats').replaceChildren(
    statBox('Defaulter entries', String(defaulterRows.length)),
    statBox('Students', String(students.size)),
    statBox('Total due', formatRupee(defaulterRows.reduce((s, r) => s + r.unpaid, 0))),
    statBox('Late fee applicable', formatRupee(defaulterRows.reduce((s, r) => s + r.lateFee, 0))),
  );
  views.defaulters.redraw();
}

function buildDefaulterRow(r) {
  const row = el('tr');
  const actions = el('td', 'fee-actions');
  actions.append(actionButton('💳 Collect', 'btn btn-sm btn-primary', 'collect', { id: r.student.id }));
  row.append(
    studentCell(r.student, null),
    el('td', '', classOf(r.student)),
    el('td', '', 'Inst ' + r.inst),
    el('td', '', formatRupee(r.net)),
    el('td', '', formatRupee(r.paid)),
    el('td', 'text-red', formatRupee(r.unpaid)),
    el('td', '', formatDate(r.due)),
    el('td', '', `${r.days} days`),
    el('td', '', r.lateFee > 0 ? formatRupee(r.lateFee) : '—'),
    actions,
  );
  return row;
}

// ---- Report ----

let reportRows = [];
let reportStudentsCount = 0;

async function renderReport() {
  const items = await itemsOfClassFilter(byId('rep-class'));
  const inst = Number(byId('rep-inst').value) || null;
  reportStudentsCount = items.length;
  reportRows = items.filter((item) => item.fee).map((item) => ({ item, inst, id: item.student.id }));
  const head = el('tr');
  for (const title of ['Student', 'Class', 'Annual', 'Paid', 'Balance']) head.append(el('th', '', title));
  if (inst) head.append(el('th', '', `Inst ${inst} Status`));
  byId('rep-head').replaceChildren(head);
  const sum = (f) => reportRows.reduce((s, r) => s + f(r.item.fee), 0);
  byId('rep-totals').replaceChildren(
    statBox('Annual Fee', formatRupee(sum((f) => f.netAnnual))),
    statBox('Collected', formatRupee(sum((f) => f.paid))),
    statBox('Balance', formatRupee(sum((f) => f.remaining))),
  );
  views.report.redraw();
}

const REPORT_STATUS = {
  paid: '✅ Paid',
  overdue: '⚠️ Overdue',
  due: '⏰ Due',
  upcoming: '📅 Upcoming',
};

function buildReportRow({ item, inst }) {
  const { student, fee, position } = item;
  const row = el('tr');
  row.append(
    studentCell(student, null),
    el('td', '', classOf(student)),
    el('td', '', formatRupee(fee.netAnnual)),
    el('td', '', formatRupee(fee.paid)),
    el('td', fee.remaining > 0 ? 'text-red' : '', formatRupee(fee.remaining)),
  );
  if (inst) {
    const x = position.insts[inst - 1];
    row.append(el('td', '', REPORT_STATUS[x.isPaid ? 'paid' : x.status]));
  }
  return row;
}

// ---- CSV ----

function exportCollection() {
  downloadCsv(
    collectionCsvRows(state.items, state.classNames, state.year),
    csvFileName('FeeCollection_' + state.year, new Date()),
  );
}

function exportDefaulters() {
  const now = new Date();
  const entries = overdueEntries(
    state.items.filter((item) => item.fee),
    now,
  );
  downloadCsv(defaulterCsvRows(entries, state.classNames), csvFileName('Defaulters_' + state.year, now));
}

function exportReport() {
  downloadCsv(reportCsvRows(state.items, state.classNames), csvFileName('FeeReport', new Date()));
}

// ---- Start ----

async function changeYear() {
  state.year = byId('year-select').value;
  await setActiveAcademicYear(state.year);
  await reloadAll();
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
  byId('def-inst').addEventListener('change', () => runAction(null, renderDefaulters, CONTEXT));
  byId('def-export').addEventListener('click', exportDefaulters);
  onRowAction(
    byId('def-body'),
    {
      collect: async (studentId) => {
        await showTab('collection');
        await openCollect(studentId);
      },
    },
    CONTEXT,
  );
  byId('rep-class').addEventListener('change', () => runAction(null, renderReport, CONTEXT));
  byId('rep-inst').addEventListener('change', () => runAction(null, renderReport, CONTEXT));
  byId('rep-export').addEventListener('click', exportReport);

  // The collection dialog.
  byId('collect-x').addEventListener('click', closeCollect);
  byId('collect-cancel').addEventListener('click', closeCollect);
  byId('collect-modal').addEventListener('click', (event) => {
    if (event.target === byId('collect-modal')) closeCollect();
  });
  byId('collect-inst').addEventListener('change', () => {
    const inst = Number(byId('collect-inst').value);
    setProposal(proposeInstallment(state.dialog.item.position, inst), true);
  });
  byId('collect-waive').addEventListener('change', updateNetAmount);
  byId('collect-misc').addEventListener('input', updateNetAmount);
  byId('collect-save').addEventListener('click', () => runAction(byId('collect-save'), collectFee, CONTEXT));
  byId('disc-toggle').addEventListener('click', () => (byId('disc-form').hidden = !byId('disc-form').hidden));
  for (const id of ['disc-inst', 'disc-type', 'disc-value']) byId(id).addEventListener('input', updateDiscountPreview);
  byId('disc-save').addEventListener('click', () => runAction(byId('disc-save'), saveDiscount, CONTEXT));
  onRowAction(byId('disc-list'), { 'remove-discount': removeDiscount }, CONTEXT);
  onRowAction(byId('history-list'), { 'edit-payment': editPayment, 'delete-payment': removePayment, reprint }, CONTEXT);

  // The receipt window.
  byId('receipt-close').addEventListener('click', () => (byId('receipt-modal').hidden = true));
  byId('receipt-print').addEventListener('click', () => runAction(byId('receipt-print'), printReceipt, CONTEXT));
  byId('receipt-pdf').addEventListener('click', () => runAction(byId('receipt-pdf'), printReceipt, CONTEXT));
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
    emptyRow: () =>
      defaulterStudentsCount ? emptyRow('No defaulters!', 'All installments are up to date.') : emptyRow('No students'),
    moreClass: 'fee-more',
  });
  views.report = createListView({
    body: byId('rep-body'),
    records: () => reportRows,
    buildRow: buildReportRow,
    emptyRow: () => emptyRow(reportStudentsCount ? 'No records' : 'No students'),
    moreClass: 'fee-more',
  });
}

async function start() {
  await dbReady;
  const style = document.createElement('style');
  style.textContent = RECEIPT_CSS;
  document.head.append(style);
  fillSelect(byId('col-filter'), COLLECTION_FILTERS);
  wire();
  makeViews();
  const [year, school, classes, years] = await Promise.all([
    loadActiveAcademicYear(),
    loadSchoolInfo(),
    getAllClasses(),
    getAllAcademicYears(),
  ]);
  state.year = year;
  state.school = school || {};
  state.classes = classes;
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
  // An address may name the tab to open (finance.html?tab=defaulters), for links from other pages.
  const tab = new URLSearchParams(location.search).get('tab');
  if (TABS.includes(tab)) await showTab(tab);
}

startPage('finance.html', start, { context: CONTEXT });
