#!/usr/bin/env node
// What the program costs while nobody uses it, next to a bare web-view window measured in the same run:
// the CPU time of every process of each (all threads, from /proc/<pid>/task/*/schedstat) per state, how
// often each process wakes, and the memory of all of them (PSS from /proc/<pid>/smaps_rollup). Then one
// keystroke in the prompt field with a long list against the same keystroke with a short one. Prints
// figures and ratios; never passes or fails on them. See bench/README.md for how to run it.
//
//   node bench/idle_bench.mjs [seconds a state (20)] [keystrokes a block (20)] [long list (1000)]
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Session, storeShortcuts, eventually, sleep, program, homeEnvironment } from '../tests/webdriver/driver.mjs';
import { signIn } from '../tests/webdriver/screens.mjs';

const windowSeconds = Number(process.argv[2] ?? 20);
const keystrokes = Number(process.argv[3] ?? 20);
const longList = Number(process.argv[4] ?? 1000);
// 'idle', 'keys' or both (the default).
const parts = process.argv[5] ?? 'idle,keys';
const shortList = 20;
// A state is measured once the page has had this long to settle (fonts, images, the first timers).
const settleMs = 10000;
const bareProgram = process.env.CORVELLA_BARE ?? (program ? join(dirname(program), 'bench_bare_webview') : '');
const goalCpu = 1.5;
// Wakes a second of all the processes together, in every state.
const goalWakes = 2;
const goalPss = 1.15;
const goalKeystroke = 1.5;

// --- The processes ------------------------------------------------------------------------------------

function parentOf(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
  } catch {
    return null;
  }
}

// The process and every descendant of it.
function processTree(root) {
  const all = readdirSync('/proc').filter((name) => /^\d+$/.test(name)).map(Number);
  const children = new Map();
  for (const pid of all) {
    const parent = parentOf(pid);
    if (parent !== null) children.set(parent, [...(children.get(parent) ?? []), pid]);
  }
  const tree = [];
  const pending = [root];
  while (pending.length > 0) {
    const pid = pending.pop();
    tree.push(pid);
    pending.push(...(children.get(pid) ?? []));
  }
  return tree;
}

const nameOf = (pid) => {
  try {
    return basename(readFileSync(`/proc/${pid}/comm`, 'utf8').trim());
  } catch {
    return '?';
  }
};

// Time on the CPU (ns) and times scheduled of each thread, by "pid/tid".
function schedOf(pids) {
  const tasks = new Map();
  for (const pid of pids) {
    const name = nameOf(pid);
    let ids = [];
    try {
      ids = readdirSync(`/proc/${pid}/task`);
    } catch {
      continue; // the process ended meanwhile
    }
    for (const task of ids) {
      try {
        const [ns, , runs] = readFileSync(`/proc/${pid}/task/${task}/schedstat`, 'utf8').trim().split(' ').map(Number);
        const thread = readFileSync(`/proc/${pid}/task/${task}/comm`, 'utf8').trim();
        tasks.set(`${pid}/${task}`, { name, thread, ns, runs });
      } catch {
        // the thread ended meanwhile
      }
    }
  }
  return tasks;
}

// PSS and USS (private pages) in kB. PSS shares each page among every process that maps it, also other
// programs' (another web view on the machine lowers it); USS counts what no other process shares.
function memoryKb(pids) {
  let pss = 0;
  let uss = 0;
  const byName = {};
  for (const pid of pids) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(rollup)?.[1] ?? 0);
      pss += field('Pss');
      uss += field('Private_Clean') + field('Private_Dirty');
      const name = nameOf(pid);
      byName[name] = (byName[name] ?? 0) + field('Private_Clean') + field('Private_Dirty');
    } catch {
      // ended meanwhile
    }
  }
  return { pss, uss, ussByName: byName };
}

// The machine's load average over the last minute, as /proc/loadavg gives it.
const loadAverage = () => Number(readFileSync('/proc/loadavg', 'utf8').split(' ')[0]);

// CPU seconds a minute and wakes a second of the tree under `root` over the measuring window, once
// settled; with the process that woke most often.
async function idleOf(root) {
  await sleep(settleMs);
  const before = schedOf(processTree(root));
  const started = process.hrtime.bigint();
  await sleep(windowSeconds * 1000);
  const after = schedOf(processTree(root));
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  // A thread that ended within the window is left out; one that started in it counts from its start.
  let ns = 0;
  let runs = 0;
  const byName = new Map();
  const byThread = new Map();
  for (const [task, now] of after) {
    const then = before.get(task) ?? { ns: 0, runs: 0 };
    ns += now.ns - then.ns;
    runs += now.runs - then.runs;
    const sum = byName.get(now.name) ?? { ns: 0, runs: 0 };
    sum.ns += now.ns - then.ns;
    sum.runs += now.runs - then.runs;
    byName.set(now.name, sum);
    const key = `${now.name}:${now.thread}`;
    byThread.set(key, (byThread.get(key) ?? 0) + (now.runs - then.runs));
  }
  const wakers = [...byThread].sort((a, b) => b[1] - a[1]).slice(0, 4)
    .map(([thread, count]) => `${thread} ${(count / seconds).toFixed(1)}/s`);
  const perProcess = [...byName].map(([name, sum]) => ({
    name, wakes: sum.runs / seconds, cpu: (sum.ns / 1e9) * (60 / seconds),
  }));
  perProcess.sort((a, b) => b.cpu - a.cpu);
  return {
    cpu: (ns / 1e9) * (60 / seconds), wakes: runs / seconds, perProcess, wakers, load: loadAverage(),
    ...memoryKb(processTree(root)),
  };
}

// --- The window's visibility (no window manager: unmapped stands for minimised) --------------------------

const xdotool = (...args) => execFileSync('xdotool', args, { encoding: 'utf8' }).trim();
const windowsOf = (pid) => {
  try {
    return xdotool('search', '--onlyvisible', '--pid', String(pid)).split('\n').filter(Boolean);
  } catch {
    return [];
  }
};

// Another program's window, from a process outside the measured trees, which takes the focus as the
// window a user turns to does: over the whole screen (the window covered), or a small one in the screen's
// corner beside the window (the window shown without the focus).
const otherWindowScript = fileURLToPath(new URL('../tests/fixtures/other_window.py', import.meta.url));

// The focus goes to the window, as a click on it gives it (there is no window manager to give it).
function focusWindowOf(pid) {
  const focused = windowsOf(pid).some((id) => {
    try {
      xdotool('windowfocus', '--sync', id);
      return true;
    } catch {
      return false; // a short-lived window (a tooltip's) gone meanwhile
    }
  });
  if (!focused) throw new Error('no window of the program took the focus');
}

async function withOtherWindow(kind, measure) {
  const other = spawn('/usr/bin/python3', [otherWindowScript, kind], { stdio: ['ignore', 'pipe', 'inherit'] });
  await new Promise((resolve) => other.stdout.once('data', resolve));
  try {
    focusWindowOf(other.pid);
    return await measure();
  } finally {
    const ended = new Promise((resolve) => other.once('exit', resolve));
    other.kill();
    await ended;
  }
}

const focused = (pid, measure) => {
  focusWindowOf(pid);
  return measure();
};
const unfocused = (measure) => withOtherWindow('corner', measure);
const covered = (measure) => withOtherWindow('cover', measure);

// Unmapped stands for minimised; the focus goes to another program's window meanwhile.
async function minimised(pid, measure) {
  const ids = windowsOf(pid);
  for (const id of ids) xdotool('windowunmap', '--sync', id);
  try {
    return await withOtherWindow('corner', measure);
  } finally {
    for (const id of ids) xdotool('windowmap', '--sync', id);
  }
}

// --- The two programs ----------------------------------------------------------------------------------

async function startBare() {
  const home = mkdtempSync(join(tmpdir(), 'corvella-bare-'));
  const child = spawn(bareProgram, [home], { stdio: 'ignore' });
  const shown = await eventually(() => windowsOf(child.pid).length > 0, 30000);
  if (!shown) throw new Error('the bare window did not show');
  return {
    pid: child.pid,
    async stop() {
      const ended = new Promise((resolve) => child.once('exit', resolve));
      child.kill();
      await ended;
      // The web view's helper processes may still be writing their caches there for a moment.
      try {
        rmSync(home, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
      } catch (error) {
        console.error(`The bare window's home folder stays: ${error.message}`);
      }
    },
  };
}

// The home folders of the states: the program keeps the token, the shortcuts and the page's markers there.
// A WebDriver session prepares a home and is ended without removing it; the program is then started on
// its own, as a user starts it (under automation the web view renders in another way).
async function preparedHome(shortcutCount) {
  const session = await Session.start();
  await signIn(session, { onboarded: true });
  if (shortcutCount > 0) await storeShortcuts(session, entries(shortcutCount));
  await session.request('DELETE', `/session/${session.id}`);
  const ended = session.driver.exitCode === null ? new Promise((resolve) => session.driver.once('exit', resolve)) : null;
  session.driver.kill();
  await ended;
  return session.home;
}

async function startProgram(home) {
  const child = spawn(program, [], { env: homeEnvironment(home), stdio: 'ignore' });
  const shown = await eventually(() => windowsOf(child.pid).length > 0, 60000);
  if (!shown) throw new Error('the program showed no window');
  return {
    pid: child.pid,
    async stop() {
      const ended = child.exitCode === null ? new Promise((resolve) => child.once('exit', resolve)) : null;
      child.kill();
      await ended;
    },
  };
}

// Opens the settings sheet from the keyboard: its button is the first the page's tab order reaches.
// The program may have a short-lived window besides its own (a tooltip's): the first that takes the keys.
function openSheet(pid) {
  const opened = windowsOf(pid).some((id) => {
    try {
      xdotool('windowfocus', '--sync', id);
      xdotool('key', '--window', id, 'Tab');
      xdotool('key', '--window', id, 'Return');
      return true;
    } catch {
      return false;
    }
  });
  if (!opened) throw new Error('no window of the program took the keys');
  if (process.env.CORVELLA_SHOT_DIR) {
    mkdirSync(process.env.CORVELLA_SHOT_DIR, { recursive: true });
    setTimeout(() => execFileSync('import', ['-window', 'root', join(process.env.CORVELLA_SHOT_DIR, 'sheet.png')]), 2000);
  }
}

// `count` entries with a shortcut each (distinct up to 15 x 48 of them) and a prompt of a usual length.
const modifierSets = ['ctrl', 'alt', 'shift', 'super', 'ctrl+alt', 'ctrl+shift', 'ctrl+super', 'alt+shift', 'alt+super',
  'shift+super', 'ctrl+alt+shift', 'ctrl+alt+super', 'ctrl+shift+super', 'alt+shift+super', 'ctrl+alt+shift+super'];
const keyNames = [...Array.from({ length: 26 }, (_, i) => `Key${String.fromCharCode(65 + i)}`),
  ...Array.from({ length: 10 }, (_, i) => `Digit${i}`), ...Array.from({ length: 12 }, (_, i) => `F${i + 1}`)];
const entries = (count) => Array.from({ length: count }, (_, i) => ({
  shortcut: `${modifierSets[i % modifierSets.length]}+${keyNames[Math.floor(i / modifierSets.length) % keyNames.length]}`,
  prompt: `Prompt number ${i + 1}: rewrite the copied text in plain words and keep its meaning.`,
}));

// --- One keystroke ------------------------------------------------------------------------------------

// The page stamps each key-down in the prompt field and the moment after the frame that shows it (a task
// queued from the next animation frame runs once that frame has been painted).
const keyProbe = `
  const field = document.getElementById('prompt');
  window.__keys = [];
  window.__scripts = [];
  let start = 0;
  field.addEventListener('keydown', () => {
    start = performance.now();
    requestAnimationFrame(() => setTimeout(() => window.__keys.push(performance.now() - start), 0));
  }, true);
  // After the page's own handler of the input (React renders there): the script's part of the keystroke.
  document.addEventListener('input', () => window.__scripts.push(performance.now() - start));`;

async function keystrokeBlock(session, count) {
  await storeShortcuts(session, entries(count));
  await session.reload();
  await eventually(() => session.execute('return document.querySelectorAll("ul[aria-label=Shortcuts] > li").length;')
    .then((shown) => shown === count), 60000);
  const field = await session.element('#prompt');
  await session.execute(keyProbe);
  for (let i = 0; i < keystrokes; i += 1) {
    await session.type(field, 'a');
    await eventually(() => session.execute('return window.__keys.length;').then((n) => n > i), 10000);
  }
  return session.execute('return { whole: window.__keys, script: window.__scripts };');
}

// --- Figures ------------------------------------------------------------------------------------------

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

const loadText = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
const met = (ok) => (ok ? 'met' : 'NOT met');

// One state as it is measured: the program's figures beside the bare window's in the same state.
function printPair(name, measured, anchor) {
  const ratio = measured.cpu / anchor.cpu;
  console.log(`  ${name}: ${measured.cpu.toFixed(3)} s/min ${measured.wakes.toFixed(1)} wakes/s (load ${measured.load}), ` +
    `bare window ${anchor.cpu.toFixed(3)} s/min ${anchor.wakes.toFixed(1)} wakes/s (load ${anchor.load}): ${ratio.toFixed(2)} x`);
  const top = measured.perProcess.slice(0, 3)
    .map((p) => `${p.name} ${p.cpu.toFixed(3)} s/min ${p.wakes.toFixed(1)}/s`).join('; ');
  console.log(`    by process: ${top}`);
  console.log(`    most often woken: ${measured.wakers.join('; ')}`);
  console.log(`    bare window most often woken: ${anchor.wakers.join('; ')}`);
}

// Every state side by side once all are measured.
function printTable(rows) {
  const head = ['state', 'CPU s/min', 'wakes/s', 'bare s/min', 'bare wakes/s', 'ratio', 'load', 'goal'];
  const lines = rows.map(({ name, measured, anchor }) => {
    const ratio = measured.cpu / anchor.cpu;
    return [name, measured.cpu.toFixed(3), measured.wakes.toFixed(1), anchor.cpu.toFixed(3), anchor.wakes.toFixed(1),
      `${ratio.toFixed(2)} x`, `${anchor.load.toFixed(1)}/${measured.load.toFixed(1)}`,
      `${met(ratio <= goalCpu)} / ${met(measured.wakes <= goalWakes)}`];
  });
  const widths = head.map((title, i) => Math.max(title.length, ...lines.map((line) => line[i].length)));
  const format = (cells) => `  ${cells.map((cell, i) => (i === 0 ? cell.padEnd(widths[i]) : cell.padStart(widths[i]))).join('  ')}`;
  console.log(`Idle, every state beside the bare window in the same state (goal: at most ${goalCpu} x its CPU / at most ` +
    `${goalWakes} wakes a second; load: the 1-minute load average at the end of the bare window's / the program's window):`);
  console.log(format(head));
  for (const line of lines) console.log(format(line));
}

async function main() {
  if (!program || !existsSync(bareProgram)) {
    console.error('Set CORVELLA_EXE to the program (the bare window is taken from beside it or CORVELLA_BARE).');
    process.exit(2);
  }
  console.log(`Idle CPU of every process over ${windowSeconds} s a state, after ${settleMs / 1000} s to settle ` +
    `(load ${loadText()})`);

  if (parts.includes('idle')) await idlePart();
  if (parts.includes('keys')) await keysPart();
}

async function idlePart() {
  // The bare window stays open throughout and is measured in the state of each of the program's states
  // right before it, so that both meet the same load. Only one of the two has a window at a time.
  const bare = await startBare();
  // Taken while shown: a search finds no unmapped window.
  const bareWindows = windowsOf(bare.pid);
  // Its first seconds (the first garbage collections, caches written) belong to no state.
  await sleep(settleMs);
  const showBare = (shown) => {
    for (const id of bareWindows) xdotool(shown ? 'windowmap' : 'windowunmap', '--sync', id);
  };
  const bareIn = async (state) => {
    showBare(true);
    try {
      return await state(bare.pid);
    } finally {
      showBare(false);
    }
  };
  // The states a window can be in, each with the focus where a user's would be.
  const states = {
    focused: (pid) => focused(pid, () => idleOf(pid)),
    unfocused: (pid) => unfocused(() => idleOf(pid)),
    covered: (pid) => covered(() => idleOf(pid)),
    minimised: (pid) => minimised(pid, () => idleOf(pid)),
  };
  showBare(false);

  const rows = [];
  const pair = async (name, state, running) => {
    const anchor = await bareIn(states[state]);
    const measured = await states[state](running.pid);
    printPair(name, measured, anchor);
    rows.push({ name, measured, anchor });
    return measured;
  };

  const removeHome = (home) => rmSync(home, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  const freshHome = mkdtempSync(join(tmpdir(), 'corvella-idle-'));
  const emptyHome = await preparedHome(0);
  const listHome = await preparedHome(shortList);
  let running = await startProgram(freshHome);
  const signInPage = await pair('sign-in', 'focused', running);
  await running.stop();
  running = await startProgram(emptyHome);
  await pair('main page, empty list', 'focused', running);
  await running.stop();
  running = await startProgram(listHome);
  const listed = await pair(`main page, ${shortList} entries`, 'focused', running);
  await pair('shown without the focus', 'unfocused', running);
  await pair('covered', 'covered', running);
  await pair('minimised', 'minimised', running);
  openSheet(running.pid);
  await pair('settings sheet open', 'focused', running);
  await running.stop();
  for (const home of [freshHome, emptyHome, listHome]) removeHome(home);

  showBare(true);
  const bareShown = await states.focused(bare.pid);
  await bare.stop();

  printTable(rows);
  for (const [name, m] of [['sign-in', signInPage], [`${shortList} entries`, listed]]) {
    const ratio = m.pss / bareShown.pss;
    console.log(`Memory (all processes), ${name}: PSS ${(m.pss / 1024).toFixed(1)} MB against ` +
      `${(bareShown.pss / 1024).toFixed(1)} MB: ${ratio.toFixed(2)} x ${ratio <= goalPss ? '(met)' : '(not met)'}; ` +
      `USS ${(m.uss / 1024).toFixed(1)} MB against ${(bareShown.uss / 1024).toFixed(1)} MB: ` +
      `${(m.uss / bareShown.uss).toFixed(2)} x`);
  }
  const perProcess = (m) => Object.entries(m.ussByName).filter(([, kb]) => kb >= 1024)
    .map(([name, kb]) => `${name} ${(kb / 1024).toFixed(1)}`).join(', ');
  console.log(`  USS by process (MB): bare window ${perProcess(bareShown)}; sign-in ${perProcess(signInPage)}; ` +
    `${shortList} entries ${perProcess(listed)}`);
}

async function keysPart() {
  // The keystrokes are timed inside the page, which only a WebDriver session can reach.
  const session = await Session.start();
  const keys = { short: [], long: [], shortScript: [], longScript: [] };
  try {
    await signIn(session, { onboarded: true });
    for (let block = 0; block < 2; block += 1) {
      const short = await keystrokeBlock(session, shortList);
      keys.short.push(...short.whole);
      keys.shortScript.push(...short.script);
      const long = await keystrokeBlock(session, longList);
      keys.long.push(...long.whole);
      keys.longScript.push(...long.script);
    }
  } finally {
    await session.close();
  }
  const ratio = median(keys.long) / median(keys.short);
  console.log(`One keystroke in the prompt field, key-down to the frame after it (page clock, 1 ms steps), ` +
    `${keys.short.length} each: ${shortList} entries median ${median(keys.short).toFixed(1)} ms, ` +
    `${longList} entries median ${median(keys.long).toFixed(1)} ms: ${ratio.toFixed(2)} x ` +
    `${ratio <= goalKeystroke ? '(met)' : '(not met)'}; of which the page's script (to the end of the input ` +
    `event): ${median(keys.shortScript).toFixed(1)} ms and ${median(keys.longScript).toFixed(1)} ms`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
