// The quick tour in the real program with real key presses in its window and the real X clipboard: the
// step keys count only in order, the copy and the paste really happen, and the corrected text reaches the
// clipboard only after the staged pause.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Session, Clipboard, eventually, sleep, xdotool } from './driver.mjs';
import { signIn, picture, focusWindow } from './screens.mjs';

const sample = 'We was suppose to finish the report by yesterday but nobody have did it yat. The client don\'t like waiting, so we should of send them the updates more earlier.';
const corrected = "We were supposed to finish the report by yesterday, but nobody has done it yet. The client doesn't like waiting, so we should have sent them the updates earlier.";
const step2 = "2. Now let's pretend";
const waiting = 'Waiting for result...';

let session;
const clipboard = new Clipboard();

before(async () => {
  session = await Session.start();
  await signIn(session, { onboarded: true });
  assert.ok(await session.shows('Create new shortcut'), await session.text());
  await session.click(await session.button('Settings'));
  await session.click(await session.button('Show tutorial'));
  assert.ok(await session.shows('Welcome to quick tour'), await session.text());
  await focusWindow(session);
});

after(async () => {
  clipboard.release();
  await session?.close();
});

test('before the copy, the shortcut and the paste keys do nothing, nor does ctrl+shift+c', async () => {
  await clipboard.set('copied before the tour');
  for (const keys of ['ctrl+b', 'ctrl+v', 'ctrl+shift+c']) xdotool('key', keys);
  await sleep(500);
  assert.ok(!(await session.text()).includes(step2), await session.text());
  assert.equal(Clipboard.read(), 'copied before the tour');
});

test('ctrl+c copies the selected sample for real and shows step 2', async () => {
  await session.execute(`
    const box = [...document.querySelectorAll('main div')].find((e) => e.textContent === arguments[0]);
    const range = document.createRange();
    range.selectNodeContents(box);
    getSelection().removeAllRanges();
    getSelection().addRange(range);`, [sample]);
  xdotool('key', 'ctrl+c');
  assert.ok(await session.shows(step2), await session.text());
  assert.ok(await eventually(() => Clipboard.read()?.trim() === sample), Clipboard.read());
});

test('ctrl+b shows the loader, and the corrected text lands on the clipboard only after the pause', async () => {
  const pressed = Date.now();
  xdotool('key', 'ctrl+b');
  assert.ok(await session.shows(waiting, { limitMs: 1500 }), await session.text());
  assert.equal(Clipboard.read()?.trim(), sample);
  assert.ok(!(await session.text()).includes('Paste the result here'));
  assert.ok(await eventually(() => Clipboard.read() === corrected), Clipboard.read());
  const took = Date.now() - pressed;
  assert.ok(took >= 1900, `the corrected text came after ${took} ms`);
  assert.ok(await session.shows(waiting, { shown: false }), await session.text());
  assert.ok((await session.text()).includes('And replaced your clipboard with the corrected result.'));
});

test('ctrl+v pastes the corrected text for real, "You\'ve nailed it!" and "Continue" lead to the picker', async () => {
  const field = await session.element('textarea[placeholder="Paste the result here"]');
  await session.click(field);
  await focusWindow(session);
  xdotool('key', 'ctrl+v');
  assert.ok(await session.shows("You've nailed it!"), await session.text());
  assert.ok(await eventually(async () =>
    (await session.execute('return document.querySelector(arguments[0]).value;', ['textarea[placeholder="Paste the result here"]'])) === corrected));
  // The last lines fade in over almost four seconds.
  const last = await session.button('Continue');
  await sleep(3800);
  await session.execute('window.scrollTo(0, document.body.scrollHeight);');
  await sleep(300);
  picture('tour-last-step');
  await session.click(last);
  assert.ok(await session.shows('Pick from predefined shortcuts'), await session.text());
});
