// What the journeys through the settings sheet, the template picker and the quick tour share: a signed-in
// start, pictures of the screen, holding back or refusing the page's commands, and the web view's focus.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { eventually, sleep, xdotool } from './driver.mjs';

export const token = '42|Zq8x-token-of-the-journeys';

// A picture of the screen, when the run asks for them (CORVELLA_SHOT_DIR).
export function picture(name) {
  const folder = process.env.CORVELLA_SHOT_DIR;
  if (folder) {
    mkdirSync(folder, { recursive: true });
    execFileSync('import', ['-window', 'root', join(folder, `${name}.png`)]);
  }
}

// The user as sign-in leaves them: a token at the service and the page's marker; with `onboarded`, the
// template picker passed once. The page is loaded anew, so the router starts at "/".
export async function signIn(session, { onboarded }) {
  assert.deepEqual(await session.invoke('save_token_local', { token }), { ok: true, value: null });
  await session.execute(`
    window.localStorage.setItem('token', 'true');
    if (arguments[0]) window.localStorage.setItem('onboarding_completed', 'true');
    else window.localStorage.removeItem('onboarding_completed');`, [onboarded]);
  await session.reload();
}

// Makes the page's calls of a command get `reply` instead of the service's answer: {error} refuses them,
// {delayMs} passes them on late. Holds for the next `times` calls; lasts until the page is loaded anew.
export function interceptCommand(session, cmd, reply, times = 1) {
  return session.execute(`
    const [cmd, reply, times] = arguments;
    const original = window.dispatchEvent.bind(window);
    const answer = (data) => original(new CustomEvent('corvella:message', { detail: JSON.stringify(data) }));
    let left = times;
    window.dispatchEvent = (event) => {
      const message = event.type === 'corvella:request' ? JSON.parse(event.detail) : null;
      if (message?.corvella === 'request' && message.cmd === cmd && left > 0) {
        left -= 1;
        if (reply.error !== undefined) {
          answer({ corvella: 'reply', id: message.id, ok: false, error: reply.error });
        } else {
          setTimeout(() => original(event), reply.delayMs);
        }
        return true;
      }
      return original(event);
    };`, [cmd, reply, times]);
}

// Whether the element the selector finds is disabled.
export function disabled(session, selector) {
  return session.execute('return document.querySelector(arguments[0])?.disabled ?? null;', [selector]);
}

// Gives the program's window the keyboard, so that xdotool's key presses reach the page.
export async function focusWindow(session) {
  const id = await programWindow(session);
  xdotool('windowfocus', '--sync', id);
  return id;
}

async function programWindow(session) {
  const windows = xdotool('search', '--onlyvisible', '--pid', String(await programPid(session))).trim().split('\n');
  return windows.at(-1);
}

// Where the program's window lies on the screen: its left and top edge.
export async function windowOrigin(session) {
  const shell = xdotool('getwindowgeometry', '--shell', await programWindow(session));
  const value = (name) => Number(shell.match(new RegExp(`^${name}=(\\d+)`, 'm'))[1]);
  return { x: value('X'), y: value('Y') };
}

// A picture of the program's window alone, when the run asks for pictures (CORVELLA_SHOT_DIR).
export async function windowPicture(session, name) {
  const folder = process.env.CORVELLA_SHOT_DIR;
  if (folder) {
    mkdirSync(folder, { recursive: true });
    // The window's pixels follow the page a moment late (most after a reload or a resize): a picture of one
    // plain colour is taken again.
    const file = join(folder, `${name}.png`);
    for (let attempt = 0; attempt < 5; attempt++) {
      await sleep(1000);
      execFileSync('import', ['-window', await programWindow(session), file]);
      if (execFileSync('convert', [file, '-format', '%k', 'info:'], { encoding: 'utf8' }).trim() !== '1') break;
    }
  }
}

async function programPid(session) {
  const found = await eventually(() => {
    const lines = execFileSync('pgrep', ['-P', String(session.driver.pid)], { encoding: 'utf8' }).trim();
    return lines === '' ? null : lines.split('\n')[0];
  });
  assert.ok(found, 'the program did not start');
  return found;
}

export const readJson = (path) => (existsSync(path) ? JSON.parse(readFileSync(path, 'utf8')) : null);

// Makes the program's window (and so the page's viewport) this size.
export async function resizeWindow(session, width, height) {
  await session.request('POST', `/session/${session.id}/window/rect`, { width, height });
  const done = await eventually(async () => {
    const [w, h] = await session.execute('return [window.innerWidth, window.innerHeight];');
    return w === width && h === height;
  });
  assert.ok(done, `the window did not become ${width}×${height}`);
}

// Delivers a service event to the page as the shell does.
export function deliverEvent(session, event, payload) {
  return session.execute(`
    const detail = JSON.stringify({ corvella: 'event', event: arguments[0], payload: arguments[1] });
    window.dispatchEvent(new CustomEvent('corvella:message', { detail }));`, [event, payload]);
}

// A key press with Ctrl, dispatched in the page (the tour listens to the window's key presses).
export function ctrlKey(session, key) {
  return session.execute(
    'window.dispatchEvent(new KeyboardEvent("keydown", { key: arguments[0], ctrlKey: true, bubbles: true }));', [key]);
}

// The page's own scroll position and whether it scrolls sideways.
export function scrollState(session) {
  return session.execute(`
    const root = document.documentElement;
    return { y: window.scrollY, x: window.scrollX, scrollWidth: root.scrollWidth, clientWidth: root.clientWidth };`);
}

// Where the element lies in the viewport, and the viewport's size.
export function placeOf(session, selectorOrXpath, using = 'css selector') {
  return session.execute(`
    const [what, using] = arguments;
    const element = using === 'xpath'
      ? document.evaluate(what, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue
      : document.querySelector(what);
    if (!element) return null;
    const { left, top, right, bottom } = element.getBoundingClientRect();
    return { left, top, right, bottom, width: window.innerWidth, height: window.innerHeight };`, [selectorOrXpath, using]);
}

export const inside = (place) =>
  place !== null && place.left >= 0 && place.top >= 0 && place.right <= place.width && place.bottom <= place.height;

// The serious and critical findings of axe-core over the whole page as it stands.
const axeSource = readFileSync(new URL('../../ui/node_modules/axe-core/axe.min.js', import.meta.url), 'utf8');
export async function accessFindings(session) {
  if (!(await session.execute('return typeof window.axe === "object";'))) {
    await session.execute(`${axeSource}\nif (typeof axe !== "undefined") window.axe = axe;\nreturn true;`);
  }
  return session.executeAsync(`
    const done = arguments[arguments.length - 1];
    window.axe.run(document, { resultTypes: ['violations'] }).then(
      ({ violations }) => done(violations
        .filter((found) => found.impact === 'serious' || found.impact === 'critical')
        .map((found) => ({
          rule: found.id, impact: found.impact, help: found.help,
          nodes: found.nodes.map((node) => node.target.join(' ') + ' | ' + node.failureSummary),
        }))),
      (error) => done([{ rule: 'axe failed', help: String(error), nodes: [] }]));`);
}

// Waits until the confetti burst has run out and its layer is gone from the page.
export async function confettiGone(session) {
  assert.ok(await eventually(() => session.execute('return document.querySelector("canvas") === null;'), 15000),
    'the confetti layer stayed');
}
