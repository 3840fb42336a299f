// The settings sheet in the real program: every switch and every "Save" rewrites settings.json at once,
// the base instruction is stored as typed, and the sheet holds back while the record is unknown.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Session, eventually, sleep } from './driver.mjs';
import { signIn, picture, interceptCommand, disabled, readJson } from './screens.mjs';

let session;
const settingsFile = () => join(session.configDir, 'settings.json');
const stored = () => readJson(settingsFile());
const editorText = () => session.execute('return document.querySelector("#sysprompt").value;');
const checked = (id) => session.execute('return document.getElementById(arguments[0]).getAttribute("aria-checked");', [id]);

async function openSheet() {
  await session.click(await session.button('Settings'));
  assert.ok(await session.shows('Base instruction (a system prompt)'), await session.text());
  await session.element('#sysprompt');
}

async function closeSheet() {
  await session.click(await session.element('[role="dialog"] button[aria-label="Close"]'));
  assert.ok(await session.shows('Base instruction (a system prompt)', { shown: false }));
}

before(async () => {
  session = await Session.start();
  assert.deepEqual((await session.invoke('save_settings', {
    settings: { sound_enabled: true, cursor_enabled: true, system_prompt: 'Answer briefly.' },
  })).ok, true);
  await signIn(session, { onboarded: true });
  assert.ok(await session.shows('Create new shortcut'), await session.text());
});

after(async () => {
  await session?.close();
});

test('the sheet shows the stored record; each switch, by itself or by its label, rewrites the file at once', async () => {
  await openSheet();
  assert.ok(await eventually(async () => (await editorText()) === 'Answer briefly.'));
  const text = await session.text();
  for (const line of ['Settings', 'Play sound when result is ready', 'Displays notification when result is ready',
    'This text will be included before every shortcut prompt.', 'Show tutorial', 'Version 0.1.11']) {
    assert.ok(text.includes(line), `missing "${line}" in:\n${text}`);
  }
  assert.equal(await checked('notification-play-sound'), 'true');
  await sleep(1000); // the slide-in
  picture('settings-sheet');

  await session.click(await session.element('#notification-play-sound'));
  assert.ok(await eventually(() => stored().sound_enabled === false), JSON.stringify(stored()));
  assert.deepEqual(stored(), { sound_enabled: false, cursor_enabled: true, system_prompt: 'Answer briefly.' });

  await session.click(await session.element('label[for="notification-near-cursor"]'));
  assert.ok(await eventually(() => stored().cursor_enabled === false), JSON.stringify(stored()));
  assert.deepEqual(stored(), { sound_enabled: false, cursor_enabled: false, system_prompt: 'Answer briefly.' });
  assert.equal(await checked('notification-near-cursor'), 'false');
});

test('"Undo changes" comes and goes with the change, and puts the stored text back', async () => {
  const editor = await session.element('#sysprompt');
  assert.equal(await session.find('//button[normalize-space()="Undo changes"]', 'xpath'), null);
  assert.equal(await disabled(session, '#sysprompt ~ div button:last-child'), true);
  await session.type(editor, 'x');
  await session.button('Undo changes');
  await session.type(editor, '\uE003'); // Backspace: back to the stored text
  assert.ok(await eventually(async () => (await session.find('//button[normalize-space()="Undo changes"]', 'xpath')) === null));
  await session.type(editor, ' Or not.');
  await session.click(await session.button('Undo changes'));
  assert.equal(await editorText(), 'Answer briefly.');
  assert.ok(await eventually(async () => (await session.find('//button[normalize-space()="Undo changes"]', 'xpath')) === null));
});

test('unsaved text outlives closing the sheet; a base instruction with blanks and a line break is stored as typed', async () => {
  const editor = await session.element('#sysprompt');
  await session.clear(editor);
  await session.type(editor, '  Be kind.\uE007Answer in English.  ');
  await closeSheet();
  await openSheet();
  const typed = '  Be kind.\nAnswer in English.  ';
  assert.equal(await editorText(), typed);
  await session.click(await session.button('Save'));
  assert.ok(await session.shows('System prompt saved successfully.'), await session.text());
  assert.ok(await eventually(() => stored().system_prompt === typed), JSON.stringify(stored()));
  assert.deepEqual(stored(), { sound_enabled: false, cursor_enabled: false, system_prompt: typed });
  assert.equal(await disabled(session, '#sysprompt ~ div button:last-child'), true);
});

test('a save the service refuses is told in words for people; the typed text stays and the file keeps the old record', async () => {
  const before = readFileSync(settingsFile(), 'utf8');
  await interceptCommand(session, 'save_settings', { error: 'Internal app error' });
  const editor = await session.element('#sysprompt');
  await session.type(editor, 'Unsaved words.');
  await session.click(await session.button('Save'));
  assert.ok(await session.shows('Could not save settings'), await session.text());
  const text = await session.text();
  assert.ok(text.includes('Your settings could not be saved. Please try again.'), text);
  assert.ok(!text.includes('Internal app error'), text);
  assert.ok(!text.includes('System prompt saved successfully.'), text);
  assert.ok((await editorText()).endsWith('Unsaved words.'));
  assert.equal(readFileSync(settingsFile(), 'utf8'), before);
});

test('"Show tutorial" opens the tour', async () => {
  await session.click(await session.button('Show tutorial'));
  assert.ok(await session.shows('Welcome to quick tour'), await session.text());
  assert.ok(!(await session.text()).includes('Base instruction (a system prompt)'));
});

// Back to the main page without loading the page anew, so that an interception holds: tour, picker, main page.
async function backToMainPage() {
  await session.click(await session.button('SKIP'));
  assert.ok(await session.shows('Pick from predefined shortcuts'), await session.text());
  await session.click(await session.button('SKIP'));
  assert.ok(await session.shows('Create new shortcut'), await session.text());
}

test('before the record has arrived nothing can be changed; then it can', async () => {
  await interceptCommand(session, 'load_settings', { delayMs: 2500 });
  await backToMainPage();
  await openSheet();
  for (const selector of ['#notification-play-sound', '#notification-near-cursor', '#sysprompt']) {
    assert.equal(await disabled(session, selector), true, selector);
  }
  assert.ok(await eventually(async () => (await disabled(session, '#sysprompt')) === false));
  assert.equal(await disabled(session, '#notification-play-sound'), false);
  assert.equal(await editorText(), '  Be kind.\nAnswer in English.  ');
  await closeSheet();
});

test('a record that could not be loaded is told, and nothing can overwrite the stored one', async () => {
  const before = readFileSync(settingsFile(), 'utf8');
  await session.click(await session.button('Settings'));
  await session.click(await session.button('Show tutorial'));
  assert.ok(await session.shows('Welcome to quick tour'));
  await interceptCommand(session, 'load_settings', { error: 'Internal app error' });
  await backToMainPage();
  await openSheet();
  assert.ok(await session.shows('Settings could not be loaded.'), await session.text());
  await session.click(await session.element('label[for="notification-play-sound"]'));
  await sleep(500);
  for (const selector of ['#notification-play-sound', '#notification-near-cursor', '#sysprompt']) {
    assert.equal(await disabled(session, selector), true, selector);
  }
  assert.equal(readFileSync(settingsFile(), 'utf8'), before);
});
