// A small WebDriver client for driving the real program through WebKitWebDriver, and what the tests
// share: a private home for the program, the driver process, key presses on the test's X server.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, readFileSync, existsSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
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

// Installs the build (the folder of `program`) under `prefix` with `cmake --install`, as a user installs it
// for themselves; gives the installed program. Updates are offered only to such a copy.
export function installedCopy(prefix) {
  execFileSync('cmake', ['--install', dirname(program), '--prefix', prefix], { stdio: 'pipe' });
  return join(prefix, 'lib', 'corvella', 'corvella');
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

// The environment of the program (or of the driver that starts it) living in `home` as a user's home
// folder, with `extra` added or replaced.
export function homeEnvironment(home, extra = {}) {
  return {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local', 'share'),
    XDG_CACHE_HOME: join(home, '.cache'),
    ...extra,
  };
}

// Waits until `measure()` (e.g. how many records a log holds) gives the same number half a second apart.
export async function untilSteady(measure, limitMs = 10000) {
  let count = -1;
  await eventually(async () => {
    const now = await measure();
    const still = now === count;
    count = now;
    if (!still) await sleep(500);
    return still;
  }, limitMs);
}

// Starts WebKitWebDriver and, through it, the program in a home folder of its own.
// The web view's processes may still be writing their caches into the home folder for a moment after
// the driver has gone: removing it tries again rather than failing on a folder that filled meanwhile.
function removeHome(home) {
  rmSync(home, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
}

// Script text that defines `ask(target, request)` inside a page or frame: it sends `request` (with a fresh
// id) both ways a script could reach the bridge — posted to `target`, and as the bridge's own event
// dispatched on it — and resolves with the reply, 'no answer' after `limitMs`, or the name of the error
// that dispatching threw.
export function askBothWays(limitMs) {
  return `
    const ask = (target, fields) => new Promise((resolve) => {
      const id = 'probe-' + Math.random();
      const request = { corvella: 'request', id, ...fields };
      const timer = setTimeout(() => resolve('no answer'), ${limitMs});
      const answered = (message) => {
        if (message?.corvella === 'reply' && message.id === id) { clearTimeout(timer); resolve(message); }
      };
      window.addEventListener('message', (event) => answered(event.data));
      window.addEventListener('corvella:message', (event) => answered(JSON.parse(event.detail)));
      target.postMessage(request, '*');
      try {
        target.dispatchEvent(new CustomEvent('corvella:request', { detail: JSON.stringify(request) }));
      } catch (error) {
        clearTimeout(timer);
        resolve(error.name);
      }
    });`;
}

export class Session {
  // A session that does not come up within a minute is given up and tried once more: starting a web
  // process under a loaded machine can stall, and a test should not wait out its whole time limit for it.
  // `trustStandIn`: the web view trusts the stand-in's certificate for 127.0.0.1 (WebKitWebDriver's
  // certificates option), so that the page's own requests reach it; the program itself trusts nothing new.
  // `binary` runs another copy of the program (an installed one, say) in place of the build's.
  // `prepare(session)` runs once the home folder exists and before the program starts (to leave files
  // for it to find at start).
  static async start({ trustStandIn = false, binary = program, prepare } = {}) {
    for (let attempt = 1; ; attempt++) {
      const session = new Session();
      try {
        await session.open({ trustStandIn, binary, prepare });
        return session;
      } catch (error) {
        session.driver?.kill();
        removeHome(session.home);
        if (attempt === 2) throw error;
      }
    }
  }

  async open({ trustStandIn, binary, prepare }) {
    const session = this;
    session.home = mkdtempSync(join(tmpdir(), 'corvella-webdriver-'));
    session.configDir = join(session.home, '.config', 'com.corvella.app');
    session.logFile = join(session.home, '.local', 'share', 'com.corvella.app', 'logs', 'Corvella.log');
    await prepare?.(session);
    const port = await freePort();
    session.base = `http://127.0.0.1:${port}`;
    const env = homeEnvironment(session.home, {
      // The composited renderer's shader cache is written by threads that outlive the session's end by a
      // moment; a test needs none of it.
      MESA_SHADER_CACHE_DISABLE: 'true',
    });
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
    const browserOptions = { binary, args: ['--automation'] };
    if (trustStandIn) {
      browserOptions.certificates = [{ host: '127.0.0.1', certificateFile: join(certDir, 'server.pem') }];
    }
    const created = await session.request('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': browserOptions } },
    }, 60000);
    session.id = created.sessionId;
    await session.pageLoaded();
  }

  async pageLoaded() {
    await eventually(() => this.execute('return document.readyState === "complete";'));
    await this.execute(pageSide);
  }

  // Loads the page anew: the router starts again at "/"; local storage stays.
  async reload() {
    await this.request('POST', `/session/${this.id}/refresh`, {});
    await this.pageLoaded();
  }

  // The first element the CSS selector (or, with using 'xpath', the XPath) finds, or null.
  async find(value, using = 'css selector') {
    const response = await fetch(`${this.base}/session/${this.id}/element`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ using, value }),
    });
    const answer = await response.json();
    return response.ok ? Object.values(answer.value)[0] : null;
  }

  // The button whose text (or accessible name) is `name`, waiting for it to appear.
  async button(name, limitMs = 10000) {
    const found = await eventually(() => this.find(
      `//button[normalize-space()=${xpathText(name)} or @aria-label=${xpathText(name)}]`, 'xpath'), limitMs);
    if (!found) throw new Error(`no button "${name}" on the page:\n${await this.text()}`);
    return found;
  }

  async element(selector, limitMs = 10000) {
    const found = await eventually(() => this.find(selector), limitMs);
    if (!found) throw new Error(`no element ${selector} on the page:\n${await this.text()}`);
    return found;
  }

  click(element) {
    return this.request('POST', `/session/${this.id}/element/${element}/click`, {});
  }

  // Types into the element with real key events; '\uE007' is Enter.
  type(element, text) {
    return this.request('POST', `/session/${this.id}/element/${element}/value`, { text });
  }

  clear(element) {
    return this.request('POST', `/session/${this.id}/element/${element}/clear`, {});
  }

  // Replaces what the sign-in's two fields hold.
  async fillSignIn(email, password) {
    for (const [selector, text] of [['#email', email], ['#password', password]]) {
      const field = await this.element(selector);
      await this.clear(field);
      await this.type(field, text);
    }
  }

  // A double click with the pointer on the element's centre.
  doubleClick(element) {
    const origin = { 'element-6066-11e4-a52e-4f735466cecf': element };
    const press = [{ type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }];
    return this.request('POST', `/session/${this.id}/actions`, {
      actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
        actions: [{ type: 'pointerMove', origin, x: 0, y: 0 }, ...press, ...press] }],
    });
  }

  // The text the page shows.
  text() {
    return this.execute('return document.body.innerText;');
  }

  // Waits until the page shows (or, with shown false, no longer shows) the text.
  async shows(text, { shown = true, limitMs = 10000 } = {}) {
    return eventually(async () => (await this.text()).includes(text) === shown, limitMs);
  }

  localStorage(key) {
    return this.execute('return window.localStorage.getItem(arguments[0]);', [key]);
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
    return this.bridge({ kind: 'invoke', command, args: args ?? {} });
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

  // How many times the program's log says `text` so far.
  countInLog(text) {
    return this.log().split(text).length - 1;
  }

  async close() {
    try {
      if (this.id) await this.request('DELETE', `/session/${this.id}`);
    } finally {
      const ended = this.driver.exitCode === null ? new Promise((resolve) => this.driver.once('exit', resolve)) : null;
      this.driver.kill();
      await ended;
      removeHome(this.home);
    }
  }
}

// The page's side of the bridge protocol, installed by the test into the page's own world.
const pageSide = `
  if (!window.__test) {
    const pending = new Map();
    const events = [];
    let next = 1;
    window.addEventListener('corvella:message', (event) => {
      const message = JSON.parse(event.detail);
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
          const detail = JSON.stringify(Object.assign({ corvella: 'request', id }, fields));
          window.dispatchEvent(new CustomEvent('corvella:request', { detail }));
        });
      },
    };
  }`;

// An XPath string literal for any text.
function xpathText(text) {
  if (!text.includes("'")) return `'${text}'`;
  return `concat(${text.split("'").map((part) => `'${part}'`).join(`, "'", `)})`;
}

// The stand-in's certificate and key (see service.mjs).
export const certDir = process.env.CORVELLA_TEST_CERT_DIR
  ?? join(new URL('../..', import.meta.url).pathname, 'build', 'test', 'test-root');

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

  // The updater's side: what the release endpoint answers ({status, json}), a file served at a path, and
  // the paths of the GETs of both so far.
  setRelease(release) {
    return this.call('PUT', '/release', release);
  }

  serveFile(path, file) {
    return this.call('PUT', '/files', { path, file });
  }

  async releaseRequests() {
    return (await this.call('GET', '/release-requests')).map((entry) => entry.path);
  }

  // The accounts the sign-in route knows: [{email, password, token, delay (ms, optional)}].
  accounts(list) {
    return this.call('POST', '/accounts', list);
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
  const passes = session.countInLog('Shortcuts updated event received');
  const stored = await session.invoke('update_shortcuts', { shortcuts });
  if (!stored.ok) throw new Error(`update_shortcuts: ${stored.error}`);
  const announced = await session.facility('event', 'emit', { event: 'shortcuts-updated', payload: { shortcuts: [] } });
  if (!announced.ok) throw new Error(`emit shortcuts-updated: ${announced.error}`);
  const done = await eventually(() => session.countInLog('Setting up new shortcuts') > passes &&
    session.countInLog('Shortcuts updated successfully') + session.countInLog('Failed to update shortcuts') > passes);
  if (!done) throw new Error(`the shortcuts were not set up:\n${session.log()}`);
}
