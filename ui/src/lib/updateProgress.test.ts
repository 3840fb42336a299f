import { describe, expect, it } from 'vitest';
import type { DownloadEvent } from './bridge';
import { advanceProgress, noProgress, type DownloadProgress } from './updateProgress';

const started = (contentLength?: number): DownloadEvent => ({
  event: 'Started',
  data: contentLength === undefined ? {} : { contentLength },
});
const chunk = (chunkLength: number): DownloadEvent => ({ event: 'Progress', data: { chunkLength } });
const finished: DownloadEvent = { event: 'Finished' };

// The bar's fill after each message, starting from `from`.
function fills(events: DownloadEvent[], from: DownloadProgress = noProgress): number[] {
  const seen: number[] = [];
  let state = from;
  for (const event of events) {
    state = advanceProgress(state, event);
    seen.push(state.percent);
  }
  return seen;
}

describe('advanceProgress', () => {
  it.each([
    {
      name: '1,000 bytes in chunks of 250',
      events: [started(1000), chunk(250), chunk(250), chunk(250), chunk(250), finished],
      expected: [0, 25, 50, 75, 100, 100],
    },
    {
      name: 'uneven chunks, without rounding',
      events: [started(3), chunk(1), chunk(2), finished],
      expected: [0, 100 / 3, 100, 100],
    },
    {
      name: 'no content length: empty until Finished',
      events: [started(), chunk(500), chunk(500), finished],
      expected: [0, 0, 0, 100],
    },
    {
      name: 'a content length of 0 counts as none',
      events: [started(0), chunk(10), finished],
      expected: [0, 0, 100],
    },
    {
      name: 'more than announced never passes 100 %',
      events: [started(1000), chunk(800), chunk(800), chunk(800), finished],
      expected: [0, 80, 100, 100, 100],
    },
    {
      name: 'Finished without any chunk',
      events: [started(1000), finished],
      expected: [0, 100],
    },
  ])('$name', ({ events, expected }) => {
    const seen = fills(events);
    expect(seen).toHaveLength(expected.length);
    seen.forEach((fill, index) => {
      expect(fill).toBeCloseTo(expected[index] ?? Number.NaN, 10);
      expect(Number.isFinite(fill)).toBe(true);
    });
  });

  it('keeps the last fill after a failed download, until the next Started empties the bar', () => {
    const failed = [started(1000), chunk(600)].reduce(advanceProgress, noProgress);
    expect(failed.percent).toBe(60);
    // A new press counts from nothing: the old download's bytes do not carry over.
    expect(fills([started(2000), chunk(500)], failed)).toEqual([0, 25]);
  });
});
