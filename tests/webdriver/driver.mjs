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
    // The page's bridge module loads after the document.
    await eventually(() => session.execute('return typeof window.corvella === "object";'));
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

  // Calls a command through the page's bridge; gives { ok, value } or { ok: false, error }.
  invoke(command, args) {
    return this.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.corvella.invoke(arguments[0], arguments[1]).then(
         (value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }));`,
      [command, args ?? {}],
    );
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

export function xdotool(...args) {
  return execFileSync('xdotool', args, { encoding: 'utf8' });
}
