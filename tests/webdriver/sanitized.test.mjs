// The whole program built with AddressSanitizer and UndefinedBehaviorSanitizer (the sanitize preset), on
// one short road: start with no tray host on the bus (the tray falls back to a status icon), sign in,
// one shortcut action, "Quit" from the tray menu. Any report of the sanitizers fails it; the reports that
// are silenced (inside system libraries only) are listed in tests/sanitize/.
// Needs CORVELLA_EXE to be that build, and what scripts/lib/in-session provides, without a
// StatusNotifierWatcher.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Session, StandIn, Clipboard, program, storeShortcuts, eventually, sleep, xdotool } from './driver.mjs';

const repository = fileURLToPath(new URL('../..', import.meta.url));
const account = { email: 'ada@example.com', password: 'correct horse', token: '42|Zq8x-token-of-ada' };
const itemMenu = '/org/ayatana/NotificationItem/com_corvella_app/Menu';

let session;
let standIn;
let reports; // the folder the sanitizers write their reports into, one file per process
const clipboard = new Clipboard();

// What the sanitizers reported so far, file by file.
function sanitizerReports() {
  if (!existsSync(reports)) return '';
  return readdirSync(reports).map((name) => `--- ${name}\n${readFileSync(join(reports, name), 'utf8')}`).join('\n');
}

// One call on the session bus, through the system's Python and its D-Bus binding.
function busCall(destination, path, interfaceName, method, signature, args) {
  const script = `
import dbus, json, sys
r = json.loads(sys.argv[1])
answer = dbus.SessionBus().call_blocking(r['destination'], r['path'], r['interface'], r['method'],
                                         r['signature'], r['args'], timeout=10)
def plain(value):
    if isinstance(value, dbus.Dictionary):
        return {str(key): plain(item) for key, item in value.items()}
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [plain(item) for item in value]
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath)):
        return str(value)
    return value if isinstance(value, (int, float)) else None
print(json.dumps(plain(answer)))
`;
  const request = JSON.stringify({ destination, path, interface: interfaceName, method, signature, args });
  return JSON.parse(execFileSync('/usr/bin/python3', ['-c', script, request], { encoding: 'utf8', timeout: 20000 }));
}

// The connection whose tray menu answers: its name, process and the menu's items ([id, properties, children]).
function menuOwner() {
  const script = `
import dbus, json, sys
bus = dbus.SessionBus()
for name in bus.list_names():
    if not name.startswith(':'):
        continue
    try:
        layout = bus.call_blocking(name, sys.argv[1], 'com.canonical.dbusmenu', 'GetLayout', 'iias', [0, -1, []], timeout=5)
    except dbus.exceptions.DBusException:
        continue
    pid = bus.call_blocking('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
                            'GetConnectionUnixProcessID', 's', [name])
    items = [[int(item[0]), {str(key): str(value) for key, value in item[1].items()}] for item in layout[1][2]]
    print(json.dumps({'name': str(name), 'pid': int(pid), 'items': items}))
    break
`;
  const output = execFileSync('/usr/bin/python3', ['-c', script, itemMenu], { encoding: 'utf8', timeout: 60000 }).trim();
  return output === '' ? null : JSON.parse(output);
}

const bus = (method, signature, args) =>
  busCall('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus', method, signature, args);

// Whether process `pid` has ended (gone, or a zombie its parent has not collected yet).
function ended(pid) {
  try {
    return readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].startsWith('Z');
  } catch {
    return true;
  }
}

before(async () => {
  assert.ok(readFileSync(program).includes('__asan_init'), `${program} is not built with AddressSanitizer`);
  assert.equal(bus('NameHasOwner', 's', ['org.kde.StatusNotifierWatcher']), false,
    'a StatusNotifierWatcher serves this session: the tray would not fall back');
  reports = mkdtempSync(join(tmpdir(), 'corvella-sanitizers-'));
  // The program inherits these from the driver, which inherits them from here.
  process.env.ASAN_OPTIONS = `detect_leaks=1:abort_on_error=0:strict_string_checks=1:log_path=${reports}/asan`;
  process.env.UBSAN_OPTIONS = `print_stacktrace=1:halt_on_error=1:log_path=${reports}/ubsan:` +
    `suppressions=${join(repository, 'tests', 'sanitize', 'ubsan.supp')}`;
  process.env.LSAN_OPTIONS = `suppressions=${join(repository, 'tests', 'sanitize', 'lsan.supp')}`;
});

after(async () => {
  clipboard.release();
  try {
    await session?.close();
  } catch {
    // The program has ended by then: the driver's session is gone with it.
  } finally {
    await standIn?.stop();
    rmSync(reports, { recursive: true, force: true });
  }
});

// Started by hand, as a user starts it (no WebDriver), in the session's own home (scripts/lib/in-session
// makes a private one): the tray gives up on the missing host at once and falls back to a status icon.
test('a start with no tray host on the bus stays up, with no report', async () => {
  const corvella = spawn(program, [], { env: process.env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  corvella.stdout.on('data', (chunk) => { output += chunk; });
  corvella.stderr.on('data', (chunk) => { output += chunk; });
  const exit = new Promise((resolve) => corvella.on('exit', (code, signal) => resolve({ code, signal })));
  try {
    assert.ok(await eventually(() => output.includes('Setting up initial shortcuts') || corvella.exitCode !== null, 60000), output);
    // Long enough for the script engine's first collection of the page's released contexts, too.
    await sleep(15000);
    assert.equal(corvella.exitCode, null, `the program ended:\n${output}`);
    assert.equal(sanitizerReports(), '');
  } finally {
    corvella.kill('SIGTERM');
    await exit;
  }
});

test('through the web view: start, sign in, one action and Quit, with no report', async () => {
  standIn = await StandIn.start();
  await standIn.accounts([account]);
  session = await Session.start({ trustStandIn: true });
  // Start: the tray has fallen back (the indicator gives up on the missing host within a moment).
  assert.ok(await session.shows('Enter your email below to login to your account.', { limitMs: 30000 }), await session.text());
  assert.ok(session.log().includes('[INFO] System tray setup complete'), session.log());
  await sleep(2000);

  // Sign in.
  for (const [selector, text] of [['#email', account.email], ['#password', account.password]]) {
    await session.type(await session.element(selector), text);
  }
  await session.click(await session.button('Sign in'));
  assert.ok(await session.shows('Enter your email below', { shown: false, limitMs: 30000 }), await session.text());
  assert.deepEqual(await session.invoke('load_token_local'), { ok: true, value: account.token });

  // One action: a released shortcut sends the copied text, and the answer lands on the clipboard.
  await storeShortcuts(session, [{ shortcut: 'ctrl+KeyJ', prompt: 'Summarise' }]);
  await standIn.reset();
  await standIn.script([{ json: { code: 'success', result: 'the answer' } }]);
  await clipboard.set('the copied text');
  xdotool('key', '--clearmodifiers', 'ctrl+j');
  assert.ok(await eventually(() => Clipboard.read() === 'the answer', 30000), `no answer on the clipboard:\n${session.log()}`);
  const sent = (await standIn.requests()).filter((request) => request.method === 'POST' && request.path !== '/api/sanctum/token');
  assert.equal(sent.length, 1);
  assert.match(sent[0].body.toString('utf8'), /the copied text/);

  // Quit, as the tray menu's item does it, on the connection that serves the tray item's menu.
  const owner = menuOwner();
  assert.ok(owner, 'no connection on the bus serves the tray menu');
  const quit = owner.items.find(([, properties]) => properties.label === 'Quit');
  assert.ok(quit, JSON.stringify(owner.items));
  busCall(owner.name, itemMenu, 'com.canonical.dbusmenu', 'Event', 'isvu', [quit[0], 'clicked', 0, 0]);
  // The leak check at the end takes a while in a program this size.
  assert.ok(await eventually(() => ended(owner.pid), 60000), 'the program did not end after "Quit"');
  assert.ok(session.log().includes('[INFO] Quit menu item was clicked'));
  assert.equal(sanitizerReports(), '');
});
