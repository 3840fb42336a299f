// Every screen and state of the page in the real web view, at 800×600 and at 500×400 (a session of its own
// for each size): axe-core finds nothing serious or critical, and a picture of each is taken when the run
// asks for them.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Session, StandIn, eventually, installedCopy, sleep } from './driver.mjs';
import {
  accessFindings, confettiGone, ctrlKey, deliverEvent, resizeWindow, signIn, windowPicture,
} from './screens.mjs';

const list = [
  { shortcut: 'shift+control+KeyT', prompt: 'Translate the following text to English: ' },
  { shortcut: 'alt+F2', prompt: 'Summarize this content into key points: ' },
];

let standIn;
let session;
let prefix;
let binary; // an installed copy: a build folder is offered no update

before(async () => {
  prefix = mkdtempSync(join(tmpdir(), 'corvella-access-'));
  binary = installedCopy(prefix);
  standIn = await StandIn.start();
  await standIn.accounts([]);
});

after(async () => {
  await standIn?.stop();
  if (prefix) rmSync(prefix, { recursive: true, force: true });
});

const clickText = (text) => session.button(text).then((button) => session.click(button));

for (const [width, height] of [[800, 600], [500, 400]]) {
  describe(`at ${width}×${height}`, () => {
    const found = {};

    before(async () => {
      await standIn.setRelease({ status: 204 });
      session = await Session.start({ trustStandIn: true, binary });
      if (width !== 800 || height !== 600) await resizeWindow(session, width, height);
    });

    after(() => session?.close());

    // Runs axe over the state as it stands and keeps what it found under the state's name. The picture
    // shows the element that `shown` selects, when given.
    async function check(name, shown) {
      if (shown) await session.execute('document.querySelector(arguments[0]).scrollIntoView({ block: "center" });', [shown]);
      await windowPicture(session, `${name}-${width}x${height}`);
      const findings = await accessFindings(session);
      if (findings.length > 0) found[name] = findings;
    }

    test('the sign-in page, also with its error', async () => {
      await session.element('#email');
      await check('sign-in');
      await session.type(await session.element('#email'), 'nobody@example.com');
      await session.type(await session.element('#password'), 'wrong');
      await clickText('Sign in');
      assert.ok(await session.shows('Login failed. Please check your credentials and try again.'), await session.text());
      await check('sign-in-error');
    });

    test('the template picker with ticks', async () => {
      await signIn(session, { onboarded: false });
      assert.ok(await session.shows('Pick from predefined shortcuts'), await session.text());
      await check('picker');
      for (const name of ['Grammar Check', 'Meeting Notes']) {
        await session.click(await eventually(() => session.find(`//button[span[normalize-space()='${name}']]`, 'xpath')));
      }
      await check('picker-ticked', '[aria-pressed="true"]');
    });

    test('the main page, empty, with a list, with the editor open, with a toast', async () => {
      await clickText('SKIP');
      assert.ok(await session.shows('Create new shortcut'), await session.text());
      await check('main-empty');
      assert.deepEqual(await session.invoke('update_shortcuts', { shortcuts: list }), { ok: true, value: null });
      await session.reload();
      assert.ok(await session.shows('Export Shortcuts as JSON'), await session.text());
      await check('main-list', 'ul[aria-label="Shortcuts"]');
      await session.click(await session.button('Edit prompt'));
      assert.ok(await session.shows('If you need to change the shortcut'), await session.text());
      await check('main-editing', 'textarea[aria-label="Prompt"]');
      for (const code of ['general_system_error', 'token_limit_exceeded']) {
        await deliverEvent(session, 'info_message', code);
        await sleep(400);
        await check(`toast-${code}`);
      }
    });

    test('the settings sheet', async () => {
      // Below 640 px the toast lies over the header: it is closed first.
      await session.execute('document.querySelector("[toast-close]")?.click();');
      assert.ok(await session.shows('Token Limit Exceeded', { shown: false }), await session.text());
      await clickText('Settings');
      assert.ok(await session.shows('Show tutorial'), await session.text());
      await sleep(500);
      await check('settings');
    });

    test('each step of the quick tour', async () => {
      await clickText('Show tutorial');
      assert.ok(await session.shows('Welcome to quick tour'), await session.text());
      await sleep(1700);
      await check('tour-1');
      await ctrlKey(session, 'c');
      assert.ok(await session.shows("2. Now let's pretend"), await session.text());
      await sleep(1100);
      await check('tour-2');
      await ctrlKey(session, 'b');
      assert.ok(await session.shows('Waiting for result...'), await session.text());
      const waiting = await accessFindings(session);
      if (waiting.length > 0) found['tour-waiting'] = waiting;
      assert.ok(await session.shows('3. Now you can paste the result'), await session.text());
      await sleep(1100);
      await check('tour-3');
      await ctrlKey(session, 'v');
      assert.ok(await session.shows("You've nailed it!"), await session.text());
      await confettiGone(session);
      await check('tour-done');
    });

    test('the update dialog, also after a failed update', async () => {
      await standIn.setRelease({
        status: 200,
        json: {
          version: '9.9.9', notes: 'Release 9.9.9', pub_date: '2026-12-01T00:00:00Z',
          url: 'https://127.0.0.1:58443/packages/next.tar.gz', signature: 'dW5zaWduZWQ=',
        },
      });
      await session.reload();
      await session.element('#update-dialog');
      assert.ok(await session.shows('New version available!'), await session.text());
      await sleep(500);
      await check('update-dialog');
      // The package is not there: the download fails and the dialog says so under the bar.
      await clickText('Update');
      assert.ok(await session.shows('The update could not be installed.'), await session.text());
      await sleep(500);
      await check('update-dialog-failed', '#update-failed');
    });

    test('axe-core finds nothing serious or critical on any of them', () => {
      assert.deepEqual(found, {}, JSON.stringify(found, null, 2));
    });
  });
}
