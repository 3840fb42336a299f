// The shortcut list in the real program: a delete while a prompt is being edited changes no other entry,
// a keyboard double press on a bin deletes exactly one entry, and the focus stays where the user is after
// Save in an entry and in the settings sheet.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { Session, eventually, sleep, xdotool } from './driver.mjs';
import { focusWindow, readJson, signIn, windowPicture } from './screens.mjs';

const three = [
  { shortcut: 'control+F5', prompt: 'first prompt' },
  { shortcut: 'control+F6', prompt: 'second prompt' },
  { shortcut: 'control+F7', prompt: 'third prompt' },
];

let session;
const stored = () => readJson(join(session.configDir, 'shortcuts.json'))?.shortcuts ?? null;
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

// Stores the list and opens the main page, which reads it.
async function startWith(shortcuts) {
  assert.equal((await session.invoke('update_shortcuts', { shortcuts })).ok, true);
  await session.reload();
  assert.ok(await session.shows(shortcuts.at(-1).prompt), await session.text());
}

const nth = (label, n) => session.find(`(//button[@aria-label="${label}"])[${n}]`, 'xpath');

// What has the focus: its name and the text of the entry it belongs to.
const focused = () => session.execute(`
  const element = document.activeElement;
  return {
    tag: element?.tagName ?? null,
    id: element?.id ?? null,
    label: element?.getAttribute('aria-label') ?? null,
    entry: element?.closest('li')?.querySelector('p')?.textContent ?? null,
    inDialog: element?.closest('[role="dialog"]') !== null,
  };`);

before(async () => {
  session = await Session.start();
  await signIn(session, { onboarded: true });
  assert.ok(await session.shows('Create new shortcut'), await session.text());
});

after(async () => {
  await session?.close();
});

test('a delete while a prompt is edited keeps every other prompt; Save then focuses that entry\'s pencil', async () => {
  await startWith(three);
  await session.click(await nth('Edit prompt', 2));
  const area = await session.element('li textarea');
  await session.type(area, ' (edited)');
  await session.doubleClick(await nth('Double click to delete.', 1));
  assert.ok(await eventually(() => stored()?.length === 2), JSON.stringify(stored()));
  assert.deepEqual(stored(), three.slice(1));
  // The editor stayed with its entry, with what was typed.
  assert.equal(await session.execute('return document.querySelector("li textarea")?.value;'), 'second prompt (edited)');

  await session.click(await session.button('Save'));
  assert.ok(await eventually(() => same(stored(), [{ ...three[1], prompt: 'second prompt (edited)' }, three[2]])),
    JSON.stringify(stored()));
  assert.deepEqual(await focused(), {
    tag: 'BUTTON', id: '', label: 'Edit prompt', entry: 'second prompt (edited)', inDialog: false,
  });
  await windowPicture(session, 'list-after-save');
});

test('deleting the entry being edited closes its editor and saves nothing else', async () => {
  await startWith(three);
  await session.click(await nth('Edit prompt', 2));
  await session.type(await session.element('li textarea'), ' never saved');
  await session.doubleClick(await nth('Double click to delete.', 2));
  assert.ok(await eventually(() => stored()?.length === 2), JSON.stringify(stored()));
  assert.deepEqual(stored(), [three[0], three[2]]);
  assert.ok(await eventually(async () => (await session.find('li textarea')) === null));
  assert.equal(await session.find('//button[normalize-space()="Save"]', 'xpath'), null);
});

test('four quick Enters on a bin delete exactly one entry and leave the focus on the next pencil', async () => {
  await startWith(three);
  await focusWindow(session);
  await session.execute('document.querySelector(\'button[aria-label="Edit prompt"]\').focus();');
  xdotool('key', 'Tab');
  assert.ok(await eventually(async () => (await focused()).label === 'Double click to delete.'));
  xdotool('key', '--delay', '80', 'Return', 'Return', 'Return', 'Return');
  assert.ok(await eventually(() => stored()?.length === 2), JSON.stringify(stored()));
  await sleep(800);
  assert.deepEqual(stored(), three.slice(1));
  const now = await focused();
  assert.equal(now.label, 'Edit prompt');
  // Enter on the pencil opened that entry's editor, which holds the focus's entry.
  assert.equal(await session.execute('return document.querySelector("li textarea")?.value ?? null;'), 'second prompt');
  await windowPicture(session, 'list-after-four-enters');

  // The bin tells a screen reader how to delete from the keyboard.
  const description = await session.execute(`
    const bin = document.querySelector('button[aria-label="Double click to delete."]');
    return document.getElementById(bin.getAttribute('aria-describedby'))?.textContent ?? null;`);
  assert.equal(description, 'Press Enter twice quickly to delete.');
});

test('after Save in the settings sheet the focus stays in the sheet', async () => {
  await session.click(await session.button('Settings'));
  const editor = await session.element('#sysprompt');
  await sleep(1000); // the slide-in
  assert.ok(await eventually(() => session.execute('return !document.querySelector("#sysprompt").disabled;')));
  await session.clear(editor);
  await session.type(editor, 'Answer in one line.');
  // The sheet's own "Save": the entry opened by the Enters above has one too, under the sheet.
  await session.click(await session.element('[role="dialog"] #sysprompt ~ div button:last-child'));
  const settings = () => readJson(join(session.configDir, 'settings.json'));
  assert.ok(await eventually(() => settings()?.system_prompt === 'Answer in one line.'), JSON.stringify(settings()));
  assert.ok(await session.shows('System prompt saved successfully.'), await session.text());
  await sleep(300);
  assert.deepEqual(await focused(), { tag: 'TEXTAREA', id: 'sysprompt', label: null, entry: null, inDialog: true });
  await windowPicture(session, 'settings-after-save');
});
