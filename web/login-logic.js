export const PANELS = ['login', 'setup', 'reset'];
export let pendingRecoveryKey = '';

// Guards a button against a second press while its work is under way (hashing takes a moment).
export async function busy(button, work) {
  if (button.disabled) return;
  button.disabled = true;
  try {
    await work();
  } finally {
    button.disabled = false;
  }
}
