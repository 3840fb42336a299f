import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { toast } from '../lib/toast';
import { TOAST_DURATION_MS, Toaster } from './Toaster';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

const shown = (title: string) =>
  screen.queryByText(title) !== null && screen.getByText(title).closest('[data-state="open"]') !== null;

it('closes a toast 5000 ms after it is shown, the time stopping while the window is in the background', () => {
  render(<Toaster />);
  act(() => {
    toast({ variant: 'destructive', title: 'Token Limit Exceeded' });
  });
  expect(shown('Token Limit Exceeded')).toBe(true);
  act(() => vi.advanceTimersByTime(TOAST_DURATION_MS - 1000));
  act(() => {
    window.dispatchEvent(new Event('blur'));
  });
  act(() => vi.advanceTimersByTime(TOAST_DURATION_MS * 3));
  expect(shown('Token Limit Exceeded')).toBe(true);
  act(() => {
    window.dispatchEvent(new Event('focus'));
  });
  act(() => vi.advanceTimersByTime(999));
  expect(shown('Token Limit Exceeded')).toBe(true);
  act(() => vi.advanceTimersByTime(2));
  expect(shown('Token Limit Exceeded')).toBe(false);
});

it('names its close mark "Close", and a new toast replaces the one shown', () => {
  render(<Toaster />);
  act(() => {
    toast({ title: 'first' });
    toast({ variant: 'success', title: 'second', description: 'saved' });
  });
  expect(screen.queryByText('first')).toBeNull();
  expect(shown('second')).toBe(true);
  expect(screen.getByText('saved')).toBeVisible();
  expect(screen.getByRole('button', { name: 'Close' })).toBeInTheDocument();
});
