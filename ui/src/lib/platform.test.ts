import { describe, expect, it } from 'vitest';
import { getModifierLabels, toDisplayShortcut } from './platform';

describe('toDisplayShortcut', () => {
  it.each([
    ['shift+control+alt+super+KeyA', 'shift+ctrl+alt+super+A', 'shift+ctrl+alt+super+A', 'shift+ctrl+option+cmd+A'],
    ['control+Digit1', 'ctrl+1', 'ctrl+1', 'ctrl+1'],
    ['alt+F2', 'alt+F2', 'alt+F2', 'option+F2'],
    ['shift+ctrl+option+cmd+A', 'shift+ctrl+option+win+A', 'shift+ctrl+alt+super+A', 'shift+ctrl+option+cmd+A'],
    // The page's own words on Linux.
    ['shift+ctrl+alt+super+A', 'shift+ctrl+alt+super+A', 'shift+ctrl+alt+super+A', 'shift+ctrl+option+cmd+A'],
    // Elsewhere only the first occurrence of each word, and "Key" and "Digit" everywhere; on Linux every
    // modifier word, and "Key" and "Digit" only where they name a letter or a digit.
    ['control+KeyK+control', 'ctrl+K+control', 'ctrl+K+ctrl', 'ctrl+K+control'],
    ['ctrl+NoSuchKey', 'ctrl+NoSuch', 'ctrl+NoSuchKey', 'ctrl+NoSuch'],
    ['KeyA', 'A', 'A', 'A'],
    ['Digit0', '0', '0', '0'],
    ['F2', 'F2', 'F2', 'F2'],
    ['', '', '', ''],
  ])('%j on windows, linux, macos', (text, windows, linux, macos) => {
    expect(toDisplayShortcut('windows', text)).toBe(windows);
    expect(toDisplayShortcut('linux', text)).toBe(linux);
    expect(toDisplayShortcut('macos', text)).toBe(macos);
  });

  // Every modifier word the service reads, in any case and with blanks, by Linux's name; a text of one part
  // is a key, and keys stay as written.
  it.each([
    ['cmd+option+A', 'super+alt+A'],
    ['Command + Option + KeyC', 'super+alt+C'],
    ['CmdOrCtrl+Shift+KeyT', 'ctrl+shift+T'],
    ['cmdorcontrol+commandorctrl+COMMANDORCONTROL+F1', 'ctrl+ctrl+ctrl+F1'],
    ['SHIFT+CONTROL+ALT+SUPER+Digit9', 'shift+ctrl+alt+super+9'],
    ['shift+ctrl+T', 'shift+ctrl+T'],
    ['option', 'option'],
    ['ctrl+ArrowUp', 'ctrl+ArrowUp'],
    ['shift+KeyAB+Digit10', 'shift+KeyAB+Digit10'],
    ['keya', 'keya'],
  ])('%j on linux is %j', (text, shown) => {
    expect(toDisplayShortcut('linux', text)).toBe(shown);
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
