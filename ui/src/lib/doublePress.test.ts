import { describe, expect, it } from 'vitest';
import { doublePressCounter } from './doublePress';

describe('doublePressCounter', () => {
  it.each([
    { what: 'a single press', times: [0], answers: [false] },
    { what: 'two presses 499 ms apart', times: [0, 499], answers: [false, true] },
    { what: 'two presses 500 ms apart', times: [0, 500], answers: [false, false] },
    { what: 'a third quick press starts a new pair', times: [0, 100, 200], answers: [false, true, false] },
    { what: 'four quick presses make two pairs', times: [0, 100, 200, 300], answers: [false, true, false, true] },
    { what: 'a late press pairs with the next one', times: [0, 900, 1000], answers: [false, false, true] },
  ])('$what', ({ times, answers }) => {
    const pressed = doublePressCounter(500);
    expect(times.map((at) => pressed(at))).toEqual(answers);
  });
});
