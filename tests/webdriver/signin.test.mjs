// A slow sign-in in the real program against the stand-in service, which answers the good account only
// after three seconds: while it runs the button says so and takes no second press, the last failure is
// gone, and one request reaches the service.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Session, StandIn, eventually, monotonicMs, sleep } from './driver.mjs';
import { windowPicture } from './screens.mjs';

const answerMs = 3000;
const account = { email: 'ada@example.com', password: 'correct horse', token: '42|slow-token-of-ada', delay: answerMs };
const loginFailed = 'Login failed. Please check your credentials and try again.';

let session;
let standIn;

const signInPosts = async () =>
  (await standIn.requests()).filter((request) => request.method === 'POST' && request.path === '/api/sanctum/token');

// What the button and the screen say, as a screen reader would read them.
const state = () => session.execute(`
  const button = [...document.querySelectorAll('main button')].find((b) => /^Sign/.test(b.textContent.trim()));
  return {
    label: button.textContent.trim(),
    busy: button.getAttribute('aria-busy') === 'true',
    disabled: button.getAttribute('aria-disabled') === 'true' || button.disabled,
    focused: document.activeElement === button,
    spinner: button.querySelector('svg.animate-spin') !== null,
    failure: document.body.innerText.includes(arguments[0]),
  };`, [loginFailed]);

before(async () => {
  standIn = await StandIn.start();
  await standIn.accounts([account]);
  session = await Session.start({ trustStandIn: true });
});

after(async () => {
  await session?.close();
  await standIn?.stop();
});

test('a failed sign-in leaves its text and a usable button', async () => {
  await session.fillSignIn(account.email, 'wrong');
  await session.click(await session.button('Sign in'));
  assert.ok(await session.shows(loginFailed), await session.text());
  assert.deepEqual(await state(), {
    label: 'Sign in', busy: false, disabled: false, focused: true, spinner: false, failure: true,
  });
  assert.equal((await signInPosts()).length, 1);
});

test('a slow sign-in: busy, the old failure gone, three presses and Enter send one request', async () => {
  await session.fillSignIn(account.email, account.password);
  const button = await session.button('Sign in');
  const started = monotonicMs();
  await session.click(button);
  assert.deepEqual(await state(), {
    label: 'Signing in…', busy: true, disabled: true, focused: true, spinner: true, failure: false,
  });
  await session.click(button);
  await session.click(button);
  await session.type(button, '\uE007\uE007');
  assert.ok(monotonicMs() - started < answerMs, 'the presses took longer than the service');
  assert.equal((await state()).busy, true);
  await windowPicture(session, 'sign-in-busy');

  assert.ok(await session.shows('Welcome to quick tour', { limitMs: answerMs + 10000 }), await session.text());
  assert.ok(monotonicMs() - started >= answerMs);
  // One request for the wrong password, one for this sign-in.
  await sleep(500);
  const posts = await signInPosts();
  assert.equal(posts.length, 2, JSON.stringify(posts.map((post) => post.body.toString('utf8'))));
  assert.equal(JSON.parse(posts[1].body.toString('utf8')).password, account.password);
  assert.deepEqual(await session.invoke('load_token_local'), { ok: true, value: account.token });
  assert.ok(await eventually(async () => (await session.localStorage('token')) !== null));
});
