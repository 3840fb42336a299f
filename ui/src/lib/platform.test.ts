import { describe, expect, it } from 'vitest';
import { getModifierLabels, toDisplayShortcut } from './platform';

describe('toDisplayShortcut', () => {
  it.each([
    ['shift+control+alt+super+KeyA', 'shift+ctrl+alt+super+A', 'shift+ctrl+alt+super+A', 'shift+ctrl+option+cmd+A'],
    ['control+Digit1', 'ctrl+1', 'ctrl+1', 'ctrl+1'],
    ['alt+F2', 'alt+F2', 'alt+F2', 'option+F2'],
    ['shift+ctrl+option+cmd+A', 'shift+ctrl+option+win+A', 'shift+ctrl+option+super+A', 'shift+ctrl+option+cmd+A'],
    // Only the first occurrence of each word; "Key" and "Digit" everywhere.
    ['control+KeyK+control', 'ctrl+K+control', 'ctrl+K+control', 'ctrl+K+control'],
    ['', '', '', ''],
  ])('%j on windows, linux, macos', (text, windows, linux, macos) => {
    expect(toDisplayShortcut('windows', text)).toBe(windows);
    expect(toDisplayShortcut('linux', text)).toBe(linux);
    expect(toDisplayShortcut('macos', text)).toBe(macos);
  });

  it('treats an unknown platform as macos', () => {
    expect(toDisplayShortcut('haiku', 'control+alt+super+KeyA')).toBe('ctrl+option+cmd+A');
  });
});

describe('getModifierLabels', () => {
  it.each([
    ['linux', { ctrl: 'ctrl', alt: 'alt', shift: 'shift', meta: 'super' }],
    ['macos', { ctrl: 'ctrl', alt: 'option', shift: 'shift', meta: 'cmd' }],
    ['windows', { ctrl: 'ctrl', alt: 'alt', shift: 'shift', meta: 'win' }],
    ['haiku', { ctrl: 'ctrl', alt: 'alt', shift: 'shift', meta: 'win' }],
  ])('%s', (platform, labels) => {
    expect(getModifierLabels(platform)).toEqual(labels);
  });
});
