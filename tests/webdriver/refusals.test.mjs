// Shortcuts the program cannot take: a combination another copy of the program holds, and a typing key
// with no modifier but Shift. The rest of the list works all the same, and the main page says which
// shortcuts do not work and why, when it opens and after each save.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Session, StandIn, Clipboard, homeEnvironment, program, storeShortcuts, eventually, sleep, xdotool } from './driver.mjs';
import { accessFindings, signIn } from './screens.mjs';

const takenText = (shown) => `${shown} is used by another program. Corvella can't use it until that program lets it go.`;
const bareText = (shown) => `${shown} needs Ctrl, Alt or Super: alone it would take that key from every program.`;

// The web view's own picture (the other copy's window may cover the screen), when pictures are asked for.
async function picture(name) {
  if (process.env.CORVELLA_SHOT_DIR) {
    mkdirSync(process.env.CORVELLA_SHOT_DIR, { recursive: true });
    await session.screenshot(join(process.env.CORVELLA_SHOT_DIR, `${name}.png`));
  }
}

let session;
let standIn;
let holder;
let holderHome;
const clipboard = new Clipboard();

function writeShortcuts(configDir, shortcuts) {
  mkdirSync(configDir, { recursive: true });
  writeFileSync(join(configDir, 'shortcuts.json'), JSON.stringify({ shortcuts }, null, 2));
}

// Another copy of the program, on a session bus of its own (so that it does not just hand over to the
// copy under test), holding ctrl+alt+A from its own stored list.
async function startHolderCopy() {
  holderHome = mkdtempSync(join(tmpdir(), 'corvella-holder-'));
  writeShortcuts(join(holderHome, '.config', 'com.corvella.app'), [{ shortcut: 'ctrl+alt+A', prompt: 'held' }]);
  const env = homeEnvironment(holderHome, { MESA_SHADER_CACHE_DISABLE: 'true' });
  delete env.DBUS_SESSION_BUS_ADDRESS;
  holder = spawn('dbus-run-session', ['--', program], { env, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
  let output = '';
  holder.stdout.on('data', (chunk) => { output += chunk; });
  holder.stderr.on('data', (chunk) => { output += chunk; });
  const registered = await eventually(() => output.includes('Registering shortcut: control+alt+KeyA'), 30000);
  assert.ok(registered, `the other copy did not register its shortcut:\n${output}`);
  // The grab is made with a checked request right after the line: give the server a moment to hold it.
  await sleep(500);
}

async function stopHolderCopy() {
  if (holder && holder.exitCode === null && holder.signalCode === null) {
    const ended = new Promise((resolve) => holder.once('exit', resolve));
    process.kill(-holder.pid, 'SIGTERM');
    await ended;
  }
  holder = undefined;
  if (holderHome) rmSync(holderHome, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  holderHome = undefined;
}

// The shortcut requests the stand-in received since `before`, as the shortcut each names.
async function actionsSince(before) {
  return (await standIn.requests()).slice(before)
    .filter((request) => request.path === '/api/shortcut-action')
    .map((request) => JSON.parse(request.body.toString('utf8')).shortcut);
}

async function press(keys, shortcut) {
  const before = (await standIn.requests()).length;
  xdotool('key', '--clearmodifiers', keys);
  return eventually(async () => (await actionsSince(before)).includes(shortcut));
}

before(async () => {
  standIn = await StandIn.start();
  await startHolderCopy();
  session = await Session.start({
    prepare: ({ configDir }) => writeShortcuts(configDir, [
      { shortcut: 'ctrl+alt+A', prompt: 'first, held by the other copy' },
      { shortcut: 'KeyQ', prompt: 'a bare key from an older list' },
      { shortcut: 'ctrl+alt+B', prompt: 'after them' },
    ]),
  });
  await signIn(session, { onboarded: true });
  await clipboard.set('some copied text');
});

after(async () => {
  clipboard.release();
  await session?.close();
  await stopHolderCopy();
  await standIn?.stop();
});

test('a held combination first in the list costs nothing after it, and the page names it at once', async () => {
  assert.ok(await session.shows(takenText('ctrl+alt+A')), await session.text());
  assert.ok(await session.shows(bareText('Q')), await session.text());
  await picture('refusals-notice');
  // The notice stands on the page's own background: its words must stay readable there.
  assert.deepEqual(await accessFindings(session), []);
  const log = session.log();
  assert.match(log, /\[ERROR\] Failed to register hotkey control\+alt\+KeyA: another program already uses this combination/);
  assert.match(log, /\[ERROR\] Failed to register initial shortcuts: control\+alt\+KeyA \(held by another program\), KeyQ \(needs Ctrl, Alt or Super\) not registered/);
  assert.ok(await press('ctrl+alt+b', 'control+alt+KeyB'), session.log());
  // The bare key stays in the list, shown like any other entry.
  assert.ok((await session.text()).includes('a bare key from an older list'));
});

test('a save that leads to a refusal is named; one that frees everything clears the notice', async () => {
  const grabHolder = spawn(process.env.GRAB_HOLDER, ['u', 'shift+ctrl'], { stdio: ['ignore', 'pipe', 'inherit'] });
  try {
    await new Promise((resolve) => grabHolder.stdout.once('data', resolve));
    for (const box of ['shift', 'ctrl']) await session.click(await session.element(`#${box}`));
    const key = await session.element('#key');
    await session.type(key, 'u');
    await session.type(await session.element('#prompt'), 'held by a grab');
    const passes = session.countInLog('Shortcuts updated event received');
    await session.click(await session.button('Add Shortcut'));
    assert.ok(await eventually(() => session.countInLog('Failed to update shortcuts') > 0 &&
      session.countInLog('Shortcuts updated event received') > passes), session.log());
    assert.ok(await session.shows(takenText('shift+ctrl+U')), await session.text());
    assert.ok((await session.text()).includes(takenText('ctrl+alt+A')));
    await picture('refusals-after-save');
  } finally {
    grabHolder.kill();
  }

  await stopHolderCopy();
  await storeShortcuts(session, [
    { shortcut: 'ctrl+alt+A', prompt: 'free at last' },
    { shortcut: 'shift+ctrl+U', prompt: 'free too' },
  ]);
  assert.ok(await session.shows(takenText('ctrl+alt+A'), { shown: false }), await session.text());
  assert.ok(!(await session.text()).includes(takenText('shift+ctrl+U')));
  assert.ok(!(await session.text()).includes(bareText('Q')));
  assert.ok(await press('ctrl+alt+a', 'control+alt+KeyA'), session.log());
});

test('the editor refuses a typing key alone and says why', async () => {
  await session.type(await session.element('#key'), 'q');
  await session.type(await session.element('#prompt'), 'quiet');
  const passes = session.countInLog('Shortcuts updated event received');
  await session.click(await session.button('Add Shortcut'));
  assert.ok(await session.shows(bareText('Q')), await session.text());
  await picture('refusals-editor');
  await sleep(500);
  assert.equal(session.countInLog('Shortcuts updated event received'), passes);
});
