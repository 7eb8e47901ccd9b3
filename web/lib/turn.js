// Giving the page a turn during long work, so that it handles its events and draws its progress.

// Resolves after the current task: the page handles what waits, and a loop goes on at once even in
// a window that is hidden or minimised.
export const nextTurn = () => new Promise((resolve) => setTimeout(resolve, 0));

// Resolves once the page has drawn (after its next frame), so that a progress text just written
// shows before a step that computes without a pause; outside a page, after the current task.
export function letPageDraw() {
  return new Promise((resolve) => {
    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(resolve, 0));
    else setTimeout(resolve, 0);
  });
}
