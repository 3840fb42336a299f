import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { createMemoryRouter, RouterProvider } from '../../app/memoryRouter';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeShell } from '../../test/fakeShell';
import { LoginPage, SIGN_IN_NOT_KEPT } from './LoginPage';
import { SIGN_IN_TIME_LIMIT_MS } from './requestToken';

const failed = 'Login failed. Please check your credentials and try again.';

let shell: FakeShell;
let fetchMock: ReturnType<typeof vi.fn>;

beforeEach(() => {
  shell = new FakeShell();
  fetchMock = vi.fn();
  vi.stubGlobal('fetch', fetchMock);
});
afterEach(() => {
  shell.dispose();
  vi.unstubAllGlobals();
});

const reply = (status: number, body: string) =>
  new Response(body, { status, headers: { 'Content-Type': 'application/json' } });

function open() {
  const router = createMemoryRouter(
    [
      { path: '/login', element: <LoginPage /> },
      { path: '/', element: <p>main</p> },
      { path: '/tutorial', element: <p>tour</p> },
    ],
    { initialEntries: ['/', '/login'], initialIndex: 1 },
  );
  render(<RouterProvider router={router} />);
  return { router, user: userEvent.setup() };
}

async function signIn(user: ReturnType<typeof userEvent.setup>, email: string, password: string) {
  if (email !== '') await user.type(screen.getByLabelText('Email'), email);
  if (password !== '') await user.type(screen.getByLabelText('Password'), password);
  await user.click(screen.getByRole('button', { name: 'Sign in' }));
}

describe('signing in', () => {
  it('sends the compact body in its order to the service origin and hands the token to the service', async () => {
    fetchMock.mockResolvedValue(reply(200, '{"token":"1|abc"}'));
    const { router, user } = open();
    await signIn(user, 'ada@example.com', 'p"w');
    await waitFor(() => expect(router.state.location.pathname).toBe('/tutorial'));
    expect(fetchMock).toHaveBeenCalledWith('https://service.test/api/sanctum/token', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: '{"email":"ada@example.com","password":"p\\"w","device_name":"corvella_desktop"}',
      signal: expect.any(AbortSignal),
    });
    expect(shell.callsOf('save_token_local')).toEqual([{ token: '1|abc' }]);
    expect(localStorage.getItem('token')).not.toBeNull();
    expect(localStorage.getItem('token')).not.toBe('1|abc');
    // The entry was replaced: the history still holds two entries.
    expect(router.state.historyAction).toBe('REPLACE');
  });

  it('leads to "/" when the user already has shortcuts', async () => {
    shell.on('fetch_shortcuts', () => ({ shortcuts: [{ shortcut: 'F2', prompt: 'p' }], has_error: false }));
    fetchMock.mockResolvedValue(reply(200, '{"token":"t"}'));
    const { router, user } = open();
    await waitFor(() => expect(shell.callsOf('fetch_shortcuts')).toHaveLength(1));
    await signIn(user, 'a', 'b');
    await waitFor(() => expect(router.state.location.pathname).toBe('/'));
  });

  it('counts the list read when the sign-in succeeds: empty before the read answered, else as read', async () => {
    let answerRead: (value: unknown) => void = () => undefined;
    shell.on('fetch_shortcuts', () => new Promise((resolve) => (answerRead = resolve)));
    let answerSignIn: (value: Response) => void = () => undefined;
    fetchMock.mockImplementation(() => new Promise((resolve) => (answerSignIn = resolve)));
    const { router, user } = open();
    await signIn(user, 'a', 'b');
    answerRead({ shortcuts: [{ shortcut: 'F2', prompt: 'p' }], has_error: false });
    await waitFor(() => expect(shell.calls.some((call) => call.name === 'fetch_shortcuts')).toBe(true));
    await new Promise((resolve) => setTimeout(resolve, 20));
    answerSignIn(reply(200, '{"token":"t"}'));
    await waitFor(() => expect(router.state.location.pathname).toBe('/'));
  });

  it.each([
    ['an error body without a token', () => reply(422, '{"message":"The provided credentials are incorrect."}')],
    ['an empty token', () => reply(200, '{"token":""}')],
    ['a token that is no text', () => reply(200, '{"token":42}')],
    ['an HTML page', () => reply(502, '<html><body>Bad Gateway</body></html>')],
    ['no answer at all', () => Promise.reject(new TypeError('Load failed'))],
  ])('fails on %s: the one text, nothing stored, and the reply never logged', async (_what, answer) => {
    fetchMock.mockImplementation(answer);
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { router, user } = open();
    await signIn(user, '', '');
    expect(await screen.findByText(failed)).toBeVisible();
    expect(JSON.parse(fetchMock.mock.calls[0]?.[1].body as string)).toEqual({
      email: '',
      password: '',
      device_name: 'corvella_desktop',
    });
    expect(shell.callsOf('save_token_local')).toEqual([]);
    expect(localStorage.getItem('token')).toBeNull();
    expect(router.state.location.pathname).toBe('/login');
    expect(JSON.stringify(logged.mock.calls)).not.toMatch(/credentials are incorrect|Bad Gateway/);
  });

  it('sets the marker only once the service holds the token; a token it cannot keep is told, no marker', async () => {
    fetchMock.mockResolvedValue(reply(200, '{"token":"t"}'));
    let markerWhileStoring: string | null = 'not asked';
    shell.on('save_token_local', () => {
      markerWhileStoring = localStorage.getItem('token');
      throw 'Permission denied (os error 13)';
    });
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { router, user } = open();
    await signIn(user, 'a', 'b');
    expect(await screen.findByText(SIGN_IN_NOT_KEPT)).toBeVisible();
    expect(screen.queryByText(failed)).toBeNull();
    expect(markerWhileStoring).toBeNull();
    expect(localStorage.getItem('token')).toBeNull();
    expect(router.state.location.pathname).toBe('/login');
    // The service's own words are for the console.
    expect(logged).toHaveBeenCalledWith('Failed to store the token:', 'Permission denied (os error 13)');
    expect(screen.queryByText(/os error/)).toBeNull();
  });

  it('sends nothing on Enter in a field', async () => {
    const { user } = open();
    await user.type(screen.getByLabelText('Email'), 'a{Enter}');
    await user.type(screen.getByLabelText('Password'), 'b{Enter}');
    expect(fetchMock).not.toHaveBeenCalled();
  });
});

describe('one sign-in at a time', () => {
  // A sign-in request whose answer the test gives.
  function heldSignIn() {
    const answers: ((value: Response) => void)[] = [];
    fetchMock.mockImplementation(() => new Promise<Response>((resolve) => answers.push(resolve)));
    return answers;
  }

  const button = () => screen.getByRole('button', { name: /^Sign/ });

  it('while it runs: busy, the old failure gone, and further presses and Enter send nothing', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const answers = heldSignIn();
    const { router, user } = open();
    await signIn(user, 'a', 'b');
    answers[0]?.(reply(422, '{}'));
    expect(await screen.findByRole('alert')).toHaveTextContent(failed);
    expect(button()).toHaveAccessibleName('Sign in');
    expect(button()).not.toHaveAttribute('aria-busy', 'true');

    await user.click(button());
    expect(screen.queryByText(failed)).toBeNull();
    expect(button()).toHaveAccessibleName('Signing in…');
    expect(button()).toHaveAttribute('aria-busy', 'true');
    expect(button()).toHaveAttribute('aria-disabled', 'true');
    await user.click(button());
    await user.dblClick(button());
    // Enter and Space on the focused button, held down so that the key repeats.
    expect(button()).toHaveFocus();
    await user.keyboard('{Enter>3/}{ >2/}');
    expect(fetchMock).toHaveBeenCalledTimes(2);

    answers[1]?.(reply(200, '{"token":"t"}'));
    await waitFor(() => expect(router.state.location.pathname).toBe('/tutorial'));
    expect(shell.callsOf('save_token_local')).toEqual([{ token: 't' }]);
  });

  it.each([
    ['the service refuses', () => reply(422, '{}'), failed],
    ['the token cannot be kept', () => reply(200, '{"token":"t"}'), SIGN_IN_NOT_KEPT],
  ])('when %s, the button is usable again and the focus stays on it', async (_what, answer, text) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    shell.on('save_token_local', () => {
      throw 'Permission denied (os error 13)';
    });
    const answers = heldSignIn();
    const { user } = open();
    await signIn(user, 'a', 'b');
    expect(button()).toHaveAttribute('aria-busy', 'true');
    answers[0]?.(answer());
    expect(await screen.findByRole('alert')).toHaveTextContent(text);
    expect(button()).toHaveAccessibleName('Sign in');
    expect(button()).not.toHaveAttribute('aria-disabled', 'true');
    expect(button()).toHaveFocus();
    await user.keyboard('{Enter}');
    expect(fetchMock).toHaveBeenCalledTimes(2);
  });

  it('gives up on a service that does not answer within the time limit', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const limit = new AbortController();
    const timeout = vi.spyOn(AbortSignal, 'timeout').mockReturnValue(limit.signal);
    fetchMock.mockImplementation(
      (_address: string, init: RequestInit) =>
        new Promise((_resolve, reject) => init.signal?.addEventListener('abort', () => reject(init.signal?.reason))),
    );
    const { user } = open();
    await signIn(user, 'a', 'b');
    expect(timeout).toHaveBeenCalledWith(SIGN_IN_TIME_LIMIT_MS);
    expect(button()).toHaveAttribute('aria-busy', 'true');
    limit.abort(new DOMException('The operation timed out.', 'TimeoutError'));
    expect(await screen.findByRole('alert')).toHaveTextContent(failed);
    expect(button()).toHaveAccessibleName('Sign in');
  });
});
