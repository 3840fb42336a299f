// The events between the page and the service, name -> payload.
import { emit as emitRaw, listen as listenRaw, type ShellEvent } from './bridge';
import type { ShortcutPrompt } from './commands';

export const InfoCode = {
  Success: 'success',
  TokenLimitExceeded: 'token_limit_exceeded',
  GeneralSystemError: 'general_system_error',
  MissingSubscription: 'missing_subscription',
} as const;
export type InfoCode = (typeof InfoCode)[keyof typeof InfoCode];

export const AppEvent = {
  InfoMessage: 'info_message',
  ForceLogout: 'force_logout',
  ShortcutsRegistered: 'shortcuts_registered',
} as const;

export interface Events {
  // Carries an info code; typed as text because the page must cope with any payload.
  info_message: string;
  force_logout: null;
  'shortcuts-updated': { shortcuts: ShortcutPrompt[] };
  // After every registration: the entries it left out (empty when every shortcut is in force). Typed as
  // unknown because the page must cope with any payload.
  shortcuts_registered: unknown;
}

export type EventName = keyof Events;

export function listen<E extends EventName>(
  event: E,
  handler: (event: ShellEvent<Events[E]>) => void,
): Promise<() => void> {
  return listenRaw<Events[E]>(event, handler);
}

export function emit<E extends EventName>(event: E, payload: Events[E]): Promise<void> {
  return emitRaw(event, payload);
}
