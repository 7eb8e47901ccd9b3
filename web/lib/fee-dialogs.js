// The parts of the fee pages' collection dialog that both fee modes draw the same way: the small
// question dialog, the payment history and the tabs. The pages' markup gives the same ids to both.
import { formatDate } from './dates.js';
import { formatRupee } from './format.js';
import { actionButton, byId, el } from './page.js';
import { showToast } from './toast.js';
import { studentText } from '../students-logic.js';

// Marks `tab` as the chosen fee tab and shows its panel alone; the pages' tab buttons carry
// data-tab and their panels the id "tab-" + the tab.
export function markFeeTab(tab) {
  for (const button of document.querySelectorAll('.fee-tab')) {
    const active = button.dataset.tab === tab;
    button.classList.toggle('active', active);
    button.setAttribute('aria-selected', String(active));
  }
  for (const panel of document.querySelectorAll('.fee-panel')) panel.hidden = panel.id !== 'tab-' + tab;
}

// Writes only when the text changes, so an unchanged figure is not laid out again.
export function setText(node, text) {
  if (node.textContent !== text) node.textContent = text;
}

// The pages' own small dialog: resolves with the number typed (or true without a field) on OK,
// null on Cancel. `check` may refuse a value with a message; the dialog then stays open.
export function ask({ title, message, value = null, check = null }) {
  return new Promise((resolve) => {
    setText(byId('ask-title'), title);
    setText(byId('ask-message'), message);
    const input = byId('ask-value');
    input.hidden = value === null;
    input.value = value === null ? '' : String(value);
    byId('ask-modal').hidden = false;
    const finish = (result) => {
      byId('ask-modal').hidden = true;
      byId('ask-ok').removeEventListener('click', ok);
      byId('ask-cancel').removeEventListener('click', cancel);
      resolve(result);
    };
    const ok = () => {
      if (value === null) return finish(true);
      const problem = check ? check(input.value) : '';
      if (problem) showToast(problem, 'error');
      else finish(Number(input.value));
    };
    const cancel = () => finish(null);
    byId('ask-ok').addEventListener('click', ok);
    byId('ask-cancel').addEventListener('click', cancel);
    if (value !== null) input.focus();
  });
}

// The student's payments with edit, delete and reprint; the instalment mode also names the
// instalment each payment went to.
export function renderPaymentHistory(payments, { withInstallment = false } = {}) {
  setText(byId('history-title'), `📋 Payment History (${payments.length})`);
  const rows = payments.map((p) => {
    const row = el('div', 'history-row');
    row.dataset.id = String(p.id);
    row.append(el('b', '', studentText(p.receiptNo)), el('span', '', formatDate(p.date)));
    if (withInstallment) row.append(el('span', '', 'Inst ' + (Number(p.installment) || 1)));
    row.append(el('span', '', studentText(p.mode) || 'Cash'));
    if (Number(p.lateFee) > 0) row.append(el('span', 'chip-late', 'LF ' + formatRupee(p.lateFee)));
    row.append(
      el('span', 'amt', formatRupee(p.amount)),
      actionButton('✏️', 'btn btn-sm', 'edit-payment', { id: p.id, title: 'Edit Amount' }),
      actionButton('🗑', 'btn btn-sm btn-danger', 'delete-payment', { id: p.id, title: 'Delete' }),
      actionButton('🖨', 'btn btn-sm', 'reprint', { id: p.id, title: 'Reprint' }),
    );
    return row;
  });
  byId('history-list').replaceChildren(...(rows.length ? rows : [el('div', 'fee-sub', 'No payments yet')]));
}
