// Toasts and the confirm dialog. Messages are text; markup only as SafeHtml from safeHtml``.

import { SafeHtml } from './escape.js';
import { frameEl } from './frame.js';

const TOAST_KINDS = {
  success: { icon: '✓', background: '#1a7a4a' },
  error: { icon: '✕', background: '#c0392b' },
  warning: { icon: '⚠', background: '#d68910' },
  info: { icon: 'ℹ', background: '#1a5276' },
};

function frameFillMessage(node, message) {
  if (message instanceof SafeHtml) node.innerHTML = message.html;
  else node.textContent = message === null || message === undefined ? '' : String(message);
}

export function showToast(message, type = 'success', duration = 3000) {
  const kind = TOAST_KINDS[type] || TOAST_KINDS.success;
  let stack = document.getElementById('toast-stack');
  if (!stack) {
    stack = frameEl('div', 'toast-stack');
    stack.id = 'toast-stack';
    stack.setAttribute('role', 'status');
    stack.setAttribute('aria-live', 'polite');
    document.body.append(stack);
  }
  const toast = frameEl('div', 'toast toast-' + (TOAST_KINDS[type] ? type : 'success'));
  toast.style.background = kind.background;
  const text = frameEl('span', 'toast-text');
  frameFillMessage(text, message);
  toast.append(frameEl('span', 'toast-icon', kind.icon), text);
  stack.append(toast);
  setTimeout(() => {
    toast.classList.add('toast-out');
    setTimeout(() => toast.remove(), 250);
  }, duration);
  return toast;
}

// What the host could not do (an address no program takes, a download it could not save) comes
// as a "tarvelo-notice" event; a page that shows toasts shows it as an error toast, and the host
// puts up its own notice only where nobody took the event.
const HOST_NOTICE_MS = 8000;
if (typeof window !== 'undefined') {
  window.addEventListener('tarvelo-notice', (event) => {
    event.preventDefault();
    showToast(String(event.detail), 'error', HOST_NOTICE_MS);
  });
}

// A modal with the message, "Cancel" and a red "Delete". Cancel or a click on the dark area
// closes it; Delete closes it and then calls onConfirm.
export function showConfirm(message, onConfirm) {
  const overlay = frameEl('div', 'confirm-overlay');
  overlay.id = 'confirm-overlay';
  const box = frameEl('div', 'confirm-box');
  box.setAttribute('role', 'dialog');
  box.setAttribute('aria-modal', 'true');
  const text = frameEl('div', 'confirm-message');
  frameFillMessage(text, message);
  const buttons = frameEl('div', 'confirm-buttons');
  const cancel = frameEl('button', 'btn confirm-cancel', 'Cancel');
  cancel.type = 'button';
  const remove = frameEl('button', 'btn btn-danger confirm-delete', 'Delete');
  remove.type = 'button';
  buttons.append(cancel, remove);
  box.append(text, buttons);
  overlay.append(box);
  const close = () => overlay.remove();
  overlay.addEventListener('click', (event) => {
    if (event.target === overlay) close();
  });
  cancel.addEventListener('click', close);
  remove.addEventListener('click', () => {
    close();
    if (typeof onConfirm === 'function') onConfirm();
  });
  document.body.append(overlay);
  remove.focus();
  return overlay;
}
