// The page's main road in the real program, against the stand-in service: sign-in, the shortcut list
// and editor, export and import, and what a released shortcut does with what the page stored.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { Session, StandIn, Clipboard, eventually, sleep, xdotool } from './driver.mjs';
import { interceptCommand, picture } from './screens.mjs';

const account = { email: 'ada@example.com', password: 'correct horse', token: '42|Zq8x-token-of-ada' };
const loginFailed = 'Login failed. Please check your credentials and try again.';
const alreadyExists = 'Shortcut already exists. Try different one.';
const notValid = 'Shortcut key combination is not valid. Try different one.';

let session;
let standIn;
const clipboard = new Clipboard();

const tokenFile = () => join(session.configDir, 'corvella_token');
const shortcutsFile = () => join(session.configDir, 'shortcuts.json');
const stored = () => JSON.parse(readFileSync(shortcutsFile(), 'utf8')).shortcuts;

const signInRequests = async () => (await standIn.requests()).filter((request) => request.path === '/api/sanctum/token');
const header = (request, name) => request.headers.find(([key]) => key.toLowerCase() === name)?.[1];

before(async () => {
  standIn = await StandIn.start();
  await standIn.accounts([account]);
  session = await Session.start({ trustStandIn: true });
});

after(async () => {
  clipboard.release();
  await session?.close();
  await standIn?.stop();
});

test('a fresh start shows the sign-in page', async () => {
  assert.ok(await session.shows('Enter your email below to login to your account.'), await session.text());
  assert.ok(!(await session.text()).includes('Create new shortcut'));
  picture('sign-in');
});

test('wrong credentials: the failure text, the exact request, no token anywhere', async () => {
  await session.fillSignIn('ada@example.com', 'wrong');
  await session.click(await session.button('Sign in'));
  assert.ok(await session.shows(loginFailed), await session.text());
  const requests = await signInRequests();
  const posts = requests.filter((request) => request.method === 'POST');
  assert.equal(posts.length, 1);
  assert.equal(posts[0].body.toString('utf8'), '{"email":"ada@example.com","password":"wrong","device_name":"corvella_desktop"}');
  assert.equal(header(posts[0], 'content-type'), 'application/json');
  assert.equal(header(posts[0], 'origin'), 'corvella://localhost');
  assert.equal(header(posts[0], 'authorization'), undefined);
  // The web view asked first whether the page's origin may send it.
  assert.ok(requests.some((request) => request.method === 'OPTIONS'));
  assert.equal(existsSync(tokenFile()), false);
  assert.equal(await session.localStorage('token'), null);
  // The reply is never logged, neither by the page nor by the program.
  assert.ok(!session.log().includes('provided credentials'));
  assert.ok(!session.driverOutput.includes('provided credentials'));
});

test('Enter in a field sends nothing', async () => {
  await session.fillSignIn(account.email, account.password);
  const before = (await signInRequests()).length;
  await session.type(await session.element('#password'), '\uE007');
  await session.type(await session.element('#email'), '\uE007');
  await sleep(500);
  assert.equal((await signInRequests()).length, before);
  assert.ok((await session.text()).includes(loginFailed));
});

test('a good sign-in hands the token to the service and leaves the sign-in page', async () => {
  await session.click(await session.button('Sign in'));
  assert.ok(await session.shows('Enter your email below', { shown: false }), await session.text());
  assert.ok(existsSync(tokenFile()));
  assert.deepEqual(await session.invoke('load_token_local'), { ok: true, value: account.token });
  assert.notEqual(await session.localStorage('token'), null);
  assert.notEqual(await session.localStorage('token'), account.token);
});

// The main page, with the template picker passed once.
async function openMainPage() {
  await session.execute('window.localStorage.setItem("onboarding_completed", "true");');
  await session.reload();
  assert.ok(await session.shows('Create new shortcut'), await session.text());
}

// Puts a shortcut together in the editor and clicks "Add Shortcut".
async function add({ boxes = [], key = '', prompt = '' }) {
  for (const box of boxes) {
    await session.click(await session.element(`label[for="${box}"]`));
  }
  if (key !== '') await session.type(await session.element('#key'), key);
  if (prompt !== '') await session.type(await session.element('#prompt'), prompt);
  await session.click(await session.button('Add Shortcut'));
}

// Waits until the service has registered the list the page announced after `passes` earlier passes.
async function registered(passes) {
  assert.ok(await eventually(() => session.countInLog('Shortcuts updated successfully') + session.countInLog('Failed to update shortcuts') > passes),
    session.log());
}

// Releases a shortcut with the copied text on the clipboard; gives the action requests it caused.
async function release(keys, copied, limitMs = 5000) {
  await clipboard.set(copied);
  const before = (await standIn.requests()).length;
  const done = session.countInLog('Shortcut handling complete');
  xdotool('key', '--clearmodifiers', keys);
  await eventually(() => session.countInLog('Shortcut handling complete') > done, limitMs);
  return (await standIn.requests()).slice(before).filter((request) => request.path === '/api/shortcut-action');
}

test('shift + ctrl + K with a prompt is stored in canonical form, and releasing it runs the prompt', async () => {
  await openMainPage();
  const passes = session.countInLog('Shortcuts updated successfully');
  await add({ boxes: ['shift', 'ctrl'], key: 'k', prompt: 'Fix the spelling:' });
  await eventually(() => existsSync(shortcutsFile()) && stored().length === 1);
  assert.deepEqual(stored(), [{ shortcut: 'shift+control+KeyK', prompt: 'Fix the spelling:' }]);
  await registered(passes);
  assert.ok(await session.shows('shift+ctrl+K'));

  const actions = await release('shift+ctrl+k', 'teh text');
  assert.equal(actions.length, 1);
  assert.equal(header(actions[0], 'authorization'), `Bearer ${account.token}`);
  const body = JSON.parse(actions[0].body.toString('utf8'));
  assert.equal(body.shortcut, 'shift+control+KeyK');
  assert.match(body.prompt, /Fix the spelling: teh text$/);
  // The stand-in answers with the prompt itself: that lands on the clipboard.
  assert.ok(await eventually(() => Clipboard.read() === body.prompt), Clipboard.read());
});

test('the same shortcut twice, also in canonical form, and one without a key are refused', async () => {
  await add({ boxes: ['shift', 'ctrl'], key: 'k', prompt: 'again' });
  assert.ok(await session.shows(alreadyExists));
  // Read from the service, the entry carries the canonical text, which only the service's check matches.
  await session.reload();
  assert.ok(await session.shows('Create new shortcut'));
  await add({ boxes: ['ctrl', 'shift'], key: 'k', prompt: 'again' });
  assert.ok(await session.shows(alreadyExists));
  await session.reload();
  assert.ok(await session.shows('Create new shortcut'));
  await add({ boxes: ['alt'], prompt: 'no key' });
  assert.ok(await session.shows(notValid));
  assert.equal(stored().length, 1);
});

test('export puts the list on the X clipboard, where another program pastes it', async () => {
  clipboard.release();
  await session.click(await session.button('Export Shortcuts as JSON'));
  const expected = JSON.stringify([{ shortcut: 'shift+control+KeyK', prompt: 'Fix the spelling:' }], null, 2);
  assert.ok(await eventually(() => Clipboard.read() === expected), `clipboard: ${Clipboard.read()}`);
});

test('import appends only new shortcuts, refuses a malformed list whole, and an imported one works at once', async () => {
  const passes = session.countInLog('Shortcuts updated successfully');
  await clipboard.set(JSON.stringify([
    { shortcut: 'shift+control+KeyK', prompt: 'a stored one' },
    { shortcut: 'ctrl+KeyJ', prompt: 'Summarise' },
  ]));
  await session.click(await session.button('Import Shortcuts from Clipboard'));
  await eventually(() => stored().length === 2);
  assert.deepEqual(stored(), [
    { shortcut: 'shift+control+KeyK', prompt: 'Fix the spelling:' },
    { shortcut: 'control+KeyJ', prompt: 'Summarise' },
  ]);
  await registered(passes);
  const actions = await release('ctrl+j', 'a long text');
  assert.equal(actions.length, 1);
  assert.equal(JSON.parse(actions[0].body.toString('utf8')).shortcut, 'control+KeyJ');

  const before = readFileSync(shortcutsFile(), 'utf8');
  await clipboard.set(JSON.stringify([{ shortcut: 'ctrl+KeyL', prompt: 'fine' }, { shortcut: 'ctrl+KeyM', prompt: 7 }]));
  await session.click(await session.button('Import Shortcuts from Clipboard'));
  await sleep(500);
  assert.equal(readFileSync(shortcutsFile(), 'utf8'), before);
  assert.ok(!(await session.text()).includes('ctrl+L'));
});

test('editing a prompt and a double click on the bin rewrite the file; the deleted hotkey stops acting', async () => {
  const pencil = await session.find('(//button[@aria-label="Edit prompt"])[2]', 'xpath');
  await session.click(pencil);
  assert.ok(await session.shows('If you need to change the shortcut please create new one and copy the prompt.'));
  const area = await session.element('li textarea');
  await session.clear(area);
  await session.type(area, 'Summarise in one line');
  await session.click(await session.button('Save'));
  await eventually(() => stored()[1]?.prompt === 'Summarise in one line');
  assert.deepEqual(stored()[1], { shortcut: 'control+KeyJ', prompt: 'Summarise in one line' });

  const passes = session.countInLog('Shortcuts updated successfully');
  const bin = await session.find('(//button[@aria-label="Double click to delete."])[2]', 'xpath');
  await session.click(bin);
  await sleep(300);
  assert.equal(stored().length, 2);
  await session.doubleClick(bin);
  await eventually(() => stored().length === 1);
  assert.deepEqual(stored(), [{ shortcut: 'shift+control+KeyK', prompt: 'Fix the spelling:' }]);
  await registered(passes);
  // Nothing to wait for but the time an action would take.
  assert.deepEqual(await release('ctrl+j', 'ignored', 1500), []);
});

test('two refusals in a row show only the second toast', async () => {
  await standIn.script([{ json: { code: 'token_limit_exceeded' } }, { json: { code: 'missing_subscription' } }]);
  await release('shift+ctrl+k', 'one');
  await release('shift+ctrl+k', 'two');
  assert.ok(await session.shows('Inactive subscription'), await session.text());
  assert.ok(!(await session.text()).includes('Token Limit Exceeded'));
  picture('toast');
});

// Answers the page's next `times` fetch_shortcuts calls with a failure, as a service whose state
// became unusable would, without letting them reach the program.
function failListReads(times) {
  return interceptCommand(session, 'fetch_shortcuts', { error: 'Internal app error' }, times);
}

test('Logout signs out: the service forgets the token and a released shortcut sends nothing', async () => {
  assert.ok(existsSync(tokenFile()));
  await session.click(await session.button('Logout'));
  assert.ok(await session.shows('Enter your email below to login to your account.'));
  assert.equal(await session.localStorage('token'), null);
  assert.equal(existsSync(tokenFile()), false);
  assert.deepEqual(await release('shift+ctrl+k', 'after the logout'), []);
  assert.ok(session.log().includes('No token stored: nothing sent, the page shows the sign-in'), session.log());
  assert.ok((await session.text()).includes('Enter your email below to login to your account.'));
});

test('a sign-in after Logout; a list that could not be read is read again before a change is saved', async () => {
  await sleep(300); // the sign-in page has read the list
  // The main page's read and the first read again fail.
  await failListReads(2);
  await session.fillSignIn(account.email, account.password);
  await session.click(await session.button('Sign in'));
  assert.ok(await session.shows('Create new shortcut'), await session.text());
  assert.ok(!(await session.text()).includes('shift+ctrl+K'));

  const before = readFileSync(shortcutsFile(), 'utf8');
  await add({ key: 'F7', prompt: 'seventh' });
  assert.ok(await session.shows('Could not read shortcuts'), await session.text());
  assert.ok((await session.text()).includes('Your shortcuts could not be read. Please try again.'));
  assert.ok(!(await session.text()).includes('Internal app error'));
  assert.equal(readFileSync(shortcutsFile(), 'utf8'), before);

  await session.click(await session.button('Add Shortcut'));
  await eventually(() => stored().length === 2);
  assert.deepEqual(stored(), [
    { shortcut: 'shift+control+KeyK', prompt: 'Fix the spelling:' },
    { shortcut: 'F7', prompt: 'seventh' },
  ]);
  assert.ok(await session.shows('shift+ctrl+K'));
});

test('a save the service refuses names the shortcut it cannot use, and the page shows the stored list again', async () => {
  const before = readFileSync(shortcutsFile(), 'utf8');
  const emitted = session.countInLog('Shortcuts updated event received');
  // The toast of the previous refusal closes by itself and uncovers the import button.
  assert.ok(await session.shows('Could not read shortcuts', { shown: false, limitMs: 8000 }));
  await clipboard.set(JSON.stringify([{ shortcut: 'ctrl+NoSuchKey', prompt: 'never stored' }]));
  await session.click(await session.button('Import Shortcuts from Clipboard'));
  const told = 'ctrl+NoSuchKey is not a key combination Corvella can use.';
  assert.ok(await session.shows('Could not save shortcuts'), await session.text());
  assert.ok(await session.shows(told), await session.text());
  picture('refused-save');
  assert.ok(!(await session.text()).includes('invalid args'), await session.text());
  // Only the toast names it: the list no longer shows it.
  assert.ok(await eventually(async () => !(await session.text()).replace(told, '').includes('ctrl+NoSuchKey')),
    await session.text());
  assert.ok((await session.text()).includes('F7'));
  assert.equal(readFileSync(shortcutsFile(), 'utf8'), before);
  assert.equal(session.countInLog('Shortcuts updated event received'), emitted);
});

test('without a token file at the service, "/" leads to the sign-in page', async () => {
  await session.reload();
  assert.ok(await session.shows('seventh'));
  await sleep(300);
  picture('main-page');
  await session.execute('window.scrollTo(0, document.body.scrollHeight);');
  await sleep(300);
  picture('main-page-list');
  rmSync(tokenFile());
  await session.reload();
  assert.ok(await session.shows('Enter your email below to login to your account.'), await session.text());
  assert.notEqual(await session.localStorage('token'), null);
});

test('the program itself does not trust the stand-in: without the session\'s certificate, sign-in fails', async () => {
  await session.close();
  session = await Session.start();
  await standIn.reset();
  await session.fillSignIn(account.email, account.password);
  await session.click(await session.button('Sign in'));
  assert.ok(await session.shows(loginFailed), await session.text());
  assert.deepEqual((await signInRequests()).filter((request) => request.method === 'POST'), []);
  assert.equal(existsSync(tokenFile()), false);
});
