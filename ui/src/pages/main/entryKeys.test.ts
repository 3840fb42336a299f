import { describe, expect, it } from 'vitest';
import type { ShortcutPrompt } from '../../lib/commands';
import { EntryKeys } from './entryKeys';

const entry = (shortcut: string, prompt = shortcut): ShortcutPrompt => ({ shortcut, prompt });

describe('EntryKeys', () => {
  const a = entry('ctrl+A');
  const b = entry('ctrl+B');
  const c = entry('ctrl+C');

  // Each case: the lists as shown one after the other, and the keys the last one gets, the first list's
  // keys being 1, 2, 3.
  it.each([
    {
      what: 'the same list again',
      lists: [
        [a, b, c],
        [a, b, c],
      ],
      keys: [1, 2, 3],
    },
    {
      what: 'a delete before an entry',
      lists: [
        [a, b, c],
        [b, c],
      ],
      keys: [2, 3],
    },
    {
      what: 'an entry added at the end',
      lists: [
        [a, b, c],
        [a, b, c, entry('F4')],
      ],
      keys: [1, 2, 3, 4],
    },
    {
      what: 'a prompt saved anew',
      lists: [
        [a, b, c],
        [a, entry('ctrl+B', 'new'), c],
      ],
      keys: [1, 2, 3],
    },
    {
      what: 'the stored list read again, in the stored order',
      lists: [
        [a, b, c],
        [entry('ctrl+A'), entry('ctrl+C'), entry('ctrl+B')],
      ],
      keys: [1, 3, 2],
    },
    {
      what: 'a deleted entry coming back with the list read again',
      lists: [
        [a, b, c],
        [b, c],
        [entry('ctrl+A'), entry('ctrl+B'), entry('ctrl+C')],
      ],
      keys: [4, 2, 3],
    },
    {
      what: 'one entry twice',
      lists: [
        [a, b, c],
        [a, a],
      ],
      keys: [1, 4],
    },
  ])('$what', ({ lists, keys }) => {
    const entryKeys = new EntryKeys();
    let last: readonly number[] = [];
    for (const list of lists) {
      last = entryKeys.keysOf([...list]);
    }
    expect(last).toEqual(keys);
  });
});
