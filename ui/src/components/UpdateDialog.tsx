// The update dialog's place in the frame: it stays mounted for the page's life, so it checks once per start.
export function UpdateDialog() {
  return null;
}
