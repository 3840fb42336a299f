// The page's one way into the desktop shell: every service command, event and facility call goes
// through this module.
//
// The shell's bridge lives in a script world of its own and talks with the page through events
// dispatched on the page's own window, each carrying one message as JSON text:
//   page → shell  'corvella:request'  {corvella: 'request', id, kind: 'invoke', command, args}  a service command
//                                     {corvella: 'request', id, kind: 'facility', facility, command, args}
//   shell → page  'corvella:message'  {corvella: 'reply', id, ok, value | error}               the answer, once
//                                     {corvella: 'progress', id, payload}                      while a request runs
//                                     {corvella: 'event', event, payload}                      a delivered event
// The events are dispatched, and so delivered, at once: no message waits for a later task. Only scripts
// of the page's own origin can dispatch an event on its window; a frame of another origin cannot reach
// it, and messages posted to the window (postMessage) count for nothing.

export type Platform = 'windows' | 'macos' | 'linux';

export interface ShellEvent<T> {
  event: string;
  payload: T;
}

export type EventHandler<T> = (event: ShellEvent<T>) => void;

export type Facility = 'clipboard' | 'event' | 'process' | 'updater';

// The update that the updater's check found.
export interface Update {
  available: boolean;
  version: string;
  date?: string | null;
  body?: string | null;
}

// The updater's messages while it downloads, in the order Started, Progress (any number), Finished.
export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

type Args = Record<string, unknown>;

interface PendingCall {
  resolve: (value: unknown) => void;
  // Rejections carry the shell's error text as it is, ready to show or log.
  reject: (error: string) => void;
  onProgress?: (payload: unknown) => void;
}

const pending = new Map<number, PendingCall>();
const listeners = new Map<string, Set<EventHandler<unknown>>>();
let nextId = 1;

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null;
}

// The events of each direction.
const requestEvent = 'corvella:request';
const messageEvent = 'corvella:message';

// The message an event from the shell carries; nothing for any other event (one dispatched elsewhere
// that bubbled up to the window, or one without JSON text).
function messageOf(event: Event): unknown {
  const detail: unknown = (event as CustomEvent<unknown>).detail;
  if (event.eventPhase !== Event.AT_TARGET || typeof detail !== 'string') {
    return undefined;
  }
  try {
    return JSON.parse(detail) as unknown;
  } catch {
    return undefined;
  }
}

function onMessage(event: Event): void {
  const message = messageOf(event);
  if (!isRecord(message)) {
    return;
  }
  switch (message.corvella) {
    case 'reply': {
      const call = typeof message.id === 'number' ? pending.get(message.id) : undefined;
      if (call === undefined) {
        return;
      }
      pending.delete(message.id as number);
      if (message.ok === true) {
        call.resolve(message.value);
      } else {
        call.reject(typeof message.error === 'string' ? message.error : String(message.error));
      }
      return;
    }
    case 'progress': {
      const call = typeof message.id === 'number' ? pending.get(message.id) : undefined;
      call?.onProgress?.(message.payload);
      return;
    }
    case 'event': {
      if (typeof message.event !== 'string') {
        return;
      }
      // A copy: a handler may unlisten (itself or another) while the event is handed out.
      for (const handler of [...(listeners.get(message.event) ?? [])]) {
        handler({ event: message.event, payload: message.payload });
      }
      return;
    }
    default:
      return;
  }
}

window.addEventListener(messageEvent, onMessage);

function request<T>(fields: Args, onProgress?: (payload: unknown) => void): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve: resolve as (value: unknown) => void, reject, onProgress });
    let text: string;
    try {
      text = JSON.stringify({ corvella: 'request', id, ...fields });
    } catch (error) {
      // Arguments that cannot be written as JSON never leave the page.
      pending.delete(id);
      reject(error instanceof Error ? error.message : String(error));
      return;
    }
    window.dispatchEvent(new CustomEvent(requestEvent, { detail: text }));
  });
}

function facility<T>(
  name: Facility,
  command: string,
  args: Args = {},
  onProgress?: (payload: unknown) => void,
): Promise<T> {
  return request<T>({ kind: 'facility', facility: name, command, args }, onProgress);
}

// Calls one of the service's commands; resolves with its answer, rejects with its error text.
export function invoke<T>(command: string, args: Args = {}): Promise<T> {
  return request<T>({ kind: 'invoke', command, args });
}

// Subscribes to an event through the shell's event facility, then hands each delivery to the handler.
// The function it resolves with ends the subscription: the handler gets nothing more from that moment.
export async function listen<T>(event: string, handler: EventHandler<T>): Promise<() => void> {
  const subscription = await facility<unknown>('event', 'listen', { event });
  const local = handler as EventHandler<unknown>;
  let handlers = listeners.get(event);
  if (handlers === undefined) {
    handlers = new Set();
    listeners.set(event, handlers);
  }
  handlers.add(local);
  let active = true;
  return () => {
    if (!active) {
      return;
    }
    active = false;
    const current = listeners.get(event);
    current?.delete(local);
    if (current?.size === 0) {
      listeners.delete(event);
    }
    facility<undefined>('event', 'unlisten', { event, id: subscription ?? null }).catch((error: unknown) => {
      console.error('Failed to unlisten:', error);
    });
  };
}

// Sends an event to the service (and every listener) through the shell's event facility.
export function emit(event: string, payload: unknown = null): Promise<void> {
  return facility<undefined>('event', 'emit', { event, payload });
}

// The clipboard's plain text; rejects when the clipboard holds no text.
export function readText(): Promise<string> {
  return facility<string>('clipboard', 'read_text');
}

export function writeText(text: string): Promise<void> {
  return facility<undefined>('clipboard', 'write_text', { text });
}

// Starts the program anew; the page goes with the old process.
export function restart(): Promise<void> {
  return facility<undefined>('process', 'restart');
}

// Asks the updater whether a newer version is published: the update, or null when there is none.
export async function checkUpdate(): Promise<Update | null> {
  const update = await facility<Update | null>('updater', 'check');
  return update !== null && update !== undefined && update.available ? update : null;
}

// Downloads and installs the update that the last check found, reporting the download as it goes.
export function downloadAndInstall(onEvent: (event: DownloadEvent) => void): Promise<void> {
  return facility<undefined>('updater', 'download_and_install', {}, (payload) => onEvent(payload as DownloadEvent));
}

const platforms: readonly Platform[] = ['windows', 'macos', 'linux'];

// The operating system's name, which the shell places in the page when it loads.
export function getPlatform(): Platform {
  const name = window.__CORVELLA_PLATFORM__;
  return platforms.find((platform) => platform === name) ?? 'linux';
}
