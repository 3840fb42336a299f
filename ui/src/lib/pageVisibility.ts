// Marks the page's root while the page is hidden (the window minimised, hidden or covered), so that the
// style sheet stops every animation until it is seen again. Gives the function that stops watching.
export function pauseAnimationsWhileHidden(doc: Document = document): () => void {
  const update = () => doc.documentElement.toggleAttribute('data-page-hidden', doc.hidden);
  update();
  doc.addEventListener('visibilitychange', update);
  return () => doc.removeEventListener('visibilitychange', update);
}
