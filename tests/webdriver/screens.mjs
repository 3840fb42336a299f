// What the journeys through the settings sheet, the template picker and the quick tour share: a signed-in
// start, pictures of the screen, holding back or refusing the page's commands, and the web view's focus.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { eventually, xdotool } from './driver.mjs';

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
export function interceptCommand(session, command, reply, times = 1) {
  return session.execute(`
    const [command, reply, times] = arguments;
    const original = window.dispatchEvent.bind(window);
    const answer = (data) => original(new CustomEvent('corvella:message', { detail: JSON.stringify(data) }));
    let left = times;
    window.dispatchEvent = (event) => {
      const message = event.type === 'corvella:request' ? JSON.parse(event.detail) : null;
      if (message?.corvella === 'request' && message.kind === 'invoke' && message.command === command && left > 0) {
        left -= 1;
        if (reply.error !== undefined) {
          answer({ corvella: 'reply', id: message.id, ok: false, error: reply.error });
        } else {
          setTimeout(() => original(event), reply.delayMs);
        }
        return true;
      }
      return original(event);
    };`, [command, reply, times]);
}

// Whether the element the selector finds is disabled.
export function disabled(session, selector) {
  return session.execute('return document.querySelector(arguments[0])?.disabled ?? null;', [selector]);
}

// Gives the program's window the keyboard, so that xdotool's key presses reach the page.
export async function focusWindow(session) {
  const windows = xdotool('search', '--onlyvisible', '--pid', String(await programPid(session))).trim().split('\n');
  const id = windows.at(-1);
  xdotool('windowfocus', '--sync', id);
  return id;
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
