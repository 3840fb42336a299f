// The page's one toast store. At most one toast is kept: a new one at once replaces the one shown.
import { useSyncExternalStore } from 'react';

export type ToastVariant = 'default' | 'success' | 'destructive';

export interface Toast {
  id: string;
  variant: ToastVariant;
  title?: string;
  description?: string;
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

export interface ToastOptions {
  variant?: ToastVariant;
  title?: string;
  description?: string;
}

// A dismissed toast stays in the list (closed) long enough for its closing animation, and far longer:
// the next toast replaces it anyway.
export const TOAST_REMOVE_DELAY_MS = 1_000_000;
const TOAST_LIMIT = 1;

export class ToastStore {
  private toasts: readonly Toast[] = [];
  private readonly listeners = new Set<() => void>();
  private readonly removalTimers = new Map<string, ReturnType<typeof setTimeout>>();
  private count = 0;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  readonly getSnapshot = (): readonly Toast[] => this.toasts;

  toast({ variant = 'default', title, description }: ToastOptions): { id: string; dismiss: () => void } {
    this.count += 1;
    const id = String(this.count);
    const dismiss = () => this.dismiss(id);
    const entry: Toast = {
      id,
      variant,
      title,
      description,
      open: true,
      onOpenChange: (open) => {
        if (!open) {
          dismiss();
        }
      },
    };
    this.set([entry, ...this.toasts].slice(0, TOAST_LIMIT));
    return { id, dismiss };
  }

  dismiss(id: string): void {
    if (!this.removalTimers.has(id)) {
      this.removalTimers.set(
        id,
        setTimeout(() => {
          this.removalTimers.delete(id);
          this.set(this.toasts.filter((toast) => toast.id !== id));
        }, TOAST_REMOVE_DELAY_MS),
      );
    }
    this.set(this.toasts.map((toast) => (toast.id === id ? { ...toast, open: false } : toast)));
  }

  // Forgets every toast and pending removal, as at a fresh start of the page.
  reset(): void {
    for (const timer of this.removalTimers.values()) {
      clearTimeout(timer);
    }
    this.removalTimers.clear();
    this.count = 0;
    this.set([]);
  }

  private set(toasts: readonly Toast[]): void {
    this.toasts = toasts;
    for (const listener of [...this.listeners]) {
      listener();
    }
  }
}

export const toastStore = new ToastStore();

export function toast(options: ToastOptions): { id: string; dismiss: () => void } {
  return toastStore.toast(options);
}

export function dismiss(id: string): void {
  toastStore.dismiss(id);
}

// The current toasts; the component renders anew whenever they change.
export function useToasts(): readonly Toast[] {
  return useSyncExternalStore(toastStore.subscribe, toastStore.getSnapshot);
}
