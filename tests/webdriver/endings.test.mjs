// How actions end when the service is slow, refuses the sign-in or never answers, in the real program:
// one request per intent, a sign-out the page shows, and a program that stays bounded and signed in
// while the service keeps silent.
// Needs what scripts/lib/in-session provides: a private D-Bus session.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync, chmodSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import net from 'node:net';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { startFakeNotifications } from '../fixtures/fake_notifications.mjs';
import { Session, StandIn, Clipboard, storeShortcuts, eventually, sleep, xdotool, program, servicePort } from './driver.mjs';

const token = 'tok-endings.7Qx';
const copied = 'the copied text';
// Five shortcuts, pressed in turn: more than the four actions that may wait for the service at once.
const shortcuts = ['j', 'k', 'l', 'u', 'i'].map((key) => ({
  stored: `ctrl+Key${key.toUpperCase()}`,
  keys: `ctrl+${key}`,
  prompt: `Prompt ${key}`,
}));
const signInNeeded = { summary: 'Not signed in', body: 'Sign in to Corvella to use your shortcuts.' };
const stillWaiting = {
  summary: 'Still waiting for the service',
  body: 'Corvella is still waiting for the service to answer your earlier shortcuts. Try again in a moment.',
};
const openFiles = 256;
const execFileAsync = promisify(execFile);

let session;
let standIn;
let notifications;
let workDir;
const clipboard = new Clipboard();

const tokenFile = () => join(session.configDir, 'corvella_token');
const completed = () => session.countInLog('Shortcut handling complete, sending done state');
const notes = (since = 0) => notifications.notifications().slice(since)
  .map((call) => ({ summary: call.summary, body: call.body }));

async function useToken(text) {
  assert.deepEqual(await session.invoke('save_token_local', { token: text }), { ok: true, value: null });
}

// Signed in and on the main page.
async function onMainPage() {
  await useToken(token);
  await session.execute(`
    window.localStorage.setItem('token', 'true');
    window.localStorage.setItem('onboarding_completed', 'true');`);
  await session.reload();
  assert.ok(await session.shows('Create new shortcut'), await session.text());
}

// The program's process: the child of WebKitWebDriver that runs the program's file.
function programPid() {
  const children = readdirSync('/proc').filter((name) => /^\d+$/.test(name)).filter((pid) => {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      return parent === session.driver.pid && readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes(program);
    } catch {
      return false;
    }
  });
  assert.equal(children.length, 1, `the program's process among the driver's children: ${children}`);
  return Number(children[0]);
}

// Its threads and open descriptors now.
function usage(pid) {
  return {
    threads: readdirSync(`/proc/${pid}/task`).length,
    descriptors: readdirSync(`/proc/${pid}/fd`).length,
  };
}

before(async () => {
  workDir = mkdtempSync(join(tmpdir(), 'corvella-endings-'));
  notifications = await startFakeNotifications(join(workDir, 'notifications.jsonl'));
  // The program runs with few open files, as a user's tight limit would have it.
  const wrapper = join(workDir, 'corvella-limited');
  writeFileSync(wrapper, `#!/bin/sh\nexec prlimit --nofile=${openFiles}:${openFiles} -- "${program}" "$@"\n`);
  chmodSync(wrapper, 0o755);
  standIn = await StandIn.start();
  session = await Session.start({ binary: wrapper });
  await storeShortcuts(session, shortcuts.map((s) => ({ shortcut: s.stored, prompt: s.prompt })));
});

after(async () => {
  clipboard.release();
  try {
    await session?.close();
  } finally {
    await standIn?.stop();
    await notifications?.stop();
    rmSync(workDir, { recursive: true, force: true });
  }
});

beforeEach(async () => {
  if (!standIn.running) standIn = await StandIn.start();
  await standIn.reset();
  await onMainPage();
  await clipboard.set(copied);
});

test('a second press while the service is slow sends nothing more: one request per intent', async () => {
  await standIn.script([{ json: { code: 'success', result: 'the one answer' }, delay: 2500 }]);
  const before = completed();
  const bounces = session.countInLog('is still under way: nothing more is sent');
  xdotool('key', '--clearmodifiers', shortcuts[0].keys);
  assert.ok(await eventually(async () => (await standIn.requests()).length === 1, 5000));
  xdotool('key', '--clearmodifiers', shortcuts[0].keys);
  assert.ok(await eventually(() => session.countInLog('is still under way: nothing more is sent') > bounces, 5000),
    session.log());
  assert.ok(await eventually(() => completed() > before, 10000), session.log());
  await sleep(500);
  assert.equal((await standIn.requests()).length, 1);
  assert.equal(completed(), before + 1);
  assert.equal(Clipboard.read(), 'the one answer');

  // Once it has ended, the same shortcut sends again.
  xdotool('key', '--clearmodifiers', shortcuts[0].keys);
  assert.ok(await eventually(() => completed() > before + 1, 10000), session.log());
  assert.equal((await standIn.requests()).length, 2);
});

test('a 401 signs the user out: the token is forgotten, the page shows the sign-in, the notification says why', async () => {
  await standIn.script([{ status: 401, json: { message: 'Unauthenticated.' } }]);
  const since = notifications.notifications().length;
  const logouts = (await session.events('force_logout')).length;
  xdotool('key', '--clearmodifiers', shortcuts[1].keys);
  assert.ok(await session.shows('Enter your email below to login to your account.'), await session.text());
  assert.equal((await session.events('force_logout')).length, logouts + 1);
  assert.equal(await session.localStorage('token'), null);
  assert.equal(existsSync(tokenFile()), false);
  assert.ok(await eventually(() => notifications.notifications().length > since, 5000));
  assert.deepEqual(notes(since), [signInNeeded]);
  assert.equal(Clipboard.read(), copied);
  assert.deepEqual(await session.events('info_message'), []);
});

test('150 presses against a service that never answers: bounded, still signed in, and the next press works', async () => {
  await standIn.stop();
  // Takes every connection and never says a word, not even its part of the TLS handshake.
  const held = new Set();
  const silent = net.createServer((socket) => {
    held.add(socket);
    socket.on('error', () => {});
    socket.on('close', () => held.delete(socket));
  });
  await new Promise((resolve) => silent.listen(servicePort, '127.0.0.1', resolve));
  const pid = programPid();
  const failuresBefore = session.countInLog('Shortcut action request failed');
  const infosBefore = (await session.events('info_message')).length;
  const startedBefore = session.countInLog('Spawning async task to handle shortcut');
  const bouncesBefore = session.countInLog('is still under way: nothing more is sent');
  const fullBefore = session.countInLog('actions are still waiting for the service');
  const start = usage(pid);
  const since = notifications.notifications().length;
  const logouts = (await session.events('force_logout')).length;
  let most = start;
  try {
    // 150 presses in one go, the program's threads and descriptors read meanwhile.
    const sampler = setInterval(() => {
      const now = usage(pid);
      most = { threads: Math.max(most.threads, now.threads), descriptors: Math.max(most.descriptors, now.descriptors) };
    }, 50);
    const keys = Array.from({ length: 30 }, () => shortcuts.map((s) => s.keys)).flat();
    try {
      await execFileAsync('xdotool', ['key', '--clearmodifiers', '--delay', '20', ...keys]);
    } finally {
      clearInterval(sampler);
    }
    // Four presses take the places; after them the shortcuts that hold one bounce and the fifth finds
    // none. Only an action that reached its time limit (a slow machine) lets another one start.
    const handled = () => ({
      started: session.countInLog('Spawning async task to handle shortcut') - startedBefore,
      bounces: session.countInLog('is still under way: nothing more is sent') - bouncesBefore,
      full: session.countInLog('actions are still waiting for the service') - fullBefore,
      ended: session.countInLog('Shortcut action request failed') - failuresBefore,
    });
    const all = (counts) => counts.started + counts.bounces + counts.full;
    assert.ok(await eventually(() => all(handled()) >= 146, 10000), JSON.stringify(handled()));
    assert.ok(handled().started <= 4 + handled().ended, JSON.stringify(handled()));
    assert.ok(handled().full >= 1, JSON.stringify(handled()));
    // The hotkey facility's thread of each press ends once its release is handled; what stays is the
    // four waiting actions: a worker and a connection each, beside what the program holds anyway.
    const settled = await eventually(() => {
      const now = usage(pid);
      return now.threads <= start.threads + 8 ? now : null;
    }, 10000) ?? usage(pid);
    console.log(`# threads and descriptors: at the start ${JSON.stringify(start)}, at most ${JSON.stringify(most)}, ` +
      `once the presses were handled ${JSON.stringify(settled)}`);
    assert.ok(held.size <= 4, `connections held by the service: ${held.size}`);
    assert.ok(settled.threads <= start.threads + 8, `threads: ${JSON.stringify({ start, settled })}`);
    assert.ok(settled.descriptors <= start.descriptors + 12, `descriptors: ${JSON.stringify({ start, settled })}`);
    assert.ok(most.descriptors <= start.descriptors + 24, `descriptors: ${JSON.stringify({ start, most })}`);

    // Told in the page and the notification alike, once until a place comes free (on a slow machine an
    // action may reach its time limit meanwhile, which frees one), however often the user pressed.
    const infos = (await session.events('info_message')).slice(infosBefore);
    const waits = infos.filter((code) => code === 'still_waiting').length;
    const failures = infos.filter((code) => code === 'general_system_error').length;
    assert.ok(waits >= 1 && waits <= 1 + failures && waits + failures === infos.length, JSON.stringify(infos));
    assert.ok(await eventually(() => notes(since).length >= infos.length, 5000));
    assert.ok(notes(since).every((note) => note.summary === stillWaiting.summary ? note.body === stillWaiting.body
      : note.summary === 'Something is not right'), JSON.stringify(notes(since)));
    // Nobody signed out.
    assert.equal((await session.events('force_logout')).length, logouts);
    assert.ok(existsSync(tokenFile()));
    assert.equal(await session.localStorage('token'), 'true');
    assert.ok(await session.shows('Create new shortcut'), await session.text());
  } finally {
    for (const socket of held) socket.destroy();
    await new Promise((resolve) => silent.close(resolve));
  }

  // The service answers again: the waiting actions end at once, and the next press goes through.
  standIn = await StandIn.start();
  await standIn.script([{ json: { code: 'success', result: 'back again' } }]);
  assert.ok(await eventually(() => session.countInLog('Shortcut action request failed') >= failuresBefore + 4, 20000),
    session.log());
  const before = completed();
  xdotool('key', '--clearmodifiers', shortcuts[4].keys);
  assert.ok(await eventually(() => completed() > before, 10000), session.log());
  assert.equal((await standIn.requests()).length, 1);
  assert.ok(await eventually(() => Clipboard.read() === 'back again', 5000), Clipboard.read());
  assert.ok(await session.shows('Create new shortcut'), await session.text());
  assert.ok(existsSync(tokenFile()));
});
