// The whole update path on a copy installed with `cmake --install` into a temporary prefix: the dialog
// over the sign-in page, "Later", refused packages that change nothing, and a good package that replaces
// the program's folder and starts the program again from the new files. The restart ends the WebDriver
// session, so it comes last.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import {
  appendFileSync, chmodSync, cpSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, statSync, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { Session, StandIn, eventually, servicePort, sleep } from './driver.mjs';

const buildDir = process.env.CORVELLA_BUILD_DIR;
const secretKey = process.env.CORVELLA_UPDATER_TEST_KEY;
const releaseScript = new URL('../../scripts/release', import.meta.url).pathname;
const origin = `https://127.0.0.1:${servicePort}`;

let work;
let prefix;
let folder; // the installed program's folder: <prefix>/lib/corvella
let standIn;
let session;
let restarted = false;
let pid;
const releases = {};
const asRoot = process.geteuid() === 0;

// Every file and folder under `root` with a hash of its bytes: equal snapshots, unchanged folder.
function snapshot(root) {
  const seen = {};
  for (const name of readdirSync(root, { recursive: true })) {
    const path = join(root, name);
    seen[name] = statSync(path).isDirectory() ? 'folder' : createHash('sha256').update(readFileSync(path)).digest('hex');
  }
  return seen;
}

const besideFolder = () => readdirSync(join(prefix, 'lib')).sort();
const sha256 = (path) => createHash('sha256').update(readFileSync(path)).digest('hex');

// Makes a release of `tree` with the release command; gives the release's description.
function release(tree, version, name) {
  const out = join(work, name);
  execFileSync(releaseScript, ['--tree', tree, '--version', version, '--key', secretKey, '--out', out,
    '--url', `${origin}/packages/${name}.tar.gz`, '--notes', `Release ${version}`], { stdio: 'pipe' });
  const [packageName] = readdirSync(out).filter((file) => file.endsWith('.tar.gz'));
  return { description: JSON.parse(readFileSync(join(out, 'release.json'), 'utf8')), file: join(out, packageName) };
}

const dialogOpen = () => session.execute('return document.getElementById("update-dialog") !== null;');
const programRuns = () => { try { process.kill(pid, 0); return true; } catch { return false; } };
const reload = async () => {
  await session.request('POST', `/session/${session.id}/refresh`, {});
  await eventually(() => session.execute('return document.readyState === "complete";'));
};

// Presses a key in the page through WebDriver's actions.
async function press(key) {
  await session.request('POST', `/session/${session.id}/actions`, {
    actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: key }, { type: 'keyUp', value: key }] }],
  });
  await session.request('DELETE', `/session/${session.id}/actions`);
}

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'corvella-update-'));
  prefix = join(work, 'prefix');
  execFileSync('cmake', ['--install', buildDir, '--prefix', prefix], { stdio: 'pipe' });
  folder = join(prefix, 'lib', 'corvella');

  // The next version: the same program with bytes of its own at the end (an ELF file runs as before), and a
  // file that only it has.
  const next = join(work, 'next');
  cpSync(folder, next, { recursive: true });
  appendFileSync(join(next, 'corvella'), 'corvella 0.1.12\n');
  writeFileSync(join(next, 'resources', 'RELEASE'), '0.1.12\n');
  const good = release(next, '0.1.12', 'good');
  const older = release(folder, '0.1.10', 'older');
  releases.good = good.description;
  releases.older = older.description;
  // The good package with the signature of another one.
  releases.badSignature = { ...good.description, signature: older.description.signature };
  releases.overHttp = { ...good.description, url: good.description.url.replace('https:', 'http:') };
  releases.goodFile = good.file;
  releases.nextProgram = sha256(join(next, 'corvella'));

  standIn = await StandIn.start();
  await standIn.serveFile('/packages/good.tar.gz', good.file);
  await standIn.serveFile('/packages/older.tar.gz', older.file);
  await standIn.setRelease({ status: 200, json: releases.badSignature });
  // As root the program runs in a mount namespace of its own, where a test can make its folder read-only
  // (root may write any folder a permission would close).
  let binary = join(folder, 'corvella');
  if (asRoot) {
    binary = join(work, 'run-corvella');
    writeFileSync(binary, `#!/bin/sh\nexec unshare -m --propagation private -- '${join(folder, 'corvella')}' "$@"\n`, { mode: 0o755 });
  }
  session = await Session.start({ binary });
  // The installed program, started by WebKitWebDriver.
  const children = readFileSync(`/proc/${session.driver.pid}/task/${session.driver.pid}/children`, 'utf8').trim().split(' ');
  pid = Number(children.find((child) => { try { return readlinkSync(`/proc/${child}/exe`) === join(folder, 'corvella'); } catch { return false; } }));
  assert.ok(pid > 0, `no child of WebKitWebDriver runs ${join(folder, 'corvella')}`);
});

after(async () => {
  try {
    await session?.close().catch((error) => { if (!restarted) throw error; });
  } finally {
    if (pid && programRuns()) process.kill(pid, 'SIGTERM');
    await standIn?.stop();
    rmSync(work, { recursive: true, force: true });
  }
});

test('the dialog opens over the sign-in page; Escape leaves it open; "Later" closes it until the next load', async (t) => {
  assert.ok(await eventually(dialogOpen), 'no update dialog');
  await sleep(500);
  // Kept for a person to look at: not removed after the run.
  const picture = join(mkdtempSync(join(tmpdir(), 'corvella-screen-')), 'update-dialog.png');
  execFileSync('import', ['-window', 'root', picture]);
  t.diagnostic(`screenshot: ${picture}`);
  const shown = await session.execute(`
    const dialog = document.getElementById('update-dialog');
    return { text: dialog.innerText, signIn: document.getElementById('email') !== null,
             buttons: [...dialog.querySelectorAll('button')].map((button) => button.innerText.trim()),
             progress: document.getElementById('update-progress') !== null };`);
  assert.match(shown.text, /New version available!/);
  assert.match(shown.text, /Let's get you new features with new update\./);
  assert.deepEqual(shown.buttons, ['Later', 'Update']);
  assert.equal(shown.progress, false, 'the bar shows only while downloading');
  assert.equal(shown.signIn, true, 'the sign-in page is behind the dialog');
  // One check per load, against this build's version and machine.
  assert.deepEqual((await standIn.releaseRequests()).filter((path) => path.startsWith('/releases/')).length, 1);

  await press('\uE00C'); // Escape
  await sleep(300);
  assert.equal(await dialogOpen(), true, 'Escape closed the dialog');

  await session.execute('document.getElementById("update-later").click();');
  assert.ok(await eventually(async () => !(await dialogOpen())), '"Later" left the dialog open');
  await sleep(300);
  assert.equal(await dialogOpen(), false);

  await reload();
  assert.ok(await eventually(dialogOpen), 'the next load did not offer the update again');
});

test('a package with a bad signature is downloaded once, refused, changes nothing, and the dialog says so', async (t) => {
  const before = snapshot(folder);
  await standIn.call('DELETE', '/release-requests');
  // Two presses at once: the second is ignored while the first runs.
  const fills = await session.executeAsync(`
    const done = arguments[arguments.length - 1];
    const errors = [];
    const consoleError = console.error;
    console.error = (...parts) => { errors.push(parts.map(String).join(' ')); consoleError(...parts); };
    const fills = [];
    const seen = () => document.getElementById('update-progress')?.getAttribute('aria-valuenow');
    const observer = new MutationObserver(() => { const fill = seen(); if (fill !== fills.at(-1)) fills.push(fill); });
    observer.observe(document.body, { subtree: true, childList: true, attributes: true });
    const button = document.getElementById('update-now');
    button.click();
    button.click();
    setTimeout(() => {
      observer.disconnect();
      console.error = consoleError;
      const failed = document.getElementById('update-failed');
      done({ fills, disabled: button.disabled, errors, failed: failed && {
        text: failed.innerText, color: getComputedStyle(failed).color, size: getComputedStyle(failed).fontSize,
        underBar: failed.getBoundingClientRect().top >= document.getElementById('update-progress').getBoundingClientRect().bottom,
        titleColor: getComputedStyle(document.querySelector('#update-dialog h2')).color } });
    }, 3000);`);
  assert.deepEqual(await standIn.releaseRequests(), ['/packages/good.tar.gz']);
  // The bar filled during the download and went back to empty at the failure, with a line under it in
  // small type of another colour; "Update" can be pressed again, and the console keeps the error.
  assert.ok(fills.fills.includes('100'), `fills: ${fills.fills}`);
  assert.equal(fills.fills.at(-1), '0', `fills: ${fills.fills}`);
  assert.ok(fills.failed, 'no failure line');
  assert.equal(fills.failed.text, 'The update could not be installed.');
  assert.equal(fills.failed.underBar, true);
  assert.equal(fills.failed.size, '14px');
  assert.notEqual(fills.failed.color, fills.failed.titleColor);
  assert.ok(fills.errors.some((line) => line.startsWith("Update failed: The update's signature does not match")), fills.errors.join('\n'));
  assert.equal(fills.disabled, false);
  assert.equal(await dialogOpen(), true);
  const picture = join(mkdtempSync(join(tmpdir(), 'corvella-screen-')), 'update-refused.png');
  execFileSync('import', ['-window', 'root', picture]);
  t.diagnostic(`screenshot: ${picture}`);
  assert.ok(programRuns());
  assert.deepEqual(snapshot(folder), before);
  assert.deepEqual(besideFolder(), ['corvella']);
  assert.match(session.log(), /The update 0\.1\.12 is not installed: The update's signature does not match the downloaded package/);
});

test('an update offered over http, or an older version, shows no dialog and changes nothing', async () => {
  const before = snapshot(folder);
  for (const offered of [releases.overHttp, releases.older]) {
    await standIn.setRelease({ status: 200, json: offered });
    await standIn.call('DELETE', '/release-requests');
    await reload();
    assert.ok(await eventually(async () => (await standIn.releaseRequests()).length === 1), 'no check');
    await sleep(500);
    assert.equal(await dialogOpen(), false, offered.url);
    assert.deepEqual(await standIn.releaseRequests(), [`/releases/linux/${process.arch === 'arm64' ? 'aarch64' : 'x86_64'}/0.1.11`]);
  }
  assert.ok(programRuns());
  assert.deepEqual(snapshot(folder), before);
  assert.deepEqual(besideFolder(), ['corvella']);
});

test('an install this user cannot replace offers no update, and says why in the log once', async () => {
  await standIn.setRelease({ status: 200, json: releases.good });
  const before = snapshot(folder);
  const lib = join(prefix, 'lib');
  // As a system-wide install is: the program's folder and its parent closed to this user.
  const close = () => (asRoot
    ? execFileSync('sh', ['-c', `nsenter -t ${pid} -m mount --rbind '${lib}' '${lib}' && nsenter -t ${pid} -m mount -o remount,bind,ro '${lib}'`])
    : chmodSync(lib, 0o555));
  const open = () => (asRoot ? execFileSync('nsenter', ['-t', String(pid), '-m', 'umount', '-l', lib]) : chmodSync(lib, 0o755));
  close();
  try {
    const told = () => session.countInLog('Updates are not offered: ');
    for (let round = 0; round < 2; round++) {
      await standIn.call('DELETE', '/release-requests');
      await reload();
      assert.ok(await eventually(() => told() === 1), session.log());
      await sleep(500);
      assert.equal(await dialogOpen(), false, 'an update was offered that could not be installed');
      // Nothing was asked of the endpoint.
      assert.deepEqual(await standIn.releaseRequests(), []);
    }
    assert.equal(told(), 1, 'the reason is logged once');
    assert.match(session.log(), /\[WARN\] Updates are not offered: Cannot write/);
  } finally {
    open();
  }
  assert.deepEqual(snapshot(folder), before);
  assert.deepEqual(besideFolder(), ['corvella']);
  // Replaceable again: the next load offers the update.
  await reload();
  assert.ok(await eventually(dialogOpen), 'no dialog once the folder can be replaced');
});

// Last: the restart replaces the program, and the WebDriver session goes with the old one.
test('a good package fills the bar, replaces the folder and the program starts again from the new files', async (t) => {
  await standIn.setRelease({ status: 200, json: releases.good });
  await reload();
  assert.ok(await eventually(dialogOpen));
  // The restarted program asks again: then there is nothing newer.
  const starts = session.countInLog('Entering setup function');
  restarted = true;
  const pressed = Date.now();
  const fills = await session.executeAsync(`
    const done = arguments[arguments.length - 1];
    const fills = [];
    const seen = () => document.getElementById('update-progress')?.getAttribute('aria-valuenow');
    const observer = new MutationObserver(() => {
      const fill = seen();
      if (fill !== fills.at(-1)) fills.push(fill);
      if (fill === '100') { observer.disconnect(); done(fills); }
    });
    observer.observe(document.body, { subtree: true, childList: true, attributes: true });
    document.getElementById('update-now').click();`);
  await standIn.setRelease({ status: 204 });
  t.diagnostic(`fills: ${fills.join(' ')}`);
  assert.equal(fills.at(-1), '100');
  assert.ok(fills.every((fill, index) => index === 0 || Number(fill) >= Number(fills[index - 1])), `fills: ${fills}`);

  assert.ok(await eventually(() => session.countInLog('Entering setup function') === starts + 1, 30000),
    session.log());
  // A figure for the reader, not a limit: from the press to the new program's setup.
  t.diagnostic(`from "Update" to the new program's setup: about ${Date.now() - pressed} ms`);
  assert.ok(programRuns(), 'the same process runs the new program');
  // The running program is the new file, at the same path, not the deleted old one.
  assert.equal(readlinkSync(`/proc/${pid}/exe`), join(folder, 'corvella'));
  assert.equal(sha256(`/proc/${pid}/exe`), releases.nextProgram);
  assert.equal(readFileSync(join(folder, 'resources', 'RELEASE'), 'utf8'), '0.1.12\n');
  // The new folder lists exactly its files, so that the next update is offered too.
  const listed = readFileSync(join(folder, 'installed-files.txt'), 'utf8').split('\n')
    .filter((line) => line !== '' && !line.startsWith('#'));
  const present = readdirSync(folder, { recursive: true })
    .filter((name) => name !== 'installed-files.txt' && statSync(join(folder, name)).isFile()).sort();
  assert.deepEqual(listed, present);
  assert.ok(listed.includes('resources/RELEASE'), listed.join('\n'));
  assert.deepEqual(besideFolder(), ['corvella']);
  assert.match(session.log(), /Installed the update 0\.1\.12 in /);
  // Nothing of the old program is left open in the new one.
  const open = readdirSync(`/proc/${pid}/fd`).map((fd) => { try { return readlinkSync(`/proc/${pid}/fd/${fd}`); } catch { return ''; } });
  assert.ok(!open.some((target) => target.includes('(deleted)') && target.includes(relative('/', folder))), open.join('\n'));
});
