import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DownloadEvent, Update } from '../lib/bridge';
import { FakeShell } from '../test/fakeShell';
import { UpdateDialog } from './UpdateDialog';

const offered: Update = { available: true, version: '0.1.12', date: '2026-12-17T08:00:00Z', body: 'Faster' };

let shell: FakeShell;
let downloads: { id: number; finish: (error?: string) => void }[];

// The download requests as the page posts them, so that a test can send their progress and end them.
function onRequest(event: Event) {
  const data = JSON.parse((event as CustomEvent<string>).detail) as {
    corvella?: string;
    facility?: string;
    command?: string;
    id: number;
  } | null;
  if (data?.corvella === 'request' && data.facility === 'updater' && data.command === 'download_and_install') {
    pendingIds.push(data.id);
  }
}
let pendingIds: number[];

function download(index: number) {
  const found = downloads[index];
  if (found === undefined) {
    throw new Error(`no download ${index}`);
  }
  return found;
}

function progress(index: number, payload: DownloadEvent) {
  act(() => {
    window.dispatchEvent(
      new CustomEvent('corvella:message', {
        detail: JSON.stringify({ corvella: 'progress', id: download(index).id, payload }),
      }),
    );
  });
}

const fill = () => screen.getByRole('progressbar').getAttribute('aria-valuenow');

beforeEach(() => {
  downloads = [];
  pendingIds = [];
  window.addEventListener('corvella:request', onRequest);
  shell = new FakeShell({
    'updater.check': () => offered,
    'updater.download_and_install': () =>
      new Promise((resolve, reject) => {
        const id = pendingIds.shift() ?? -1;
        downloads.push({ id, finish: (error) => (error === undefined ? resolve(null) : reject(error)) });
      }),
    'process.restart': () => null,
  });
});
afterEach(() => {
  shell.dispose();
  window.removeEventListener('corvella:request', onRequest);
});

describe('the check', () => {
  it.each([
    { name: 'no update', check: () => null },
    { name: 'an answer without an update', check: () => ({ ...offered, available: false }) },
  ])('$name: no dialog', async ({ check }) => {
    shell.on('updater.check', check);
    render(<UpdateDialog />);
    await waitFor(() => expect(shell.callsOf('updater.check')).toHaveLength(1));
    await act(() => Promise.resolve());
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('a failed check is written to the console only', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    shell.on('updater.check', () => {
      throw 'Cannot reach the update endpoint';
    });
    render(<UpdateDialog />);
    await waitFor(() =>
      expect(errors).toHaveBeenCalledWith('Error checking for update:', 'Cannot reach the update endpoint'),
    );
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('an update opens the modal once per load; Escape and the backdrop leave it open, "Later" closes it', async () => {
    const user = userEvent.setup();
    const { rerender } = render(<UpdateDialog />);
    const dialog = await screen.findByRole('dialog');
    expect(dialog).toHaveTextContent('New version available!');
    expect(dialog).toHaveTextContent("Let's get you new features with new update.");
    expect(screen.queryByRole('progressbar')).toBeNull();

    await user.keyboard('{Escape}');
    // The screen behind takes no pointer; a press outside the dialog (on the backdrop) is still refused.
    expect(document.body).toHaveStyle({ pointerEvents: 'none' });
    await userEvent.setup({ pointerEventsCheck: 0 }).click(document.body);
    rerender(<UpdateDialog />);
    expect(screen.getByRole('dialog')).toBeVisible();
    expect(shell.callsOf('updater.check')).toHaveLength(1);

    await user.click(screen.getByRole('button', { name: 'Later' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(shell.callsOf('updater.download_and_install')).toHaveLength(0);
  });
});

describe('"Update"', () => {
  it('downloads once however often it is pressed, shows the progress, then restarts', async () => {
    const logs = vi.spyOn(console, 'log').mockImplementation(() => {});
    const user = userEvent.setup();
    render(<UpdateDialog />);
    const button = await screen.findByRole('button', { name: 'Update' });
    await user.click(button);
    await user.click(button);
    await user.click(button);
    await waitFor(() => expect(downloads).toHaveLength(1));
    expect(button).toBeDisabled();
    expect(button).toHaveAttribute('aria-busy', 'true');
    expect(logs).toHaveBeenCalledWith('found update 0.1.12 from 2026-12-17T08:00:00Z with notes Faster');

    progress(0, { event: 'Started', data: { contentLength: 1000 } });
    const seen = [fill()];
    for (let chunk = 0; chunk < 4; chunk++) {
      progress(0, { event: 'Progress', data: { chunkLength: 250 } });
      seen.push(fill());
    }
    progress(0, { event: 'Finished' });
    seen.push(fill());
    expect(seen).toEqual(['0', '25', '50', '75', '100', '100']);
    expect(logs).toHaveBeenCalledWith('download finished');

    await act(async () => download(0).finish());
    await waitFor(() => expect(shell.callsOf('process.restart')).toHaveLength(1));
    expect(logs).toHaveBeenCalledWith('update installed');
    expect(shell.callsOf('updater.download_and_install')).toHaveLength(1);
  });

  it('after a failure the dialog says so under an empty bar, and a new press starts again', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const user = userEvent.setup();
    render(<UpdateDialog />);
    const button = await screen.findByRole('button', { name: 'Update' });
    await user.click(button);
    await waitFor(() => expect(downloads).toHaveLength(1));
    // No length announced: the bar stays empty, however much arrives.
    progress(0, { event: 'Started', data: {} });
    progress(0, { event: 'Progress', data: { chunkLength: 5000 } });
    expect(fill()).toBe('0');
    progress(0, { event: 'Finished' });
    expect(fill()).toBe('100');
    await act(async () => download(0).finish("The update's signature does not match the downloaded package"));
    expect(errors).toHaveBeenCalledWith(
      'Update failed:',
      "The update's signature does not match the downloaded package",
    );
    expect(shell.callsOf('process.restart')).toHaveLength(0);
    expect(screen.getByRole('dialog')).toBeVisible();
    expect(fill()).toBe('0');
    const failure = screen.getByRole('alert');
    expect(failure).toHaveTextContent(/^The update could not be installed\.$/);
    expect(failure).toHaveClass('text-sm');
    // Under the bar.
    expect(
      screen.getByRole('progressbar').compareDocumentPosition(failure) & Node.DOCUMENT_POSITION_FOLLOWING,
    ).toBeTruthy();
    await waitFor(() => expect(button).toBeEnabled());

    await user.click(button);
    await waitFor(() => expect(downloads).toHaveLength(2));
    expect(screen.queryByRole('alert')).toBeNull();
    progress(1, { event: 'Started', data: { contentLength: 400 } });
    expect(fill()).toBe('0');
    // An overlong download stops at full.
    progress(1, { event: 'Progress', data: { chunkLength: 500 } });
    expect(fill()).toBe('100');
  });

  it('a failed restart after the installation says nothing to the user', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'log').mockImplementation(() => {});
    shell.on('process.restart', () => {
      throw 'cannot start again';
    });
    const user = userEvent.setup();
    render(<UpdateDialog />);
    await user.click(await screen.findByRole('button', { name: 'Update' }));
    await waitFor(() => expect(downloads).toHaveLength(1));
    progress(0, { event: 'Started', data: { contentLength: 10 } });
    progress(0, { event: 'Finished' });
    await act(async () => download(0).finish());
    await waitFor(() => expect(errors).toHaveBeenCalledWith('Update failed:', 'cannot start again'));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(fill()).toBe('100');
  });
});
