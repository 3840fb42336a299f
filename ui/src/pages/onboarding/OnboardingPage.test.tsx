import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { RouterProvider } from '../../app/memoryRouter';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createAppRouter } from '../../app/router';
import type { FetchShortcutsResult, ShortcutPrompt } from '../../lib/commands';
import { FakeShell } from '../../test/fakeShell';

let shell: FakeShell;
const own: ShortcutPrompt = { shortcut: 'shift+control+KeyG', prompt: 'my own' };

beforeEach(() => {
  localStorage.setItem('token', 'true');
  shell = new FakeShell({ fetch_shortcuts: () => ({ shortcuts: [own], has_error: false }) });
});
afterEach(() => shell.dispose());

async function openPicker() {
  const router = createAppRouter();
  render(<RouterProvider router={router} />);
  await screen.findByText('Pick from predefined shortcuts');
  return { router, user: userEvent.setup() };
}

const tile = (name: string) => screen.getByRole('button', { name: new RegExp(`^${name}`) });
const addButton = () => screen.getByRole('button', { name: 'Add shortcuts' });

describe('the template picker', () => {
  it('adds the ticks after the stored list, announces it, then marks onboarding done and shows the main page', async () => {
    const { router, user } = await openPicker();
    await waitFor(() => expect(addButton()).toBeEnabled());
    await user.click(tile('Meeting Notes'));
    await user.click(tile('Bullet Points'));
    await user.click(tile('Translate to English'));
    await user.click(tile('Bullet Points'));
    expect(tile('Meeting Notes')).toHaveAttribute('aria-pressed', 'true');
    expect(tile('Bullet Points')).toHaveAttribute('aria-pressed', 'false');
    await user.click(addButton());
    await waitFor(() => expect(router.state.location.pathname).toBe('/'));
    const joined = [
      own,
      { shortcut: 'shift+ctrl+N', prompt: 'Convert these meeting notes into action items: ' },
      {
        shortcut: 'shift+ctrl+T',
        prompt: 'Translate the following text to English, maintaining the original tone and context: ',
      },
    ];
    expect(shell.callsOf('update_shortcuts')).toEqual([{ shortcuts: joined }]);
    expect(shell.callsOf('event.emit')).toEqual([{ event: 'shortcuts-updated', payload: { shortcuts: joined } }]);
    expect(localStorage.getItem('onboarding_completed')).toBe('true');
  });

  it('shows no category', async () => {
    await openPicker();
    expect(screen.queryByText(/^For /)).toBeNull();
    expect(screen.getAllByRole('button', { pressed: false })).toHaveLength(16);
  });

  it('stays with its ticks and without the key when the save fails', async () => {
    shell.on('update_shortcuts', () => {
      throw 'Internal app error';
    });
    const { router, user } = await openPicker();
    await waitFor(() => expect(addButton()).toBeEnabled());
    await user.click(tile('Grammar Check'));
    await user.click(addButton());
    await waitFor(() => expect(addButton()).toBeEnabled());
    expect(router.state.location.pathname).toBe('/onboarding');
    expect(tile('Grammar Check')).toHaveAttribute('aria-pressed', 'true');
    expect(shell.callsOf('event.emit')).toEqual([]);
    expect(localStorage.getItem('onboarding_completed')).toBeNull();
  });

  it('"SKIP" stores nothing, whatever is ticked', async () => {
    const { router, user } = await openPicker();
    await user.click(tile('Grammar Check'));
    await user.click(screen.getByRole('button', { name: 'SKIP' }));
    await waitFor(() => expect(router.state.location.pathname).toBe('/'));
    expect(shell.callsOf('update_shortcuts')).toEqual([]);
    expect(localStorage.getItem('onboarding_completed')).toBe('true');
  });
});

describe('without the stored list', () => {
  it('keeps "Add shortcuts" disabled until the list has arrived', async () => {
    let answer: (result: FetchShortcutsResult) => void = () => undefined;
    shell.on('fetch_shortcuts', () => new Promise<FetchShortcutsResult>((resolve) => (answer = resolve)));
    const { user } = await openPicker();
    await user.click(tile('Grammar Check'));
    expect(addButton()).toBeDisabled();
    answer({ shortcuts: [own], has_error: false });
    await waitFor(() => expect(addButton()).toBeEnabled());
  });

  it.each([
    {
      what: 'the read is refused',
      fetch: () => {
        throw 'Internal app error';
      },
    },
    { what: 'the file could not be read', fetch: () => ({ shortcuts: [], has_error: true }) },
  ])('says so when $what, and "SKIP" still works', async ({ fetch }) => {
    shell.on('fetch_shortcuts', fetch);
    const { router, user } = await openPicker();
    expect(await screen.findByText('Your shortcuts could not be read.')).toBeVisible();
    await user.click(tile('Grammar Check'));
    expect(addButton()).toBeDisabled();
    await user.click(screen.getByRole('button', { name: 'SKIP' }));
    await waitFor(() => expect(router.state.location.pathname).toBe('/'));
    expect(shell.callsOf('update_shortcuts')).toEqual([]);
  });
});
