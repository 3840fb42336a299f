// Which key presses move the quick tour on. The tour only listens: the press still copies, or pastes,
// as it always would.

export interface TourProgress {
  copied: boolean;
  pressed: boolean;
  waiting: boolean;
  pasted: boolean;
}

export const tourStart: TourProgress = { copied: false, pressed: false, waiting: false, pasted: false };

export type TourMove = 'copy' | 'press' | 'paste';

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
}

// The step a press stands for: Ctrl or Meta with exactly the lower-case letter (with Shift the letter comes
// upper-case and does not count).
const stepLetters: Readonly<Record<string, TourMove>> = { c: 'copy', b: 'press', v: 'paste' };

// What a press does in the given state, or null when it does nothing. Copying counts once; every press of
// the shortcut after the copy starts another round, and every paste after it another burst.
export function tourMove(progress: TourProgress, press: KeyPress): TourMove | null {
  if (!press.ctrlKey && !press.metaKey) {
    return null;
  }
  const move = Object.hasOwn(stepLetters, press.key) ? stepLetters[press.key] : undefined;
  switch (move) {
    case 'copy':
      return progress.copied ? null : move;
    case 'press':
      return progress.copied ? move : null;
    case 'paste':
      return progress.copied && progress.pressed ? move : null;
    default:
      return null;
  }
}
