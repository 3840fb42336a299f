import { useRef, type KeyboardEvent } from 'react';

// How close two presses must come to count as one double press: the desktop's usual double-click time.
export const DOUBLE_PRESS_MS = 500;

// Counts presses given their times in milliseconds: true for the second of two presses less than
// `windowMs` apart. The press that completes a pair starts a fresh count, so a third press does not
// pair with the second.
export function doublePressCounter(windowMs = DOUBLE_PRESS_MS) {
  let last: number | null = null;
  return (at: number): boolean => {
    if (last !== null && at - last < windowMs) {
      last = null;
      return true;
    }
    last = at;
    return false;
  };
}

// The keyboard's double click: two presses of Enter or Space on the focused control within the
// double-click time call `onDouble`. A key held down (its repeats) counts once.
export function useDoublePress(onDouble: () => void, windowMs = DOUBLE_PRESS_MS) {
  const counter = useRef<ReturnType<typeof doublePressCounter>>(null);
  return (event: KeyboardEvent) => {
    if ((event.key !== 'Enter' && event.key !== ' ') || event.repeat) {
      return;
    }
    counter.current ??= doublePressCounter(windowMs);
    if (counter.current(performance.now())) {
      onDouble();
    }
  };
}
