import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { RouterProvider } from '../../app/memoryRouter';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createAppRouter } from '../../app/router';
import type { ShortcutPrompt } from '../../lib/commands';
import { FakeShell } from '../../test/fakeShell';

let shell: FakeShell;
let stored: ShortcutPrompt[];

beforeEach(() => {
  localStorage.setItem('token', 'true');
  localStorage.setItem('onboarding_completed', 'true');
  stored = [{ shortcut: 'shift+control+KeyT', prompt: 'translate' }];
  shell = new FakeShell({
    fetch_shortcuts: () => ({ shortcuts: stored, has_error: false }),
    update_shortcuts: (args) => {
      stored = args.shortcuts as ShortcutPrompt[];
      return null;
    },
    // The service's own rules, roughly: a key is needed, a letter or digit needs ctrl, option or cmd, and
    // shift+ctrl+T names shift+control+KeyT.
    is_shortcut_valid: (args) => shortcutProblem(args.shortcut as string) === null,
    shortcut_problem: (args) => shortcutProblem(args.shortcut as string),
    has_duplicates: (args) => {
      const names = (args.shortcuts as ShortcutPrompt[]).map((entry) =>
        entry.shortcut.replace('control', 'ctrl').replace('KeyT', 'T'),
      );
      return new Set(names).size < names.length;
    },
  });
});
afterEach(() => shell.dispose());

function shortcutProblem(text: string): string | null {
  if (!/(^|\+)(Key)?[A-Z0-9]+$/.test(text)) {
    return 'not_a_shortcut';
  }
  return /(^|\+)(ctrl|control|option|alt|cmd|super)\+/.test(text) || /(^|\+)F\d+$/.test(text) ? null : 'needs_modifier';
}

async function open() {
  const router = createAppRouter();
  render(<RouterProvider router={router} />);
  await screen.findByText('Create new shortcut');
  return { router, user: userEvent.setup() };
}

async function compose(user: ReturnType<typeof userEvent.setup>, boxes: string[], key: string, prompt: string) {
  for (const box of boxes) {
    await user.click(screen.getByLabelText(box));
  }
  if (key !== '') {
    await user.type(screen.getByRole('textbox', { name: 'Key' }), key);
  }
  if (prompt !== '') {
    await user.type(screen.getByLabelText('Prompt to execute'), prompt);
  }
  await user.click(screen.getByRole('button', { name: 'Add Shortcut' }));
}

const updates = () => shell.callsOf('update_shortcuts').map((args) => args.shortcuts);

const threeEntries = (): ShortcutPrompt[] => [
  { shortcut: 'control+Digit1', prompt: 'first' },
  { shortcut: 'alt+F2', prompt: 'second' },
  { shortcut: 'ctrl+F3', prompt: 'third' },
];

describe('adding a shortcut', () => {
  it('stores the list with the new entry, announces it, shows it in display form and empties the card', async () => {
    const { user } = await open();
    expect(await screen.findByText('shift+ctrl+T')).toBeVisible();
    await compose(user, ['ctrl', 'shift'], 'k', 'summarise');
    await waitFor(() => expect(shell.callsOf('event.emit')).toHaveLength(1));
    expect(updates()).toEqual([
      [
        { shortcut: 'shift+control+KeyT', prompt: 'translate' },
        { shortcut: 'shift+ctrl+K', prompt: 'summarise' },
      ],
    ]);
    expect(screen.getByText('shift+ctrl+K')).toBeVisible();
    expect(screen.getByLabelText('Prompt to execute')).toHaveValue('');
    expect(screen.getByRole('textbox', { name: 'Key' })).toHaveValue('');
  });

  it.each([
    {
      what: 'no key',
      boxes: ['shift'],
      key: '',
      prompt: 'p',
      error: 'Shortcut key combination is not valid. Try different one.',
    },
    {
      what: 'nothing at all',
      boxes: [],
      key: '',
      prompt: '',
      error: 'Shortcut key combination is not valid. Try different one.',
    },
    {
      what: 'a stored hotkey in another form',
      boxes: ['shift', 'ctrl'],
      key: 't',
      prompt: 'p',
      error: 'Shortcut already exists. Try different one.',
    },
  ])('refuses $what', async ({ boxes, key, prompt, error }) => {
    const { user } = await open();
    await compose(user, boxes, key, prompt);
    expect(await screen.findByText(error)).toBeVisible();
    expect(updates()).toEqual([]);
  });

  it('refuses the same text twice, keeps the error while the prompt changes and drops it when the shortcut does', async () => {
    const { user } = await open();
    await compose(user, [], 'F2', 'one');
    await waitFor(() => expect(updates()).toHaveLength(1));
    await compose(user, [], 'F2', 'two');
    expect(await screen.findByText('Shortcut already exists. Try different one.')).toBeVisible();
    await user.type(screen.getByLabelText('Prompt to execute'), '!');
    expect(screen.getByText('Shortcut already exists. Try different one.')).toBeVisible();
    await user.click(screen.getByLabelText('alt'));
    expect(screen.queryByText('Shortcut already exists. Try different one.')).toBeNull();
  });

  it.each([
    { what: 'a letter alone', boxes: [], key: 'q', shown: 'Q' },
    { what: 'a digit with shift', boxes: ['shift'], key: '1', shown: 'shift+1' },
  ])('refuses $what and says which modifiers it needs', async ({ boxes, key, shown }) => {
    const { user } = await open();
    await compose(user, boxes, key, 'p');
    expect(
      await screen.findByText(`${shown} needs Ctrl, Alt or Super: alone it would take that key from every program.`),
    ).toBeVisible();
    expect(updates()).toEqual([]);
  });

  it('gives the general text when the service cannot say why', async () => {
    shell.on('shortcut_problem', () => {
      throw 'no answer';
    });
    const { user } = await open();
    await compose(user, [], 'q', 'p');
    expect(await screen.findByText('Shortcut key combination is not valid. Try different one.')).toBeVisible();
  });

  it('does nothing for an empty prompt and keeps what was typed', async () => {
    const { user } = await open();
    await compose(user, ['ctrl'], 'q', '');
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(shell.callsOf('has_duplicates')).toEqual([]);
    expect(screen.getByRole('textbox', { name: 'Key' })).toHaveValue('Q');
  });
});

describe('the list', () => {
  it('edits a prompt and deletes an entry on a double click only', async () => {
    stored = [
      { shortcut: 'control+Digit1', prompt: 'first' },
      { shortcut: 'alt+F2', prompt: 'second' },
    ];
    const { user } = await open();
    await screen.findByText('ctrl+1');
    const secondPencil = screen.getAllByRole('button', { name: 'Edit prompt' })[1] as HTMLElement;
    await user.click(secondPencil);
    expect(
      screen.getByText('If you need to change the shortcut please create new one and copy the prompt.'),
    ).toBeVisible();
    const editor = screen.getByRole('textbox', { name: 'Prompt' });
    expect(editor).toHaveValue('second');
    await user.clear(editor);
    await user.type(editor, 'changed');
    await user.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(updates()).toHaveLength(1));
    expect(updates()[0]).toEqual([
      { shortcut: 'control+Digit1', prompt: 'first' },
      { shortcut: 'alt+F2', prompt: 'changed' },
    ]);

    const firstBin = screen.getAllByRole('button', { name: 'Double click to delete.' })[0] as HTMLElement;
    await user.click(firstBin);
    expect(updates()).toHaveLength(1);
    await user.dblClick(firstBin);
    await waitFor(() => expect(updates()).toHaveLength(2));
    expect(updates()[1]).toEqual([{ shortcut: 'alt+F2', prompt: 'changed' }]);
    expect(screen.queryByText('ctrl+1')).toBeNull();
  });

  it('tells a keyboard or screen-reader user how the bin deletes, and its tooltip what the mouse does', async () => {
    await open();
    const bin = await screen.findByRole('button', { name: 'Double click to delete.' });
    expect(bin).toHaveAccessibleDescription('Press Enter twice quickly to delete.');
  });

  it('Save puts the focus back on the pencil of the entry that was edited', async () => {
    stored = threeEntries();
    const { user } = await open();
    await screen.findByText('ctrl+1');
    const secondPencil = () => screen.getAllByRole('button', { name: 'Edit prompt' })[1] as HTMLElement;
    await user.click(secondPencil());
    await user.type(screen.getByRole('textbox', { name: 'Prompt' }), '!');
    await user.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(updates()).toHaveLength(1));
    expect(secondPencil()).toHaveFocus();
  });

  // The pencil of one entry, a double click on the bin of another (or the same), then Save: the change
  // lands on the entry being edited and on no other.
  it.each([
    {
      what: 'an entry before the one being edited: the mark moves with its entry',
      edit: 1,
      remove: 0,
      saved: [
        { shortcut: 'alt+F2', prompt: 'second, changed' },
        { shortcut: 'ctrl+F3', prompt: 'third' },
      ],
    },
    {
      what: 'an entry after the one being edited',
      edit: 1,
      remove: 2,
      saved: [
        { shortcut: 'control+Digit1', prompt: 'first' },
        { shortcut: 'alt+F2', prompt: 'second, changed' },
      ],
    },
    {
      what: 'the entry being edited: the editor closes',
      edit: 1,
      remove: 1,
      saved: null,
    },
  ])('deleting $what', async ({ edit, remove, saved }) => {
    stored = threeEntries();
    const { user } = await open();
    await screen.findByText('ctrl+1');
    await user.click(screen.getAllByRole('button', { name: 'Edit prompt' })[edit] as HTMLElement);
    await user.type(screen.getByRole('textbox', { name: 'Prompt' }), ', changed');
    await user.dblClick(screen.getAllByRole('button', { name: 'Double click to delete.' })[remove] as HTMLElement);
    await waitFor(() => expect(updates()).toHaveLength(1));
    if (saved === null) {
      expect(screen.queryByRole('textbox', { name: 'Prompt' })).toBeNull();
      expect(screen.queryByRole('button', { name: 'Save' })).toBeNull();
      expect(updates()[0]).toEqual([threeEntries()[0], threeEntries()[2]]);
      return;
    }
    expect(screen.getByRole('textbox', { name: 'Prompt' })).toHaveValue('second, changed');
    await user.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(updates()).toHaveLength(2));
    expect(updates()[1]).toEqual(saved);
    expect(screen.getByText('second, changed')).toBeVisible();
  });

  // Presses of a key, each going where the focus is unless it names the second bin: the key, the time of
  // the press in ms, and 'repeat' for a held key's repeat or 'second bin'.
  it.each([
    {
      what: 'two presses of Enter within the double-click time',
      presses: [
        ['Enter', 0],
        ['Enter', 450],
      ],
      deletes: true,
    },
    {
      what: 'two presses of Space within the double-click time',
      presses: [
        [' ', 0],
        [' ', 100],
      ],
      deletes: true,
    },
    {
      what: 'four quick presses of Enter',
      presses: [
        ['Enter', 0],
        ['Enter', 80],
        ['Enter', 160],
        ['Enter', 240],
      ],
      deletes: true,
    },
    {
      what: 'Enter and then Space within the double-click time',
      presses: [
        ['Enter', 0],
        [' ', 200],
      ],
      deletes: false,
    },
    {
      what: 'Enter on this bin and then Enter on another',
      presses: [
        ['Enter', 0],
        ['Enter', 100, 'second bin'],
      ],
      deletes: false,
    },
    {
      what: 'two presses of Enter 500 ms apart',
      presses: [
        ['Enter', 0],
        ['Enter', 500],
      ],
      deletes: false,
    },
    {
      what: 'one press of Enter held down',
      presses: [
        ['Enter', 0],
        ['Enter', 30, 'repeat'],
        ['Enter', 60, 'repeat'],
      ],
      deletes: false,
    },
    {
      what: 'two presses of another key',
      presses: [
        ['d', 0],
        ['d', 100],
      ],
      deletes: false,
    },
  ] as { what: string; presses: [string, number, string?][]; deletes: boolean }[])(
    'the focused bin deletes on $what: $deletes',
    async ({ presses, deletes }) => {
      stored = threeEntries();
      await open();
      await screen.findByText('ctrl+1');
      const bins = screen.getAllByRole('button', { name: 'Double click to delete.' });
      (bins[0] as HTMLElement).focus();
      const now = vi.spyOn(performance, 'now');
      try {
        for (const [key, at, how] of presses) {
          now.mockReturnValue(1000 + at);
          const target = how === 'second bin' ? (bins[1] as HTMLElement) : (document.activeElement as HTMLElement);
          fireEvent.keyDown(target, { key, repeat: how === 'repeat' });
          fireEvent.keyUp(target, { key });
          // The page answers between two presses, as it does between a person's.
          await act(() => new Promise((resolve) => setTimeout(resolve, 10)));
        }
      } finally {
        now.mockRestore();
      }
      await new Promise((resolve) => setTimeout(resolve, 50));
      if (deletes) {
        expect(updates()).toEqual([threeEntries().slice(1)]);
        expect(screen.queryByText('ctrl+1')).toBeNull();
        // The focus went to the next entry's pencil, where Enter deletes nothing.
        expect(screen.getAllByRole('button', { name: 'Edit prompt' })[0]).toHaveFocus();
      } else {
        expect(updates()).toEqual([]);
        expect(screen.getByText('ctrl+1')).toBeVisible();
      }
      // The tooltip, and so the bin's name, says what the mouse does.
      expect(screen.getAllByRole('button', { name: 'Double click to delete.' })).toHaveLength(deletes ? 2 : 3);
    },
  );

  it('after the last entry is deleted the focus is on the list, never on the page', async () => {
    stored = threeEntries().slice(0, 2);
    const { user } = await open();
    await screen.findByText('ctrl+1');
    await user.dblClick(screen.getAllByRole('button', { name: 'Double click to delete.' })[1] as HTMLElement);
    await waitFor(() => expect(screen.queryByText('alt+F2')).toBeNull());
    expect(screen.getByRole('list', { name: 'Shortcuts' })).toHaveFocus();
    await user.dblClick(screen.getByRole('button', { name: 'Double click to delete.' }));
    await waitFor(() => expect(updates()).toHaveLength(2));
    expect(updates()[1]).toEqual([]);
    expect(screen.getByRole('list', { name: 'Shortcuts' })).toHaveFocus();
  });

  it('imports from the desktop clipboard: appends new texts only, saves even when nothing is new', async () => {
    let clipboard = JSON.stringify([
      { shortcut: 'shift+control+KeyT', prompt: 'dup' },
      { shortcut: 'ctrl+J', prompt: 'new' },
    ]);
    shell.on('clipboard.read_text', () => clipboard);
    const { user } = await open();
    await screen.findByText('shift+ctrl+T');
    const importButton = screen.getByRole('button', { name: 'Import Shortcuts from Clipboard' });
    await user.click(importButton);
    await waitFor(() => expect(updates()).toHaveLength(1));
    expect(updates()[0]).toEqual([
      { shortcut: 'shift+control+KeyT', prompt: 'translate' },
      { shortcut: 'ctrl+J', prompt: 'new' },
    ]);
    await user.click(importButton);
    await waitFor(() => expect(updates()).toHaveLength(2));
    expect(updates()[1]).toEqual(updates()[0]);

    // A malformed element refuses the whole import.
    clipboard = JSON.stringify([
      { shortcut: 'ctrl+L', prompt: 'ok' },
      { shortcut: 'ctrl+M', prompt: 3 },
    ]);
    await user.click(importButton);
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(updates()).toHaveLength(2);
  });

  it('Logout removes the marker and leads to "/login"', async () => {
    const { router, user } = await open();
    await user.click(screen.getByRole('button', { name: 'Logout' }));
    expect(router.state.location.pathname).toBe('/login');
    expect(localStorage.getItem('token')).toBeNull();
    expect(localStorage.getItem('onboarding_completed')).toBe('true');
  });
});

describe('a list that could not be read', () => {
  it.each([
    ['the read fails', () => Promise.reject('Internal app error')],
    ['the read answers has_error', () => ({ shortcuts: [], has_error: true })],
  ])('%s: an add reads it again first and saves on top of the stored list', async (_what, failing) => {
    let reads = 0;
    shell.on('fetch_shortcuts', () => (++reads === 1 ? failing() : { shortcuts: stored, has_error: false }));
    const { user } = await open();
    expect(screen.queryByText('shift+ctrl+T')).toBeNull();
    await compose(user, [], 'F4', 'p');
    await waitFor(() => expect(updates()).toHaveLength(1));
    expect(updates()[0]).toEqual([
      { shortcut: 'shift+control+KeyT', prompt: 'translate' },
      { shortcut: 'F4', prompt: 'p' },
    ]);
  });

  it('saves nothing while the list still cannot be read, and says so in words for people', async () => {
    shell.on('fetch_shortcuts', () => Promise.reject('Internal app error'));
    shell.on('clipboard.read_text', () => '[{"shortcut":"F5","prompt":"x"}]');
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { user } = await open();
    await compose(user, [], 'F4', 'p');
    expect(await screen.findByText('Could not read shortcuts')).toBeVisible();
    expect(screen.getByText('Your shortcuts could not be read. Please try again.')).toBeVisible();
    expect(screen.queryByText(/Internal app error/)).toBeNull();
    expect(logged).toHaveBeenCalledWith('Failed to read shortcuts:', 'Internal app error');
    await user.click(screen.getByRole('button', { name: 'Import Shortcuts from Clipboard' }));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(updates()).toEqual([]);
  });
});

describe('shortcuts that do not work', () => {
  const taken = "ctrl+alt+A is used by another program. Corvella can't use it until that program lets it go.";
  const bare = 'Q needs Ctrl, Alt or Super: alone it would take that key from every program.';

  it('names each one when the page opens while the service holds them unregistered', async () => {
    shell.on('unregistered_shortcuts', () => [
      { shortcut: 'control+alt+KeyA', reason: 'taken' },
      { shortcut: 'KeyQ', reason: 'needs_modifier' },
    ]);
    await open();
    const notice = await screen.findByRole('region', { name: 'Shortcuts that do not work' });
    expect(notice).toHaveTextContent(taken);
    expect(notice).toHaveTextContent(bare);
    // Asked only once the page listens, so that no registration falls between.
    const order = shell.calls.map((call) =>
      call.name === 'event.listen' ? `listen ${String(call.args.event)}` : call.name,
    );
    expect(order.indexOf('listen shortcuts_registered')).toBeLessThan(order.indexOf('unregistered_shortcuts'));
  });

  it('shows nothing while every shortcut works', async () => {
    shell.on('unregistered_shortcuts', () => []);
    await open();
    await waitFor(() => expect(shell.callsOf('unregistered_shortcuts')).toHaveLength(1));
    expect(screen.queryByRole('region', { name: 'Shortcuts that do not work' })).toBeNull();
  });

  it('follows each registration after a save: a refusal appears, and goes when a later one has none', async () => {
    shell.on('unregistered_shortcuts', () => []);
    const { user } = await open();
    await waitFor(() => expect(shell.callsOf('unregistered_shortcuts')).toHaveLength(1));
    await compose(user, ['ctrl', 'alt'], 'a', 'held elsewhere');
    await waitFor(() => expect(shell.callsOf('event.emit')).toHaveLength(1));
    shell.deliver('shortcuts_registered', [{ shortcut: 'control+alt+KeyA', reason: 'taken' }]);
    expect(await screen.findByText(taken)).toBeVisible();
    shell.deliver('shortcuts_registered', []);
    await waitFor(() => expect(screen.queryByText(taken)).toBeNull());
  });

  it('keeps a report that came while its question was on the way, and drops what it cannot read', async () => {
    let answer: (value: unknown) => void = () => undefined;
    shell.on('unregistered_shortcuts', () => new Promise((resolve) => (answer = resolve)));
    await open();
    await waitFor(() => expect(shell.callsOf('unregistered_shortcuts')).toHaveLength(1));
    shell.deliver('shortcuts_registered', [{ shortcut: 'KeyQ', reason: 'needs_modifier' }, { shortcut: 5 }, 'x']);
    expect(await screen.findByText(bare)).toBeVisible();
    answer([]);
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(screen.getByText(bare)).toBeVisible();
    expect(screen.getAllByRole('listitem').filter((item) => item.textContent?.includes('needs Ctrl'))).toHaveLength(1);
  });
});

describe('a save the service refuses', () => {
  const refusal = 'invalid args `shortcuts` for command `update_shortcuts`: unknown key Nope';

  it('names the shortcut it cannot use; its own text goes to the console; the stored list shows again', async () => {
    shell.on('update_shortcuts', () => {
      throw refusal;
    });
    shell.on('clipboard.read_text', () => '[{"shortcut":"F6","prompt":"y"},{"shortcut":"ctrl+Nope","prompt":"x"}]');
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { user } = await open();
    await screen.findByText('shift+ctrl+T');
    await user.click(screen.getByRole('button', { name: 'Import Shortcuts from Clipboard' }));
    expect(await screen.findByText('Could not save shortcuts')).toBeVisible();
    expect(await screen.findByText('ctrl+Nope is not a key combination Corvella can use.')).toBeVisible();
    expect(screen.queryByText(/invalid args/)).toBeNull();
    expect(logged).toHaveBeenCalledWith('Failed to save shortcuts:', refusal);
    await waitFor(() => expect(screen.queryByText('ctrl+Nope')).toBeNull());
    expect(screen.getByText('shift+ctrl+T')).toBeVisible();
    expect(shell.callsOf('event.emit')).toEqual([]);
  });

  it('says the list was not saved when every shortcut is one the service can use', async () => {
    shell.on('update_shortcuts', () => {
      throw 'Permission denied (os error 13)';
    });
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { user } = await open();
    await compose(user, [], 'F4', 'p');
    expect(await screen.findByText('Your shortcuts could not be saved. Please try again.')).toBeVisible();
    expect(screen.queryByText(/os error/)).toBeNull();
  });
});

describe('Logout', () => {
  it('makes the service forget the token, then removes the marker and leads to the sign-in', async () => {
    let markerWhileForgetting: string | null = 'not asked';
    shell.on('save_token_local', () => {
      markerWhileForgetting = localStorage.getItem('token');
      return null;
    });
    const { router, user } = await open();
    await user.click(screen.getByRole('button', { name: 'Logout' }));
    await waitFor(() => expect(router.state.location.pathname).toBe('/login'));
    expect(shell.callsOf('save_token_local')).toEqual([{ token: '' }]);
    expect(markerWhileForgetting).toBe('true');
    expect(localStorage.getItem('token')).toBeNull();
  });

  it('stays signed in and says so when the service cannot forget the token', async () => {
    shell.on('save_token_local', () => {
      throw 'Permission denied (os error 13)';
    });
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { router, user } = await open();
    await user.click(screen.getByRole('button', { name: 'Logout' }));
    expect(await screen.findByText('Could not log out')).toBeVisible();
    expect(screen.getByText('Corvella could not forget your sign-in. Please try again.')).toBeVisible();
    expect(logged).toHaveBeenCalledWith('Failed to sign out:', 'Permission denied (os error 13)');
    expect(router.state.location.pathname).toBe('/');
    expect(localStorage.getItem('token')).toBe('true');
  });
});
