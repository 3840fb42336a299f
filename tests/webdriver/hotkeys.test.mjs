// Stored shortcuts on the real X server: what a release does in the running program.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { Session, eventually, sleep, xdotool } from './driver.mjs';

let session;
let clipboardOwner;

before(async () => { session = await Session.start(); });
after(async () => {
  clipboardOwner?.kill();
  await session?.close();
});
beforeEach(() => setClipboard(null));

// Leaves `text` on the clipboard, served by xclip until replaced (null: an empty clipboard).
function setClipboard(text, type = 'UTF8_STRING') {
  clipboardOwner?.kill();
  clipboardOwner = undefined;
  if (text === null) return;
  clipboardOwner = spawn('xclip', ['-selection', 'clipboard', '-t', type, '-loops', '0', '-quiet'], { stdio: ['pipe', 'ignore', 'ignore'] });
  clipboardOwner.stdin.end(text);
}


// Stores the list and announces it as the page does; waits for the pass to end.
async function storeShortcuts(shortcuts) {
  const passes = session.countInLog('Shortcuts updated event received');
  assert.deepEqual(await session.invoke('update_shortcuts', { shortcuts }), { ok: true, value: null });
  assert.deepEqual(await session.facility('event', 'emit', { event: 'shortcuts-updated', payload: { shortcuts: [] } }),
    { ok: true, value: null });
  assert.ok(await eventually(() => session.countInLog('Setting up new shortcuts') > passes &&
    (session.countInLog('Shortcuts updated successfully') + session.countInLog('Failed to update shortcuts')) > passes), session.log());
}

async function settle() {
  await sleep(300);
}

test('a stored shortcut acts once, on release, and not while held', async () => {
  await storeShortcuts([{ shortcut: 'ctrl+KeyJ', prompt: 'Summarise' }]);
  setClipboard('some copied text');
  await sleep(200);
  xdotool('keydown', 'ctrl+j');
  await sleep(500);
  assert.equal(session.countInLog('Shortcut pressed: control+KeyJ'), 0, 'nothing happens while the keys are down');
  xdotool('keyup', 'ctrl+j');
  assert.ok(await eventually(() => session.countInLog('Spawning async task to handle shortcut') === 1), session.log());
  await settle();
  assert.equal(session.countInLog('Shortcut pressed: control+KeyJ'), 1);
  assert.equal(session.countInLog('[INFO] Found shortcut: Summarise'), 1);
  assert.ok(await eventually(() => session.countInLog('Shortcut handling complete, sending done state') === 1), session.log());
  assert.equal(session.countInLog('Getting token from local storage'), 1);
});

test('shift+control+KeyT and control+KeyT reach their own entries', async () => {
  await storeShortcuts([
    { shortcut: 'shift+ctrl+T', prompt: 'with shift' },
    { shortcut: 'ctrl+T', prompt: 'without shift' },
  ]);
  setClipboard('text');
  await sleep(200);
  xdotool('key', '--clearmodifiers', 'shift+ctrl+t');
  assert.ok(await eventually(() => session.countInLog('Found shortcut: with shift') === 1), session.log());
  xdotool('key', '--clearmodifiers', 'ctrl+t');
  assert.ok(await eventually(() => session.countInLog('Found shortcut: without shift') === 1), session.log());
  await settle();
  assert.equal(session.countInLog('Found shortcut: with shift'), 1);
});

test('a combination another program holds is refused; the ones stored before and after it keep working', async () => {
  const holder = spawn(process.env.GRAB_HOLDER, ['u', 'shift+ctrl'], { stdio: ['ignore', 'pipe', 'inherit'] });
  try {
    await new Promise((resolve) => holder.stdout.once('data', resolve));
    await storeShortcuts([
      { shortcut: 'ctrl+KeyY', prompt: 'first' },
      { shortcut: 'shift+ctrl+KeyU', prompt: 'held elsewhere' },
      { shortcut: 'ctrl+KeyI', prompt: 'after it' },
    ]);
    assert.match(session.log(), /\[ERROR\] Failed to update shortcuts: .*shift\+control\+KeyU/);
    setClipboard('text');
    await sleep(200);
    xdotool('key', '--clearmodifiers', 'ctrl+y');
    assert.ok(await eventually(() => session.countInLog('Found shortcut: first') === 1), session.log());
    xdotool('key', '--clearmodifiers', 'ctrl+i');
    assert.ok(await eventually(() => session.countInLog('Found shortcut: after it') === 1), session.log());
  } finally {
    holder.kill();
  }
});

test('an empty list unregisters every shortcut', async () => {
  await storeShortcuts([{ shortcut: 'ctrl+KeyO', prompt: 'gone soon' }]);
  await storeShortcuts([]);
  setClipboard('text');
  await sleep(200);
  xdotool('key', '--clearmodifiers', 'ctrl+o');
  await settle();
  assert.equal(session.countInLog('Shortcut pressed: control+KeyO'), 0);
});

test('an image on the clipboard gives one general_system_error and no task', async () => {
  await storeShortcuts([{ shortcut: 'ctrl+KeyP', prompt: 'on an image' }]);
  const before = (await session.events('info_message')).length;
  const png = execFileSync('convert', ['-size', '2x2', 'xc:red', 'png:-']);
  setClipboard(png, 'image/png');
  await sleep(300);
  const tasks = session.countInLog('Spawning async task to handle shortcut');
  xdotool('key', '--clearmodifiers', 'ctrl+p');
  assert.ok(await eventually(async () => (await session.events('info_message')).length > before));
  await settle();
  assert.deepEqual((await session.events('info_message')).slice(before), ['general_system_error']);
  assert.equal(session.countInLog('[ERROR] Clipboard is empty or does not contain text'), 1);
  assert.equal(session.countInLog('Spawning async task to handle shortcut'), tasks);
});
