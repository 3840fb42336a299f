// Every screen and state of the page in the real web view, at 800×600 and at 500×400: axe-core finds
// nothing serious or critical, and a picture of each is taken when the run asks for them.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Session, StandIn, eventually, sleep } from './driver.mjs';
import { accessFindings, ctrlKey, deliverEvent, resizeWindow, signIn, windowPicture } from './screens.mjs';

const sizes = [[800, 600], [500, 400]];
const list = [
  { shortcut: 'shift+control+KeyT', prompt: 'Translate the following text to English: ' },
  { shortcut: 'alt+F2', prompt: 'Summarize this content into key points: ' },
];

let standIn;
let session;
const found = {};

before(async () => {
  standIn = await StandIn.start();
  await standIn.accounts([]);
  session = await Session.start({ trustStandIn: true });
});

after(async () => {
  await session?.close();
  await standIn?.stop();
});

// Runs axe over the state at both sizes and keeps what it found under the state's name. The picture shows
// the element that `shown` selects, when given.
async function check(name, shown) {
  for (const [width, height] of sizes) {
    await resizeWindow(session, width, height);
    await sleep(500);
    if (shown) await session.execute('document.querySelector(arguments[0]).scrollIntoView({ block: "center" });', [shown]);
    await windowPicture(session, `${name}-${width}x${height}`);
    const findings = await accessFindings(session);
    if (findings.length > 0) found[`${name} at ${width}×${height}`] = findings;
  }
  await resizeWindow(session, 800, 600);
}

const clickText = (text) => session.button(text).then((button) => session.click(button));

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
  await check('picker-ticked');
});

test('the main page, empty, with a list, with the editor open, with a toast', async () => {
  await clickText('SKIP');
  assert.ok(await session.shows('Create new shortcut'), await session.text());
  await sleep(1100);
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
  await windowPicture(session, 'tour-waiting-800x600');
  assert.ok(await session.shows('3. Now you can paste the result'), await session.text());
  await sleep(1100);
  await check('tour-3');
  await ctrlKey(session, 'v');
  assert.ok(await session.shows("You've nailed it!"), await session.text());
  await sleep(3700);
  await check('tour-done');
});

test('the update dialog', async () => {
  await standIn.setRelease({
    status: 200,
    json: {
      version: '9.9.9', notes: 'Release 9.9.9', pub_date: '2026-12-01T00:00:00Z',
      url: 'https://127.0.0.1:58443/packages/next.tar.gz', signature: 'dW5zaWduZWQ=',
    },
  });
  await session.reload();
  assert.ok(await session.shows('Update'), await session.text());
  await session.element('#update-dialog');
  await sleep(500);
  await check('update-dialog');
});

test('axe-core finds nothing serious or critical on any of them', () => {
  assert.deepEqual(found, {}, JSON.stringify(found, null, 2));
});
