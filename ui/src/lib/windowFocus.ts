// Whether anybody is looking at the page. The web view reports a window covered by another as visible
// (`document.hidden` stays false and no visibilitychange comes), so only the window's focus tells: a
// window the user works in has it, one left behind another, minimised or on another desktop has lost it.

// Calls `tick` every `intervalMs` while the page's window is shown and has the focus. Without the focus no
// timer runs at all (a timer that merely skipped its work would still wake the page), and the period
// starts anew once the focus is back. Gives the function that stops.
export function everyWhileFocused(tick: () => void, intervalMs: number, win: Window = window): () => void {
  const doc = win.document;
  let focused = doc.hasFocus();
  let timer: ReturnType<typeof setInterval> | undefined;

  const update = () => {
    const watched = focused && !doc.hidden;
    if (watched && timer === undefined) {
      timer = setInterval(tick, intervalMs);
    } else if (!watched && timer !== undefined) {
      clearInterval(timer);
      timer = undefined;
    }
  };
  // The event says which way the focus went: while a blur is dispatched the document may still report
  // the focus it is losing.
  const onFocus = () => {
    focused = true;
    update();
  };
  const onBlur = () => {
    focused = false;
    update();
  };

  update();
  win.addEventListener('focus', onFocus);
  win.addEventListener('blur', onBlur);
  doc.addEventListener('visibilitychange', update);
  return () => {
    win.removeEventListener('focus', onFocus);
    win.removeEventListener('blur', onBlur);
    doc.removeEventListener('visibilitychange', update);
    clearInterval(timer);
    timer = undefined;
  };
}
