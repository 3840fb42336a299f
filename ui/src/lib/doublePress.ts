import { useRef, type KeyboardEvent } from 'react';

// How close two presses must come to count as one double press: the desktop's usual double-click time.
export const DOUBLE_PRESS_MS = 500;

// Counts presses given their key and their time in milliseconds: true for the second of two presses of
// the same key less than `windowMs` apart. A press of another key starts a new count, and so does the
// press that completes a pair, so a third press does not pair with the second.
export function doublePressCounter(windowMs = DOUBLE_PRESS_MS) {
  let last: { key: string; at: number } | null = null;
  return (key: string, at: number): boolean => {
    if (last !== null && last.key === key && at - last.at < windowMs) {
      last = null;
      return true;
    }
    last = { key, at };
    return false;
  };
}

// The keyboard's double click: two presses of Enter, or two of Space, on the focused control within the
// double-click time call `onDouble`. A key held down (its repeats) counts once. Each control keeps its
// own count, so presses on two controls never pair.
export function useDoublePress(onDouble: () => void, windowMs = DOUBLE_PRESS_MS) {
  const counter = useRef<ReturnType<typeof doublePressCounter>>(null);
  return (event: KeyboardEvent) => {
    if ((event.key !== 'Enter' && event.key !== ' ') || event.repeat) {
      return;
    }
    counter.current ??= doublePressCounter(windowMs);
    if (counter.current(event.key, performance.now())) {
      onDouble();
    }
  };
}
