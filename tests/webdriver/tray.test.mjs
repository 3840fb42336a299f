// The tray icon and its menu, reached over D-Bus as a desktop's panel reaches them. The program runs on
// its own here (no WebDriver), so that its standard output can be read.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, readFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { program, eventually, homeEnvironment, sleep, untilSteady, xdotool } from './driver.mjs';

const repository = fileURLToPath(new URL('../..', import.meta.url));
// The system's Python: python3-dbus belongs to it, not to any other Python on the PATH.
const python = '/usr/bin/python3';
const itemPath = '/org/ayatana/NotificationItem/com_corvella_app';
const itemInterface = 'org.kde.StatusNotifierItem';

// One method call on the session bus; gives { ok: true, value } (D-Bus values as JSON) or { ok: false, error }.
const caller = `
import dbus, json, sys
def plain(value):
    if value is None:
        return None
    if isinstance(value, dbus.Dictionary):
        return {str(key): plain(item) for key, item in value.items()}
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [plain(item) for item in value]
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath, dbus.Signature)):
        return str(value)
    if isinstance(value, (int, float)):
        return value
    return repr(value)
request = json.loads(sys.argv[1])
try:
    answer = dbus.SessionBus().call_blocking(request['destination'], request['path'], request['interface'],
                                             request['method'], request['signature'], request['args'], timeout=5)
    print(json.dumps({'ok': True, 'value': plain(answer)}))
except dbus.exceptions.DBusException as error:
    print(json.dumps({'ok': False, 'error': error.get_dbus_name()}))
`;

function dbusCall(destination, path, interfaceName, method, signature = '', args = []) {
  const output = execFileSync(python, ['-c', caller, JSON.stringify({ destination, path, interface: interfaceName, method, signature, args })],
    { encoding: 'utf8', timeout: 10000 });
  return JSON.parse(output);
}

function busCall(method, signature = '', args = []) {
  const answer = dbusCall('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus', method, signature, args);
  assert.ok(answer.ok, JSON.stringify(answer));
  return answer.value;
}

// The unique bus name of the connection that process `pid` holds, if any.
function uniqueNameOf(pid) {
  for (const name of busCall('ListNames').filter((candidate) => candidate.startsWith(':'))) {
    const owner = dbusCall('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
      'GetConnectionUnixProcessID', 's', [name]);
    if (owner.ok && owner.value === pid) return name;
  }
  return null;
}

// A line-by-line reader of a child's output.
function collect(stream) {
  const seen = { text: '' };
  stream.setEncoding('utf8');
  stream.on('data', (chunk) => { seen.text += chunk; });
  return seen;
}

// The log's records, as "[LEVEL] text", in order.
function records(logFile) {
  if (!existsSync(logFile)) return [];
  return readFileSync(logFile, 'utf8').split('\n')
    .map((line) => /^\[[^\]]*\]\[[^\]]*\]\[[^\]]*\](\[[A-Z]+\] .*)$/.exec(line)?.[1])
    .filter((record) => record !== undefined);
}

// The lines that the program itself prints, apart from the log records that also go to standard output.
const printedLines = (output) => output.split('\n').filter((line) => line !== '' && !line.startsWith('['));

let home;
let watcher;
let watcherOutput;
let corvella;
let corvellaOutput;
let corvellaExit;
let logFile;
let owner;

before(async () => {
  home = mkdtempSync(join(tmpdir(), 'corvella-tray-'));
  const runtime = join(home, 'runtime');
  mkdirSync(runtime, { mode: 0o700 });
  logFile = join(home, '.local', 'share', 'com.corvella.app', 'logs', 'Corvella.log');

  watcher = spawn(python, [join(repository, 'tests', 'fixtures', 'status_notifier_watcher.py')], { stdio: ['ignore', 'pipe', 'inherit'] });
  watcherOutput = collect(watcher.stdout);
  assert.ok(await eventually(() => watcherOutput.text.includes('ready\n')), 'the watcher did not start');

  corvella = spawn(program, [], {
    env: homeEnvironment(home, { XDG_RUNTIME_DIR: runtime }),
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  corvellaOutput = collect(corvella.stdout);
  const errors = collect(corvella.stderr);
  corvellaExit = new Promise((resolve) => corvella.on('exit', (code, signal) => resolve({ code, signal })));
  const registered = await eventually(() => /^registered (\S+) (\S+)$/m.exec(watcherOutput.text), 20000);
  assert.ok(registered, `the tray item did not register; program output:\n${corvellaOutput.text}\n${errors.text}`);
  owner = uniqueNameOf(corvella.pid);
  assert.ok(owner, 'no connection on the bus belongs to the program');
  // The item registered from the program's own connection, under the path its menu hangs from.
  assert.deepEqual(registered.slice(1), [owner, itemPath]);
  // Setup's last step, then the page's first calls: the menu cases read the records that follow.
  assert.ok(await eventually(() => records(logFile).includes('[INFO] Setting up initial shortcuts')), records(logFile).join('\n'));
  await quiet();
});

// Waits until no record has been added for a while.
const quiet = () => untilSteady(() => records(logFile).length);

// The records that the menu and the window handling write, apart from anything the page asks meanwhile.
const trayRecords = (from) => records(logFile).slice(from).filter((record) => /menu item|window/i.test(record));

after(async () => {
  if (corvella && corvella.exitCode === null && corvella.signalCode === null) {
    corvella.kill();
    await corvellaExit;
  }
  watcher?.kill();
  if (home) rmSync(home, { recursive: true, force: true });
});

function itemProperty(name) {
  const answer = dbusCall(owner, itemPath, 'org.freedesktop.DBus.Properties', 'Get', 'ss', [itemInterface, name]);
  assert.ok(answer.ok, `${name}: ${JSON.stringify(answer)}`);
  return answer.value;
}

// The menu as GetLayout gives it: [id, properties, children], children in the same form.
function menuLayout() {
  const answer = dbusCall(owner, itemProperty('Menu'), 'com.canonical.dbusmenu', 'GetLayout', 'iias', [0, -1, []]);
  assert.ok(answer.ok, JSON.stringify(answer));
  return answer.value[1];
}

function menuItem(label) {
  const found = menuLayout()[2].find(([, properties]) => properties.label === label);
  assert.ok(found, `no menu item "${label}"`);
  return found[0];
}

function click(id) {
  return dbusCall(owner, itemProperty('Menu'), 'com.canonical.dbusmenu', 'Event', 'isvu', [id, 'clicked', 0, 0]);
}

test('the menu holds "Quit" then "Show Window", both plain enabled items', () => {
  const [, rootProperties, children] = menuLayout();
  assert.equal(rootProperties['children-display'], 'submenu');
  // Nothing but the label: a disabled item, an accelerator or a check mark would show as a property.
  assert.deepEqual(children.map(([, properties, grandchildren]) => ({ properties, grandchildren })), [
    { properties: { label: 'Quit' }, grandchildren: [] },
    { properties: { label: 'Show Window' }, grandchildren: [] },
  ]);
  assert.equal(itemProperty('Menu'), `${itemPath}/Menu`);
  assert.equal(itemProperty('Status'), 'Active');
});

test('the tray icon shows the default window icon, pixel for pixel', () => {
  const iconFile = join(itemProperty('IconThemePath'), `${itemProperty('IconName')}.png`);
  assert.ok(existsSync(iconFile), iconFile);
  const pixels = (image) => execFileSync('convert', [image, '-depth', '8', 'rgba:-'], { maxBuffer: 1 << 20 });
  const shown = pixels(iconFile);
  assert.equal(shown.length, 32 * 32 * 4);
  assert.ok(shown.equals(pixels(`${join(repository, 'icons', 'icon.ico')}[0]`)), 'the tray icon differs from the first image of icons/icon.ico');
});

// A tray item's title is what panels show on hovering when there is no tooltip; the icon has neither.
test('the tray icon has no title', () => {
  assert.equal(itemProperty('Title'), '');
});

// What X says of a window without a window manager: mapped or not, and the root's children topmost first.
const mapState = (id) => /Map State: (\w+)/.exec(execFileSync('xwininfo', ['-id', id], { encoding: 'utf8' }))[1];
const stackingOrder = () => execFileSync('xwininfo', ['-root', '-children'], { encoding: 'utf8' }).split('\n')
  .map((line) => /^\s+(0x[0-9a-f]+) /.exec(line)?.[1]).filter(Boolean).map((hex) => String(Number.parseInt(hex, 16)));

test('"Show Window" brings back the main window, minimised and behind another, without a second one', async () => {
  const windowsBefore = xdotool('search', '--name', '^Corvella$').trim().split('\n');
  assert.equal(windowsBefore.length, 1);
  const [id] = windowsBefore;
  // Another program's window over it, with the focus; then the main window minimised (unmapped, as a
  // window manager does).
  const other = spawn('xmessage', ['-title', 'Another window', '-geometry', '700x500+20+20', 'another program'], { stdio: 'ignore' });
  const otherGone = new Promise((resolve) => other.on('exit', resolve));
  try {
    const otherId = await eventually(() => {
      try {
        return xdotool('search', '--onlyvisible', '--name', '^Another window$').trim().split('\n')[0];
      } catch {
        return null;
      }
    });
    assert.ok(otherId, 'the other window did not show');
    xdotool('windowfocus', '--sync', otherId);
    xdotool('windowunmap', '--sync', id);
    assert.equal(mapState(id), 'IsUnMapped');

    const recordsBefore = records(logFile).length;
    const printedBefore = printedLines(corvellaOutput.text).length;

    assert.deepEqual(click(menuItem('Show Window')), { ok: true, value: null });

    const expectedRecords = [
      '[INFO] Show window menu item was clicked',
      '[INFO] Attempting to reopen main window',
      "[INFO] Window with label 'main' already exists.",
    ];
    assert.ok(await eventually(() => trayRecords(recordsBefore).length >= expectedRecords.length), records(logFile).join('\n'));
    // Restored, raised above the other window, focused.
    assert.ok(await eventually(() => mapState(id) === 'IsViewable'), 'the window stayed minimised');
    assert.ok(await eventually(() => xdotool('getwindowfocus').trim() === id), 'the window did not get the focus');
    const order = stackingOrder();
    assert.ok(order.indexOf(id) < order.indexOf(otherId), 'the window stayed behind the other one');
    await sleep(300);
    assert.deepEqual(trayRecords(recordsBefore), expectedRecords);
    assert.deepEqual(printedLines(corvellaOutput.text).slice(printedBefore),
      ['show window menu item was clicked', "Window with label 'main' already exists."]);
    // No second window, and the first one is still the program's.
    assert.deepEqual(xdotool('search', '--name', '^Corvella$').trim().split('\n'), windowsBefore);
    assert.equal(corvella.exitCode, null);
  } finally {
    other.kill();
    await otherGone;
  }
});

// The program's web processes: its children whose command is WebKitWebProcess.
function webProcessesOf(pid) {
  try {
    return execFileSync('pgrep', ['-P', String(pid), '-x', 'WebKitWebProces'], { encoding: 'utf8' })
      .split('\n').filter(Boolean).map(Number);
  } catch {
    return []; // pgrep fails when it finds none
  }
}

test('"Show Window" loads at once a page that waits for its delayed load after its process died', async () => {
  const ends = () => records(logFile).filter((record) => record.startsWith("[ERROR] The page's process ended"));
  const kill = async () => {
    const before = ends().length;
    const [web] = webProcessesOf(corvella.pid);
    assert.ok(web, 'the program has no web process');
    process.kill(web, 'SIGKILL');
    assert.ok(await eventually(() => ends().length === before + 1, 20000), records(logFile).join('\n'));
    return web;
  };
  const newProcess = (web) => eventually(() => {
    const now = webProcessesOf(corvella.pid);
    return now.length > 0 && !now.includes(web);
  }, 20000);
  // A web process killed in its first moments makes the web engine's launcher end the whole program
  // (it cannot read the new process's id); this case is about a page that dies once it runs.
  const upAgain = async (web) => (await newProcess(web)) && sleep(1500).then(() => true);
  // The quick reloads, used up.
  for (let crash = 1; crash <= 3; crash++) assert.ok(await upAgain(await kill()), `no new process after end ${crash}`);
  const fourth = await kill();
  assert.match(ends().at(-1), /^\[ERROR\] The page's process ended \(it crashed\) again: loading the page again in \d+ s$/);
  const askedAt = Date.now();
  assert.deepEqual(click(menuItem('Show Window')), { ok: true, value: null });
  assert.ok(await eventually(() => records(logFile).includes('[INFO] The window was asked for: loading the page again now'),
    3000), records(logFile).join('\n'));
  assert.ok(await newProcess(fourth), 'the page was not loaded again');
  assert.ok(Date.now() - askedAt < 4500, 'the page waited for its delay');
  assert.equal(corvella.exitCode, null);
});

test('"Quit" ends the program with exit code 0', async () => {
  const recordsBefore = records(logFile).length;
  const answer = click(menuItem('Quit'));
  // The program may be gone before its answer leaves.
  assert.ok(answer.ok || answer.error === 'org.freedesktop.DBus.Error.NoReply', JSON.stringify(answer));
  const ended = await Promise.race([corvellaExit, sleep(10000).then(() => 'still running')]);
  assert.deepEqual(ended, { code: 0, signal: null });
  assert.deepEqual(trayRecords(recordsBefore), ['[INFO] Quit menu item was clicked']);
  assert.deepEqual(printedLines(corvellaOutput.text).slice(-1), ['quit menu item was clicked']);
  // The item goes away with the process.
  assert.ok(await eventually(() => watcherOutput.text.includes(`unregistered ${owner}\n`)), watcherOutput.text);
});
