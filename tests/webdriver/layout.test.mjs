// The page keeps its shape on any input and at any size, and works from the keyboard: in the real program
// at 800×600 and at 500×400, with real key presses and the real clipboard. Each size has a session of its
// own, resized once at its start.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Session, Clipboard, eventually, sleep, xdotool } from './driver.mjs';
import {
  confettiGone, ctrlKey, deliverEvent, focusWindow, inside, placeOf, resizeWindow, scrollState, signIn, windowOrigin, windowPicture,
} from './screens.mjs';

const longWord = `https://example.com/${'a1b2c3d4e5'.repeat(28)}`;
const rightToLeft = 'ترجم النص التالي إلى الإنجليزية: ';
const imported = [
  { shortcut: 'shift+ctrl+L', prompt: longWord },
  { shortcut: 'shift+ctrl+R', prompt: rightToLeft },
  { shortcut: 'shift+ctrl+K', prompt: 'Summarize this content into key points: ' },
];

let session;
let work;
const clipboard = new Clipboard();

before(() => {
  work = mkdtempSync(join(tmpdir(), 'corvella-layout-'));
});

after(() => {
  clipboard.release();
  rmSync(work, { recursive: true, force: true });
});

// Clicks a button from the page's own script: unlike WebDriver's click, it leaves the scroll as it is.
function clickInPage(name) {
  return session.execute(`
    const button = [...document.querySelectorAll('button')]
      .find((b) => b.textContent.trim() === arguments[0] || b.getAttribute('aria-label') === arguments[0]);
    button.click();`, [name]);
}

const scrollToBottom = () => session.execute('window.scrollTo(0, document.documentElement.scrollHeight); return window.scrollY;');

// Every icon button of the list: where it lies, across the window.
const iconButtons = () => session.execute(`
  return [...document.querySelectorAll('button[aria-label="Edit prompt"], button[aria-label="Double click to delete."]')]
    .map((button) => { const { left, right } = button.getBoundingClientRect(); return { left, right }; });`);

const storedPrompts = async () => (await session.invoke('fetch_shortcuts')).value.shortcuts.map((entry) => entry.prompt);

// No sideways scroll, and every pencil and bin inside the window across.
async function keepsItsWidth(width, height) {
  await session.execute('window.scrollTo(0, 0);');
  await windowPicture(session, `main-long-word-${width}x${height}`);
  const { scrollWidth, clientWidth } = await scrollState(session);
  assert.ok(scrollWidth <= clientWidth, `at ${width}×${height} the page is ${scrollWidth} px wide in ${clientWidth}`);
  const buttons = await iconButtons();
  assert.equal(buttons.length, 2 * imported.length);
  for (const { left, right } of buttons) {
    assert.ok(left >= 0 && right <= width, `at ${width}×${height} a button lies at ${left}..${right}`);
  }
  await session.execute('document.querySelector(\'ul[aria-label="Shortcuts"]\').scrollIntoView();');
  await windowPicture(session, `main-long-word-list-${width}x${height}`);
}

// A picture of the button's surroundings on the test's X server.
async function shot(place, name) {
  const margin = 8;
  const origin = await windowOrigin(session);
  const x = origin.x + Math.floor(place.left) - margin;
  const y = origin.y + Math.floor(place.top) - margin;
  const geometry = `${Math.ceil(place.right - place.left) + 2 * margin}x${Math.ceil(place.bottom - place.top) + 2 * margin}+${x}+${y}`;
  const file = join(work, `${name}.png`);
  execFileSync('import', ['-window', 'root', '-crop', geometry, '+repage', file]);
  return file;
}

function differingPixels(a, b) {
  // compare writes the count to stderr, and exits 1 when the pictures differ.
  const result = spawnSync('compare', ['-metric', 'AE', a, b, 'null:'], { encoding: 'utf8' });
  return Number.parseFloat(result.stderr);
}

// The first entry's bin, focused from the keyboard: Tab from the pencil beside it.
async function focusFirstBin() {
  await session.execute('document.querySelector(\'button[aria-label="Edit prompt"]\').focus();');
  xdotool('key', 'Tab');
  assert.ok(await eventually(() => session.execute(
    'return document.activeElement?.getAttribute("aria-label") === "Double click to delete.";')));
}

for (const [width, height] of [[800, 600], [500, 400]]) {
  const size = `${width}x${height}`;
  describe(`at ${width}×${height}`, () => {
    before(async () => {
      session = await Session.start();
      if (width !== 800 || height !== 600) await resizeWindow(session, width, height);
      await signIn(session, { onboarded: true });
      assert.ok(await session.shows('Create new shortcut'), await session.text());
    });

    after(() => session?.close());

    test('a prompt of one 300-character word wraps: no sideways scroll, every pencil and bin inside the window', async () => {
      assert.equal(longWord.length, 300);
      await clipboard.set(JSON.stringify(imported));
      await session.click(await session.button('Import Shortcuts from Clipboard'));
      assert.ok(await session.shows(rightToLeft.trim()), await session.text());
      await keepsItsWidth(width, height);
      if (width === 500) {
        // The narrowest window the page is made for.
        await resizeWindow(session, 400, 400);
        await keepsItsWidth(400, 400);
        await resizeWindow(session, width, height);
      }
      // A key name as long as the word: the editor's preview wraps it too.
      await session.type(await session.element('#key'), 'F'.repeat(300));
      assert.ok(await session.shows('F'.repeat(300)), await session.text());
      const { scrollWidth, clientWidth } = await scrollState(session);
      assert.ok(scrollWidth <= clientWidth, `with a long key name the page is ${scrollWidth} px wide in ${clientWidth}`);
      await session.clear(await session.element('#key'));
      // A right-to-left prompt reads in its own direction, from the right edge of its card.
      const { direction, textRight, boxRight } = await session.execute(`
        const shown = [...document.querySelectorAll('li p')].find((p) => p.textContent === arguments[0]);
        const text = document.createRange();
        text.selectNodeContents(shown);
        return { direction: getComputedStyle(shown).direction, textRight: text.getBoundingClientRect().right,
                 boxRight: shown.getBoundingClientRect().right };`, [rightToLeft]);
      assert.equal(direction, 'rtl');
      assert.ok(Math.abs(textRight - boxRight) < 2, `the prompt ends at ${textRight}, its box at ${boxRight}`);
    });

    test('every change of screen starts at the top, and no screen scrolls sideways', async () => {
      const arrive = async (text, name) => {
        assert.ok(await session.shows(text), await session.text());
        await sleep(300);
        const { y, scrollWidth, clientWidth } = await scrollState(session);
        await windowPicture(session, `${name}-after-change-${size}`);
        assert.equal(y, 0, `${name} opened scrolled to ${y}`);
        assert.ok(scrollWidth <= clientWidth, `${name} is ${scrollWidth} px wide in ${clientWidth}`);
      };
      // The main page with its list and the picker scroll at both sizes; the tour's start does only in
      // the smaller window.
      const leaveFromBottom = async (button, scrolls = true) => {
        const scrolled = await scrollToBottom();
        if (scrolls) assert.ok(scrolled > 0, 'the screen does not scroll at all');
        await clickInPage(button);
      };
      await leaveFromBottom('Pick from shortcut templates');
      await arrive('Pick from predefined shortcuts', 'picker');
      await leaveFromBottom('Add shortcuts');
      await arrive('Create new shortcut', 'main');
      await leaveFromBottom('Settings');
      assert.ok(await session.shows('Show tutorial'), await session.text());
      await clickInPage('Show tutorial');
      await arrive('Welcome to quick tour', 'tour');
      await leaveFromBottom('SKIP', width === 500);
      await arrive('Pick from predefined shortcuts', 'picker');
      await leaveFromBottom('SKIP');
      await arrive('Create new shortcut', 'main');
    });

    test('two presses of Enter or Space on the focused bin delete its entry; single or slow presses do not', async () => {
      const before = await storedPrompts();
      assert.equal(before.length, imported.length);
      await focusWindow(session);
      await focusFirstBin();
      xdotool('key', 'Return');
      await sleep(700);
      xdotool('key', 'space');
      await sleep(700);
      assert.deepEqual(await storedPrompts(), before);

      xdotool('key', '--delay', '80', 'Return', 'Return');
      assert.ok(await eventually(async () => (await storedPrompts()).length === 2), JSON.stringify(await storedPrompts()));
      assert.deepEqual(await storedPrompts(), before.slice(1));
      await focusFirstBin();
      xdotool('key', '--delay', '80', 'space', 'space');
      assert.ok(await eventually(async () => (await storedPrompts()).length === 1), JSON.stringify(await storedPrompts()));
      assert.deepEqual(await storedPrompts(), before.slice(2));
      // The bin still tells what the mouse does.
      assert.ok(await session.find('button[aria-label="Double click to delete."]'));
    });

    test('a keyboard-focused "Add Shortcut" shows a ring the unfocused one lacks; every control shows one', async () => {
      await focusWindow(session);
      const addButton = "//button[normalize-space()='Add Shortcut']";
      await session.execute('document.activeElement?.blur(); window.scrollTo(0, 0);');
      await sleep(300);
      const unfocused = await shot(await placeOf(session, addButton, 'xpath'), `add-unfocused-${size}`);
      await session.click(await session.element('#prompt'));
      xdotool('key', 'Tab');
      assert.ok(await eventually(() => session.execute(
        'return document.activeElement?.textContent === "Add Shortcut" && document.activeElement.matches(":focus-visible");')));
      await sleep(300);
      const focused = await shot(await placeOf(session, addButton, 'xpath'), `add-focused-${size}`);
      await windowPicture(session, `main-add-shortcut-focused-${size}`);
      const changed = differingPixels(unfocused, focused);
      assert.ok(changed > 200, `focusing "Add Shortcut" changed ${changed} pixels`);

      // Tab through the whole main page: each control that takes the focus shows a ring of 2 px or more.
      await session.execute('document.activeElement?.blur(); window.scrollTo(0, 0);');
      const seen = [];
      for (let press = 0; press < 40; press++) {
        xdotool('key', 'Tab');
        await sleep(60);
        const focusedNow = await session.execute(`
          const element = document.activeElement;
          if (!element || element === document.body) return null;
          const style = getComputedStyle(element);
          return { name: element.getAttribute('aria-label') || element.id || element.textContent.trim().slice(0, 40),
                   visible: element.matches(':focus-visible'), style: style.outlineStyle,
                   width: parseFloat(style.outlineWidth), offset: parseFloat(style.outlineOffset) };`);
        if (focusedNow === null || seen.some((earlier) => earlier.name === focusedNow.name)) break;
        seen.push(focusedNow);
      }
      assert.ok(seen.length >= 12, JSON.stringify(seen));
      const faint = seen.filter((control) => !control.visible || control.style === 'none' || control.width < 2);
      assert.deepEqual(faint, [], JSON.stringify(seen));
    });

    test('each step of the quick tour is scrolled into view when it appears', async () => {
      const step2 = "//div[starts-with(normalize-space(), \"2. Now let's pretend\")]";
      const step3 = "//p[starts-with(normalize-space(), '3. Now you can paste the result')]";
      await session.click(await session.button('Settings'));
      assert.ok(await session.shows('Show tutorial'), await session.text());
      await sleep(300);
      // Reached as a user reaches it: the sheet scrolls when the window is too low for all it holds.
      await session.click(await session.button('Show tutorial'));
      assert.ok(await session.shows('Welcome to quick tour'), await session.text());
      await ctrlKey(session, 'c');
      assert.ok(await eventually(async () => inside(await placeOf(session, step2, 'xpath'))),
        JSON.stringify(await placeOf(session, step2, 'xpath')));
      await ctrlKey(session, 'b');
      assert.ok(await session.shows('3. Now you can paste the result'), await session.text());
      assert.ok(await eventually(async () => inside(await placeOf(session, step3, 'xpath'))),
        JSON.stringify(await placeOf(session, step3, 'xpath')));
      assert.ok(await eventually(async () => inside(await placeOf(session, 'textarea[placeholder="Paste the result here"]'))));
      await windowPicture(session, `tour-step-3-${size}`);
      await ctrlKey(session, 'v');
      const last = "//button[normalize-space()='Continue']";
      assert.ok(await eventually(async () => inside(await placeOf(session, last, 'xpath'))),
        JSON.stringify(await placeOf(session, last, 'xpath')));
      await confettiGone(session);
      await clickInPage('SKIP');
      assert.ok(await session.shows('Pick from predefined shortcuts'), await session.text());
    });

    // Bottom right from 768 px, across the width below, at the top below 640 px. The 800×600 session
    // also looks at a window between the two widths.
    test('a toast lies wholly inside the window, where the width puts it', async () => {
      const cases = width === 800
        ? [{ width: 800, height: 600, top: false, wide: false }, { width: 700, height: 500, top: false, wide: true }]
        : [{ width: 500, height: 400, top: true, wide: true }];
      for (const expected of cases) {
        if (expected.width !== width) await resizeWindow(session, expected.width, expected.height);
        await deliverEvent(session, 'info_message', 'general_system_error');
        assert.ok(await session.shows('Something is not right'), await session.text());
        await sleep(400);
        await windowPicture(session, `toast-${expected.width}x${expected.height}`);
        const place = await placeOf(session, 'li[data-state="open"]');
        const where = `at ${expected.width}×${expected.height} the toast lies at ${JSON.stringify(place)}`;
        assert.ok(inside(place), where);
        if (expected.top) assert.ok(place.top <= 24, where);
        else assert.ok(place.bottom >= expected.height - 24, where);
        if (expected.wide) assert.ok(place.right - place.left >= expected.width - 40, where);
        else assert.ok(place.right - place.left <= 420 && place.right >= expected.width - 24, where);
      }
    });
  });
}
