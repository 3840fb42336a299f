#!/usr/bin/env node
// Times a released shortcut through the real program next to the floor of the same work done by
// curl and xclip (the first action after start and later ones), what requests that never get an answer
// cost in memory, then how responsive the page stays while an action carries 10 MB each way. Prints
// figures; never passes or fails on them. See bench/README.md for how to run it.
//
//   node bench/action_bench.mjs [actions (30)] [big rounds (2)] [cold starts (5)] [hung requests (100)]
import { spawn, execFile } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { startFakeNotifications } from '../tests/fixtures/fake_notifications.mjs';
import {
  Session, StandIn, storeShortcuts, eventually, sleep, monotonicMs, servicePort, program,
} from '../tests/webdriver/driver.mjs';

const run = promisify(execFile);
const actions = Number(process.argv[2] ?? 30);
const bigRounds = Number(process.argv[3] ?? 2);
const coldStarts = Number(process.argv[4] ?? 5);
const hungRequests = Number(process.argv[5] ?? 100);
const warmUp = 3;
// Before the roots were shared, each request kept its own parsed copy of them: 1.4 MB a request.
const hungAnchorMb = 1.4;
// The key presses' helper, built beside the program (bench/key_tap.cpp).
const keyTapProgram = process.env.CORVELLA_KEY_TAP ?? (program ? join(dirname(program), 'bench_key_tap') : '');
const rootCertificate = process.env.CORVELLA_TEST_CERT_DIR
  ? join(process.env.CORVELLA_TEST_CERT_DIR, 'root.pem')
  : fileURLToPath(new URL('../build/test/test-root/root.pem', import.meta.url));
const endpoint = `https://127.0.0.1:${servicePort}/api/shortcut-action`;
const token = 'bench-token';
const baseInstruction = 'Answer briefly.';
const entry = { shortcut: 'ctrl+KeyJ', canonical: 'control+KeyJ', prompt: 'Summarise' };
const sha1 = (text) => createHash('sha1').update(text, 'utf8').digest('hex');

// Sees every change of the clipboard's owner (XFixes, through GTK) and reads the new text at once;
// reports when the change was seen and when the text had been read, on CLOCK_MONOTONIC.
const watcherScript = `
import hashlib, json, sys, time
import gi
gi.require_version('Gtk', '3.0')
gi.require_version('Gdk', '3.0')
from gi.repository import Gdk, Gtk

def changed(clipboard, event):
    seen = time.monotonic() * 1000
    text = clipboard.wait_for_text()
    read = time.monotonic() * 1000
    data = None if text is None else text.encode('utf-8')
    print(json.dumps({'seen': seen, 'read': read, 'length': None if data is None else len(data),
                      'sha1': None if data is None else hashlib.sha1(data).hexdigest()}), flush=True)

Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).connect('owner-change', changed)
print('ready', flush=True)
Gtk.main()
`;

class ClipboardWatcher {
  async start() {
    this.changes = [];
    this.waiters = [];
    this.child = spawn('/usr/bin/python3', ['-c', watcherScript], { stdio: ['ignore', 'pipe', 'inherit'] });
    let pending = '';
    let ready;
    const started = new Promise((resolve) => { ready = resolve; });
    this.child.stdout.setEncoding('utf8');
    this.child.stdout.on('data', (chunk) => {
      pending += chunk;
      let end;
      while ((end = pending.indexOf('\n')) >= 0) {
        const line = pending.slice(0, end);
        pending = pending.slice(end + 1);
        if (line === 'ready') {
          ready();
          continue;
        }
        const change = JSON.parse(line);
        this.changes.push(change);
        this.waiters = this.waiters.filter((waiter) => !waiter(change));
      }
    });
    await started;
  }

  // Resolves with the first change from now on whose text has this SHA-1.
  next(hash, limitMs = 60000) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('the clipboard never got the expected text')), limitMs);
      this.waiters.push((change) => {
        if (change.sha1 !== hash) return false;
        clearTimeout(timer);
        resolve(change);
        return true;
      });
    });
  }

  stop() {
    this.child.kill();
  }
}

// Taps ctrl+J through XTest from an X connection of its own (bench_key_tap) and gives the moment the X
// server had the key-up: the release is synced before it is stamped. xdotool, a process per key event,
// could only be stamped after it had exited, 10-30 ms late.
class KeyTapper {
  async start() {
    this.child = spawn(keyTapProgram, ['Control_L', 'j'], { stdio: ['pipe', 'pipe', 'inherit'] });
    this.child.stdout.setEncoding('utf8');
    this.pending = '';
    this.waiters = [];
    this.syncs = [];
    this.child.stdout.on('data', (chunk) => {
      this.pending += chunk;
      let end;
      while ((end = this.pending.indexOf('\n')) >= 0) {
        const [keyUp, sync] = this.pending.slice(0, end).split(' ').map(Number);
        this.pending = this.pending.slice(end + 1);
        this.syncs.push(sync);
        this.waiters.shift()?.(keyUp);
      }
    });
  }

  // Resolves with the key-up's time on CLOCK_MONOTONIC.
  tap() {
    return new Promise((resolve) => {
      this.waiters.push(resolve);
      this.child.stdin.write('\n');
    });
  }

  stop() {
    this.child.stdin.end();
  }
}

function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { min: sorted[0], median: at(0.5), p90: at(0.9), max: sorted[sorted.length - 1] };
}

const ms = (value) => (value === undefined ? '-' : `${value.toFixed(1)} ms`);

function row(name, values) {
  const s = stats(values);
  return `  ${name.padEnd(44)} median ${ms(s.median).padStart(10)}  p90 ${ms(s.p90).padStart(10)}  ` +
    `min ${ms(s.min).padStart(10)}  max ${ms(s.max).padStart(10)}`;
}

let session;
let tapper;
let standIn;
let notifications;
let watcher;
let workDir;
const completed = () => session.log().split('Shortcut handling complete, sending done state').length - 1;

async function requestAt(index) {
  let record;
  await eventually(async () => {
    const list = await standIn.requests();
    record = list[index];
    return record?.repliedMs != null;
  }, 60000);
  return record;
}

// One action: release the shortcut, the stand-in answers at once, the watcher reads the result.
async function timeAction(index, result) {
  await standIn.reset();
  await standIn.script([{ json: { code: 'success', result } }]);
  const ended = completed();
  const seenResult = watcher.next(sha1(result));
  const keyUp = await tapper.tap();
  const seen = await seenResult;
  const request = await requestAt(0);
  await eventually(() => completed() > ended, 10000);
  return {
    toRequest: request.arrivedMs - keyUp,
    toClipboard: seen.read - request.repliedMs,
    whole: seen.read - keyUp - (request.repliedMs - request.arrivedMs),
    service: request.repliedMs - request.arrivedMs,
  };
}

// Clipboard owners: xclip processes that each offer one text until they are ended.
const owners = new Set();

// Offers `text` with a new xclip and ends the previous owner; resolves once the watcher has read it
// (reading it here as well could stall xclip, which serves two readers at once badly).
async function offer(text) {
  const seen = watcher.next(sha1(text), 120000);
  const owner = spawn('xclip', ['-selection', 'clipboard', '-quiet', '-loops', '0'], { stdio: ['pipe', 'ignore', 'ignore'] });
  owner.stdin.end(text);
  for (const previous of owners) previous.kill();
  owners.clear();
  owners.add(owner);
  return seen;
}

// Posts `body` with a fresh curl (HTTPS, the test root), then offers the answer's result with xclip;
// resolves when the watcher has read it.
async function curlThenXclip(body) {
  const curl = spawn('curl', ['-sS', '--cacert', rootCertificate, '-H', `Authorization: Bearer ${token}`,
    '-H', 'Content-Type: application/json', '--data-binary', '@-', endpoint], { stdio: ['pipe', 'pipe', 'inherit'] });
  const chunks = [];
  curl.stdout.on('data', (chunk) => chunks.push(chunk));
  curl.stdin.end(body);
  await new Promise((resolve) => curl.once('close', resolve));
  return offer(JSON.parse(Buffer.concat(chunks).toString('utf8')).result);
}

// The floor of one action: curl and xclip, timed like the action.
async function timeFloor(result, body) {
  await standIn.reset();
  await standIn.script([{ json: { code: 'success', result } }]);
  const start = monotonicMs();
  const seen = await curlThenXclip(body);
  const request = await requestAt(0);
  return {
    toRequest: request.arrivedMs - start,
    toClipboard: seen.read - request.repliedMs,
    whole: seen.read - start - (request.repliedMs - request.arrivedMs),
    service: request.repliedMs - request.arrivedMs,
  };
}

const pick = (list, key) => list.map((entry) => entry[key]);

// One action and then its floor, which sends what the program sent: the prompt with the text the
// clipboard held then. Gives both and the text the clipboard holds afterwards.
async function round(i, clipboardText) {
  // The result of about the size of a short answer; unique, so the watcher can tell them apart.
  const result = `Round ${i}: ${'a short answer from the service. '.repeat(6)}`;
  const body = JSON.stringify({
    prompt: `${baseInstruction}\n${entry.prompt} ${clipboardText}`.trim(),
    shortcut: entry.canonical,
  });
  const a = await timeAction(i, `${result}(action)`);
  await sleep(100);
  const f = await timeFloor(`${result}(floor)`, body);
  await sleep(100);
  return { a, f, clipboardText: `${result}(floor)` };
}

function printSideBySide(title, action, floor, goal) {
  console.log(`\n${title} (service time left out of both):`);
  console.log(row('action: key-up → request at the stand-in', pick(action, 'toRequest')));
  console.log(row('floor:  curl started → request at the stand-in', pick(floor, 'toRequest')));
  console.log(row('action: reply sent → clipboard updated', pick(action, 'toClipboard')));
  console.log(row('floor:  reply sent → clipboard updated (xclip)', pick(floor, 'toClipboard')));
  console.log(row('action: whole', pick(action, 'whole')));
  console.log(row('floor:  whole', pick(floor, 'whole')));
  const ratio = stats(pick(action, 'whole')).median / stats(pick(floor, 'whole')).median;
  const ratio90 = stats(pick(action, 'whole')).p90 / stats(pick(floor, 'whole')).p90;
  console.log(`  ratio of the medians ${ratio.toFixed(2)} (p90s: ${ratio90.toFixed(2)}); goal: at most ${goal} ` +
    `${ratio <= goal ? '(met)' : '(not met)'}`);
  return ratio;
}

// A fresh program, signed in, with the one shortcut and the base instruction.
async function startProgram() {
  session = await Session.start();
  await storeShortcuts(session, [{ shortcut: entry.shortcut, prompt: entry.prompt }]);
  await session.invoke('save_token_local', { token });
  await session.invoke('save_settings', {
    settings: { sound_enabled: true, cursor_enabled: true, system_prompt: baseInstruction },
  });
}

// The first action after the program started, `coldStarts` times, each with a program of its own and
// each followed by its floor.
async function coldActions(startText) {
  const action = [];
  const floor = [];
  let clipboardText = startText;
  for (let i = 0; i < coldStarts; i += 1) {
    await offer(clipboardText);
    await startProgram();
    const r = await round(1000 + i, clipboardText);
    await session.close();
    session = undefined;
    action.push(r.a);
    floor.push(r.f);
    clipboardText = r.clipboardText;
  }
  if (coldStarts > 0) {
    printSideBySide(`The first action after start against curl + xclip, ${coldStarts} starts`, action, floor, 1.0);
  }
  return clipboardText;
}

async function sideBySide(startText) {
  let clipboardText = startText;
  const action = [];
  const floor = [];
  for (let i = 0; i < warmUp + actions; i += 1) {
    const r = await round(i, clipboardText);
    clipboardText = r.clipboardText;
    if (i >= warmUp) {
      action.push(r.a);
      floor.push(r.f);
    }
  }
  printSideBySide(`Later actions against curl + xclip, ${actions} rounds after ${warmUp} unmeasured`, action, floor,
    0.9);
  const syncs = stats(tapper.syncs);
  console.log(`  (the key-up is stamped when its XSync returns: the sync took ${ms(syncs.median)} at the median, ` +
    `${ms(syncs.max)} at most)`);
}

// The program's process: the child of WebKitWebDriver.
function programPid() {
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(fields[1]) === session.driver.pid) return Number(name);
    } catch {
      // Gone meanwhile.
    }
  }
  throw new Error('the program\'s process was not found');
}

// Resident memory of a process, in kB: the whole and its anonymous part (heap and stacks).
function residentKb(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(status)[1]);
  return { rss: field('VmRSS'), anon: field('RssAnon') };
}

// `hungRequests` actions whose requests the stand-in never answers: what each keeps in memory.
async function hungActions() {
  const pid = programPid();
  // A short text to send: what each request keeps of its own, not of a large text.
  await offer('A short text for the requests that hang.');
  await standIn.reset();
  await sleep(1000);
  const before = residentKb(pid);
  await standIn.script(Array.from({ length: hungRequests }, () => ({ never: true })));
  for (let i = 0; i < hungRequests; i += 1) {
    await tapper.tap();
  }
  await eventually(async () => (await standIn.requests()).length >= hungRequests, 120000);
  await sleep(1000);
  const after = residentKb(pid);
  const eachMb = (kb) => (kb / hungRequests) / 1024;
  const rss = eachMb(after.rss - before.rss);
  const anon = eachMb(after.anon - before.anon);
  console.log(`\n${hungRequests} requests that never get an answer, held at once by the program:`);
  console.log(`  resident memory ${(before.rss / 1024).toFixed(1)} MB → ${(after.rss / 1024).toFixed(1)} MB: ` +
    `${rss.toFixed(3)} MB a request (anonymous ${anon.toFixed(3)} MB)`);
  console.log(`  against ${hungAnchorMb} MB a request while each kept its own roots: ` +
    `${(rss / hungAnchorMb).toFixed(2)}; goal: well under 1 ${rss < hungAnchorMb / 2 ? '(met)' : '(not met)'}`);
}

// The page's two kinds of command: one that takes the state lock and one that takes none.
const commands = [['load_settings', {}], ['is_shortcut_valid', { shortcut: 'ctrl+A' }]];

// A loop in the page calls the commands in turn, one every `periodMs`, for `durationMs`, and gives
// every answer's time; `during` runs meanwhile on this side.
async function pageLoop(durationMs, periodMs, during) {
  const wallToMonotonic = Date.now() - monotonicMs();
  const loop = session.executeAsync(`
    const [durationMs, periodMs, commands] = arguments;
    const done = arguments[arguments.length - 1];
    const answers = [];
    const start = performance.now();
    (async () => {
      for (let call = 0; performance.now() - start < durationMs; call += 1) {
        const [cmd, args] = commands[call % commands.length];
        const asked = performance.now();
        const reply = await window.__test.request({ kind: 'invoke', command: cmd, args });
        answers.push([cmd, performance.timeOrigin + asked, performance.now() - asked, reply.ok]);
        await new Promise((resolve) => setTimeout(resolve, periodMs));
      }
      done(answers);
    })();`, [durationMs, periodMs, commands]);
  const marks = await during();
  const answers = (await loop).map(([cmd, asked, took, ok]) => ({ cmd, at: asked - wallToMonotonic, took, ok }));
  return { answers, marks };
}

// The worst answer time of the calls that overlap [from, to], overall and per command.
function worstIn(answers, from, to) {
  const inside = answers.filter((answer) => answer.at + answer.took >= from && answer.at <= to);
  if (inside.length === 0) return '-';
  const worst = (list) => ms(Math.max(...list.map((answer) => answer.took)));
  const each = commands.map(([cmd]) => `${cmd} ${worst(inside.filter((answer) => answer.cmd === cmd))}`);
  return `${worst(inside)} (${each.join(', ')})`;
}

async function bigTexts() {
  const periodMs = 4;
  const idle = await pageLoop(2000, periodMs, async () => ({}));
  const idleTimes = idle.answers.map((answer) => answer.took);
  console.log(`\nThe page calls ${commands.map(([cmd]) => cmd).join(' and ')} in turn, one every ${periodMs} ms; ` +
    'answer times as the page sees them (its clock has 1 ms steps):');
  console.log(row(`idle (${idleTimes.length} calls)`, idleTimes));

  const line = 'The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs.\n';
  for (let round = 0; round < bigRounds; round += 1) {
    const copied = `copied ${round}\n${line.repeat(Math.ceil(10e6 / line.length))}`;
    const result = `result ${round}\n${line.toUpperCase().repeat(Math.ceil(10e6 / line.length))}`;
    await offer(copied);
    await standIn.reset();
    await standIn.script([{ json: { code: 'success', result } }]);
    const seenResult = watcher.next(sha1(result), 120000);
    const ended = completed();
    const { answers, marks } = await pageLoop(9000, periodMs, async () => {
      await sleep(500);
      const keyUp = await tapper.tap();
      const seen = await seenResult;
      const request = await requestAt(0);
      await eventually(() => completed() > ended, 30000);
      return { keyUp, received: request.receivedMs, replied: request.repliedMs, seen: seen.seen, read: seen.read };
    });
    const times = answers.map((answer) => answer.took);
    const last = answers[answers.length - 1];
    const floor = await bigFloor(copied, `floor ${result}`);
    console.log(`10 MB copied, 10 MB result, round ${round + 1}:`);
    console.log(`    action: key-up → request in whole ${ms(marks.received - marks.keyUp)}; ` +
      `reply sent → clipboard changed ${ms(marks.seen - marks.replied)}, read by another program ` +
      `${ms(marks.read - marks.replied)}`);
    console.log(`    floor:  xclip -o → curl's request in whole ${ms(floor.toRequest)}; ` +
      `reply sent → xclip's clipboard read by another program ${ms(floor.toClipboard)}`);
    console.log(`    the page's calls (${times.length}, ${answers.filter((answer) => !answer.ok).length} failed):`);
    console.log(row('  every answer in the window', times));
    console.log(`      worst while reading and sending (key-up → request in): ` +
      `${worstIn(answers, marks.keyUp, marks.received)}`);
    console.log(`      worst while receiving and writing (reply sent → clipboard changed): ` +
      `${worstIn(answers, marks.replied, marks.seen)}`);
    console.log(`      worst while another program reads the result: ${worstIn(answers, marks.seen, marks.read)}`);
    const worst = Math.max(...times);
    console.log(`      worst overall ${ms(worst)}; goal: within 16 ms ${worst <= 16 ? '(met)' : '(not met)'}` +
      `${last.at < marks.read ? '; the window ended before the result was read' : ''}`);
  }
}

// The floor of a big action: xclip -o reads the copied text, curl posts it, xclip offers the result.
async function bigFloor(copied, result) {
  await offer(copied);
  await standIn.reset();
  await standIn.script([{ json: { code: 'success', result } }]);
  const start = monotonicMs();
  const { stdout: text } = await run('xclip', ['-selection', 'clipboard', '-o'], { maxBuffer: 64 * 1024 * 1024 });
  const body = JSON.stringify({ prompt: `${baseInstruction}\n${entry.prompt} ${text}`.trim(), shortcut: entry.canonical });
  const seen = await curlThenXclip(body);
  const request = await requestAt(0);
  return { toRequest: request.receivedMs - start, toClipboard: seen.read - request.repliedMs };
}

async function main() {
  if (!program) throw new Error('set CORVELLA_EXE to the test build of corvella');
  if (!existsSync(keyTapProgram)) throw new Error(`no key tapper at ${keyTapProgram}: build bench_key_tap`);
  workDir = mkdtempSync(join(tmpdir(), 'corvella-action-bench-'));
  try {
    notifications = await startFakeNotifications(join(workDir, 'notifications.jsonl'));
    standIn = await StandIn.start();
    watcher = new ClipboardWatcher();
    await watcher.start();
    tapper = new KeyTapper();
    await tapper.start();
    const startText = await coldActions('The text the first action starts from.');
    await offer(startText);
    await startProgram();
    await sideBySide(startText);
    if (bigRounds > 0) await bigTexts();
    if (hungRequests > 0) await hungActions();
  } finally {
    for (const owner of owners) owner.kill();
    await session?.close();
    tapper?.stop();
    watcher?.stop();
    await standIn?.stop();
    await notifications?.stop();
    rmSync(workDir, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
