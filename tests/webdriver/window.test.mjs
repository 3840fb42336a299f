// The main window as a user meets it at start: its first frames, and what a second start does. The program
// runs on its own here (no WebDriver), as a user starts it.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, mkdirSync, rmSync, readFileSync, readdirSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { program, eventually, homeEnvironment, sleep, untilSteady, xdotool } from './driver.mjs';

const repository = fileURLToPath(new URL('../..', import.meta.url));
const mainWindowTitle = '^Corvella$';

// The page's background colour as its style sheet declares it (an HSL triple), as "#RRGGBB" the way a
// browser computes hsl().
function pageBackground() {
  const css = readFileSync(join(repository, 'ui', 'src', 'index.css'), 'utf8');
  const found = /--background:\s*([\d.]+)\s+([\d.]+)%\s+([\d.]+)%\s*;/.exec(css);
  assert.ok(found, 'ui/src/index.css declares no --background triple');
  const [h, s, l] = [Number(found[1]), Number(found[2]) / 100, Number(found[3]) / 100];
  const a = s * Math.min(l, 1 - l);
  const part = (n) => {
    const k = (n + h / 30) % 12;
    return Math.round((l - a * Math.max(-1, Math.min(k - 3, 9 - k, 1))) * 255);
  };
  return `#${[part(0), part(8), part(4)].map((v) => v.toString(16).padStart(2, '0').toUpperCase()).join('')}`;
}

const started = [];
const homes = [];

after(async () => {
  for (const { child, exited } of started) {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill();
      await exited;
    }
  }
  for (const home of homes) rmSync(home, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
});

function newHome() {
  const home = mkdtempSync(join(tmpdir(), 'corvella-window-'));
  homes.push(home);
  mkdirSync(join(home, 'runtime'), { mode: 0o700 });
  return home;
}

// Starts the program in `home`, as a user would; gives the child, its collected output and its exit.
function start(home, env = {}) {
  const child = spawn(program, [], {
    env: homeEnvironment(home, { XDG_RUNTIME_DIR: join(home, 'runtime'), ...env }),
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const output = { text: '' };
  for (const stream of [child.stdout, child.stderr]) {
    stream.setEncoding('utf8');
    stream.on('data', (chunk) => { output.text += chunk; });
  }
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const run = { child, output, exited };
  started.push(run);
  return run;
}

// Ends a program this file started and waits until it has gone, so that the next start finds no copy.
async function stop({ child, exited }) {
  if (child.exitCode === null && child.signalCode === null) child.kill();
  await exited;
}

const logFileOf = (home) => join(home, '.local', 'share', 'com.corvella.app', 'logs', 'Corvella.log');

// The log's records, as "[target][LEVEL] text", in order.
function records(home) {
  const file = logFileOf(home);
  if (!existsSync(file)) return [];
  return readFileSync(file, 'utf8').split('\n')
    .map((line) => /^\[[^\]]*\]\[[^\]]*\](\[[^\]]*\]\[[A-Z]+\] .*)$/.exec(line)?.[1])
    .filter((record) => record !== undefined);
}

async function setUp(home) {
  assert.ok(await eventually(() => records(home).includes('[corvella_app_lib][INFO] Setting up initial shortcuts'), 30000),
    records(home).join('\n'));
}

// Waits until no record has been added for a while.
const quiet = (home) => untilSteady(() => records(home).length, 20000);

// The visible windows with that title; none while it is unmapped.
function visibleWindows(title) {
  try {
    return xdotool('search', '--onlyvisible', '--name', title).trim().split('\n').filter(Boolean);
  } catch {
    return []; // xdotool fails when it finds none
  }
}

// What X says of a window, without a window manager: whether it is mapped, and where it lies.
function mapState(id) {
  return /Map State: (\w+)/.exec(execFileSync('xwininfo', ['-id', id], { encoding: 'utf8' }))[1];
}

// The root's children, topmost first, as decimal ids.
function stackingOrder() {
  return execFileSync('xwininfo', ['-root', '-children'], { encoding: 'utf8' }).split('\n')
    .map((line) => /^\s+(0x[0-9a-f]+) /.exec(line)?.[1])
    .filter(Boolean)
    .map((hex) => String(Number.parseInt(hex, 16)));
}

// Another program's window, laid over the main window and holding the focus.
async function windowOnTop() {
  const child = spawn('xmessage', ['-name', 'corvella-other', '-title', 'Another window', '-geometry', '700x500+20+20',
    'another program'], { stdio: 'ignore' });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  const run = { child, exited };
  started.push(run);
  const id = await eventually(() => visibleWindows('^Another window$')[0], 10000);
  assert.ok(id, 'the other window did not show');
  xdotool('windowfocus', '--sync', id);
  return { id, ...run };
}

// The most frequent colour of each of a picture's pixels, as "#RRGGBB", with how many colours it holds.
function colours(png) {
  const histogram = execFileSync('convert', ['png:-', '-format', '%c', 'histogram:info:-'], { input: png, encoding: 'utf8', maxBuffer: 1 << 24 });
  const rows = histogram.split('\n').map((line) => /^\s*(\d+):.*(#[0-9A-F]{6})/i.exec(line)).filter(Boolean)
    .map((match) => ({ count: Number(match[1]), colour: match[2].toUpperCase() }))
    .sort((one, other) => other.count - one.count);
  return { dominant: rows[0]?.colour, count: rows.length };
}

test('from its first frame the window shows the page\'s background, never grey or white', async () => {
  const background = pageBackground();
  const home = newHome();
  const run = start(home);
  // Every frame of the window from the moment it is on screen until the page has drawn its sign-in form.
  const frames = [];
  const id = await eventually(() => visibleWindows(mainWindowTitle)[0], 30000);
  assert.ok(id, `the main window never showed:\n${run.output.text}`);
  for (let attempt = 0; attempt < 400; attempt++) {
    let png;
    try {
      png = execFileSync('import', ['-window', id, 'png:-'], { maxBuffer: 1 << 26 });
    } catch {
      continue; // the window may go away and come back while it is being set up
    }
    const seen = colours(png);
    frames.push(seen);
    // The form's text and fields add many colours; a blank frame holds one or two.
    if (seen.count > 8) break;
  }
  assert.ok(frames.length > 0, 'no frame was taken');
  assert.ok(frames.at(-1).count > 8, 'the page never drew its form');
  // A picture taken before the X server has drawn anything of the window at all comes back all black
  // (Xvfb keeps no contents for it); that is no colour of ours. Grey, white or any other colour is.
  const undrawn = (frame) => frame.count === 1 && frame.dominant === '#000000';
  assert.deepEqual(frames.filter((frame) => frame.dominant !== background && !undrawn(frame)), [],
    `frames whose main colour is not the page's ${background}`);
  await setUp(home);
  await stop(run);
});

// How many colours the window shows now; a blank window holds one or two, the drawn form many more.
function windowColours(id) {
  try {
    return colours(execFileSync('import', ['-window', id, 'png:-'], { maxBuffer: 1 << 26 })).count;
  } catch {
    return 0;
  }
}

// The program's web processes: its children whose command is WebKitWebProcess.
function webProcessesOf(pid) {
  try {
    return execFileSync('pgrep', ['-P', String(pid), '-x', 'WebKitWebProces'], { encoding: 'utf8' })
      .split('\n').filter(Boolean).map(Number);
  } catch {
    return []; // pgrep fails when it finds none
  }
}

// The top rows of the window, where the window's own line lies over the page while the page is gone,
// as the most frequent colour there; null when no picture could be taken.
function topStrip(id) {
  try {
    const png = execFileSync('import', ['-window', id, '-crop', 'x24+0+0', '+repage', 'png:-'], { maxBuffer: 1 << 26 });
    return colours(png).dominant;
  } catch {
    return null;
  }
}

test('when the page\'s process dies, the page always comes back: at once, then after a growing delay while the window says so, and at once when asked for', async () => {
  const home = newHome();
  const run = start(home);
  try {
    await pageComesBack(home, run);
  } finally {
    await stop(run);
  }
});

async function pageComesBack(home, run) {
  const id = await eventually(() => visibleWindows(mainWindowTitle)[0], 30000);
  assert.ok(id, `the main window never showed:\n${run.output.text}`);
  await setUp(home);
  assert.ok(await eventually(() => windowColours(id) > 8, 20000), 'the page never drew its form');
  const pageStrip = topStrip(id);
  const ends = () => records(home).filter((record) => record.startsWith("[corvella::shell][ERROR] The page's process ended"));
  // Kills the page's process and waits for the program to tell what it does about it; gives that record.
  const kill = async (count) => {
    const [web] = webProcessesOf(run.child.pid);
    assert.ok(web, 'the program has no web process');
    process.kill(web, 'SIGKILL');
    assert.ok(await eventually(() => ends().length === count, 20000), records(home).join('\n'));
    return { web, record: ends().at(-1) };
  };
  // A new process has drawn the page: the form, not a blank window, and no line over it.
  const drawnAgain = (web) => eventually(() => {
    const now = webProcessesOf(run.child.pid);
    return now.length > 0 && !now.includes(web) && windowColours(id) > 8 && topStrip(id) === pageStrip;
  }, 30000);

  for (let crash = 1; crash <= 3; crash++) {
    const { web, record } = await kill(crash);
    assert.equal(record, "[corvella::shell][ERROR] The page's process ended (it crashed): loading the page again");
    assert.ok(await drawnAgain(web), `the page was not drawn again after end ${crash}`);
  }

  // The fourth end within the minute: the page comes back after a delay, and meanwhile the window's own
  // line lies over its last picture.
  const fourth = await kill(4);
  const fourthAt = Date.now();
  assert.equal(fourth.record,
    "[corvella::shell][ERROR] The page's process ended (it crashed) again: loading the page again in 5 s");
  assert.ok(await eventually(() => { const strip = topStrip(id); return strip !== null && strip !== pageStrip; }, 3000),
    'the window did not say that the page is being loaded again');
  await sleep(2000);
  assert.notEqual(topStrip(id), pageStrip, 'the line went away before the page came back');
  assert.ok(await drawnAgain(fourth.web), 'the page did not come back after its delay');
  assert.ok(Date.now() - fourthAt >= 4500, 'the page came back before its delay');
  assert.ok(records(home).includes('[corvella::shell][INFO] Loading the page again'), records(home).join('\n'));

  // The fifth waits longer; a second start (as "Show Window" does) brings the page back at once.
  const fifth = await kill(5);
  assert.equal(fifth.record,
    "[corvella::shell][ERROR] The page's process ended (it crashed) again: loading the page again in 10 s");
  const askedAt = Date.now();
  const second = start(home);
  assert.deepEqual(await Promise.race([second.exited, sleep(20000).then(() => 'still running')]),
    { code: 0, signal: null }, second.output.text);
  assert.ok(await drawnAgain(fifth.web), 'the page did not come back when the window was asked for');
  assert.ok(Date.now() - askedAt < 8000, 'the page waited for its delay although the window was asked for');
  assert.ok(records(home).includes('[corvella::shell][INFO] The window was asked for: loading the page again now'),
    records(home).join('\n'));
  assert.equal(run.child.exitCode, null, 'the program ended');
}

test('a second start shows the running program\'s window and ends with 0, touching no file', async () => {
  const home = newHome();
  const first = start(home);
  await setUp(home);
  await quiet(home);
  const [id] = visibleWindows(mainWindowTitle);
  assert.ok(id);

  // Minimised (unmapped, as a window manager does) and behind another program's window that has the focus.
  const other = await windowOnTop();
  xdotool('windowunmap', '--sync', id);
  assert.equal(mapState(id), 'IsUnMapped');
  assert.equal(xdotool('getwindowfocus').trim(), other.id);

  const files = (folder) => readdirSync(folder, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => join(entry.parentPath ?? entry.path, entry.name));
  const snapshot = () => new Map(files(home).map((file) => [relative(home, file), createHash('sha256').update(readFileSync(file)).digest('hex')]));
  const logs = join('.local', 'share', 'com.corvella.app', 'logs');
  const before = snapshot();
  const recordsBefore = records(home).length;

  const second = start(home);
  const ended = await Promise.race([second.exited, sleep(20000).then(() => 'still running')]);
  assert.deepEqual(ended, { code: 0, signal: null }, second.output.text);
  assert.equal(second.output.text, '');

  // The first copy shows its window: mapped, above the other window, with the focus.
  assert.ok(await eventually(() => mapState(id) === 'IsViewable'), 'the window stayed minimised');
  assert.ok(await eventually(() => xdotool('getwindowfocus').trim() === id), 'the window did not get the focus');
  const order = stackingOrder();
  assert.ok(order.indexOf(id) < order.indexOf(other.id), 'the window stayed behind the other one');

  // Nothing of the second start in any file; the first copy's log tells that a later start asked.
  const after = snapshot();
  // The running copy's web engine writes its cache folder when it likes (its cache storage's salt
  // may come only once the window is shown): that folder is the first copy's, not the second start's.
  const webCache = join('.local', 'share', 'com.corvella.app', 'webview-cache');
  const firstCopys = (file) => file.startsWith(logs) || file.startsWith(webCache);
  for (const [file, sum] of before) {
    if (!firstCopys(file)) assert.equal(after.get(file), sum, `${file} changed`);
  }
  assert.deepEqual([...after.keys()].filter((file) => !before.has(file) && !firstCopys(file)), []);
  // The first copy's page asks for updates when it likes; that record is no part of the second start.
  assert.deepEqual(records(home).slice(recordsBefore).filter((record) => !record.startsWith('[corvella::updater]')),
    ['[corvella::shell][INFO] A later start asked for the window']);
  assert.equal(first.child.exitCode, null);
  assert.deepEqual(visibleWindows(mainWindowTitle), [id]);
  await stop(first);
  await stop(other);
});

test('without a session bus every start runs on its own', async () => {
  const env = { DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/bus' };
  const homesHere = [newHome(), newHome()];
  const runs = homesHere.map((home) => start(home, env));
  for (const home of homesHere) {
    await setUp(home);
    assert.ok(records(home).some((record) => record.startsWith('[corvella::shell][WARN] Every start runs its own copy: no session bus')),
      records(home).join('\n'));
  }
  for (const { child } of runs) assert.equal(child.exitCode, null);
  for (const run of runs) await stop(run);
});

test('a start that finds the name held by another program says so and ends with 1', async () => {
  // A copy that an earlier case left running holds the name: this case is about another program.
  for (const run of started) await stop(run);
  // Another program owns the application id on the session bus and serves nothing of ours.
  const holder = spawn('/usr/bin/python3', [join(repository, 'tests', 'fixtures', 'application_holder.py'), 'com.corvella.app',
    'foreign'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const holderOutput = { text: '' };
  holder.stdout.setEncoding('utf8');
  holder.stdout.on('data', (chunk) => { holderOutput.text += chunk; });
  const holderRun = { child: holder, exited: new Promise((resolve) => holder.on('exit', resolve)) };
  started.push(holderRun);
  assert.ok(await eventually(() => holderOutput.text.includes('ready\n')), 'the other program did not take the name');

  const home = newHome();
  const run = start(home);
  try {
    assert.deepEqual(await Promise.race([run.exited, sleep(20000).then(() => 'still running')]), { code: 1, signal: null },
      run.output.text);
  } finally {
    await stop(run);
    await stop(holderRun);
  }
  assert.match(run.output.text, new RegExp('^Another program holds com\\.corvella\\.app on the session bus, so Corvella '
    + `cannot start: held by process ${holder.pid} \\(/usr/bin/python3[^)]*\\): .+\\n$`));
  assert.equal(existsSync(join(home, '.config')), false, 'the start touched the configuration');
});
