// The desktop framework as pages see it: embedded pages under the security policy, the IPC
// channel, events, and the identity of the calling window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useApp, waitFor, sleep } from './harness.mjs';

const app = useApp();

test('the main page loads from app://localhost under the security policy', async () => {
  const win = await app.use('/index.html');
  assert.equal(win.url, 'app://localhost/index.html');
  const page = await app.fetchText('/index.html');
  assert.equal(page.status, 200);
  assert.match(page.type, /^text\/html/);
  assert.match(page.csp, /script-src 'self'/);
  assert.match(page.csp, /connect-src 'self' ipc:/);
  assert.doesNotMatch(page.csp, /http:\/\/[a-z]+\.localhost/);
});

test('an inline script added to a page does not run', async () => {
  await app.use('/index.html');
  await app.exec(`
    const s = document.createElement('script');
    s.textContent = 'window.__inlineRan = true;';
    document.body.appendChild(s);`);
  await sleep(200);
  assert.equal(await app.exec('return window.__inlineRan === true'), false);
});

test('assets that no page loads are still served, unknown paths are 404', async () => {
  await app.use('/index.html');
  for (const asset of ['/src/app.css', '/fonts/OFL-LICENSE.txt']) {
    const r = await app.fetchText(asset);
    assert.equal(r.status, 200, asset);
    assert.ok(r.text.length > 0, asset);
    assert.equal(r.csp, null, `${asset} is not HTML and carries no policy`);
  }
  assert.equal((await app.fetchText('/no/such/file.js')).status, 404);
});

test('the bridge offers only its page services and cannot be replaced', async () => {
  await app.use('/index.html');
  const r = await app.exec(`
    const keys = Object.keys(window.__ZAV__).sort();
    let replaced = false;
    try { window.__ZAV__.invoke = () => 1; replaced = window.__ZAV__.invoke() === 1; } catch (e) { replaced = false; }
    try { window.__ZAV__ = {}; } catch (e) { /* refused */ }
    return { keys, replaced, frozen: Object.isFrozen(window.__ZAV__), still: typeof window.__ZAV__.listen };`);
  assert.deepEqual(r.keys, ['invoke', 'listen', 'startDragging', 'startResizeDragging', 'toggleMaximize', 'unlisten']);
  assert.equal(r.replaced, false);
  assert.equal(r.frozen, true);
  assert.equal(r.still, 'function');
});

test('an unknown command is rejected with its name', async () => {
  await app.use('/index.html');
  for (const name of ['no_such_command', 'Core_info', 'core_info ']) {
    const r = await app.invoke(name);
    assert.equal(r.ok, false, name);
    assert.equal(r.error, `command ${name} not found`);
  }
});

test('a native event reaches a page listener', async () => {
  await app.use('/index.html');
  await app.execAsync(`
    const done = arguments[0];
    window.__seen = [];
    window.__ZAV__.listen('settings-changed', (e) => window.__seen.push(e)).then(() => done(true));`);
  const current = await app.invoke('settings_get');
  assert.equal(current.ok, true);
  const theme = current.value.theme === 'light' ? 'dark' : 'light';
  const set = await app.invoke('settings_set', { patch: { theme } });
  assert.equal(set.ok, true, set.error);
  const seen = await waitFor(() => app.exec('return window.__seen.length ? window.__seen : null'), {
    what: 'settings-changed',
  });
  assert.equal(seen[0].event, 'settings-changed');
  assert.equal(seen[0].payload.theme, theme);
});

test('navigation away from app://localhost is refused', async () => {
  await app.use('/index.html');
  await app.exec('setTimeout(() => { location.href = "https://example.com/"; }, 0); return true;');
  await sleep(500);
  assert.equal(await app.exec('return location.href'), 'app://localhost/index.html');
});

test('a command acts on the window that called it', async () => {
  // win_action "hide" from the bar hides the bar, never the main window.
  await app.use('/bar.html');
  const fromBar = await app.invoke('win_action', { action: 'hide' });
  assert.equal(fromBar.ok, true, fromBar.error);
  await app.use('/index.html');
  await sleep(300);
  assert.equal(await app.exec('return document.visibilityState'), 'visible');
  const fromMain = await app.invoke('win_action', { action: 'hide' });
  assert.equal(fromMain.ok, true, fromMain.error);
  await waitFor(() => app.exec('return document.visibilityState === "hidden"'), { what: 'main to hide' });
});
