// The list of a thousand shortcuts must not render its entries again for a keystroke elsewhere on the
// main page. Each entry's render shows its shortcut in display form once, so the calls of
// `toDisplayShortcut` count the entries rendered.
import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { RouterProvider } from '../../app/memoryRouter';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createAppRouter } from '../../app/router';
import type { ShortcutPrompt } from '../../lib/commands';
import { FakeShell } from '../../test/fakeShell';

const rendered = vi.hoisted(() => ({ entries: 0 }));
vi.mock('../../lib/platform', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../../lib/platform')>();
  return {
    ...actual,
    toDisplayShortcut: (...args: Parameters<typeof actual.toDisplayShortcut>) => {
      rendered.entries += 1;
      return actual.toDisplayShortcut(...args);
    },
  };
});

const listLength = 50;
let shell: FakeShell;
let stored: ShortcutPrompt[];

beforeEach(() => {
  localStorage.setItem('token', 'true');
  localStorage.setItem('onboarding_completed', 'true');
  stored = Array.from({ length: listLength }, (_, i) => ({ shortcut: `control+F${i + 1}`, prompt: `prompt ${i + 1}` }));
  shell = new FakeShell({
    fetch_shortcuts: () => ({ shortcuts: stored, has_error: false }),
    update_shortcuts: (args) => {
      stored = args.shortcuts as ShortcutPrompt[];
      return null;
    },
  });
});
afterEach(() => shell.dispose());

async function open() {
  render(<RouterProvider router={createAppRouter()} />);
  await screen.findByText('prompt 50');
  rendered.entries = 0;
  return userEvent.setup();
}

describe('the entries of the list render again only when they change', () => {
  it('not for keystrokes in the new shortcut card', async () => {
    const user = await open();
    await user.type(screen.getByLabelText('Prompt to execute'), 'abc');
    await user.type(screen.getByRole('textbox', { name: 'Key' }), 'k');
    await user.click(screen.getByLabelText('ctrl'));
    expect(screen.getByLabelText('Prompt to execute')).toHaveValue('abc');
    expect(rendered.entries).toBe(0);
  });

  it('for an edit, only the entry being edited, and on saving only that entry again', async () => {
    const user = await open();
    await user.click(screen.getAllByRole('button', { name: 'Edit prompt' })[9] as HTMLElement);
    expect(rendered.entries).toBe(1);

    const field = screen.getByRole('textbox', { name: 'Prompt' });
    await user.clear(field);
    await user.type(field, 'new');
    // One render for the clearing and one a letter.
    expect(rendered.entries).toBe(1 + 1 + 3);

    rendered.entries = 0;
    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect(await screen.findByText('new')).toBeVisible();
    // Once for leaving the edit, once for the saved text.
    expect(rendered.entries).toBe(2);
    expect(stored[9]).toEqual({ shortcut: 'control+F10', prompt: 'new' });
  });
});
