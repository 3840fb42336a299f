/// <reference types="node" />
// Nothing on the page moves forever at rest: each frame of a smooth animation is painted on the CPU.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { render, screen } from '@testing-library/react';
import { RouterProvider } from './memoryRouter';
import { afterEach, describe, expect, it } from 'vitest';
import { createAppRouter } from './router';
import type { ShortcutPrompt } from '../lib/commands';
import { pauseAnimationsWhileHidden } from '../lib/pageVisibility';
import { FakeShell } from '../test/fakeShell';

// The declarations of the rule whose selector is exactly `selector`.
function declarations(selector: string): Map<string, string> {
  const escaped = selector.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  const match = new RegExp(`(?:^|\\n)${escaped}\\s*\\{([^}]*)\\}`).exec(motion);
  expect(match, `no rule ${selector}`).not.toBeNull();
  const found = new Map<string, string>();
  for (const part of (match?.[1] ?? '').split(';')) {
    const [name, ...value] = part.split(':');
    if (name !== undefined && name.trim() !== '') {
      found.set(name.trim(), value.join(':').trim());
    }
  }
  return found;
}

// The style sheet as written (the tests run from the page's folder).
const motion = readFileSync(join(process.cwd(), 'src', 'app', 'motion.css'), 'utf8');

describe('the templates button pulse', () => {
  it('steps a few times a second and ends after a few pulses', () => {
    const animation = declarations('.templates-pulse').get('animation') ?? '';
    const steps = /steps\((\d+)/.exec(animation);
    const seconds = /(\d+(?:\.\d+)?)s\b/.exec(animation);
    const count = /\s(\d+)\s*$/.exec(animation);
    expect(animation).not.toMatch(/infinite/);
    expect(steps, animation).not.toBeNull();
    expect(seconds, animation).not.toBeNull();
    expect(count, animation).not.toBeNull();
    // Two halves a pulse (dimmer, then back), each in `steps` steps.
    const changesPerSecond = (2 * Number(steps?.[1])) / Number(seconds?.[1]);
    expect(changesPerSecond).toBeLessThanOrEqual(4);
    expect(Number(seconds?.[1]) * Number(count?.[1])).toBeLessThanOrEqual(10);
  });

  it('stands still, with every other animation, while the page is hidden', () => {
    expect(motion).toMatch(
      /:root\[data-page-hidden\] \*,\s*:root\[data-page-hidden\] \*::before,\s*:root\[data-page-hidden\] \*::after\s*\{\s*animation-play-state: paused !important;/,
    );
    let hidden = false;
    const doc = Object.create(document, { hidden: { get: () => hidden } }) as Document;
    doc.addEventListener = document.addEventListener.bind(document);
    doc.removeEventListener = document.removeEventListener.bind(document);
    const stop = pauseAnimationsWhileHidden(doc);
    expect(document.documentElement).not.toHaveAttribute('data-page-hidden');
    hidden = true;
    document.dispatchEvent(new Event('visibilitychange'));
    expect(document.documentElement).toHaveAttribute('data-page-hidden');
    hidden = false;
    document.dispatchEvent(new Event('visibilitychange'));
    expect(document.documentElement).not.toHaveAttribute('data-page-hidden');
    stop();
  });
});

describe('the main page at rest', () => {
  let shell: FakeShell | undefined;
  afterEach(() => shell?.dispose());

  // Tailwind's animations that never end.
  const endless = ['animate-pulse', 'animate-spin', 'animate-ping', 'animate-bounce'];

  it.each([
    { what: 'an empty list', shortcuts: [] as ShortcutPrompt[], pulse: true },
    { what: 'a list', shortcuts: [{ shortcut: 'control+KeyT', prompt: 'translate' }], pulse: false },
  ])(
    'with $what runs no endless animation; the templates button pulses only for an empty list',
    async ({ shortcuts, pulse }) => {
      localStorage.setItem('token', 'true');
      localStorage.setItem('onboarding_completed', 'true');
      shell = new FakeShell({ fetch_shortcuts: () => ({ shortcuts, has_error: false }) });
      render(<RouterProvider router={createAppRouter()} />);
      await screen.findByText('Create new shortcut');
      if (shortcuts.length > 0) {
        await screen.findByText('translate');
      }
      const button = screen.getByRole('button', { name: 'Pick from shortcut templates' });
      expect(button.classList.contains('templates-pulse')).toBe(pulse);
      const moving = [...document.querySelectorAll('[class]')].filter((element) =>
        endless.some((name) => element.classList.contains(name)),
      );
      expect(moving).toEqual([]);
    },
  );
});
