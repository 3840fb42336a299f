// The page and the service talking through the real web view.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { Session, askBothWays, eventually, sleep, xdotool } from './driver.mjs';

let session;
before(async () => { session = await Session.start(); });
after(async () => { await session?.close(); });

test('a command call goes to the service and its answer comes back', async () => {
  assert.deepEqual(await session.invoke('is_shortcut_valid', { shortcut: 'shift+ctrl+T' }), { ok: true, value: true });
  assert.deepEqual(await session.invoke('fetch_shortcuts'), { ok: true, value: { shortcuts: [], has_error: false } });
  assert.deepEqual(await session.invoke('load_settings'), {
    ok: true,
    value: {
      sound_enabled: true,
      cursor_enabled: true,
      system_prompt:
        "Don't explain anything and be as succint as possible. Don't use any formatting only if you are explicitly asked to.",
    },
  });
});

test('a rejected call reaches the page with its error text', async () => {
  assert.deepEqual(await session.invoke('Load_Settings'), { ok: false, error: 'Command Load_Settings not found' });
  assert.deepEqual(await session.invoke('save_settings', {}), {
    ok: false,
    error: 'invalid args `settings` for command `save_settings`: command save_settings missing required key settings',
  });
});

test('shortcuts-updated from the page registers the stored list, and a release reaches the page as an event', async () => {
  const stored = await session.invoke('update_shortcuts', {
    shortcuts: [{ shortcut: 'shift+ctrl+KeyK', prompt: 'Fix the spelling' }],
  });
  assert.deepEqual(stored, { ok: true, value: null });
  // The page announces the new list as the main page does.
  assert.deepEqual(await session.facility('event', 'emit', {
    event: 'shortcuts-updated', payload: { shortcuts: [{ shortcut: 'shift+ctrl+K', prompt: 'ignored' }] },
  }), { ok: true, value: null });
  assert.ok(await eventually(() => session.log().includes('Shortcuts updated successfully')), session.log());

  // Nothing on the clipboard: the release ends in one info_message for the page.
  xdotool('key', '--clearmodifiers', 'shift+ctrl+k');
  const seen = await eventually(async () => {
    const payloads = await session.events('info_message');
    return payloads.length > 0 ? payloads : null;
  });
  assert.deepEqual(seen, ['general_system_error']);
  assert.match(session.log(), /\[INFO\] Notifying frontend: general_system_error/);
});

test('a malformed request is answered with an error and the program runs on', async () => {
  const malformed = [
    { kind: 1 },
    { kind: ['invoke'], command: 'load_settings' },
    { kind: 'invoke', command: 5 },
    { kind: 'facility', facility: 1, command: 'read_text' },
    { kind: 'facility', facility: 'clipboard', command: { read: true } },
    { kind: 'facility', facility: 'clipboard', command: 'write_text', args: { text: 5 } },
    { kind: 'facility', facility: 'event', command: 'emit', args: { event: ['shortcuts-updated'] } },
  ];
  for (const fields of malformed) {
    const answer = await session.bridge(fields);
    assert.equal(answer.ok, false, JSON.stringify(fields));
    assert.equal(typeof answer.error, 'string', JSON.stringify(fields));
  }
  // Straight through the page's own window, as any script of the page could.
  const raw = await session.executeAsync(`
    const done = arguments[arguments.length - 1];
    window.addEventListener('corvella:message', (event) => {
      const message = JSON.parse(event.detail);
      if (message?.corvella === 'reply' && message.id === 'x') done(message);
    });
    const detail = JSON.stringify({ corvella: 'request', id: 'x', kind: 1 });
    window.dispatchEvent(new CustomEvent('corvella:request', { detail }));`);
  assert.deepEqual(raw, { corvella: 'reply', id: 'x', ok: false, error: 'unknown request' });
  assert.deepEqual(await session.invoke('is_shortcut_valid', { shortcut: 'ctrl+A' }), { ok: true, value: true });
});

test('a value nested far too deep, or a lone surrogate, is answered and the program runs on', async () => {
  // Built and sent by the page's own script: WebDriver would not carry such a value itself.
  const answers = await session.executeAsync(`
    const done = arguments[arguments.length - 1];
    const answers = {};
    window.addEventListener('corvella:message', (event) => {
      const message = JSON.parse(event.detail);
      if (message?.corvella !== 'reply' || !String(message.id).startsWith('hostile-')) return;
      answers[message.id] = message.ok ? { ok: true, value: message.value } : { ok: false, error: message.error };
      if (Object.keys(answers).length === 3) done(answers);
    });
    let deep = [];
    for (let level = 0; level < 45000; level += 1) deep = [deep];
    const send = (id, fields) => window.dispatchEvent(new CustomEvent('corvella:request',
      { detail: JSON.stringify({ corvella: 'request', id, ...fields }) }));
    send('hostile-deep', { kind: 'invoke', command: 'has_duplicates', args: { shortcuts: deep } });
    send('hostile-emit', { kind: 'facility', facility: 'event', command: 'emit', args: { event: 'x', payload: deep } });
    send('hostile-surrogate', { kind: 'invoke', command: 'is_shortcut_valid', args: { shortcut: 'ctrl+\\ud800' } });`);
  assert.equal(answers['hostile-deep'].ok, false);
  assert.match(answers['hostile-deep'].error, /^recursion limit exceeded at line 1 column \d+$/);
  assert.equal(answers['hostile-emit'].ok, false);
  assert.match(answers['hostile-emit'].error, /^recursion limit exceeded at line 1 column \d+$/);
  assert.deepEqual(answers['hostile-surrogate'], { ok: true, value: false });
  assert.deepEqual(await session.invoke('is_shortcut_valid', { shortcut: 'ctrl+A' }), { ok: true, value: true });
});

test('a request nested too deep for the bridge to write is answered with an error', async () => {
  // 200,000 levels, written as text by the page's own script: the bridge can read them but not write
  // them again, and an id nested as deep cannot be written into the reply.
  const answers = await session.executeAsync(`
    const done = arguments[arguments.length - 1];
    const answers = {};
    const expected = ['deepest-args', 'deepest-unreadable', null];
    window.addEventListener('corvella:message', (event) => {
      const message = JSON.parse(event.detail);
      if (message?.corvella !== 'reply' || !expected.includes(message.id)) return;
      answers[String(message.id)] = { ok: message.ok, error: message.error };
      if (Object.keys(answers).length === expected.length) done(answers);
    });
    setTimeout(() => done(answers), 20000);
    const levels = 200000;
    const deep = '['.repeat(levels) + ']'.repeat(levels);
    const send = (detail) => window.dispatchEvent(new CustomEvent('corvella:request', { detail }));
    send('{"corvella":"request","id":"deepest-args","kind":"invoke","command":"has_duplicates","args":{"shortcuts":' + deep + '}}');
    send('{"corvella":"request","id":' + deep + ',"kind":"invoke","command":"load_settings"}');
    // Cut short: the id at its head is all that can be read.
    send('{"corvella":"request","id":"deepest-unreadable","kind":"invoke","args":' + deep.slice(0, levels + 10));`);
  assert.deepEqual(Object.keys(answers).sort(), ['deepest-args', 'deepest-unreadable', 'null']);
  for (const [id, answer] of Object.entries(answers)) {
    assert.equal(answer.ok, false, id);
    assert.equal(typeof answer.error, 'string', id);
  }
  assert.match(answers['deepest-args'].error, /^the request cannot be sent: /);
  assert.match(answers['deepest-unreadable'].error, /^the request cannot be read: /);
  assert.deepEqual(await session.invoke('is_shortcut_valid', { shortcut: 'ctrl+A' }), { ok: true, value: true });
});

test('a frame of another origin inside the page gets no answer', async () => {
  await session.enterSandboxedFrame();
  const inside = await session.executeAsync(`
    const done = arguments[arguments.length - 1];
    const results = { origin: window.origin, handler: typeof window.webkit?.messageHandlers?.corvella };
    ${askBothWays(700)}
    const token = { kind: 'invoke', command: 'save_token_local', args: { token: 'from-a-foreign-frame' } };
    Promise.all([ask(window, token), ask(window.top, token)]).then(([own, top]) => done({ ...results, own, top }));`);
  await session.leaveFrame();

  // The same raw request from the top frame itself: posted, it counts for nothing; dispatched, it is answered.
  const fromTop = await session.executeAsync(`
    const done = arguments[arguments.length - 1];
    const request = (id) => ({ corvella: 'request', id, kind: 'invoke', command: 'is_shortcut_valid', args: { shortcut: 'ctrl+A' } });
    const replies = [];
    window.addEventListener('message', (event) => {
      if (event.data?.corvella === 'reply') replies.push(event.data);
    });
    window.addEventListener('corvella:message', (event) => {
      const message = JSON.parse(event.detail);
      if (message.corvella === 'reply' && String(message.id).startsWith('top-')) {
        replies.push(message);
        setTimeout(() => done(replies), 300);
      }
    });
    window.postMessage(request('top-posted'), '*');
    window.dispatchEvent(new CustomEvent('corvella:request', { detail: JSON.stringify(request('top-dispatched')) }));`);
  assert.deepEqual(fromTop, [{ corvella: 'reply', id: 'top-dispatched', ok: true, value: true }]);

  assert.equal(inside.origin, 'null');
  assert.equal(inside.handler, 'undefined');
  assert.equal(inside.own, 'no answer');
  // The page's window is out of the frame's reach.
  assert.equal(inside.top, 'SecurityError');
  await sleep(200);
  assert.equal(existsSync(join(session.configDir, 'corvella_token')), false);
});

test('navigation away from our own pages is refused', async () => {
  await session.execute(`window.location.href = 'https://example.invalid/';`);
  await sleep(300);
  assert.equal(await session.execute('return window.location.href;'), 'corvella://localhost/index.html');
});
