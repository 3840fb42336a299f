// On Linux the page names the modifier keys as Linux does: the boxes, the preview, a new entry in the list
// and the same entry once the service has stored it in its canonical text all say ctrl, alt, shift and
// super, never option or cmd. Texts written with macOS words (older files, imports) show Linux's names.
import { cleanup, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { RouterProvider } from '../../app/memoryRouter';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createAppRouter } from '../../app/router';
import type { ShortcutPrompt } from '../../lib/commands';
import { getModifierLabels } from '../../lib/platform';
import { FakeShell } from '../../test/fakeShell';
import { ShortcutEditor } from './ShortcutEditor';

// Boxes ticked and key typed; what the preview shows (and the page sends); what the service stores.
const cases = [
  { boxes: ['shift', 'alt', 'super'], key: 'x', shown: 'shift+alt+super+X', canonical: 'shift+alt+super+KeyX' },
  { boxes: ['ctrl', 'alt'], key: 'k', shown: 'ctrl+alt+K', canonical: 'control+alt+KeyK' },
  { boxes: ['super'], key: '1', shown: 'super+1', canonical: 'super+Digit1' },
  {
    boxes: ['shift', 'ctrl', 'alt', 'super'],
    key: 'f2',
    shown: 'shift+ctrl+alt+super+F2',
    canonical: 'shift+control+alt+super+F2',
  },
];

let shell: FakeShell;
let stored: ShortcutPrompt[];
// The service writes back the canonical text of every entry it stores.
const canonical = new Map(cases.map(({ shown, canonical: text }) => [shown, text]));
let clipboard = '';

beforeEach(() => {
  localStorage.setItem('token', 'true');
  localStorage.setItem('onboarding_completed', 'true');
  stored = [];
  shell = new FakeShell({
    fetch_shortcuts: () => ({ shortcuts: stored, has_error: false }),
    update_shortcuts: (args) => {
      stored = (args.shortcuts as ShortcutPrompt[]).map(({ shortcut, prompt }) => ({
        shortcut: canonical.get(shortcut) ?? shortcut,
        prompt,
      }));
      return null;
    },
    is_shortcut_valid: () => true,
    has_duplicates: () => false,
    'clipboard.read_text': () => clipboard,
  });
});
afterEach(() => shell.dispose());

async function openMainPage() {
  render(<RouterProvider router={createAppRouter()} />);
  await screen.findByText('Create new shortcut');
  return userEvent.setup();
}

const preview = () => screen.getByTestId('shortcut-preview').textContent;
const listed = () =>
  within(screen.getByRole('list', { name: 'Shortcuts' }))
    .getAllByRole('heading')
    .map((title) => title.firstChild?.textContent);
const macWords = /\b(option|cmd)\b/;

describe('on Linux', () => {
  it.each(cases)(
    '$boxes with $key shows $shown in the preview, the new entry and the entry read again',
    async ({ boxes, key, shown }) => {
      const user = await openMainPage();
      for (const box of boxes) {
        await user.click(screen.getByLabelText(box));
      }
      await user.type(screen.getByRole('textbox', { name: 'Key' }), key);
      expect(preview()).toBe(shown);
      await user.type(screen.getByLabelText('Prompt to execute'), 'p');
      await user.click(screen.getByRole('button', { name: 'Add Shortcut' }));
      await waitFor(() => expect(listed()).toEqual([shown]));
      expect(shell.callsOf('update_shortcuts').at(-1)).toEqual({ shortcuts: [{ shortcut: shown, prompt: 'p' }] });
      expect(document.body.textContent).not.toMatch(macWords);

      // The page opens again and reads the list the service stored.
      cleanup();
      await openMainPage();
      await waitFor(() => expect(listed()).toEqual([shown]));
      expect(document.body.textContent).not.toMatch(macWords);
    },
    20_000,
  );

  it('shows texts written with macOS words, from an import or an older file, with Linux names', async () => {
    stored = [{ shortcut: 'alt+super+KeyA', prompt: 'stored' }];
    clipboard = JSON.stringify([
      { shortcut: 'shift+ctrl+option+cmd+B', prompt: 'one' },
      { shortcut: 'Command + Option + C', prompt: 'two' },
      { shortcut: 'CmdOrCtrl+Shift+KeyD', prompt: 'three' },
    ]);
    const user = await openMainPage();
    await waitFor(() => expect(listed()).toEqual(['alt+super+A']));
    await user.click(screen.getByRole('button', { name: 'Import Shortcuts from Clipboard' }));
    await waitFor(() =>
      expect(listed()).toEqual(['alt+super+A', 'shift+ctrl+alt+super+B', 'super+alt+C', 'ctrl+shift+D']),
    );
    expect(document.body.textContent).not.toMatch(macWords);
  }, 20_000);
});

describe('the preview of shift, alt and super with X', () => {
  afterEach(() => {
    delete window.__CORVELLA_PLATFORM__;
  });

  it.each([
    ['linux', 'shift+alt+super+X'],
    ['macos', 'shift+option+cmd+X'],
    ['windows', 'shift+option+cmd+X'],
  ])('on %s says %s', async (platform, shown) => {
    window.__CORVELLA_PLATFORM__ = platform;
    const reported: string[] = [];
    function Host() {
      const [picked, setPicked] = useState('');
      return (
        <ShortcutEditor
          pickedShortcut={picked}
          onShortcutChange={(text) => {
            reported.push(text);
            setPicked(text);
          }}
        />
      );
    }
    render(<Host />);
    const user = userEvent.setup();
    for (const box of ['shift', 'alt', 'meta']) {
      await user.click(screen.getByRole('checkbox', { name: getModifierLabels(platform)[box as 'alt'] }));
    }
    await user.type(screen.getByRole('textbox', { name: 'Key' }), 'x');
    expect(preview()).toBe(shown);
    expect(reported.at(-1)).toBe(shown);
  });
});
