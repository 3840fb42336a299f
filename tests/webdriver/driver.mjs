// A small WebDriver client for driving the real program through WebKitWebDriver, and what the tests
// share: a private home for the program, the driver process, key presses on the test's X server.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, readFileSync, existsSync } from 'node:fs';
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
  static async start() {
    const session = new Session();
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
    });
    session.id = created.sessionId;
    await eventually(() => session.execute('return document.readyState === "complete";'));
    await session.execute(pageSide);
    return session;
  }

  async request(method, path, body) {
    const response = await fetch(`${this.base}${path}`, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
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
