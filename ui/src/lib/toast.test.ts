import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TOAST_REMOVE_DELAY_MS, ToastStore } from './toast';

let store: ToastStore;
beforeEach(() => {
  vi.useFakeTimers();
  store = new ToastStore();
});
afterEach(() => {
  vi.useRealTimers();
});

const shown = () => store.getSnapshot().map(({ id, title, open }) => ({ id, title, open }));

describe('ToastStore', () => {
  it('numbers toasts from 1 and keeps only the newest, open or closed', () => {
    expect(store.toast({ title: 'first' }).id).toBe('1');
    expect(shown()).toEqual([{ id: '1', title: 'first', open: true }]);
    const second = store.toast({ variant: 'destructive', title: 'second', description: 'why' });
    expect(second.id).toBe('2');
    expect(store.getSnapshot()).toEqual([
      expect.objectContaining({ id: '2', variant: 'destructive', title: 'second', description: 'why', open: true }),
    ]);
    second.dismiss();
    store.toast({ variant: 'success', title: 'third' });
    expect(shown()).toEqual([{ id: '3', title: 'third', open: true }]);
  });

  it('closes a dismissed toast at once and takes it out of the list after the removal delay', () => {
    const { id } = store.toast({ title: 'bye' });
    store.dismiss(id);
    expect(shown()).toEqual([{ id: '1', title: 'bye', open: false }]);
    vi.advanceTimersByTime(TOAST_REMOVE_DELAY_MS - 1);
    expect(shown()).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(shown()).toEqual([]);
  });

  it('starts one removal timer per toast however often it is dismissed', () => {
    const { id } = store.toast({ title: 'bye' });
    store.dismiss(id);
    vi.advanceTimersByTime(TOAST_REMOVE_DELAY_MS / 2);
    store.dismiss(id);
    vi.advanceTimersByTime(TOAST_REMOVE_DELAY_MS / 2);
    expect(shown()).toEqual([]);
  });

  it("dismisses through the toast's own onOpenChange(false), and ignores onOpenChange(true)", () => {
    store.toast({ title: 'x' });
    store.getSnapshot()[0]?.onOpenChange(true);
    expect(shown()[0]?.open).toBe(true);
    store.getSnapshot()[0]?.onOpenChange(false);
    expect(shown()[0]?.open).toBe(false);
  });

  it('notifies every subscriber of each change with a new list, until it unsubscribes', () => {
    const seen: unknown[] = [];
    const unsubscribe = store.subscribe(() => seen.push(store.getSnapshot()));
    const before = store.getSnapshot();
    const { dismiss } = store.toast({ title: 'a' });
    dismiss();
    unsubscribe();
    store.toast({ title: 'b' });
    expect(seen).toHaveLength(2);
    expect(seen[0]).not.toBe(before);
    expect(seen[1]).not.toBe(seen[0]);
  });
});
