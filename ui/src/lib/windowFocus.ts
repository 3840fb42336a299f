// Whether anybody is looking at the page. The web view reports a window covered by another as visible
// (`document.hidden` stays false and no visibilitychange comes), so only the window's focus tells: a
// window the user works in has it, one left behind another, minimised or on another desktop has lost it.

const HIDDEN_BY_DIALOG = '[aria-hidden="true"]';

// Calls `tick` every `intervalMs` while the page's window is shown and has the focus. Without the focus no
// timer runs at all (a timer that merely skipped its work would still wake the page), and the period
// starts anew once the focus is back. Gives the function that stops.
export function everyWhileFocused(tick: () => void, intervalMs: number, win: Window = window): () => void {
  return everyWhile(tick, intervalMs, win, null);
}

// The same for one element of the page, which is moreover out of sight while an open dialog hides the
// rest of the page (a modal dialog marks it aria-hidden, for assistive technology as for the eye).
export function everyWhileSeen(element: Element, tick: () => void, intervalMs: number): () => void {
  const win = element.ownerDocument.defaultView;
  return win === null ? () => undefined : everyWhile(tick, intervalMs, win, element);
}

function everyWhile(tick: () => void, intervalMs: number, win: Window, element: Element | null): () => void {
  const doc = win.document;
  let focused = doc.hasFocus();
  let timer: ReturnType<typeof setInterval> | undefined;

  const update = () => {
    const seen = focused && !doc.hidden && element?.closest(HIDDEN_BY_DIALOG) == null;
    if (seen && timer === undefined) {
      timer = setInterval(tick, intervalMs);
    } else if (!seen && timer !== undefined) {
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
  // A modal dialog marks the rest of the page when it opens and clears the mark when it closes; any other
  // change of the attribute costs one look up the element's ancestors.
  const dialogs = element === null ? null : new MutationObserver(update);
  dialogs?.observe(doc.documentElement, { attributes: true, attributeFilter: ['aria-hidden'], subtree: true });

  update();
  win.addEventListener('focus', onFocus);
  win.addEventListener('blur', onBlur);
  doc.addEventListener('visibilitychange', update);
  return () => {
    win.removeEventListener('focus', onFocus);
    win.removeEventListener('blur', onBlur);
    doc.removeEventListener('visibilitychange', update);
    dialogs?.disconnect();
    clearInterval(timer);
    timer = undefined;
  };
}
