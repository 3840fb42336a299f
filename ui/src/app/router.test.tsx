import { act, render, screen, waitFor } from '@testing-library/react';
import { RouterProvider } from './memoryRouter';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { siteName } from '../lib/config';
import { FakeShell } from '../test/fakeShell';
import { createAppRouter } from './router';

let shell: FakeShell;
beforeEach(() => {
  shell = new FakeShell();
});
afterEach(() => {
  shell.dispose();
});

function start() {
  const router = createAppRouter();
  render(<RouterProvider router={router} />);
  return router;
}

const path = (router: ReturnType<typeof createAppRouter>) => router.state.location.pathname;

describe('the guards of "/"', () => {
  it.each([
    { what: 'empty local storage', storage: {}, tokenFile: true, lands: '/login' },
    { what: 'signed in, templates not yet seen', storage: { token: 'true' }, tokenFile: true, lands: '/onboarding' },
    {
      what: 'signed in, templates not seen, no token file',
      storage: { token: 'true' },
      tokenFile: false,
      lands: '/login',
    },
    {
      what: 'signed in and onboarded',
      storage: { token: 'true', onboarding_completed: 'true' },
      tokenFile: true,
      lands: '/',
    },
    {
      what: 'signed in and onboarded, but the service has no token file',
      storage: { token: 'true', onboarding_completed: 'true' },
      tokenFile: false,
      lands: '/login',
    },
  ])('$what: lands on $lands', async ({ storage, tokenFile, lands }) => {
    for (const [key, value] of Object.entries(storage)) {
      localStorage.setItem(key, value);
    }
    if (!tokenFile) {
      shell.on('load_token_local', () => {
        throw 'No such file or directory (os error 2)';
      });
    }
    const router = start();
    await waitFor(() => expect(shell.callsOf('load_token_local')).not.toHaveLength(0));
    await waitFor(() => expect(path(router)).toBe(lands));
    // Settled: nothing leads further.
    await act(() => new Promise((resolve) => setTimeout(resolve, 50)));
    expect(path(router)).toBe(lands);
  });
});

describe('service messages', () => {
  it.each([
    ['missing_subscription', 'Inactive subscription', `Please active your subscription at ${siteName}`],
    ['token_limit_exceeded', 'Token Limit Exceeded', 'You need to wait until the next subscription month.'],
    ['general_system_error', 'Something is not right', "Error happened, but don't worry we got this."],
    [
      'still_waiting',
      'Still waiting for the service',
      'Corvella is still waiting for the service to answer your earlier shortcuts. Try again in a moment.',
    ],
  ])('%s shows "%s"', async (payload, title, description) => {
    start();
    await waitFor(() => expect(shell.callsOf('event.listen')).toContainEqual({ event: 'info_message' }));
    act(() => shell.deliver('info_message', payload));
    expect(await screen.findByText(title)).toBeVisible();
    expect(screen.getByText(description)).toBeVisible();
  });

  it('shows nothing for "success" or other payloads, and only the later of two toasts', async () => {
    start();
    await waitFor(() => expect(shell.callsOf('event.listen')).toContainEqual({ event: 'info_message' }));
    act(() => {
      shell.deliver('info_message', 'success');
      shell.deliver('info_message', 'something_else');
      shell.deliver('info_message', 42);
    });
    await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
    expect(screen.queryByRole('status')).toBeNull();

    act(() => {
      shell.deliver('info_message', 'token_limit_exceeded');
      shell.deliver('info_message', 'general_system_error');
    });
    expect(await screen.findByText('Something is not right')).toBeVisible();
    expect(screen.queryByText('Token Limit Exceeded')).toBeNull();
  });
});

describe('force_logout', () => {
  it('a shortcut released while signed out takes the user from any screen to the sign-in, marker removed', async () => {
    localStorage.setItem('token', 'true');
    localStorage.setItem('onboarding_completed', 'true');
    const router = start();
    await waitFor(() => expect(shell.callsOf('event.listen')).toContainEqual({ event: 'force_logout' }));
    await act(() => router.navigate('/tutorial'));
    act(() => shell.deliver('force_logout', null));
    await waitFor(() => expect(path(router)).toBe('/login'));
    expect(localStorage.getItem('token')).toBeNull();
    expect(screen.queryByRole('status')).toBeNull();
    // One subscription each for the page's life, however often it navigates (the main screen's own
    // subscription lasts as long as the screen).
    expect(shell.callsOf('event.listen').filter(({ event }) => event !== 'shortcuts_registered')).toEqual([
      { event: 'info_message' },
      { event: 'force_logout' },
    ]);
  });
});

describe('a change of screen', () => {
  it('opens the next screen at its top, however far down the last one was scrolled', async () => {
    localStorage.setItem('token', 'true');
    localStorage.setItem('onboarding_completed', 'true');
    const router = start();
    await screen.findByText('Create new shortcut');
    for (const next of ['/onboarding', '/tutorial', '/']) {
      window.scrollTo(0, 700);
      expect(window.scrollY).toBe(700);
      await act(() => router.navigate(next));
      expect(path(router)).toBe(next);
      await waitFor(() => expect(window.scrollY).toBe(0));
    }
  });
});
