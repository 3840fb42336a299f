import { describe, expect, it } from 'vitest';
import { tourMove, tourStart, type TourProgress } from './tourKeys';

const ctrl = (key: string) => ({ key, ctrlKey: true, metaKey: false });
const meta = (key: string) => ({ key, ctrlKey: false, metaKey: true });
const plain = (key: string) => ({ key, ctrlKey: false, metaKey: false });

const copied: TourProgress = { ...tourStart, copied: true };
const pressed: TourProgress = { ...copied, pressed: true };
const waiting: TourProgress = { ...pressed, waiting: true };
const pasted: TourProgress = { ...pressed, pasted: true };

describe('which presses move the tour', () => {
  it.each([
    { state: 'start', progress: tourStart, press: ctrl('c'), move: 'copy' },
    { state: 'start', progress: tourStart, press: meta('c'), move: 'copy' },
    { state: 'start', progress: tourStart, press: ctrl('b'), move: null },
    { state: 'start', progress: tourStart, press: ctrl('v'), move: null },
    // Shift turns the letter upper-case: ctrl+shift+c is no copy step.
    { state: 'start', progress: tourStart, press: ctrl('C'), move: null },
    { state: 'start', progress: tourStart, press: plain('c'), move: null },
    { state: 'start', progress: tourStart, press: ctrl('x'), move: null },
    { state: 'copied', progress: copied, press: ctrl('c'), move: null },
    { state: 'copied', progress: copied, press: ctrl('b'), move: 'press' },
    { state: 'copied', progress: copied, press: meta('b'), move: 'press' },
    { state: 'copied', progress: copied, press: ctrl('B'), move: null },
    { state: 'copied', progress: copied, press: ctrl('v'), move: null },
    { state: 'waiting', progress: waiting, press: ctrl('b'), move: 'press' },
    { state: 'waiting', progress: waiting, press: ctrl('v'), move: 'paste' },
    { state: 'pressed', progress: pressed, press: meta('v'), move: 'paste' },
    { state: 'pressed', progress: pressed, press: ctrl('V'), move: null },
    { state: 'pressed', progress: pressed, press: plain('v'), move: null },
    { state: 'pasted', progress: pasted, press: ctrl('v'), move: 'paste' },
    { state: 'pasted', progress: pasted, press: ctrl('b'), move: 'press' },
    { state: 'pasted', progress: pasted, press: ctrl('c'), move: null },
  ])('$state: $press.key (ctrl $press.ctrlKey, meta $press.metaKey) -> $move', ({ progress, press, move }) => {
    expect(tourMove(progress, press)).toBe(move);
  });
});
