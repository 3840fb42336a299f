// The template picker in the real program: a signed-in user who has not passed it lands there; the ticks
// join the stored list in tick order, the user's own binding of a key stays, and a template's hotkey
// works at once; "SKIP" stores nothing; no list is written while the stored one is unknown.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Session, StandIn, Clipboard, storeShortcuts, eventually, sleep, xdotool } from './driver.mjs';
import { signIn, picture, interceptCommand, disabled, readJson, token } from './screens.mjs';

const ownGrammar = { shortcut: 'shift+ctrl+G', prompt: 'My own grammar prompt: ' };
const notes = 'Convert these meeting notes into action items: ';
const translate = 'Translate the following text to English, maintaining the original tone and context: ';
const readFailed = 'Your shortcuts could not be read.';

let session;
let standIn;
const clipboard = new Clipboard();
const shortcutsFile = () => join(session.configDir, 'shortcuts.json');
const stored = () => readJson(shortcutsFile())?.shortcuts;

async function byXpath(path) {
  const found = await eventually(() => session.find(path, 'xpath'));
  assert.ok(found, `nothing at ${path} on the page:\n${await session.text()}`);
  return found;
}
const tile = (name) => byXpath(`//button[@aria-pressed][span[1][normalize-space()="${name}"]]`);
const ticked = async (name) => session.execute(
  'return document.evaluate(arguments[0], document, null, 9, null).singleNodeValue.getAttribute("aria-pressed");',
  [`//button[@aria-pressed][span[1][normalize-space()="${name}"]]`]);
const addButton = '//button[normalize-space()="Add shortcuts"]';
const addDisabled = () => session.execute(
  'return document.evaluate(arguments[0], document, null, 9, null).singleNodeValue.disabled;', [addButton]);

before(async () => {
  standIn = await StandIn.start();
  session = await Session.start();
  await storeShortcuts(session, [ownGrammar]);
  await signIn(session, { onboarded: false });
});

after(async () => {
  clipboard.release();
  await session?.close();
  await standIn?.stop();
});

test('a signed-in user who has not passed the picker lands on it, every template listed in order', async () => {
  assert.ok(await session.shows('Pick from predefined shortcuts'), await session.text());
  const text = await session.text();
  assert.ok(text.includes('Corvella will send your clipboard content and the shortcut text together when you press the shortcut.'));
  const names = await session.execute(
    'return [...document.querySelectorAll("button[aria-pressed] > span:first-child")].map((e) => e.textContent);');
  assert.equal(names.length, 16);
  assert.deepEqual(names.slice(0, 3), ['Translate to English', 'Formal Translation', 'Grammar Check']);
  assert.ok(!text.includes('For translations'), 'a category is shown');
});

test('ticks join the stored list in tick order, the own binding of G stays, and a template\'s hotkey works at once', async () => {
  assert.ok(await eventually(async () => (await addDisabled()) === false));
  for (const name of ['Meeting Notes', 'Translate to English', 'Grammar Check', 'Bullet Points', 'Bullet Points']) {
    await session.click(await tile(name));
  }
  assert.equal(await ticked('Bullet Points'), 'false');
  assert.equal(await ticked('Meeting Notes'), 'true');
  await session.execute('window.scrollTo(0, 0);');
  await sleep(300);
  picture('template-picker');

  const passes = session.countInLog('Shortcuts updated successfully');
  await session.click(await byXpath(addButton));
  assert.ok(await session.shows('Create new shortcut'), await session.text());
  assert.equal(await session.localStorage('onboarding_completed'), 'true');
  assert.deepEqual(stored(), [
    { shortcut: 'shift+control+KeyG', prompt: ownGrammar.prompt },
    { shortcut: 'shift+control+KeyN', prompt: notes },
    { shortcut: 'shift+control+KeyT', prompt: translate },
  ]);
  assert.ok(await session.shows('shift+ctrl+N'), await session.text());
  assert.ok(await eventually(() => session.countInLog('Shortcuts updated successfully') > passes), session.log());

  await clipboard.set('we meet on monday');
  const before = (await standIn.requests()).length;
  const done = session.countInLog('Shortcut handling complete');
  xdotool('key', '--clearmodifiers', 'shift+ctrl+n');
  assert.ok(await eventually(() => session.countInLog('Shortcut handling complete') > done), session.log());
  const actions = (await standIn.requests()).slice(before).filter((request) => request.path === '/api/shortcut-action');
  assert.equal(actions.length, 1);
  const body = JSON.parse(actions[0].body.toString('utf8'));
  assert.equal(body.shortcut, 'shift+control+KeyN');
  // The service puts a space between the prompt and the copied text; the template's prompt ends in ": ".
  assert.ok(body.prompt.endsWith(`\n${notes} we meet on monday`), body.prompt);
  const authorization = actions[0].headers.find(([name]) => name.toLowerCase() === 'authorization')?.[1];
  assert.equal(authorization, `Bearer ${token}`);
});

// The picker, reached from the main page's button, so that an interception set before still holds.
async function openPicker() {
  await session.click(await session.button('Pick from shortcut templates'));
  assert.ok(await session.shows('Pick from predefined shortcuts'), await session.text());
}

test('"SKIP" with ticks stores nothing and shows the main page', async () => {
  const before = readFileSync(shortcutsFile(), 'utf8');
  await session.execute('window.localStorage.removeItem("onboarding_completed");');
  await session.reload();
  assert.ok(await session.shows('Pick from predefined shortcuts'), await session.text());
  await session.click(await tile('Slide Outline'));
  await session.click(await session.button('SKIP'));
  assert.ok(await session.shows('Create new shortcut'), await session.text());
  assert.equal(await session.localStorage('onboarding_completed'), 'true');
  await sleep(300);
  assert.equal(readFileSync(shortcutsFile(), 'utf8'), before);
});

test('"Add shortcuts" waits for the stored list', async () => {
  await interceptCommand(session, 'fetch_shortcuts', { delayMs: 2000 });
  await openPicker();
  await session.click(await tile('Slide Outline'));
  assert.equal(await addDisabled(), true);
  assert.ok(await eventually(async () => (await addDisabled()) === false));
  await session.click(await tile('Slide Outline'));
  await session.click(await byXpath(addButton));
  assert.ok(await session.shows('Create new shortcut'), await session.text());
});

test('a stored list that could not be read is told; nothing can be added, and "SKIP" still leads on', async () => {
  const before = readFileSync(shortcutsFile(), 'utf8');
  await interceptCommand(session, 'fetch_shortcuts', { error: 'Internal app error' });
  await openPicker();
  assert.ok(await session.shows(readFailed), await session.text());
  await session.click(await tile('Create Agenda'));
  assert.equal(await addDisabled(), true);
  await session.click(await byXpath(addButton)).catch(() => undefined);
  await sleep(300);
  assert.equal(readFileSync(shortcutsFile(), 'utf8'), before);
  await session.click(await session.button('SKIP'));
  assert.ok(await session.shows('Create new shortcut'), await session.text());
  assert.equal(readFileSync(shortcutsFile(), 'utf8'), before);
});
