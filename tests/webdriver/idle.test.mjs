// Nothing changes on the page while nobody looks at the window: the key field's placeholder, which turns
// every five seconds, stands still while another program's window has the focus (covered or beside it,
// which the web view reports as visible alike) and goes on once the window has the focus again; it stands
// still behind the open settings sheet too. Real focus changes on the test's X server, in the real web view.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { Session, eventually, sleep, xdotool } from './driver.mjs';
import { focusWindow, signIn } from './screens.mjs';

// The placeholder's period, and a little more.
const periodMs = 5000;
const slackMs = 1500;

// Another program's window (tests/fixtures/other_window.py), over the whole screen or small in its corner;
// the focus goes to it as a click would give it.
const otherWindowScript = fileURLToPath(new URL('../fixtures/other_window.py', import.meta.url));

async function otherWindow(kind) {
  const child = spawn('/usr/bin/python3', [otherWindowScript, kind], { stdio: ['ignore', 'pipe', 'inherit'] });
  await new Promise((resolve) => child.stdout.once('data', resolve));
  const id = xdotool('search', '--onlyvisible', '--pid', String(child.pid)).trim().split('\n')[0];
  xdotool('windowfocus', '--sync', id);
  return {
    async close() {
      const ended = new Promise((resolve) => child.once('exit', resolve));
      child.kill();
      await ended;
    },
  };
}

let session;
after(async () => {
  await session?.close();
});

// Counts every write of the key field's placeholder from now on (the same text drawn again counts too).
const watchPlaceholder = () =>
  session.execute(`
    window.__placeholderWrites = 0;
    window.__placeholderWatch?.disconnect();
    window.__placeholderWatch = new MutationObserver((records) => { window.__placeholderWrites += records.length; });
    window.__placeholderWatch.observe(document.getElementById('key'), { attributes: true, attributeFilter: ['placeholder'] });`);
const placeholderWrites = () => session.execute('return window.__placeholderWrites;');
const windowFocused = () => session.execute('return document.hasFocus();');

test('the key field\'s placeholder stands still while another window has the focus', async () => {
  session = await Session.start();
  await signIn(session, { onboarded: true });
  await session.element('#key');

  await focusWindow(session);
  assert.ok(await eventually(windowFocused), 'the page never had the focus');
  await watchPlaceholder();
  assert.ok(await eventually(async () => (await placeholderWrites()) > 0, periodMs + slackMs),
    'the placeholder did not change while the window had the focus');

  for (const kind of ['corner', 'cover']) {
    const other = await otherWindow(kind);
    try {
      assert.ok(await eventually(async () => !(await windowFocused())), `the page kept the focus (${kind})`);
      await watchPlaceholder();
      await sleep(2 * periodMs + slackMs);
      assert.equal(await placeholderWrites(), 0, `the placeholder changed while another window had the focus (${kind})`);
    } finally {
      await other.close();
    }
    await focusWindow(session);
    assert.ok(await eventually(async () => (await placeholderWrites()) > 0, periodMs + slackMs),
      `the placeholder did not go on once the window had the focus again (${kind})`);
  }
});

test('the key field\'s placeholder stands still behind the open settings sheet', async () => {
  await focusWindow(session);
  await session.click(await session.button('Settings'));
  await session.element('#sysprompt');
  await watchPlaceholder();
  await sleep(2 * periodMs + slackMs);
  assert.equal(await placeholderWrites(), 0, 'the placeholder changed behind the sheet');

  await session.click(await session.element('[role="dialog"] button[aria-label="Close"]'));
  assert.ok(await eventually(async () => (await placeholderWrites()) > 0, periodMs + slackMs),
    'the placeholder did not go on once the sheet was closed');
});
