// The shell's side of the bridge for page tests: answers the page's commands and facility calls from a
// table of handlers, records every call, and delivers events to the page.

type Request = {
  id: number;
  kind: 'invoke' | 'facility';
  facility?: string;
  command?: string;
  args: Record<string, unknown>;
};

export interface Call {
  name: string;
  args: Record<string, unknown>;
}

// A handler answers with a value, or throws a text to reject the call; a promise delays the answer.
export type Handler = (args: Record<string, unknown>) => unknown;

export class FakeShell {
  readonly calls: Call[] = [];
  private readonly handlers = new Map<string, Handler>();

  private readonly onRequest = (event: Event) => {
    const data = JSON.parse((event as CustomEvent<string>).detail) as (Request & { corvella?: string }) | null;
    if (data?.corvella !== 'request') {
      return;
    }
    const name = data.kind === 'invoke' ? (data.command ?? '') : `${data.facility ?? ''}.${data.command ?? ''}`;
    this.calls.push({ name, args: data.args });
    const handler = this.handlers.get(name) ?? defaultHandlers[name];
    void Promise.resolve()
      .then(() => {
        if (handler === undefined) {
          throw `Command ${name} not found`;
        }
        return handler(data.args);
      })
      .then(
        (value) => this.post({ corvella: 'reply', id: data.id, ok: true, value: value ?? null }),
        (error: unknown) => this.post({ corvella: 'reply', id: data.id, ok: false, error: String(error) }),
      );
  };

  constructor(handlers: Record<string, Handler> = {}) {
    for (const [name, handler] of Object.entries(handlers)) {
      this.handlers.set(name, handler);
    }
    window.addEventListener('corvella:request', this.onRequest);
  }

  on(name: string, handler: Handler): this {
    this.handlers.set(name, handler);
    return this;
  }

  dispose(): void {
    window.removeEventListener('corvella:request', this.onRequest);
  }

  deliver(event: string, payload: unknown): void {
    this.post({ corvella: 'event', event, payload });
  }

  callsOf(name: string): Record<string, unknown>[] {
    return this.calls.filter((call) => call.name === name).map((call) => call.args);
  }

  private post(data: unknown): void {
    window.dispatchEvent(new CustomEvent('corvella:message', { detail: JSON.stringify(data) }));
  }
}

let nextSubscription = 1;

// What a freshly signed-in service answers.
const defaultHandlers: Record<string, Handler> = {
  load_token_local: () => 'stored-token',
  fetch_shortcuts: () => ({ shortcuts: [], has_error: false }),
  load_settings: () => ({ sound_enabled: true, cursor_enabled: true, system_prompt: 'Be brief.' }),
  save_settings: () => null,
  update_shortcuts: () => null,
  save_token_local: () => null,
  unregistered_shortcuts: () => [],
  'event.listen': () => nextSubscription++,
  'event.unlisten': () => null,
  'event.emit': () => null,
  'updater.check': () => null,
};
