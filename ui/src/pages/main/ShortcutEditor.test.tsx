import { act, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Profiler, useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { PLACEHOLDER_CANDIDATES, PLACEHOLDER_INTERVAL_MS, ShortcutEditor } from './ShortcutEditor';

// Holds the text as the main page does, handing back what the editor reported.
function Host({ reported }: { reported: string[] }) {
  const [picked, setPicked] = useState('');
  return (
    <>
      <ShortcutEditor
        pickedShortcut={picked}
        onShortcutChange={(text) => {
          reported.push(text);
          setPicked(text);
        }}
      />
      <button onClick={() => setPicked('')}>empty</button>
    </>
  );
}

const preview = () => screen.getByText('Shortcut preview').nextElementSibling?.textContent;
const keyField = () => screen.getByRole('textbox', { name: 'Key' });

afterEach(() => {
  delete window.__CORVELLA_PLATFORM__;
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('ShortcutEditor', () => {
  it('starts empty, reports the empty text, and builds the text from the labelled boxes and the key', async () => {
    const user = userEvent.setup();
    const reported: string[] = [];
    render(<Host reported={reported} />);
    expect(reported).toEqual(['']);
    expect(preview()).toBe('No shortcut set');

    await user.click(screen.getByText('shift'));
    await user.click(screen.getByLabelText('ctrl'));
    await user.type(keyField(), 'k');
    expect(keyField()).toHaveValue('K');
    expect(preview()).toBe('shift+ctrl+K');
    expect(reported.at(-1)).toBe('shift+ctrl+K');

    // On Linux the preview speaks the labels' words.
    await user.click(screen.getByLabelText('super'));
    await user.click(screen.getByLabelText('alt'));
    expect(preview()).toBe('shift+ctrl+alt+super+K');
    expect(screen.getByRole('checkbox', { name: 'super' })).toHaveAttribute('id', 'meta');
  });

  it('keeps only what stands before a "+" in the key field', async () => {
    const user = userEvent.setup();
    render(<Host reported={[]} />);
    await user.type(keyField(), 'a+b');
    expect(keyField()).toHaveValue('AB');
    fireEvent.change(keyField(), { target: { value: 'F1+x' } });
    expect(keyField()).toHaveValue('F1');
    await user.type(keyField(), '{Home}+');
    expect(keyField()).toHaveValue('');
    expect(preview()).toBe('No shortcut set');
  });

  it('clears every box and the key when the page empties the picked text', async () => {
    const user = userEvent.setup();
    render(<Host reported={[]} />);
    await user.click(screen.getByLabelText('shift'));
    await user.type(keyField(), 'x');
    await user.click(screen.getByText('empty'));
    expect(screen.getByRole('checkbox', { name: 'shift' })).not.toBeChecked();
    expect(keyField()).toHaveValue('');
  });

  it.each([
    ['windows', ['shift', 'ctrl', 'alt', 'win']],
    ['macos', ['shift', 'ctrl', 'option', 'cmd']],
    ['linux', ['shift', 'ctrl', 'alt', 'super']],
  ])('labels the boxes for %s', (platform, labels) => {
    window.__CORVELLA_PLATFORM__ = platform;
    render(<Host reported={[]} />);
    expect(screen.getAllByRole('checkbox').map((box) => box.id)).toEqual(['shift', 'ctrl', 'alt', 'meta']);
    expect(
      screen.getAllByRole('checkbox').map((box) => document.querySelector(`label[for="${box.id}"]`)?.textContent),
    ).toEqual(labels);
  });

  it('draws a new placeholder every five seconds, leaving the key alone', () => {
    vi.useFakeTimers();
    const random = vi.spyOn(Math, 'random');
    render(<Host reported={[]} />);
    expect(keyField()).toHaveAttribute('placeholder', 'A');
    random.mockReturnValue(0); // the first candidate
    act(() => vi.advanceTimersByTime(PLACEHOLDER_INTERVAL_MS - 1));
    expect(keyField()).toHaveAttribute('placeholder', 'A');
    act(() => vi.advanceTimersByTime(1));
    expect(keyField()).toHaveAttribute('placeholder', PLACEHOLDER_CANDIDATES[0]);
    random.mockReturnValue(0.99); // the last
    act(() => vi.advanceTimersByTime(PLACEHOLDER_INTERVAL_MS));
    expect(keyField()).toHaveAttribute('placeholder', PLACEHOLDER_CANDIDATES.at(-1));
    expect(keyField()).toHaveValue('');
  });

  // The web view reports a covered window as visible: only its focus tells that nobody looks at it.
  const leave = {
    'the window loses the focus': {
      away: () => {
        vi.spyOn(document, 'hasFocus').mockReturnValue(false);
        window.dispatchEvent(new FocusEvent('blur'));
      },
      back: () => {
        vi.spyOn(document, 'hasFocus').mockReturnValue(true);
        window.dispatchEvent(new FocusEvent('focus'));
      },
    },
    'the page is hidden': {
      away: () => {
        vi.spyOn(document, 'hidden', 'get').mockReturnValue(true);
        document.dispatchEvent(new Event('visibilitychange'));
      },
      back: () => {
        vi.spyOn(document, 'hidden', 'get').mockReturnValue(false);
        document.dispatchEvent(new Event('visibilitychange'));
      },
    },
  };

  it.each(Object.entries(leave))(
    'draws none and keeps no timer while %s, and goes on once it is back',
    (_, { away, back }) => {
      vi.useFakeTimers();
      vi.spyOn(document, 'hasFocus').mockReturnValue(true);
      const random = vi.spyOn(Math, 'random').mockReturnValue(0);
      render(<Host reported={[]} />);
      act(() => vi.advanceTimersByTime(PLACEHOLDER_INTERVAL_MS / 2));
      act(away);
      expect(vi.getTimerCount()).toBe(0);
      act(() => vi.advanceTimersByTime(3 * PLACEHOLDER_INTERVAL_MS));
      expect(keyField()).toHaveAttribute('placeholder', 'A');
      expect(random).not.toHaveBeenCalled();

      act(back);
      act(() => vi.advanceTimersByTime(PLACEHOLDER_INTERVAL_MS));
      expect(keyField()).toHaveAttribute('placeholder', PLACEHOLDER_CANDIDATES[0]);
      random.mockReturnValue(0.99);
      act(() => vi.advanceTimersByTime(PLACEHOLDER_INTERVAL_MS));
      expect(keyField()).toHaveAttribute('placeholder', PLACEHOLDER_CANDIDATES.at(-1));
    },
  );

  it('draws none while it starts in a window without the focus', () => {
    vi.useFakeTimers();
    vi.spyOn(document, 'hasFocus').mockReturnValue(false);
    render(<Host reported={[]} />);
    expect(vi.getTimerCount()).toBe(0);
    act(() => vi.advanceTimersByTime(3 * PLACEHOLDER_INTERVAL_MS));
    expect(keyField()).toHaveAttribute('placeholder', 'A');
  });

  it.each([
    [
      'the key field is filled in',
      () => {
        fireEvent.change(keyField(), { target: { value: 'q' } });
      },
    ],
    [
      'a dialog hides the rest of the page',
      () => {
        document.body.firstElementChild?.setAttribute('aria-hidden', 'true');
      },
    ],
  ])('draws none while %s', async (_, hide) => {
    vi.useFakeTimers();
    vi.spyOn(document, 'hasFocus').mockReturnValue(true);
    vi.spyOn(Math, 'random').mockReturnValue(0);
    render(<Host reported={[]} />);
    // Found by its id: assistive technology, and so a query by role, no longer sees a field behind a dialog.
    const field = document.getElementById('key');
    await act(async () => hide());
    act(() => vi.advanceTimersByTime(3 * PLACEHOLDER_INTERVAL_MS));
    expect(field).toHaveAttribute('placeholder', 'A');
  });

  // A render would run the page's scheduler, whose messages wake the web view's other processes.
  it('changes the placeholder without a render', () => {
    vi.useFakeTimers();
    vi.spyOn(document, 'hasFocus').mockReturnValue(true);
    vi.spyOn(Math, 'random').mockReturnValue(0);
    const commits = vi.fn();
    render(
      <Profiler id="editor" onRender={commits}>
        <Host reported={[]} />
      </Profiler>,
    );
    const before = commits.mock.calls.length;
    act(() => vi.advanceTimersByTime(PLACEHOLDER_INTERVAL_MS));
    expect(keyField()).toHaveAttribute('placeholder', PLACEHOLDER_CANDIDATES[0]);
    expect(commits).toHaveBeenCalledTimes(before);
  });

  it('stops its timer when the editor is removed', () => {
    vi.useFakeTimers();
    vi.spyOn(document, 'hasFocus').mockReturnValue(true);
    const { unmount } = render(<Host reported={[]} />);
    expect(vi.getTimerCount()).toBe(1);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});
