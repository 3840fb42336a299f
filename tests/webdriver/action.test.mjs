// A released shortcut end to end in the real program: the request the service gets, the clipboard,
// the sound on the session's null sink, the desktop notification and the page's info_message.
// Needs what scripts/lib/in-session provides: a private D-Bus session and PulseAudio with ci_sink.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startFakeNotifications } from '../fixtures/fake_notifications.mjs';
import { Session, StandIn, Clipboard, storeShortcuts, eventually, sleep, xdotool, servicePort } from './driver.mjs';

const summarise = { stored: 'ctrl+KeyJ', canonical: 'control+KeyJ', keys: 'ctrl+j', prompt: 'Summarise' };
const spelling = { stored: 'shift+ctrl+KeyK', canonical: 'shift+control+KeyK', keys: 'shift+ctrl+k', prompt: 'Fix the spelling:' };
const baseInstruction = 'Answer briefly.';
// Characters a bearer token may hold, an inner space included: the header carries them unchanged.
const token = 'eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiI0MiJ9.c2ln-_~+/= x';
const copied = 'the copied text';
const closing = { app: 'Corvella', summary: 'Corvella', body: 'Result is ready' };
// After a refusal or a failure the notification carries the words of the page's toast for its code.
const siteName = 'corvella.app'; // the build's site name
const toldByCode = {
  token_limit_exceeded: { summary: 'Token Limit Exceeded', body: 'You need to wait until the next subscription month.' },
  missing_subscription: { summary: 'Inactive subscription', body: `Please active your subscription at ${siteName}` },
  general_system_error: { summary: 'Something is not right', body: "Error happened, but don't worry we got this." },
};
const told = (code) => ({ app: 'Corvella', ...toldByCode[code] });
const signInNeeded = { app: 'Corvella', summary: 'Not signed in', body: 'Sign in to Corvella to use your shortcuts.' };

let session;
let standIn;
let notifications;
let workDir;
let audio;
const clipboard = new Clipboard();

async function useSettings({ sound = true, cursor = true, base = baseInstruction } = {}) {
  const saved = await session.invoke('save_settings', {
    settings: { sound_enabled: sound, cursor_enabled: cursor, system_prompt: base },
  });
  assert.deepEqual(saved, { ok: true, value: null });
}

async function useToken(text) {
  assert.deepEqual(await session.invoke('save_token_local', { token: text }), { ok: true, value: null });
}

const tokenFile = () => join(session.configDir, 'corvella_token');

// The session's sound server: the playback streams that appear on it (one per sound started) and
// the loudest sample its null sink has played since quiet() (0 to 32767).
class SoundServer {
  async start() {
    this.streams = 0;
    this.loudest = 0;
    this.subscription = spawn('pactl', ['subscribe'], { stdio: ['ignore', 'pipe', 'ignore'] });
    this.subscription.stdout.setEncoding('utf8');
    this.subscription.stdout.on('data', (chunk) => {
      this.streams += chunk.split("Event 'new' on sink-input").length - 1;
    });
    // The monitor delivers its first block late (up to two seconds), then every 10 ms: one recorder
    // for the whole suite.
    this.recorder = spawn('parec', ['--device=ci_sink.monitor', '--raw', '--format=s16le', '--channels=1',
      '--rate=8000', '--latency-msec=10'], { stdio: ['ignore', 'pipe', 'ignore'] });
    let odd = null; // a byte left over from the previous chunk
    this.recorder.stdout.on('data', (chunk) => {
      const bytes = odd ? Buffer.concat([odd, chunk]) : chunk;
      const whole = bytes.length - (bytes.length % 2);
      for (let i = 0; i < whole; i += 2) this.loudest = Math.max(this.loudest, Math.abs(bytes.readInt16LE(i)));
      odd = whole < bytes.length ? bytes.subarray(whole) : null;
      this.recording = true;
    });
    // A stream of our own: once its event is seen, the subscription is in place.
    const probe = spawn('pacat', ['--playback', '--raw', '/dev/zero'], { stdio: 'ignore' });
    const subscribed = await eventually(() => this.streams > 0, 5000);
    probe.kill();
    assert.ok(subscribed, 'pactl subscribe reported no stream');
    assert.ok(await eventually(() => this.recording, 5000), 'parec recorded nothing from ci_sink.monitor');
    await this.quiet();
    this.streams = 0;
  }

  // Waits until nothing plays (an earlier action's sound may still), then forgets what was heard.
  async quiet() {
    const idle = () => execFileSync('pactl', ['list', 'short', 'sink-inputs'], { encoding: 'utf8' }).trim() === '';
    assert.ok(await eventually(idle, 5000), 'a sound is still playing');
    await sleep(100); // the monitor's last blocks
    this.loudest = 0;
  }

  stop() {
    this.subscription.kill();
    this.recorder.kill();
  }
}

const completed = () => session.countInLog('Shortcut handling complete, sending done state');

// Where every record stands now, for settle() to report what came after.
async function mark() {
  return {
    completed: completed(),
    shown: session.countInLog('Showing notification'),
    infos: (await session.events('info_message')).length,
    notes: notifications.notifications().length,
    streams: audio.streams,
    stdout: session.driverOutput.length,
  };
}

// Releases the shortcut and waits for the action to end; gives what it changed.
async function act(keys = summarise.keys) {
  const before = await mark();
  xdotool('key', '--clearmodifiers', keys);
  assert.ok(await eventually(() => completed() > before.completed), `the action did not end:\n${session.log()}`);
  return settle(before);
}

// What happened since `since` (a mark()), once what follows an action's end has had time to arrive: the
// notification's hand-over, the event's way to the page, the sound server's report, stdout.
async function settle(since) {
  const shown = session.countInLog('Showing notification') - since.shown;
  await eventually(() => notifications.notifications().length - since.notes >= shown, 5000);
  await sleep(400);
  return {
    infos: (await session.events('info_message')).slice(since.infos),
    notes: notifications.notifications().slice(since.notes)
      .map((call) => ({ app: call.app_name, summary: call.summary, body: call.body })),
    sounds: audio.streams - since.streams,
    stdout: session.driverOutput.slice(since.stdout),
    requests: standIn.running ? await standIn.requests() : null,
    clipboard: Clipboard.read(),
  };
}

before(async () => {
  workDir = mkdtempSync(join(tmpdir(), 'corvella-action-'));
  execFileSync('pactl', ['info'], { stdio: 'ignore' }); // the session's sound server must be up
  audio = new SoundServer();
  await audio.start();
  notifications = await startFakeNotifications(join(workDir, 'notifications.jsonl'));
  standIn = await StandIn.start();
  session = await Session.start();
  await storeShortcuts(session, [
    { shortcut: summarise.stored, prompt: summarise.prompt },
    { shortcut: spelling.stored, prompt: spelling.prompt },
  ]);
});

after(async () => {
  clipboard.release();
  try {
    await session?.close();
  } finally {
    await standIn?.stop();
    await notifications?.stop();
    audio?.stop();
    rmSync(workDir, { recursive: true, force: true });
  }
});

beforeEach(async () => {
  await standIn.reset();
  await useSettings();
  await useToken(token);
  await clipboard.set(copied);
});

const expectedBody = (prompt, shortcut) => JSON.stringify({ prompt, shortcut: shortcut.canonical });

test('the service receives exactly the action request, and its answer lands on the clipboard', async (t) => {
  const cases = [
    {
      name: 'over HTTP/2, with the base instruction and a clipboard text that needs escaping and trimming',
      http2: true,
      shortcut: summarise,
      base: baseInstruction,
      token,
      // White space at its end (Unicode's, NEL and the ideographic space too) goes; a zero-width
      // space is no white space and stays; white space at its start stays.
      text: '  "quoted" back\\slash\ttab \u0001\u001f\b\f naïve 日本 🎉\r\nnext line\u200b \u3000\u0085\n\t ',
      prompt: `${baseInstruction}\n${summarise.prompt}   "quoted" back\\slash\ttab \u0001\u001f\b\f naïve 日本 🎉\r\nnext line\u200b`,
    },
    {
      name: 'over HTTP/1.1, with an empty base instruction',
      http2: false,
      shortcut: spelling,
      base: '',
      token,
      text: ' \t leading white space stays\n\n',
      prompt: `${spelling.prompt}  \t leading white space stays`,
    },
  ];
  try {
    for (const c of cases) {
      await t.test(c.name, async () => {
        await standIn.stop();
        standIn = await StandIn.start({ http2: c.http2 });
        await useSettings({ base: c.base });
        await useToken(c.token);
        await clipboard.set(c.text);

        const seen = await act(c.shortcut.keys);

        assert.equal(seen.requests.length, 1);
        const [request] = seen.requests;
        const body = expectedBody(c.prompt, c.shortcut);
        assert.equal(request.method, 'POST');
        assert.equal(request.path, '/api/shortcut-action');
        assert.equal(request.body.toString('utf8'), body);
        assert.equal(request.body.length, Buffer.byteLength(body));
        const length = String(Buffer.byteLength(body));
        if (c.http2) {
          assert.equal(request.httpVersion, '2.0');
          assert.deepEqual(request.headers.map(([name, value]) => [name.toLowerCase(), value]), [
            [':method', 'POST'],
            [':path', '/api/shortcut-action'],
            [':scheme', 'https'],
            [':authority', `127.0.0.1:${servicePort}`],
            ['authorization', `Bearer ${c.token}`],
            ['content-type', 'application/json'],
            ['accept', '*/*'],
            ['content-length', length],
          ]);
        } else {
          assert.equal(request.head.toString('latin1'),
            'POST /api/shortcut-action HTTP/1.1\r\n' +
            `Host: 127.0.0.1:${servicePort}\r\n` +
            `Authorization: Bearer ${c.token}\r\n` +
            'Content-Type: application/json\r\n' +
            'Accept: */*\r\n' +
            `Content-Length: ${length}\r\n\r\n`);
        }
        // The stand-in answers with the prompt it got.
        assert.equal(seen.clipboard, c.prompt);
        assert.ok(seen.stdout.includes(`Status: 200\nResponse: ${c.prompt}\n`), seen.stdout);
        assert.deepEqual(seen.infos, []);
        assert.deepEqual(seen.notes, [closing]);
      });
    }
  } finally {
    await standIn.stop();
    standIn = await StandIn.start();
  }
  assert.equal(session.log().includes(token), false, 'the token is never logged');
  assert.equal(session.driverOutput.includes(token), false, 'the token is never printed');
});

test('the sound and the closing notification follow their switches', async (t) => {
  const result = 'Résumé: ✓ done\nline two';
  for (const { sound, cursor } of [{ sound: true, cursor: false }, { sound: false, cursor: true }]) {
    await t.test(`sound ${sound ? 'on' : 'off'}, notification ${cursor ? 'on' : 'off'}`, async () => {
      await useSettings({ sound, cursor });
      await standIn.script([{ json: { code: 'success', result } }]);
      await audio.quiet();
      const seen = await act();
      assert.equal(seen.clipboard, result);
      assert.deepEqual(seen.infos, []);
      if (sound) {
        assert.equal(seen.sounds, 1);
        assert.ok(await eventually(() => audio.loudest > 100),
          `the null sink played only silence (loudest sample ${audio.loudest})`);
      } else {
        assert.equal(seen.sounds, 0);
        assert.equal(audio.loudest, 0);
      }
      assert.deepEqual(seen.notes, cursor ? [closing] : []);
    });
  }
});

test('switches turned off while the reply is awaited apply to that action', async () => {
  await standIn.script([{ delay: 1000, json: { code: 'success', result: 'late but here' } }]);
  await audio.quiet();
  const before = await mark();
  xdotool('key', '--clearmodifiers', summarise.keys);
  assert.ok(await eventually(async () => (await standIn.requests()).length === 1));
  await useSettings({ sound: false, cursor: false });
  assert.ok(await eventually(() => completed() > before.completed));
  const seen = await settle(before);
  assert.equal(seen.clipboard, 'late but here');
  assert.equal(seen.sounds, 0);
  assert.equal(audio.loudest, 0);
  assert.deepEqual(seen.notes, []);
});

const successes = [
  {
    name: 'a text result, other members ignored',
    reply: { json: { id: 7, code: 'success', usage: { tokens: 12 }, result: 'Kurz: 💡\n\tdone ' } },
    clipboard: 'Kurz: 💡\n\tdone ',
    sounds: 1,
  },
  { name: 'an empty text result', reply: { json: { code: 'success', result: '' } }, clipboard: '', sounds: 1 },
  { name: 'a number result', reply: { json: { code: 'success', result: 42 } }, clipboard: copied, sounds: 0 },
  { name: 'a null result', reply: { json: { code: 'success', result: null } }, clipboard: copied, sounds: 0 },
  { name: 'no result', reply: { json: { code: 'success' } }, clipboard: copied, sounds: 0 },
];

for (const c of successes) {
  test(`success with ${c.name}: the clipboard, the sound and "Result is ready" follow the result; without one, a failure`, async () => {
    await standIn.script([c.reply]);
    const seen = await act();
    assert.equal(seen.requests.length, 1);
    assert.equal(seen.clipboard, c.clipboard);
    assert.equal(seen.sounds, c.sounds);
    const delivered = c.sounds === 1;
    // "Result is ready" only when a result was put on the clipboard; the user who pressed for one and got
    // none is told that something went wrong.
    assert.deepEqual(seen.infos, delivered ? [] : ['general_system_error']);
    assert.deepEqual(seen.notes, delivered ? [closing] : [told('general_system_error')]);
    assert.equal(seen.stdout.includes('Response: '), delivered, seen.stdout);
  });
}

const refusals = [
  { name: 'token_limit_exceeded', reply: { json: { code: 'token_limit_exceeded' } }, code: 'token_limit_exceeded' },
  { name: 'missing_subscription', reply: { json: { code: 'missing_subscription', result: 'ignored' } }, code: 'missing_subscription' },
  { name: 'general_system_error', reply: { json: { code: 'general_system_error' } }, code: 'general_system_error' },
  {
    name: 'token_limit_exceeded sent with status 500',
    reply: { status: 500, json: { code: 'token_limit_exceeded' } },
    code: 'token_limit_exceeded',
    status: 500,
  },
  { name: 'a code that differs in case', reply: { json: { code: 'Success', result: 'no' } }, code: 'general_system_error' },
  { name: 'a code with a trailing space', reply: { json: { code: 'success ', result: 'no' } }, code: 'general_system_error' },
  { name: 'a code that is a number', reply: { json: { code: 1, result: 'no' } }, code: 'general_system_error' },
  { name: 'no code', reply: { json: { result: 'no' } }, code: 'general_system_error' },
  { name: 'a reply that is an array', reply: { json: [{ code: 'success', result: 'no' }] }, code: 'general_system_error' },
  {
    name: 'an HTML page',
    reply: { status: 502, contentType: 'text/html; charset=utf-8', body: '<!DOCTYPE html><html><body><h1>502 Bad Gateway</h1></body></html>' },
    code: 'general_system_error',
    status: 502,
  },
  { name: 'an empty body', reply: { body: '' }, code: 'general_system_error' },
  { name: 'text after the JSON value', reply: { body: '{"code":"success","result":"no"} and more' }, code: 'general_system_error' },
  {
    name: 'a body cut off by a dropped connection',
    reply: { close: 'mid-body', json: { code: 'success', result: 'never whole '.repeat(20) } },
    code: 'general_system_error',
  },
  { name: 'a connection dropped before any answer', reply: { close: true }, code: 'general_system_error' },
  {
    name: 'a token that ends with a line break (nothing is sent)',
    prepare: () => writeFileSync(tokenFile(), `${token}\n`),
    code: 'general_system_error',
    requests: 0,
  },
  {
    name: 'the service unreachable',
    prepare: () => standIn.stop(),
    cleanUp: async () => { standIn = await StandIn.start(); },
    code: 'general_system_error',
    requests: null,
  },
];

for (const c of refusals) {
  test(`${c.name}: one info_message ${c.code}, a notification in the toast's words, the clipboard kept`, async () => {
    let seen;
    try {
      if (c.reply) await standIn.script([c.reply]);
      await c.prepare?.();
      seen = await act();
    } finally {
      await c.cleanUp?.();
    }
    assert.deepEqual(seen.infos, [c.code]);
    assert.deepEqual(seen.notes, [told(c.code)]);
    // The page's toast says the same.
    const page = await session.text();
    assert.ok(page.includes(told(c.code).summary) && page.includes(told(c.code).body), page);
    assert.equal(seen.clipboard, copied);
    assert.equal(seen.sounds, 0);
    if (c.requests !== null) assert.equal(seen.requests.length, c.requests ?? 1);
    assert.equal(seen.stdout.includes('Response: '), false, seen.stdout);
    if (c.status) assert.ok(seen.stdout.includes(`Status: ${c.status}\n`), seen.stdout);
  });
}

test('a refusal with the notification switched off shows no notification, only the toast', async () => {
  await useSettings({ cursor: false });
  await standIn.script([{ json: { code: 'missing_subscription' } }]);
  const seen = await act();
  assert.deepEqual(seen.infos, ['missing_subscription']);
  assert.deepEqual(seen.notes, []);
});

test('signed out, a released shortcut sends nothing: the page shows the sign-in and the notification says why', async (t) => {
  const cases = [
    { name: 'after Logout (the empty token)', signOut: () => useToken('') },
    { name: 'without a token file', signOut: () => rmSync(tokenFile()) },
    { name: 'with an empty token file, as an earlier version left it', signOut: () => writeFileSync(tokenFile(), '') },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      // Signed in, on the main page.
      await useToken(token);
      await session.execute(`
        window.localStorage.setItem('token', 'true');
        window.localStorage.setItem('onboarding_completed', 'true');`);
      await session.reload();
      assert.ok(await session.shows('Create new shortcut'), await session.text());
      const logouts = (await session.events('force_logout')).length;
      await c.signOut();

      const seen = await act();
      assert.deepEqual(seen.requests, []);
      assert.deepEqual(seen.infos, []);
      assert.equal((await session.events('force_logout')).length, logouts + 1);
      assert.deepEqual(seen.notes, [signInNeeded]);
      assert.equal(seen.clipboard, copied);
      assert.ok(await session.shows('Enter your email below to login to your account.'), await session.text());
      assert.equal(await session.localStorage('token'), null);
    });
  }
});

test('replies in other encodings are decoded before they are read', async (t) => {
  const reply = (result) => JSON.stringify({ code: 'success', result });
  // A string of code points below 256 as one byte each: how a windows-1252 body is written here.
  const bytes = (text) => Buffer.from(text, 'latin1');
  const utf16 = (text, bigEndian) => {
    const encoded = Buffer.from(`\ufeff${text}`, 'utf16le');
    return bigEndian ? encoded.swap16() : encoded;
  };
  const cases = [
    {
      name: 'windows-1252 named by its charset',
      contentType: 'application/json; charset=windows-1252',
      body: bytes(reply('caf\xe9 \x80 \x93ok\x94')),
      result: 'café € “ok”',
    },
    {
      name: 'latin1, a label of windows-1252',
      contentType: 'application/json;charset="latin1"',
      body: bytes(reply('\x80 \xff')),
      result: '€ ÿ',
    },
    {
      name: 'UTF-16LE with a byte-order mark and no charset',
      contentType: 'application/json',
      body: utf16(reply('naïve 日本 🎉'), false),
      result: 'naïve 日本 🎉',
    },
    {
      name: 'UTF-16BE with a byte-order mark that overrides a windows-1252 label',
      contentType: 'application/json; charset=windows-1252',
      body: utf16(reply('Grüße 🎉'), true),
      result: 'Grüße 🎉',
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      await clipboard.set(copied);
      await standIn.script([{ contentType: c.contentType, bodyBase64: c.body.toString('base64') }]);
      const seen = await act();
      assert.equal(seen.clipboard, c.result);
      assert.deepEqual(seen.infos, []);
    });
  }
});

test('of two quick actions, the reply that arrives last stays on the clipboard', async () => {
  await standIn.script([
    { delay: 1500, json: { code: 'success', result: 'first released, answered last' } },
    { json: { code: 'success', result: 'second released, answered first' } },
  ]);
  const before = await mark();
  xdotool('key', '--clearmodifiers', summarise.keys);
  // The second release waits until the first request is in, so that each gets its scripted reply.
  assert.ok(await eventually(async () => (await standIn.requests()).length === 1));
  xdotool('key', '--clearmodifiers', spelling.keys);
  assert.ok(await eventually(() => Clipboard.read() === 'second released, answered first'),
    `the early reply never reached the clipboard:\n${session.log()}`);
  assert.ok(await eventually(() => completed() === before.completed + 2));
  const seen = await settle(before);
  assert.equal(seen.clipboard, 'first released, answered last');
  assert.deepEqual(seen.requests.map((request) => JSON.parse(request.body).shortcut),
    [summarise.canonical, spelling.canonical]);
  assert.equal(seen.sounds, 2);
  assert.deepEqual(seen.notes, [closing, closing]);
  assert.deepEqual(seen.infos, []);
});

// Last: the unanswered request stays open until its limit or the program ends.
test('a service that never answers does not hold up the next action', async () => {
  await standIn.script([{ never: true }, { json: { code: 'success', result: 'answered' } }]);
  const before = await mark();
  xdotool('key', '--clearmodifiers', summarise.keys);
  assert.ok(await eventually(async () => (await standIn.requests()).length === 1));
  // Another shortcut: a second release of the same one would be a bounce of the action under way.
  const seen = await act(spelling.keys);
  assert.equal(seen.requests.length, 2);
  assert.equal(seen.clipboard, 'answered');
  assert.deepEqual(seen.notes, [closing]);
  assert.deepEqual(seen.infos, []);
  assert.equal(completed(), before.completed + 1, 'the unanswered action has not ended');
});
