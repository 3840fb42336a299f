// A small WebDriver client for driving the real program through WebKitWebDriver, and what the tests
// share: a private home for the program, the driver process, key presses on the test's X server.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, readFileSync, existsSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import net from 'node:net';

export const program = process.env.CORVELLA_EXE;

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function eventually(condition, limitMs = 10000) {
  const deadline = Date.now() + limitMs;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > deadline) return value;
    await sleep(50);
  }
}

// Starts WebKitWebDriver and, through it, the program in a home folder of its own.
export class Session {
  // A session that does not come up within a minute is given up and tried once more: starting a web
  // process under a loaded machine can stall, and a test should not wait out its whole time limit for it.
  static async start() {
    for (let attempt = 1; ; attempt++) {
      const session = new Session();
      try {
        await session.open();
        return session;
      } catch (error) {
        session.driver?.kill();
        rmSync(session.home, { recursive: true, force: true });
        if (attempt === 2) throw error;
      }
    }
  }

  async open() {
    const session = this;
    session.home = mkdtempSync(join(tmpdir(), 'corvella-webdriver-'));
    session.configDir = join(session.home, '.config', 'com.corvella.app');
    session.logFile = join(session.home, '.local', 'share', 'com.corvella.app', 'logs', 'Corvella.log');
    const port = await freePort();
    session.base = `http://127.0.0.1:${port}`;
    const env = {
      ...process.env,
      HOME: session.home,
      XDG_CONFIG_HOME: join(session.home, '.config'),
      XDG_DATA_HOME: join(session.home, '.local', 'share'),
      XDG_CACHE_HOME: join(session.home, '.cache'),
    };
    session.driver = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    session.driverOutput = '';
    session.driver.stdout.on('data', (chunk) => { session.driverOutput += chunk; });
    session.driver.stderr.on('data', (chunk) => { session.driverOutput += chunk; });
    const up = await eventually(async () => {
      try {
        return (await fetch(`${session.base}/status`)).ok;
      } catch {
        return false;
      }
    });
    if (!up) throw new Error(`WebKitWebDriver did not start: ${session.driverOutput}`);
    const created = await session.request('POST', '/session', {
      capabilities: {
        alwaysMatch: { 'webkitgtk:browserOptions': { binary: program, args: ['--automation'] } },
      },
    }, 60000);
    session.id = created.sessionId;
    await eventually(() => session.execute('return document.readyState === "complete";'));
    await session.execute(pageSide);
  }

  async request(method, path, body, limitMs) {
    const response = await fetch(`${this.base}${path}`, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: limitMs === undefined ? undefined : AbortSignal.timeout(limitMs),
    });
    const answer = await response.json();
    if (!response.ok) {
      throw new Error(`${method} ${path}: ${JSON.stringify(answer.value)}`);
    }
    return answer.value;
  }

  execute(script, args = []) {
    return this.request('POST', `/session/${this.id}/execute/sync`, { script, args });
  }

  // Runs an async function body in the page; its last argument is the callback that ends it.
  executeAsync(script, args = []) {
    return this.request('POST', `/session/${this.id}/execute/async`, { script, args });
  }

  // Sends one request through the bridge as the page does; gives { ok, value } or { ok: false, error }.
  bridge(fields) {
    return this.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.__test.request(arguments[0]).then(done);`,
      [fields],
    );
  }

  // Puts a sandboxed frame (an opaque origin, though its page comes from ours) into the page and makes it
  // the frame the following scripts run in; `leaveFrame` goes back to the page.
  async enterSandboxedFrame() {
    await this.executeAsync(`
      const done = arguments[arguments.length - 1];
      const frame = document.createElement('iframe');
      frame.sandbox = 'allow-scripts';
      frame.src = 'corvella://localhost/index.html';
      frame.onload = () => done(true);
      document.body.appendChild(frame);`);
    const frames = await this.execute('return document.querySelectorAll("iframe").length;');
    await this.request('POST', `/session/${this.id}/frame`, { id: frames - 1 });
  }

  leaveFrame() {
    return this.request('POST', `/session/${this.id}/frame/parent`, {});
  }

  // A PNG of the page as the web view shows it, written to `path`; gives its size in bytes.
  async screenshot(path) {
    const png = Buffer.from(await this.request('GET', `/session/${this.id}/screenshot`, undefined, 20000), 'base64');
    writeFileSync(path, png);
    return png.length;
  }

  // Calls one of the service's commands.
  invoke(command, args) {
    return this.bridge({ kind: 'invoke', cmd: command, args: args ?? {} });
  }

  // Calls a facility command of the shell.
  facility(facility, command, args) {
    return this.bridge({ kind: 'facility', facility, command, args: args ?? {} });
  }

  // The payloads of the service's events of this name that reached the page since the session began.
  events(name) {
    return this.execute('return window.__test.events.filter((e) => e.event === arguments[0]).map((e) => e.payload);', [name]);
  }

  log() {
    return existsSync(this.logFile) ? readFileSync(this.logFile, 'utf8') : '';
  }

  async close() {
    try {
      if (this.id) await this.request('DELETE', `/session/${this.id}`);
    } finally {
      this.driver.kill();
      rmSync(this.home, { recursive: true, force: true });
    }
  }
}

// The page's side of the bridge protocol, installed by the test into the page's own world.
const pageSide = `
  if (!window.__test) {
    const pending = new Map();
    const events = [];
    let next = 1;
    window.addEventListener('message', (event) => {
      if (event.source !== window) return;
      const message = event.data;
      if (message?.corvella === 'reply' && pending.has(message.id)) {
        const done = pending.get(message.id);
        pending.delete(message.id);
        done(message.ok ? { ok: true, value: message.value } : { ok: false, error: message.error });
      } else if (message?.corvella === 'event') {
        events.push({ event: message.event, payload: message.payload });
      }
    });
    window.__test = {
      events,
      request(fields) {
        return new Promise((resolve) => {
          const id = 'test-' + next++;
          pending.set(id, resolve);
          window.postMessage(Object.assign({ corvella: 'request', id }, fields), window.location.origin);
        });
      },
    };
  }`;

export function xdotool(...args) {
  return execFileSync('xdotool', args, { encoding: 'utf8' });
}

// Milliseconds on CLOCK_MONOTONIC, the clock the stand-in service stamps its records with.
export const monotonicMs = () => Number(process.hrtime.bigint()) / 1e6;

// The port the test build sends its actions to (its built-in origin is https://127.0.0.1:58443).
export const servicePort = 58443;

// The stand-in for the maker's service (tests/fixtures/service.mjs) on that port.
export class StandIn {
  // `http2: false` offers HTTP/1.1 only, so that the records hold each request's head byte for byte.
  static async start({ http2 = true } = {}) {
    const standIn = new StandIn();
    const script = new URL('../fixtures/service.mjs', import.meta.url).pathname;
    const args = [script, '--port', String(servicePort), ...(http2 ? [] : ['--no-http2'])];
    standIn.child = spawn(process.execPath, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    standIn.errors = '';
    standIn.child.stderr.on('data', (chunk) => { standIn.errors += chunk; });
    const first = await new Promise((resolve, reject) => {
      let output = '';
      standIn.child.stdout.on('data', (chunk) => {
        output += chunk;
        if (output.includes('\n')) resolve(output.slice(0, output.indexOf('\n')));
      });
      standIn.child.once('exit', (code) => reject(new Error(`the stand-in service ended (${code}): ${standIn.errors}`)));
    });
    standIn.child.removeAllListeners('exit');
    standIn.control = `http://127.0.0.1:${JSON.parse(first).control}`;
    return standIn;
  }

  async call(method, path, body) {
    const response = await fetch(`${this.control}${path}`, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${await response.text()}`);
    return response.json();
  }

  // Queues replies for the next requests (see service.mjs for their fields).
  script(replies) {
    return this.call('POST', '/replies', replies);
  }

  // The requests so far, with body (and head, over HTTP/1.1) decoded to Buffers.
  async requests() {
    return (await this.call('GET', '/requests')).map((entry) => ({
      ...entry,
      head: entry.head === null ? null : Buffer.from(entry.head, 'base64'),
      body: Buffer.from(entry.body, 'base64'),
    }));
  }

  // Forgets the recorded requests and the replies not used yet.
  async reset() {
    await this.call('DELETE', '/replies');
    await this.call('DELETE', '/requests');
  }

  get running() {
    return this.child.exitCode === null && this.child.signalCode === null;
  }

  // Ends it and waits until it is gone, its port free again.
  async stop() {
    const child = this.child;
    if (!this.running) return;
    const ended = new Promise((resolve) => child.once('exit', resolve));
    child.kill('SIGTERM');
    await ended;
  }
}

// The clipboard of the test's X server, owned by an xclip process of ours while it holds our text.
export class Clipboard {
  // Leaves `text` (a string or Buffer) on the clipboard; waits until a reader gets it.
  async set(text, type = 'UTF8_STRING') {
    this.release();
    this.owner = spawn('xclip', ['-selection', 'clipboard', '-t', type, '-loops', '0', '-quiet'],
      { stdio: ['pipe', 'ignore', 'ignore'] });
    this.owner.stdin.end(text);
    const expected = Buffer.from(text);
    const ready = await eventually(() => {
      const now = Clipboard.read(type);
      return now !== null && Buffer.from(now).equals(expected);
    });
    if (!ready) throw new Error('xclip did not take the clipboard');
  }

  // Ends our xclip, if it still runs (it ends by itself once another program takes the clipboard).
  release() {
    if (this.owner && this.owner.exitCode === null && this.owner.signalCode === null) this.owner.kill();
    this.owner = undefined;
  }

  // The clipboard's text, or null when nobody offers one (or the owner does not answer in time: xclip
  // can stall when two programs read from it at once).
  static read(type = 'UTF8_STRING') {
    try {
      return execFileSync('xclip', ['-selection', 'clipboard', '-t', type, '-o'],
        { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'], maxBuffer: 64 * 1024 * 1024, timeout: 5000 });
    } catch {
      return null;
    }
  }
}

// Stores the shortcuts and announces them as the page does; resolves once the program has registered
// them (or refused to).
export async function storeShortcuts(session, shortcuts) {
  const count = (text) => session.log().split(text).length - 1;
  const passes = count('Shortcuts updated event received');
  const stored = await session.invoke('update_shortcuts', { shortcuts });
  if (!stored.ok) throw new Error(`update_shortcuts: ${stored.error}`);
  const announced = await session.facility('event', 'emit', { event: 'shortcuts-updated', payload: { shortcuts: [] } });
  if (!announced.ok) throw new Error(`emit shortcuts-updated: ${announced.error}`);
  const done = await eventually(() => count('Setting up new shortcuts') > passes &&
    count('Shortcuts updated successfully') + count('Failed to update shortcuts') > passes);
  if (!done) throw new Error(`the shortcuts were not set up:\n${session.log()}`);
}
