// A first start in a fresh data directory: the files it leaves, where the main window goes,
// and the settings round trip between a page and the native side.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { useApp, waitFor } from './harness.mjs';

describe('first start', () => {
  const app = useApp();

  test('writes the log, the first-run settings and the migrated database', async () => {
    await app.use('/index.html');
    const first = await waitFor(() => app.log().split('\n')[0], { what: 'the first log line' });
    assert.match(first, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[INFO\] khoi dong ZAV Duza 0\.1\.1$/);
    await waitFor(() => app.log().includes('setup: xong'), { what: 'the end of set-up' });

    const settings = JSON.parse(readFileSync(path.join(app.dataDir, 'settings.json'), 'utf8'));
    assert.equal(settings.close_to_tray, false);
    assert.equal(settings.app.ready, true);

    const version = execFileSync('sqlite3', [path.join(app.dataDir, 'app.db'), 'PRAGMA user_version;'], {
      encoding: 'utf8',
    });
    assert.equal(version.trim(), '2');
  });

  // The synthetic desktop puts the pointer on its second monitor (2560 x 1440 at 1920, -200,
  // scale 1.5): 1228 x 768 logical, 1842 x 1152 physical, centred on that work area.
  test('shows the main window once its page is ready, centred on the monitor under the pointer', async () => {
    await app.use('/index.html');
    await waitFor(() => app.exec('return document.visibilityState === "visible"'), { what: 'the main window to show' });
    assert.match(app.log(), /giao dien: ui_ready/);
    const rect = await app.cmd('GET', '/window/rect');
    assert.deepEqual(
      { x: rect.x, y: rect.y, width: rect.width, height: rect.height },
      { x: 2279, y: -56, width: 1842, height: 1152 },
    );
  });

  test('a settings patch from the page comes back as "settings-changed" and repaints', async () => {
    await app.use('/index.html');
    const before = await app.exec('return document.documentElement.dataset.theme');
    const next = before === 'light' ? 'dark' : 'light';
    const r = await app.invoke('settings_set', { patch: { theme: next } });
    assert.equal(r.ok, true, r.error);
    await waitFor(() => app.exec('return document.documentElement.dataset.theme === arguments[0]', next), {
      what: `the page to repaint in the ${next} theme`,
    });
    const saved = JSON.parse(readFileSync(path.join(app.dataDir, 'settings.json'), 'utf8'));
    assert.equal(saved.theme, next);
  });
});

describe('--page=settings', () => {
  const app = useApp({ args: ['--page=settings'] });

  test('opens the settings sub-page first', async () => {
    await app.use('/index.html');
    const current = await waitFor(() => app.exec('return window.core && window.core.current'), {
      what: 'a sub-page to be shown',
    });
    assert.equal(current, 'settings');
    assert.equal(await app.exec('return document.querySelector(\'[data-page="settings"]\').hidden'), false);
  });
});
