import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeShell } from '../test/fakeShell';
import {
  acceleratorText,
  exportText,
  mergeImported,
  LinuxModifier,
  modifierWords,
  noModifiers,
  parseImport,
  readAccelerator,
  saveShortcuts,
  type ModifierFlags,
} from './shortcuts';
import type { ShortcutPrompt } from './commands';

const flags = (...names: (keyof ModifierFlags)[]): ModifierFlags => ({
  ...noModifiers,
  ...Object.fromEntries(names.map((name) => [name, true])),
});

describe('acceleratorText', () => {
  it.each([
    [flags('shift', 'ctrl'), 'T', 'shift+ctrl+T'],
    [flags('meta', 'alt', 'ctrl', 'shift'), 'A', 'shift+ctrl+option+cmd+A'],
    [flags(), 'F2', 'F2'],
    [flags(), '', ''],
    [flags('shift', 'ctrl'), '', 'shift+ctrl'],
    [flags('meta'), 'K', 'cmd+K'],
  ])('%j with key %j gives %j', (boxes, key, text) => {
    expect(acceleratorText(boxes, key)).toBe(text);
  });

  it.each([
    [flags('meta', 'alt', 'ctrl', 'shift'), 'A', 'shift+ctrl+alt+super+A'],
    [flags('shift', 'alt', 'meta'), 'X', 'shift+alt+super+X'],
    [flags('meta'), '', 'super'],
  ])("%j with key %j gives %j in Linux's words", (boxes, key, text) => {
    expect(acceleratorText(boxes, key, LinuxModifier)).toBe(text);
  });

  it.each([
    ['linux', LinuxModifier],
    ['macos', { ctrl: 'ctrl', alt: 'option', shift: 'shift', meta: 'cmd' }],
    ['windows', { ctrl: 'ctrl', alt: 'option', shift: 'shift', meta: 'cmd' }],
  ])('the words written on %s', (platform, words) => {
    expect(modifierWords(platform)).toEqual(words);
  });
});

describe('readAccelerator', () => {
  it.each([
    ['', flags(), ''],
    ['shift+ctrl+T', flags('shift', 'ctrl'), 'T'],
    ['shift+ctrl+option+cmd+A', flags('shift', 'ctrl', 'alt', 'meta'), 'A'],
    // A "+" typed at the end is dropped, one at the start empties the key, a pasted "A+B" keeps "A".
    ['shift+A+', flags('shift'), 'A'],
    ['+A', flags(), ''],
    ['A+B', flags(), 'A'],
    // Only the page's own words count as modifiers: the service's canonical words are keys.
    ['shift+control+KeyK', flags('shift'), 'control'],
    ['cmd+shift', flags('shift', 'meta'), ''],
    // Linux's words as well.
    ['shift+ctrl+alt+super+A', flags('shift', 'ctrl', 'alt', 'meta'), 'A'],
    ['super+option+X', flags('alt', 'meta'), 'X'],
  ])('%j', (text, boxes, key) => {
    expect(readAccelerator(text)).toEqual({ flags: boxes, key });
  });

  it.each(['', 'shift+ctrl+T', 'F11', 'shift+ctrl+option+cmd+A', 'ctrl'])(
    'gives back what acceleratorText wrote: %j',
    (text) => {
      const { flags: boxes, key } = readAccelerator(text);
      expect(acceleratorText(boxes, key)).toBe(text);
    },
  );

  it.each(['shift+ctrl+alt+super+A', 'alt+F2', 'super'])(
    "gives back what acceleratorText wrote in Linux's words: %j",
    (text) => {
      const { flags: boxes, key } = readAccelerator(text);
      expect(acceleratorText(boxes, key, LinuxModifier)).toBe(text);
    },
  );
});

describe('the import format', () => {
  it.each([
    ['[]', []],
    ['[{"shortcut":"ctrl+K","prompt":"p"}]', [{ shortcut: 'ctrl+K', prompt: 'p' }]],
    [
      '[{"prompt":"","shortcut":"F2","colour":"red"}]',
      [{ prompt: '', shortcut: 'F2', colour: 'red' }], // further members stay
    ],
  ])('takes %s', (text, list) => {
    expect(parseImport(text)).toEqual(list);
  });

  it.each([
    ['an object', '{"shortcuts":[]}'],
    ['a number as prompt in one element', '[{"shortcut":"ctrl+K","prompt":"p"},{"shortcut":"F2","prompt":3}]'],
    ['a missing prompt', '[{"shortcut":"ctrl+K"}]'],
    ['null as an element', '[null]'],
    ['an array as an element', '[["ctrl+K","p"]]'],
    ['a text', '"ctrl+K"'],
  ])('refuses %s whole with "Invalid format"', (_what, text) => {
    expect(() => parseImport(text)).toThrow(new Error('Invalid format'));
  });

  it('refuses text that is no JSON with the JSON error', () => {
    expect(() => parseImport('ctrl+K: p')).toThrow(SyntaxError);
  });
});

describe('mergeImported', () => {
  const stored = [
    { shortcut: 'shift+control+KeyK', prompt: 'stored' },
    { shortcut: 'F2', prompt: 'two' },
  ];
  it('appends only texts the list does not hold yet, the first of equal imported texts, in order', () => {
    expect(
      mergeImported(stored, [
        { shortcut: 'F2', prompt: 'replaced?' },
        { shortcut: 'shift+ctrl+K', prompt: 'another form of a stored hotkey' },
        { shortcut: 'F3', prompt: 'new' },
        { shortcut: 'F3', prompt: 'new again' },
      ]),
    ).toEqual([
      ...stored,
      { shortcut: 'shift+ctrl+K', prompt: 'another form of a stored hotkey' },
      { shortcut: 'F3', prompt: 'new' },
    ]);
  });
});

it('exports JSON indented by two spaces with the members each entry holds', () => {
  expect(exportText([{ shortcut: 'ctrl+K', prompt: 'a "quoted"\nline' }])).toBe(
    '[\n  {\n    "shortcut": "ctrl+K",\n    "prompt": "a \\"quoted\\"\\nline"\n  }\n]',
  );
});

it('exports shortcut and prompt first and in that order, keeping further members after them', () => {
  const held = JSON.parse('[{"note":"n","prompt":"p","shortcut":"F2"}]') as ShortcutPrompt[];
  expect(exportText(held)).toBe('[\n  {\n    "shortcut": "F2",\n    "prompt": "p",\n    "note": "n"\n  }\n]');
});

describe('saveShortcuts', () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = new FakeShell();
  });
  afterEach(() => shell.dispose());

  const list = [{ shortcut: 'ctrl+K', prompt: 'p', colour: 'red' }];

  it('stores the whole list, then announces it with each entry cut to shortcut and prompt', async () => {
    await saveShortcuts(list);
    expect(shell.calls).toEqual([
      { name: 'update_shortcuts', args: { shortcuts: list } },
      {
        name: 'event.emit',
        args: { event: 'shortcuts-updated', payload: { shortcuts: [{ shortcut: 'ctrl+K', prompt: 'p' }] } },
      },
    ]);
  });

  it('announces nothing when the service cannot store the list, and rejects with its text', async () => {
    shell.on('update_shortcuts', () => {
      throw 'Is a directory (os error 21)';
    });
    await expect(saveShortcuts(list)).rejects.toBe('Is a directory (os error 21)');
    expect(shell.calls.map((call) => call.name)).toEqual(['update_shortcuts']);
  });
});
