import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { RouterProvider } from '../../../app/memoryRouter';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createAppRouter } from '../../../app/router';
import type { Settings } from '../../../lib/commands';
import { FakeShell } from '../../../test/fakeShell';

let shell: FakeShell;
const stored: Settings = { sound_enabled: true, cursor_enabled: false, system_prompt: 'Be brief.' };

beforeEach(() => {
  localStorage.setItem('token', 'true');
  localStorage.setItem('onboarding_completed', 'true');
  shell = new FakeShell({ load_settings: () => stored });
});
afterEach(() => shell.dispose());

async function openSheet() {
  const router = createAppRouter();
  render(<RouterProvider router={router} />);
  const user = userEvent.setup();
  await user.click(await screen.findByRole('button', { name: 'Settings' }));
  const sheet = await screen.findByRole('dialog', { name: 'Settings' });
  return { router, user, sheet: within(sheet) };
}

const saves = () => shell.callsOf('save_settings').map((args) => args.settings);

describe('the switches', () => {
  it('show the loaded record and store the whole record at every toggle, by switch or label', async () => {
    const { user, sheet } = await openSheet();
    const sound = sheet.getByRole('switch', { name: 'Play sound when result is ready' });
    const cursor = sheet.getByRole('switch', { name: 'Displays notification when result is ready' });
    await waitFor(() => expect(sound).toBeChecked());
    expect(cursor).not.toBeChecked();
    expect(sound).toHaveAttribute('id', 'notification-play-sound');
    expect(cursor).toHaveAttribute('id', 'notification-near-cursor');

    await user.click(sound);
    await user.click(sheet.getByText('Displays notification when result is ready'));
    await user.click(sheet.getByText('Play sound when result is ready'));
    expect(saves()).toEqual([
      { sound_enabled: false, cursor_enabled: false, system_prompt: 'Be brief.' },
      { sound_enabled: false, cursor_enabled: true, system_prompt: 'Be brief.' },
      { sound_enabled: true, cursor_enabled: true, system_prompt: 'Be brief.' },
    ]);
    expect(cursor).toBeChecked();
  });

  it('puts the stored base instruction back into the editor when a switch changes', async () => {
    const { user, sheet } = await openSheet();
    const editor = sheet.getByRole('textbox', { name: 'Base instruction (a system prompt)' });
    await waitFor(() => expect(editor).toHaveValue('Be brief.'));
    await user.type(editor, ' Really.');
    await user.click(sheet.getByRole('switch', { name: 'Play sound when result is ready' }));
    expect(editor).toHaveValue('Be brief.');
  });
});

describe('the base instruction', () => {
  it('stores the text as typed, then tells it was saved', async () => {
    const { user, sheet } = await openSheet();
    const editor = sheet.getByRole('textbox', { name: 'Base instruction (a system prompt)' });
    await waitFor(() => expect(editor).toHaveValue('Be brief.'));
    await user.clear(editor);
    await user.type(editor, '  Two lines{Enter}and blanks  ');
    await user.click(sheet.getByRole('button', { name: 'Save' }));
    expect(await screen.findByText('System prompt saved successfully.')).toBeVisible();
    expect(saves()).toEqual([
      { sound_enabled: true, cursor_enabled: false, system_prompt: '  Two lines\nand blanks  ' },
    ]);
    expect(sheet.getByRole('button', { name: 'Save' })).toBeDisabled();
  });

  it('offers "Undo changes" and "Save" only while the text differs from the stored one', async () => {
    const { user, sheet } = await openSheet();
    const editor = sheet.getByRole('textbox', { name: 'Base instruction (a system prompt)' });
    await waitFor(() => expect(editor).toHaveValue('Be brief.'));
    expect(sheet.queryByRole('button', { name: 'Undo changes' })).toBeNull();
    expect(sheet.getByRole('button', { name: 'Save' })).toBeDisabled();
    await user.type(editor, 'x');
    expect(sheet.getByRole('button', { name: 'Save' })).toBeEnabled();
    await user.type(editor, '{Backspace}');
    expect(sheet.queryByRole('button', { name: 'Undo changes' })).toBeNull();
    await user.type(editor, 'y');
    await user.click(sheet.getByRole('button', { name: 'Undo changes' }));
    expect(editor).toHaveValue('Be brief.');
    expect(saves()).toEqual([]);
  });

  // "Save" turns disabled and "Undo changes" goes once used: the focus they held must not fall to the page.
  it.each(['Save', 'Undo changes'])('after "%s" the focus stays in the sheet, on the editor', async (name) => {
    const { user, sheet } = await openSheet();
    const editor = sheet.getByRole('textbox', { name: 'Base instruction (a system prompt)' });
    await waitFor(() => expect(editor).toHaveValue('Be brief.'));
    await user.type(editor, ' Really.');
    await user.click(sheet.getByRole('button', { name }));
    await waitFor(() => expect(sheet.getByRole('button', { name: 'Save' })).toBeDisabled());
    expect(screen.getByRole('dialog', { name: 'Settings' })).toContainElement(document.activeElement as HTMLElement);
    expect(editor).toHaveFocus();
  });

  it('keeps unsaved text while the sheet is closed and opened again', async () => {
    const { user, sheet } = await openSheet();
    const editor = sheet.getByRole('textbox', { name: 'Base instruction (a system prompt)' });
    await waitFor(() => expect(editor).toHaveValue('Be brief.'));
    await user.type(editor, ' Kept.');
    await user.keyboard('{Escape}');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    await user.click(screen.getByRole('button', { name: 'Settings' }));
    expect(await screen.findByRole('textbox', { name: 'Base instruction (a system prompt)' })).toHaveValue(
      'Be brief. Kept.',
    );
  });

  it('tells a failed save in words for people, the service text to the console, and keeps what was typed', async () => {
    shell.on('save_settings', () => {
      throw 'Internal app error';
    });
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { user, sheet } = await openSheet();
    const editor = sheet.getByRole('textbox', { name: 'Base instruction (a system prompt)' });
    await waitFor(() => expect(editor).toHaveValue('Be brief.'));
    await user.type(editor, ' Typed.');
    await user.click(sheet.getByRole('button', { name: 'Save' }));
    expect(await screen.findByText('Could not save settings')).toBeVisible();
    expect(screen.getByText('Your settings could not be saved. Please try again.')).toBeVisible();
    expect(screen.queryByText(/Internal app error/)).toBeNull();
    expect(logged).toHaveBeenCalledWith('Failed to save settings:', 'Internal app error');
    expect(screen.queryByText('System prompt saved successfully.')).toBeNull();
    expect(editor).toHaveValue('Be brief. Typed.');
  });
});

describe('before and without the record', () => {
  it('keeps every control disabled until the record has arrived', async () => {
    let answer: (record: Settings) => void = () => undefined;
    shell.on('load_settings', () => new Promise<Settings>((resolve) => (answer = resolve)));
    const { sheet } = await openSheet();
    const controls = [
      sheet.getByRole('switch', { name: 'Play sound when result is ready' }),
      sheet.getByRole('switch', { name: 'Displays notification when result is ready' }),
      sheet.getByRole('textbox', { name: 'Base instruction (a system prompt)' }),
    ];
    for (const control of controls) {
      expect(control).toBeDisabled();
    }
    answer(stored);
    for (const control of controls) {
      await waitFor(() => expect(control).toBeEnabled());
    }
  });

  it('says so when the record could not be loaded, and stores nothing', async () => {
    shell.on('load_settings', () => {
      throw 'Internal app error';
    });
    const { user, sheet } = await openSheet();
    expect(await sheet.findByText('Settings could not be loaded.')).toBeVisible();
    await user.click(sheet.getByRole('switch', { name: 'Play sound when result is ready' }));
    expect(sheet.getByRole('textbox', { name: 'Base instruction (a system prompt)' })).toBeDisabled();
    expect(saves()).toEqual([]);
  });
});

describe('the rest of the sheet', () => {
  it('shows the page version and leads to the tour', async () => {
    const { router, user, sheet } = await openSheet();
    expect(sheet.getByText('Version 0.1.11')).toBeVisible();
    await user.click(sheet.getByRole('button', { name: 'Show tutorial' }));
    expect(router.state.location.pathname).toBe('/tutorial');
    expect(await screen.findByText('Welcome to quick tour')).toBeVisible();
  });

  // Here the switch turns the desktop notification on and off, as on Windows.
  it.each([
    ['windows', 'Displays notification when result is ready'],
    ['linux', 'Displays notification when result is ready'],
    ['macos', 'Show visual icon near cursor when result is ready'],
  ] as const)('names the second switch on %s "%s"', async (platform, name) => {
    window.__CORVELLA_PLATFORM__ = platform;
    try {
      const { sheet } = await openSheet();
      expect(sheet.getByRole('switch', { name })).toHaveAttribute('id', 'notification-near-cursor');
    } finally {
      delete window.__CORVELLA_PLATFORM__;
    }
  });
});
