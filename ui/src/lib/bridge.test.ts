import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  checkUpdate,
  downloadAndInstall,
  emit,
  getPlatform,
  invoke,
  listen,
  readText,
  restart,
  writeText,
  type DownloadEvent,
  type ShellEvent,
} from './bridge';

type Request = Record<string, unknown> & { id: number };

// Ways a message may reach the page's window that are not the bridge's.
const foreignWays = {
  // What a frame (or the page itself) posts to the window: the old channel, which counts for nothing.
  posted: (data: unknown) =>
    window.dispatchEvent(new MessageEvent('message', { data, source: window, origin: window.location.origin })),
  // The bridge's event, but with the message as a value rather than text.
  'not text': (data: unknown) => window.dispatchEvent(new CustomEvent('corvella:message', { detail: data })),
  // The bridge's event dispatched on the document, from where it bubbles up to the window.
  'another target': (data: unknown) =>
    document.dispatchEvent(new CustomEvent('corvella:message', { detail: JSON.stringify(data), bubbles: true })),
};
type Foreign = keyof typeof foreignWays;

// The shell's side of the channel: it sees the requests the page dispatches on its own window and
// answers the way the shell's bridge does, with events on that window carrying JSON text.
class FakeShell {
  private readonly seen: Request[] = [];
  private readonly waiting: ((request: Request) => void)[] = [];

  private readonly onRequest = (event: Event) => {
    const data = JSON.parse((event as CustomEvent<string>).detail) as Record<string, unknown> | null;
    if (data?.corvella !== 'request') {
      return;
    }
    const waiter = this.waiting.shift();
    if (waiter) {
      waiter(data as Request);
    } else {
      this.seen.push(data as Request);
    }
  };

  constructor() {
    window.addEventListener('corvella:request', this.onRequest);
  }

  dispose() {
    window.removeEventListener('corvella:request', this.onRequest);
  }

  nextRequest(): Promise<Request> {
    const queued = this.seen.shift();
    return queued ? Promise.resolve(queued) : new Promise((resolve) => this.waiting.push(resolve));
  }

  // A message as the shell's bridge sends it.
  post(data: unknown) {
    window.dispatchEvent(new CustomEvent('corvella:message', { detail: JSON.stringify(data) }));
  }

  // A message that did not come the bridge's way.
  postForeign(data: unknown, way: Foreign) {
    foreignWays[way](data);
  }

  reply(id: number, value: unknown) {
    this.post({ corvella: 'reply', id, ok: true, value });
  }

  fail(id: number, error: unknown) {
    this.post({ corvella: 'reply', id, ok: false, error });
  }

  deliver(event: string, payload: unknown) {
    this.post({ corvella: 'event', event, payload });
  }
}

// Lets every answer already given arrive.
const settle = () => new Promise((resolve) => setTimeout(resolve, 10));

// Resolves to the promise's state without waiting for it.
async function state<T>(promise: Promise<T>): Promise<'pending' | { value: T } | { error: unknown }> {
  const outcome = promise.then(
    (value) => ({ value }),
    (error: unknown) => ({ error }),
  );
  return Promise.race([outcome, settle().then(() => 'pending' as const)]);
}

let shell: FakeShell;
beforeEach(() => {
  shell = new FakeShell();
});
afterEach(() => {
  shell.dispose();
  delete window.__CORVELLA_PLATFORM__;
});

describe('requests and replies', () => {
  it('sends a service command and resolves with its answer', async () => {
    const call = invoke<{ sound_enabled: boolean }>('load_settings');
    const request = await shell.nextRequest();
    expect(request).toEqual({
      corvella: 'request',
      id: request.id,
      kind: 'invoke',
      command: 'load_settings',
      args: {},
    });
    shell.reply(request.id, { sound_enabled: true });
    await expect(call).resolves.toEqual({ sound_enabled: true });
  });

  it('rejects with the error text as the shell gives it', async () => {
    const call = invoke('Load_Settings', { verbose: true });
    const request = await shell.nextRequest();
    expect(request.args).toEqual({ verbose: true });
    shell.fail(request.id, 'Command Load_Settings not found');
    await expect(call).rejects.toBe('Command Load_Settings not found');
  });

  it('matches each answer to its own request when they come back out of order', async () => {
    const first = invoke('fetch_shortcuts');
    const second = invoke('load_token_local');
    const [a, b] = [await shell.nextRequest(), await shell.nextRequest()];
    expect(a.id).not.toBe(b.id);
    shell.fail(b.id, 'no token');
    shell.reply(a.id, { shortcuts: [] });
    await expect(first).resolves.toEqual({ shortcuts: [] });
    await expect(second).rejects.toBe('no token');
  });

  it('rejects at once when the arguments cannot be sent', async () => {
    await expect(invoke('save_settings', { settings: 1n })).rejects.toMatch(/BigInt/);
  });

  it.each<[Foreign]>([['posted'], ['not text'], ['another target']])(
    'ignores a reply that comes another way (%s) and still takes the genuine one',
    async (from) => {
      const call = invoke<string>('load_token_local');
      const request = await shell.nextRequest();
      shell.postForeign({ corvella: 'reply', id: request.id, ok: true, value: 'forged' }, from);
      shell.postForeign({ corvella: 'reply', id: request.id, ok: false, error: 'forged' }, from);
      expect(await state(call)).toBe('pending');
      shell.reply(request.id, 'genuine');
      await expect(call).resolves.toBe('genuine');
    },
  );
});

describe('facility commands', () => {
  it.each([
    {
      name: 'readText',
      call: () => readText(),
      facility: 'clipboard',
      command: 'read_text',
      args: {},
      answer: 'copied text',
      result: 'copied text',
    },
    {
      name: 'writeText',
      call: () => writeText('fixed text'),
      facility: 'clipboard',
      command: 'write_text',
      args: { text: 'fixed text' },
      answer: null,
      result: null,
    },
    {
      name: 'emit',
      call: () => emit('shortcuts-updated', { shortcuts: [] }),
      facility: 'event',
      command: 'emit',
      args: { event: 'shortcuts-updated', payload: { shortcuts: [] } },
      answer: null,
      result: null,
    },
    {
      name: 'restart',
      call: () => restart(),
      facility: 'process',
      command: 'restart',
      args: {},
      answer: null,
      result: null,
    },
    {
      name: 'checkUpdate, one found',
      call: () => checkUpdate(),
      facility: 'updater',
      command: 'check',
      args: {},
      answer: { available: true, version: '0.2.0', date: '2024-05-01', body: 'notes' },
      result: { available: true, version: '0.2.0', date: '2024-05-01', body: 'notes' },
    },
    {
      name: 'checkUpdate, none',
      call: () => checkUpdate(),
      facility: 'updater',
      command: 'check',
      args: {},
      answer: null,
      result: null,
    },
    {
      name: 'checkUpdate, not available',
      call: () => checkUpdate(),
      facility: 'updater',
      command: 'check',
      args: {},
      answer: { available: false, version: '0.1.11' },
      result: null,
    },
  ])('$name asks the $facility facility for $command', async ({ call, facility, command, args, answer, result }) => {
    const pendingCall: Promise<unknown> = call();
    const request = await shell.nextRequest();
    expect(request).toEqual({ corvella: 'request', id: request.id, kind: 'facility', facility, command, args });
    shell.reply(request.id, answer);
    await expect(pendingCall).resolves.toEqual(result);
  });

  it("readText rejects with the clipboard facility's error", async () => {
    const call = readText();
    shell.fail((await shell.nextRequest()).id, 'no text');
    await expect(call).rejects.toBe('no text');
  });

  it('downloadAndInstall hands each progress message of its own request to the receiver, then completes', async () => {
    const seen: DownloadEvent[] = [];
    const call = downloadAndInstall((event) => seen.push(event));
    const request = await shell.nextRequest();
    expect(request).toEqual({
      corvella: 'request',
      id: request.id,
      kind: 'facility',
      facility: 'updater',
      command: 'download_and_install',
      args: {},
    });
    const messages: DownloadEvent[] = [
      { event: 'Started', data: { contentLength: 300 } },
      { event: 'Progress', data: { chunkLength: 100 } },
      { event: 'Progress', data: { chunkLength: 200 } },
      { event: 'Finished' },
    ];
    shell.post({ corvella: 'progress', id: request.id, payload: messages[0] });
    shell.post({ corvella: 'progress', id: request.id + 1000, payload: { event: 'Finished' } });
    shell.postForeign({ corvella: 'progress', id: request.id, payload: { event: 'Finished' } }, 'posted');
    for (const message of messages.slice(1)) {
      shell.post({ corvella: 'progress', id: request.id, payload: message });
    }
    shell.reply(request.id, null);
    await expect(call).resolves.toBeNull();
    expect(seen).toEqual(messages);
  });
});

describe('events', () => {
  it('subscribes through the event facility, delivers events, and stops after unlisten', async () => {
    const seen: ShellEvent<string>[] = [];
    const subscribing = listen<string>('info_message', (event) => seen.push(event));
    const subscribe = await shell.nextRequest();
    expect(subscribe).toEqual({
      corvella: 'request',
      id: subscribe.id,
      kind: 'facility',
      facility: 'event',
      command: 'listen',
      args: { event: 'info_message' },
    });
    // Nothing reaches the handler before the shell has confirmed the subscription.
    shell.deliver('info_message', 'too_early');
    await settle();
    shell.reply(subscribe.id, 7);
    const unlisten = await subscribing;

    shell.deliver('info_message', 'general_system_error');
    shell.deliver('force_logout', null);
    shell.postForeign({ corvella: 'event', event: 'info_message', payload: 'forged' }, 'posted');
    shell.deliver('info_message', 'token_limit_exceeded');
    await settle();
    expect(seen).toEqual([
      { event: 'info_message', payload: 'general_system_error' },
      { event: 'info_message', payload: 'token_limit_exceeded' },
    ]);

    unlisten();
    unlisten();
    const unsubscribe = await shell.nextRequest();
    expect(unsubscribe).toEqual({
      corvella: 'request',
      id: unsubscribe.id,
      kind: 'facility',
      facility: 'event',
      command: 'unlisten',
      args: { event: 'info_message', id: 7 },
    });
    shell.reply(unsubscribe.id, null);
    shell.deliver('info_message', 'missing_subscription');
    await settle();
    expect(seen).toHaveLength(2);
    // A second unlisten sends nothing more.
    expect(await state(shell.nextRequest())).toBe('pending');
  });

  it('keeps the other listeners of an event when one unlistens', async () => {
    const first: unknown[] = [];
    const second: unknown[] = [];
    const subscribing = [
      listen('info_message', (e) => first.push(e.payload)),
      listen('info_message', (e) => second.push(e.payload)),
    ];
    for (let i = 0; i < 2; i++) {
      const request = await shell.nextRequest();
      shell.reply(request.id, request.id);
    }
    const [stopFirst, stopSecond] = await Promise.all(subscribing);
    stopFirst?.();
    shell.deliver('info_message', 'general_system_error');
    await settle();
    expect(first).toEqual([]);
    expect(second).toEqual(['general_system_error']);
    stopSecond?.();
    for (let i = 0; i < 2; i++) {
      shell.reply((await shell.nextRequest()).id, null);
    }
  });

  it('rejects and never calls the handler when the subscription is refused', async () => {
    const handler = vi.fn();
    const subscribing = listen('info_message', handler);
    shell.fail((await shell.nextRequest()).id, 'event.listen not allowed');
    await expect(subscribing).rejects.toBe('event.listen not allowed');
    shell.deliver('info_message', 'general_system_error');
    await settle();
    expect(handler).not.toHaveBeenCalled();
  });
});

describe('getPlatform', () => {
  it.each([
    [undefined, 'linux'],
    ['linux', 'linux'],
    ['windows', 'windows'],
    ['macos', 'macos'],
    ['Linux', 'linux'],
    ['', 'linux'],
  ])('takes %j from the shell as %s', (placed, expected) => {
    if (placed !== undefined) {
      window.__CORVELLA_PLATFORM__ = placed;
    }
    expect(getPlatform()).toBe(expected);
  });
});
