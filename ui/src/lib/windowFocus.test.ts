import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { everyWhileFocused, everyWhileSeen } from './windowFocus';

const INTERVAL = 1000;

describe('everyWhileFocused', () => {
  let hasFocus: MockInstance<() => boolean>;
  let hidden: MockInstance<() => boolean>;

  beforeEach(() => {
    vi.useFakeTimers();
    hasFocus = vi.spyOn(document, 'hasFocus').mockReturnValue(true);
    hidden = vi.spyOn(document, 'hidden', 'get').mockReturnValue(false);
  });
  afterEach(() => {
    vi.restoreAllMocks();
    vi.useRealTimers();
  });

  // The window loses or regains the focus as the web view reports it: the document's answer changes
  // and the window gets the event.
  const blur = () => {
    hasFocus.mockReturnValue(false);
    window.dispatchEvent(new FocusEvent('blur'));
  };
  const focus = () => {
    hasFocus.mockReturnValue(true);
    window.dispatchEvent(new FocusEvent('focus'));
  };

  it('ticks while focused, keeps no timer without the focus, and starts a whole period when it is back', () => {
    const tick = vi.fn();
    const stop = everyWhileFocused(tick, INTERVAL);
    vi.advanceTimersByTime(2 * INTERVAL);
    expect(tick).toHaveBeenCalledTimes(2);

    vi.advanceTimersByTime(INTERVAL / 2);
    blur();
    expect(vi.getTimerCount()).toBe(0);
    vi.advanceTimersByTime(10 * INTERVAL);
    expect(tick).toHaveBeenCalledTimes(2);

    focus();
    vi.advanceTimersByTime(INTERVAL - 1);
    expect(tick).toHaveBeenCalledTimes(2);
    vi.advanceTimersByTime(1);
    expect(tick).toHaveBeenCalledTimes(3);

    stop();
    expect(vi.getTimerCount()).toBe(0);
    focus();
    vi.advanceTimersByTime(10 * INTERVAL);
    expect(tick).toHaveBeenCalledTimes(3);
  });

  it('waits for the focus when it starts without it', () => {
    hasFocus.mockReturnValue(false);
    const tick = vi.fn();
    const stop = everyWhileFocused(tick, INTERVAL);
    vi.advanceTimersByTime(5 * INTERVAL);
    expect(tick).not.toHaveBeenCalled();
    focus();
    vi.advanceTimersByTime(INTERVAL);
    expect(tick).toHaveBeenCalledTimes(1);
    stop();
  });

  it('trusts the event over a document that still reports the focus it is losing', () => {
    const tick = vi.fn();
    const stop = everyWhileFocused(tick, INTERVAL);
    window.dispatchEvent(new FocusEvent('blur'));
    vi.advanceTimersByTime(5 * INTERVAL);
    expect(tick).not.toHaveBeenCalled();
    stop();
  });

  it('pauses while the page is hidden, focus or not, and goes on once it is shown', () => {
    const tick = vi.fn();
    const stop = everyWhileFocused(tick, INTERVAL);
    hidden.mockReturnValue(true);
    document.dispatchEvent(new Event('visibilitychange'));
    vi.advanceTimersByTime(5 * INTERVAL);
    expect(tick).not.toHaveBeenCalled();
    focus(); // a focus event while hidden starts nothing
    vi.advanceTimersByTime(5 * INTERVAL);
    expect(tick).not.toHaveBeenCalled();
    hidden.mockReturnValue(false);
    document.dispatchEvent(new Event('visibilitychange'));
    vi.advanceTimersByTime(INTERVAL);
    expect(tick).toHaveBeenCalledTimes(1);
    stop();
  });

  it('starts one timer however many focus events come', () => {
    const tick = vi.fn();
    const stop = everyWhileFocused(tick, INTERVAL);
    focus();
    focus();
    document.dispatchEvent(new Event('visibilitychange'));
    expect(vi.getTimerCount()).toBe(1);
    vi.advanceTimersByTime(INTERVAL);
    expect(tick).toHaveBeenCalledTimes(1);
    stop();
  });

  it('keeps no timer for an element while an open dialog hides the page around it', async () => {
    const page = document.body.appendChild(document.createElement('div'));
    const element = page.appendChild(document.createElement('input'));
    const tick = vi.fn();
    const stop = everyWhileSeen(element, tick, INTERVAL);
    vi.advanceTimersByTime(INTERVAL);
    expect(tick).toHaveBeenCalledTimes(1);

    page.setAttribute('aria-hidden', 'true');
    await Promise.resolve(); // the page's observers hear of it
    expect(vi.getTimerCount()).toBe(0);
    vi.advanceTimersByTime(5 * INTERVAL);
    expect(tick).toHaveBeenCalledTimes(1);

    page.removeAttribute('aria-hidden');
    await Promise.resolve();
    vi.advanceTimersByTime(INTERVAL);
    expect(tick).toHaveBeenCalledTimes(2);

    // The window's focus counts for it as for the page.
    blur();
    expect(vi.getTimerCount()).toBe(0);
    stop();
    page.remove();
  });
});
