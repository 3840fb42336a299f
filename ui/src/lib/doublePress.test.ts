import { describe, expect, it } from 'vitest';
import { doublePressCounter } from './doublePress';

const E = 'Enter';
const S = ' ';

describe('doublePressCounter', () => {
  // The keys pressed, and the time of each press in ms.
  it.each([
    { what: 'a single press', keys: [E], times: [0], answers: [false] },
    { what: 'two Enters 499 ms apart', keys: [E, E], times: [0, 499], answers: [false, true] },
    { what: 'two Spaces 100 ms apart', keys: [S, S], times: [0, 100], answers: [false, true] },
    { what: 'two presses 500 ms apart', keys: [E, E], times: [0, 500], answers: [false, false] },
    { what: 'Enter then Space', keys: [E, S], times: [0, 100], answers: [false, false] },
    { what: 'Space then Enter', keys: [S, E], times: [0, 100], answers: [false, false] },
    {
      what: 'Enter, Space, Space: the Spaces pair',
      keys: [E, S, S],
      times: [0, 100, 200],
      answers: [false, false, true],
    },
    {
      what: 'a third quick press starts a new pair',
      keys: [E, E, E],
      times: [0, 100, 200],
      answers: [false, true, false],
    },
    {
      what: 'a late press pairs with the next one',
      keys: [E, E, E],
      times: [0, 900, 1000],
      answers: [false, false, true],
    },
  ])('$what', ({ keys, times, answers }) => {
    const pressed = doublePressCounter(500);
    expect(keys.map((key, index) => pressed(key, times[index] as number))).toEqual(answers);
  });
});
