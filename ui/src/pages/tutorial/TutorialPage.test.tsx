import { act, fireEvent, render, screen } from '@testing-library/react';
import { createMemoryRouter, RouterProvider } from '../../app/memoryRouter';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { routes } from '../../app/router';
import { FakeShell } from '../../test/fakeShell';
import { CORRECTED_TEXT } from './TutorialPage';

const confetti = vi.hoisted(() => vi.fn(() => null));
vi.mock('canvas-confetti', () => ({ default: { create: () => confetti } }));

let shell: FakeShell;
beforeEach(() => {
  vi.useFakeTimers();
  confetti.mockClear();
  shell = new FakeShell({ 'clipboard.write_text': () => null });
});
afterEach(() => {
  shell.dispose();
  vi.useRealTimers();
});

// The tour's screen is loaded when first shown: waits until it is there.
async function openTour() {
  const router = createMemoryRouter(routes, { initialEntries: ['/tutorial'] });
  render(<RouterProvider router={router} />);
  for (let round = 0; round < 100 && screen.queryByText('Welcome to quick tour') === null; round += 1) {
    await pass(0);
  }
  expect(screen.getByText('Welcome to quick tour')).toBeVisible();
  return router;
}

const press = (key: string, modifiers: { ctrlKey?: boolean; metaKey?: boolean; shiftKey?: boolean } = {}) =>
  fireEvent.keyDown(window, { key, ctrlKey: true, ...modifiers });
// The page's own timers are fake; the bridge's messages travel on the test window's real ones.
const realSetTimeout = globalThis.setTimeout;
const pass = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
    for (let round = 0; round < 3; round += 1) {
      await new Promise((resolve) => realSetTimeout(resolve, 10));
      await vi.advanceTimersByTimeAsync(0);
    }
  });

describe('the quick tour', () => {
  it('moves on with copy, shortcut and paste, writing the corrected text only after the pause', async () => {
    const router = await openTour();
    press('b');
    press('C', { shiftKey: true });
    expect(screen.queryByText(/^2\. Now let's pretend/)).toBeNull();
    press('c');
    expect(screen.getByText(/^2\. Now let's pretend/)).toBeVisible();

    press('b');
    expect(screen.getByText('Waiting for result...')).toBeVisible();
    await pass(1999);
    expect(shell.callsOf('clipboard.write_text')).toEqual([]);
    expect(screen.queryByPlaceholderText('Paste the result here')).toBeNull();
    await pass(1);
    expect(shell.callsOf('clipboard.write_text')).toEqual([{ text: CORRECTED_TEXT }]);
    expect(screen.queryByText('Waiting for result...')).toBeNull();
    expect(screen.getByPlaceholderText('Paste the result here')).toBeVisible();

    press('v', { ctrlKey: false, metaKey: true });
    press('v');
    expect(confetti).toHaveBeenCalledTimes(2);
    expect(screen.getByText("You've nailed it!")).toBeVisible();
    fireEvent.click(screen.getByRole('button', { name: 'Continue' }));
    expect(router.state.location.pathname).toBe('/onboarding');
  });

  it('keeps waiting while the clipboard write fails, until a later press succeeds', async () => {
    shell.on('clipboard.write_text', () => {
      throw 'no clipboard';
    });
    await openTour();
    press('c');
    press('b');
    await pass(2000);
    expect(screen.getByText('Waiting for result...')).toBeVisible();
    shell.on('clipboard.write_text', () => null);
    press('b');
    await pass(2000);
    expect(screen.queryByText('Waiting for result...')).toBeNull();
  });

  it('takes a paste during the pause and shows the end once the pause is over', async () => {
    await openTour();
    press('c');
    press('b');
    press('v');
    expect(confetti).toHaveBeenCalledTimes(1);
    expect(screen.queryByText("You've nailed it!")).toBeNull();
    await pass(2000);
    expect(screen.getByText("You've nailed it!")).toBeVisible();
    expect(screen.getByLabelText('Step 3 done')).toBeVisible();
  });

  it('writes its key captions with the platform word', async () => {
    window.__CORVELLA_PLATFORM__ = 'macos';
    try {
      await openTour();
      expect(screen.getByText('cmd + C')).toBeVisible();
    } finally {
      delete window.__CORVELLA_PLATFORM__;
    }
  });
});

describe('each new step', () => {
  it.each([
    { motion: 'no-preference', behavior: 'smooth' },
    { motion: 'reduce', behavior: 'auto' },
  ])(
    'is scrolled into view as it appears ($behavior with prefers-reduced-motion: $motion)',
    async ({ motion, behavior }) => {
      // Only the answer to the query matters here.
      const matchMedia = vi
        .spyOn(window, 'matchMedia')
        .mockImplementation(
          (query) => ({ media: query, matches: query.includes(motion) }) as unknown as MediaQueryList,
        );
      const scrolled: { text: string; options: unknown }[] = [];
      const scrollIntoView = vi.spyOn(Element.prototype, 'scrollIntoView').mockImplementation(function (
        this: Element,
        options?: boolean | ScrollIntoViewOptions,
      ) {
        scrolled.push({ text: this.textContent ?? '', options });
      });
      try {
        await openTour();
        expect(scrolled).toEqual([]);
        press('c');
        await pass(0);
        press('b');
        await pass(0);
        await pass(2000);
        press('v');
        await pass(0);
      } finally {
        scrollIntoView.mockRestore();
        matchMedia.mockRestore();
      }
      const steps = ["2. Now let's pretend", 'Waiting for result...', 'Corvella has sent to AI', "You've nailed it!"];
      expect(scrolled.map(({ text }) => steps.findIndex((start) => text.startsWith(start)))).toEqual([0, 1, 2, 3]);
      for (const { options } of scrolled) {
        expect(options).toEqual({ behavior, block: 'nearest' });
      }
    },
  );
});
