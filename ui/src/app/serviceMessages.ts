// The service's info_message events as the toasts the user sees. The texts live in serviceMessages.json,
// from which the program's build also takes them for the desktop notification after a refused or failed
// action: the toast and the notification always say the same.
import { siteName } from '../lib/config';
import type { ToastOptions } from '../lib/toast';
import rows from './serviceMessages.json';

interface MessageRow {
  code: string;
  title: string;
  description: string;
}

const messages: readonly MessageRow[] = rows;

// The toast for an event's payload, or null for one that shows nothing ("success" and anything unknown).
export function infoMessageToast(payload: unknown): ToastOptions | null {
  const row = messages.find((message) => message.code === payload);
  if (row === undefined) {
    return null;
  }
  return {
    variant: 'destructive',
    title: row.title,
    description: row.description.replaceAll('{siteName}', siteName),
  };
}
