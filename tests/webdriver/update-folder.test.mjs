// Which copies of the program are offered an update, on the real program: an update replaces the program's
// folder as a whole, so a copy unpacked beside a user's own files, or running in its build folder, is
// offered none and keeps every file. And the start-time sweep of what killed installs left behind: a named
// pipe in the temporary folder does not stop it, the updater's own leftovers go, a user's look-alikes stay.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import {
  cpSync, existsSync, lstatSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Session, StandIn, eventually, installedCopy, program, sleep } from './driver.mjs';

let work;
let installed; // <prefix>/lib/corvella
let standIn;

// A newer release; its package is never fetched by these journeys.
const newer = {
  version: '9.9.9', notes: 'Release 9.9.9', pub_date: '2026-12-01T00:00:00Z',
  url: 'https://127.0.0.1:58443/packages/next.tar.gz', signature: 'dW5zaWduZWQ=',
};

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'corvella-update-folder-'));
  installed = join(installedCopy(join(work, 'prefix')), '..');
  standIn = await StandIn.start();
  await standIn.setRelease({ status: 200, json: newer });
});

after(async () => {
  await standIn?.stop();
  if (work) rmSync(work, { recursive: true, force: true });
});

const dialogOpen = (session) => session.execute('return document.getElementById("update-dialog") !== null;');
const releaseChecks = async () => (await standIn.releaseRequests()).filter((path) => path.startsWith('/releases/'));

// Every file under `root` with its bytes, folders as 'folder'.
function snapshot(root) {
  const seen = {};
  for (const name of readdirSync(root, { recursive: true })) {
    const path = join(root, name);
    seen[name] = lstatSync(path).isDirectory() ? 'folder' : readFileSync(path).toString('base64');
  }
  return seen;
}

// Starts `binary`, waits for the page's check to be answered with no update (the log's WARN line), and
// makes sure no dialog came and the endpoint was not asked.
async function offeredNothing(binary, reason) {
  await standIn.call('DELETE', '/release-requests');
  const session = await Session.start({ trustStandIn: true, binary });
  try {
    assert.ok(await eventually(() => reason.test(session.log())), session.log());
    await sleep(1000);
    assert.equal(await dialogOpen(session), false, 'an update was offered');
    assert.deepEqual(await releaseChecks(), [], 'the release endpoint was asked');
    assert.equal(session.countInLog('Updates are not offered: '), 1, session.log());
  } finally {
    await session.close();
  }
}

test("a copy unpacked into a folder of the user's keeps the user's files and is offered no update", async () => {
  // The package has no top folder: unpacked into ~/Downloads, its files land among the user's.
  const downloads = join(work, 'Downloads');
  cpSync(installed, downloads, { recursive: true });
  writeFileSync(join(downloads, 'holiday-photo.jpg'), 'a photo of the sea');
  writeFileSync(join(downloads, 'thesis.odt'), 'four years of work');
  const before = snapshot(downloads);
  await offeredNothing(join(downloads, 'corvella'),
    /\[WARN\] Updates are not offered: .*Downloads holds (holiday-photo\.jpg|thesis\.odt), which its install did not put there/);
  assert.deepEqual(snapshot(downloads), before);
});

test('the program in its build folder is offered no update', async () => {
  await offeredNothing(program, /\[WARN\] Updates are not offered: .* is a build folder/);
});

test("a named pipe in the temporary folder does not stop the sweep: the updater's leftovers go, a user's folders stay, and the installed copy is offered the update", async () => {
  const temporary = join(work, 'tmp');
  mkdirSync(temporary);
  // Anyone may put a pipe with the download's name in /tmp; opening it for reading waits for ever.
  execFileSync('mkfifo', [join(temporary, 'corvella-update-p1p2p3.tar.gz'), join(temporary, 'corvella-update-p1p2p4')]);
  const lib = join(installed, '..');
  // What a killed install left beside the program's folder: the updater's marker and part of a program.
  const leftOver = join(lib, '.corvella.update-k1ll3d');
  mkdirSync(join(leftOver, 'corvella', 'resources'), { recursive: true });
  writeFileSync(join(leftOver, 'made-by-corvella-updater'), 'made by the updater');
  writeFileSync(join(leftOver, 'corvella', 'resources', 'notification_sound.ogg'), 'half a sound');
  // A user's own folders whose names look like the updater's.
  for (const name of ['.corvella.old-backup', '.corvella.update-photos']) {
    mkdirSync(join(lib, name));
    writeFileSync(join(lib, name, 'holiday-photo.jpg'), 'a photo of the sea');
  }
  const users = snapshot(lib);
  // The program with its own temporary folder (the session's driver keeps the system's).
  const binary = join(work, 'run-with-temporary');
  writeFileSync(binary, `#!/bin/sh\nTMPDIR='${temporary}' exec '${join(installed, 'corvella')}' "$@"\n`, { mode: 0o755 });

  const session = await Session.start({ trustStandIn: true, binary });
  try {
    assert.ok(await eventually(() => !existsSync(leftOver)), `the leftover stayed:\n${session.log()}`);
    assert.match(session.log(), /Removed the stale update folder .*\.corvella\.update-k1ll3d/);
    assert.ok(await eventually(() => dialogOpen(session)), 'the installed copy was not offered the update');
  } finally {
    await session.close();
  }
  for (const name of ['corvella-update-p1p2p3.tar.gz', 'corvella-update-p1p2p4']) {
    assert.ok(lstatSync(join(temporary, name)).isFIFO(), name);
  }
  const after = snapshot(lib);
  for (const [name, content] of Object.entries(users)) {
    if (name.startsWith('.corvella.old-backup') || name.startsWith('.corvella.update-photos')) {
      assert.equal(after[name], content, name);
    }
  }
  assert.deepEqual(readdirSync(lib).sort(), ['.corvella.old-backup', '.corvella.update-photos', 'corvella']);
});
