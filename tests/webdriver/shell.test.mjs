// The shell's side of the page: the facilities behind the grants, the pages of other origins, the
// embedded resources and the window on screen. The process restart replaces the program, so it comes last.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, extname, join } from 'node:path';
import { Session, askBothWays, eventually, program, sleep, xdotool } from './driver.mjs';

let session;
let restarted = false;
let clipboardOwner;

before(async () => { session = await Session.start(); });
after(async () => {
  clipboardOwner?.kill();
  // After the restart the session's program is gone, and so is the session.
  await session?.close().catch((error) => { if (!restarted) throw error; });
});


function clipboardText() {
  return execFileSync('xclip', ['-selection', 'clipboard', '-o'],
    { encoding: 'utf8', timeout: 5000, stdio: ['ignore', 'pipe', 'pipe'] });
}

// Leaves `text` on the clipboard, served by another program (xclip) until it is replaced.
async function offerOnClipboard(text) {
  clipboardOwner?.kill();
  clipboardOwner = spawn('xclip', ['-selection', 'clipboard', '-loops', '0', '-quiet'], { stdio: ['pipe', 'ignore', 'ignore'] });
  clipboardOwner.stdin.end(text);
  assert.ok(await eventually(() => { try { return clipboardText() === text; } catch { return false; } }));
}

// The X windows titled "Corvella" (xdotool fails when there is none).
function corvellaWindows(...options) {
  try {
    return xdotool('search', ...options, '--name', '^Corvella$').trim().split('\n');
  } catch {
    return [];
  }
}

const refused = (facility, command) => ({
  ok: false,
  error: `${facility}.${command} not allowed: no grant for window "main" on a local page`,
});

test('the main window shows the page, titled "Corvella"; a picture of the screen is kept', async (t) => {
  assert.ok(await eventually(() => session.execute('return document.getElementById("root")?.childElementCount > 0;')),
    'the page did not render into #root');
  assert.equal(await session.execute('return document.title;'), 'Corvella');
  const windows = corvellaWindows('--onlyvisible');
  assert.equal(windows.length, 1, `visible windows titled Corvella: ${windows}`);
  // Kept for a person to look at: not removed after the run. Taken twice, the second time with the page
  // long at rest, when it used to wait for ever.
  const folder = mkdtempSync(join(tmpdir(), 'corvella-screen-'));
  assert.ok(await session.screenshot(join(folder, 'main-window-at-start.png')) > 0);
  await sleep(2000);
  const picture = join(folder, 'main-window.png');
  const size = await session.screenshot(picture);
  assert.ok(size > 1000, `a picture of ${size} bytes`);
  assert.equal(statSync(picture).size, size);
  // The page as a person sees it, drawn: not one flat colour.
  const colours = execFileSync('identify', ['-format', '%k', picture], { encoding: 'utf8' });
  assert.ok(Number(colours) > 2, `colours in the picture: ${colours}`);
  t.diagnostic(`screenshot: ${picture}`);
  console.log(`screenshot of the main window: ${picture}`);
});

test('the clipboard commands of the page write and read the desktop clipboard', async () => {
  const text = 'Grüße aus der Seite — ✓ 日本語\nsecond line';
  assert.deepEqual(await session.facility('clipboard', 'write_text', { text }), { ok: true, value: null });
  // Another program sees what the page wrote.
  assert.equal(clipboardText(), text);
  assert.deepEqual(await session.facility('clipboard', 'read_text'), { ok: true, value: text });

  // And the page reads what another program holds.
  await offerOnClipboard('held by xclip');
  assert.deepEqual(await session.facility('clipboard', 'read_text'), { ok: true, value: 'held by xclip' });
});

test('the event facility subscribes, unsubscribes and delivers shortcuts-updated to the service', async () => {
  const first = await session.facility('event', 'listen', { event: 'info_message', handler: 1 });
  const second = await session.facility('event', 'listen', { event: 'info_message', handler: 2 });
  assert.equal(first.ok, true, JSON.stringify(first));
  assert.equal(typeof first.value, 'number');
  assert.equal(second.ok, true, JSON.stringify(second));
  assert.notEqual(second.value, first.value, 'each subscription has an id of its own');
  assert.deepEqual(await session.facility('event', 'unlisten', { event: 'info_message', eventId: first.value }),
    { ok: true, value: null });

  const received = session.countInLog('Shortcuts updated event received');
  assert.deepEqual(await session.facility('event', 'emit', { event: 'shortcuts-updated', payload: null }),
    { ok: true, value: null });
  assert.ok(await eventually(() => session.countInLog('Shortcuts updated event received') === received + 1), session.log());
});

test('the updater offers a build folder no update, and without an update installs nothing', async () => {
  // The program runs from its build folder: the answer is "no update", and the log says why.
  const checked = await session.facility('updater', 'check');
  assert.deepEqual(checked, { ok: true, value: null });
  assert.match(session.log(), /\[WARN\] Updates are not offered: .* is a build folder/);
  assert.deepEqual(await session.facility('updater', 'download_and_install'),
    { ok: false, error: 'There is no update to install' });
});

test('commands without a grant are refused before they reach their facility', async () => {
  await offerOnClipboard('stays on the clipboard');
  const cases = [
    { facility: 'global-shortcut', command: 'register', args: { shortcuts: ['ctrl+shift+K'] }, expected: refused('global-shortcut', 'register') },
    { facility: 'log', command: 'log', args: { level: 3, message: 'from the page' }, expected: refused('log', 'log') },
    { facility: 'clipboard', command: 'clear', args: {}, expected: refused('clipboard', 'clear') },
    { facility: 'clipboard', command: 'write_html', args: { html: '<b>x</b>' }, expected: refused('clipboard', 'write_html') },
    { facility: 'camera', command: 'take_picture', args: {}, expected: { ok: false, error: 'camera.take_picture not allowed: no such command' } },
    // Names are matched exactly.
    { facility: 'Clipboard', command: 'read_text', args: {}, expected: { ok: false, error: 'Clipboard.read_text not allowed: no such command' } },
    { facility: 'clipboard', command: 'READ_TEXT', args: {}, expected: { ok: false, error: 'clipboard.READ_TEXT not allowed: no such command' } },
  ];
  for (const { facility, command, args, expected } of cases) {
    assert.deepEqual(await session.facility(facility, command, args), expected, `${facility}.${command}`);
  }
  // A granted command passes the gate, whatever the shell then does with it.
  assert.deepEqual(await session.facility('os', 'platform'),
    { ok: false, error: 'os.platform is not available in this version of Corvella' });
  // Neither the refused clear nor the refused write_html touched the clipboard.
  assert.equal(clipboardText(), 'stays on the clipboard');
  assert.equal(session.countInLog('from the page'), 0);
});

test('the service\'s own commands are answered with no grant for them', async () => {
  const settings = await session.invoke('load_settings');
  assert.equal(settings.ok, true, JSON.stringify(settings));
  const cases = [
    ['save_settings', { settings: settings.value }, null],
    ['update_settings', { settings: settings.value }, null],
    ['load_settings', {}, settings.value],
    ['update_shortcuts', { shortcuts: [] }, null],
    ['fetch_shortcuts', {}, { shortcuts: [], has_error: false }],
    ['save_token_local', { token: 'token-from-the-page' }, null],
    ['load_token_local', {}, 'token-from-the-page'],
    ['has_duplicates', { shortcuts: [{ shortcut: 'ctrl+A', prompt: 'a' }, { shortcut: 'ctrl+A', prompt: 'b' }] }, true],
    ['is_shortcut_valid', { shortcut: 'ctrl+A' }, true],
  ];
  for (const [command, args, value] of cases) {
    assert.deepEqual(await session.invoke(command, args), { ok: true, value }, command);
  }
});

test('a sandboxed frame inside the page reaches no facility', async () => {
  await offerOnClipboard('before the frame');
  await session.enterSandboxedFrame();
  let inside;
  try {
    inside = await session.executeAsync(`
      const done = arguments[arguments.length - 1];
      ${askBothWays(1000)}
      const call = (facility, command, args) => ({ kind: 'facility', facility, command, args });
      const write = { text: 'written from a foreign frame' };
      Promise.all([
        ask(window, call('clipboard', 'write_text', write)),
        ask(window.top, call('clipboard', 'write_text', write)),
        ask(window, call('updater', 'check', {})),
        ask(window.top, call('updater', 'check', {})),
      ]).then((answers) => done({ origin: window.origin, answers }));`);
  } finally {
    await session.leaveFrame();
    await session.execute('document.querySelectorAll("iframe[sandbox]").forEach((frame) => frame.remove());');
  }
  // The page's window is out of the frame's reach; its own window has no bridge.
  assert.deepEqual(inside, { origin: 'null', answers: ['no answer', 'SecurityError', 'no answer', 'SecurityError'] });
  assert.equal(clipboardText(), 'before the frame');
});

// The gate's refusal for a remote page in window "main" cannot be reached from here: the window's top
// frame never shows a page of another origin, which is what this checks.
test('the main window\'s top frame cannot be made to show a page of another origin', async () => {
  const own = 'corvella://localhost/index.html';
  const windows = corvellaWindows();
  await session.request('POST', `/session/${session.id}/timeouts`, { pageLoad: 1500 });
  try {
    for (const url of ['about:blank', 'data:text/html,<title>elsewhere</title>', 'file:///etc/hostname',
      'corvella://localhost.example/index.html', 'corvella://localhost:8080/index.html']) {
      // WebDriver waits for a load that never comes.
      await session.request('POST', `/session/${session.id}/url`, { url }).catch(() => {});
      assert.equal(await session.execute('return window.location.href;'), own, url);
    }
  } finally {
    await session.request('POST', `/session/${session.id}/timeouts`, { pageLoad: 300000 });
  }
  for (const script of [
    `location.assign('data:text/html,<title>elsewhere</title>');`,
    `location.href = URL.createObjectURL(new Blob(['<title>elsewhere</title>'], { type: 'text/html' }));`,
    `window.__opened = window.open('about:blank');`,
  ]) {
    await session.execute(script);
    await sleep(300);
    assert.equal(await session.execute('return window.location.href;'), own, script);
  }
  assert.equal(await session.execute('return window.__opened;'), null, 'window.open gives no window');
  assert.deepEqual(corvellaWindows(), windows);
  // Still our page, still answered.
  assert.deepEqual(await session.facility('updater', 'download_and_install'),
    { ok: false, error: 'There is no update to install' });
});

const mediaTypes = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
};

test('every file of the built page is served whole, with its media type and no content-security policy', async () => {
  const built = join(dirname(program), 'ui-dist');
  const keys = readdirSync(built, { recursive: true })
    .filter((relative) => statSync(join(built, relative)).isFile())
    .map((relative) => `/${relative.split('\\').join('/')}`)
    .sort();
  assert.ok(keys.includes('/index.html') && keys.some((key) => key.endsWith('.png')), `built files: ${keys}`);

  for (const key of keys) {
    const served = await session.executeAsync(`
      const done = arguments[arguments.length - 1];
      const key = arguments[0];
      (async () => {
        const response = await fetch(key);
        const headers = {};
        response.headers.forEach((value, name) => { headers[name] = value; });
        const data = await new Promise((resolve) => {
          const reader = new FileReader();
          reader.onload = () => resolve(reader.result.slice(reader.result.indexOf(',') + 1));
          response.blob().then((blob) => reader.readAsDataURL(blob));
        });
        // The media type as the web view took it: the type of the document it makes of the resource.
        const mediaType = await new Promise((resolve) => {
          const frame = document.createElement('iframe');
          frame.style.display = 'none';
          frame.src = key;
          frame.onload = () => { resolve(frame.contentDocument?.contentType ?? null); frame.remove(); };
          document.body.appendChild(frame);
        });
        return { status: response.status, headers, data, mediaType };
      })().then(done, (error) => done({ error: String(error) }));`, [key]);
    const expected = readFileSync(join(built, key));
    assert.equal(served.status, 200, `${key}: ${JSON.stringify(served).slice(0, 300)}`);
    const bytes = Buffer.from(served.data, 'base64');
    assert.equal(bytes.length, expected.length, key);
    assert.ok(bytes.equals(expected), `${key}: the served bytes differ from the built file`);
    assert.equal(served.mediaType, mediaTypes[extname(key)] ?? `a known type for ${key}`, key);
    assert.equal(served.headers['content-security-policy'], undefined, key);
    // The response does carry headers, so the missing policy is not just missing headers.
    assert.equal(served.headers['content-type']?.split(';')[0], mediaTypes[extname(key)], key);
    assert.equal(served.headers['content-length'], String(expected.length), key);
  }

  // No policy is in force either: an inline script, which a hash-only policy would block, runs.
  assert.equal(await session.execute(`
    const script = document.createElement('script');
    script.textContent = 'window.__inlineRan = true;';
    document.head.appendChild(script);
    return window.__inlineRan === true;`), true);
  assert.equal(await session.execute(
    'return document.querySelector(\'meta[http-equiv="Content-Security-Policy" i]\');'), null);

  // Keys are matched exactly: a path in other letters, or one not in the table, is not served.
  for (const key of ['/INDEX.HTML', keys.find((candidate) => candidate.endsWith('.png')).toUpperCase(), '/assets/missing.js']) {
    const answer = await session.executeAsync(`
      const done = arguments[arguments.length - 1];
      fetch(arguments[0]).then((response) => done(response.status), (error) => done(String(error)));`, [key]);
    assert.notEqual(answer, 200, key);
  }
});

// Last: restarting replaces the program, and the WebDriver session goes with the old one.
test('process restart starts the program again in the same process', async () => {
  const [window] = corvellaWindows('--onlyvisible');
  const pid = Number(xdotool('getwindowpid', window).trim());
  const starts = session.countInLog('[INFO] Entering setup function');
  const restarts = session.countInLog('[corvella::shell][INFO] Restarting');
  // Posted after this call has returned: the answer would never come.
  await session.execute(`
    setTimeout(() => window.dispatchEvent(new CustomEvent('corvella:request', { detail: JSON.stringify({
      corvella: 'request', id: 'restart', kind: 'facility', facility: 'process', command: 'restart', args: {} }) })), 100);`);
  restarted = true;
  try {
    assert.ok(await eventually(() => session.countInLog('[INFO] Entering setup function') === starts + 1, 20000), session.log());
    assert.equal(session.countInLog('[corvella::shell][INFO] Restarting'), restarts + 1);
    const log = session.log();
    assert.ok(log.lastIndexOf('Restarting') < log.lastIndexOf('Entering setup function'));
    // The same process shows the main window again.
    const shown = await eventually(() => {
      const found = corvellaWindows('--onlyvisible');
      return found.length === 1 && Number(xdotool('getwindowpid', found[0]).trim()) === pid;
    });
    assert.ok(shown, 'the restarted program shows no main window');
  } finally {
    // The restarted program answers to no WebDriver session: end it here.
    try {
      process.kill(pid, 'SIGTERM');
      await eventually(() => { try { process.kill(pid, 0); return false; } catch { return true; } });
    } catch {
      // Already gone.
    }
  }
});
