// The hotkey sub-page of the main page in Chromium with the stub bridge: rows, status texts,
// capture-button labels and the warning dot; recording a combination with key_pause and key_set;
// clearing, resetting and language changes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePages, stubError } from './harness.mjs';

const pages = usePages();

const EN = {
  'sh.k_region': 'Capture a region', 'sh.k_window': 'Capture a window', 'sh.k_screen': 'Capture the screen',
  'sh.k_record': 'Start / stop recording', 'sh.k_press': 'Press keys…', 'sh.k_none': 'Not set',
  'sh.k_clear': 'Clear shortcut', 'sh.k_need': 'Add Ctrl, Alt or Win', 'sh.k_bad_short': 'Shortcut conflict',
  'sh.ks_ok': 'Working', 'sh.ks_none': 'No shortcut', 'sh.ks_dup': 'Same as another shortcut in this app',
  'sh.ks_taken': 'Another app is using this shortcut. Pick a different one.', 'sh.ks_bad': 'This shortcut is not valid',
  'sh.err_bad': 'This shortcut is not valid',
};
const VI = { ...Object.fromEntries(Object.entries(EN).map(([k, v]) => [k, `vi:${v}`])) };

const DEFAULTS = { region: 'Ctrl+Shift+Digit1', window: 'Ctrl+Shift+Digit2', screen: 'Ctrl+Shift+Digit3', record: 'Ctrl+Shift+Digit5' };

// A small native side for the hotkeys: key_set stores the accelerator and answers the list.
function hotkeys(initial = {}) {
  const accel = { ...DEFAULTS, ...initial };
  const status = {};
  const list = () => Object.keys(DEFAULTS).map((id) => ({ id, accel: accel[id], default: DEFAULTS[id], status: status[id] || (accel[id] ? 'ok' : 'none') }));
  return {
    accel, status, list,
    keySet: (a) => {
      if (!Object.hasOwn(DEFAULTS, a.id)) return stubError('bad');
      accel[a.id] = a.accel;
      return list();
    },
  };
}

async function openKeys(t, hk, opts = {}) {
  const p = await pages.open(t, '/index.html', {
    settings: { lang: opts.lang || 'en' },
    dicts: { en: EN, vi: VI },
    answers: {
      lib_list: [],
      shot_info: () => ({ dir: '/d', keys: hk.list(), recovered: 0 }),
      key_set: (a) => hk.keySet(a),
      key_pause: null,
      ...(opts.answers || {}),
    },
  });
  await p.waitForCall('ui_ready');
  await p.waitForCall('shot_info');
  await p.page.evaluate(() => core.go('keys'));
  await p.page.waitForFunction(() => document.querySelectorAll('#sh-keys .core-row').length === 4);
  return p;
}

const rows = (p) => p.page.evaluate(() => [...document.querySelectorAll('#sh-keys .core-row')].map((r) => ({
  title: r.querySelector('.core-row-title').textContent,
  status: r.querySelector('.core-row-sub').textContent,
  bad: r.querySelector('.core-row-sub').classList.contains('text-bad'),
  key: r.querySelector('.sh-keybtn').textContent,
  wait: r.querySelector('.sh-keybtn').classList.contains('is-wait'),
  clear: !r.querySelector('.gv-btn-icon').classList.contains('invisible'),
})));
const labels = (p) => p.page.evaluate(() => Object.fromEntries([...document.querySelectorAll('.sh-key[data-key]')].map((l) => [l.dataset.key, l.textContent])));
const warnDot = (p) => p.page.evaluate(() => !document.getElementById('sh-keywarn').hidden);
const keyButton = (i) => `#sh-keys .core-row:nth-child(${i + 1}) .sh-keybtn`;
const settle = () => new Promise((r) => setTimeout(r, 60));
const toast = (p) => p.page.evaluate(() => (document.getElementById('core-toast').classList.contains('is-on') ? document.getElementById('core-toast').textContent : null));

test('rows, statuses, capture-button labels and the warning dot follow the list', async (t) => {
  const hk = hotkeys({ window: 'Alt+KeyS', screen: 'Super+PrintScreen', record: '' });
  const p = await openKeys(t, hk);
  assert.deepEqual(await rows(p), [
    { title: 'Capture a region', status: 'Working', bad: false, key: 'Ctrl + Shift + 1', wait: false, clear: true },
    { title: 'Capture a window', status: 'Working', bad: false, key: 'Alt + S', wait: false, clear: true },
    { title: 'Capture the screen', status: 'Working', bad: false, key: 'Win + PrintScreen', wait: false, clear: true },
    { title: 'Start / stop recording', status: 'No shortcut', bad: false, key: 'Not set', wait: false, clear: false },
  ]);
  assert.deepEqual(await labels(p), { region: 'Ctrl + Shift + 1', window: 'Alt + S', screen: 'Win + PrintScreen', record: '' });
  assert.equal(await warnDot(p), false);

  const statuses = [
    // [status, text, problem]
    ['taken', 'Another app is using this shortcut. Pick a different one.', true],
    ['dup', 'Same as another shortcut in this app', true],
    ['bad', 'This shortcut is not valid', true],
    [undefined, 'Working', false],
  ];
  for (const [status, text, problem] of statuses) {
    const list = hk.list();
    list[0].status = status;
    if (status === undefined) delete list[0].status;
    await p.emit('keys', list);
    const r = (await rows(p))[0];
    assert.deepEqual([r.status, r.bad], [text, problem], String(status));
    assert.equal((await labels(p)).region, problem ? 'Shortcut conflict' : 'Ctrl + Shift + 1');
    assert.equal(await warnDot(p), problem);
  }
  // Rows are made once per id and kept.
  assert.equal(await p.page.evaluate(() => document.querySelectorAll('#sh-keys .core-row').length), 4);
});

test('recording a combination pauses the hotkeys, then key_set stores it', async (t) => {
  const hk = hotkeys();
  const p = await openKeys(t, hk);
  await p.page.click(keyButton(0));
  await p.waitForCall('key_pause');
  assert.deepEqual(p.calls('key_pause')[0].args, { on: true });
  let r = (await rows(p))[0];
  assert.deepEqual([r.key, r.wait], ['Press keys…', true]);

  await p.page.keyboard.press('Control+Shift+Digit1');
  await p.waitForCall('key_set');
  assert.deepEqual(p.calls('key_set')[0].args, { id: 'region', accel: 'Ctrl+Shift+Digit1' });
  await p.page.waitForFunction(() => !document.querySelector('#sh-keys .sh-keybtn').classList.contains('is-wait'));
  r = (await rows(p))[0];
  assert.equal(r.key, 'Ctrl + Shift + 1');
  await settle();
  assert.equal(p.calls('key_pause').length, 1, 'key_set registers again by itself');
});

test('which presses become hotkeys while recording', async (t) => {
  const hk = hotkeys();
  const p = await openKeys(t, hk);
  const cases = [
    // [keys pressed, accelerator stored or null when still waiting]
    ['KeyS', null],
    ['Shift+KeyS', null],
    ['Control', null],
    ['F9', 'F9'],
    ['Shift+F9', 'Shift+F9'],
    ['PrintScreen', 'PrintScreen'],
    ['Control+KeyR', 'Ctrl+KeyR'],
    ['F5', 'F5'],
    ['Control+Alt+Shift+Meta+Numpad5', 'Ctrl+Alt+Shift+Super+Numpad5'],
    ['Alt+ArrowUp', 'Alt+ArrowUp'],
  ];
  for (const [keys, accel] of cases) {
    const before = p.calls('key_set').length;
    if (!(await rows(p))[1].wait) {
      await p.page.click(keyButton(1));
    }
    await p.page.keyboard.press(keys);
    await settle();
    const sets = p.calls('key_set').slice(before);
    if (accel === null) {
      assert.equal(sets.length, 0, keys);
      assert.equal((await rows(p))[1].wait, true, `${keys}: still recording`);
      if (keys !== 'Control') assert.equal(await toast(p), 'Add Ctrl, Alt or Win', keys);
    } else {
      assert.deepEqual(sets.map((c) => c.args), [{ id: 'window', accel }], keys);
    }
  }
  assert.deepEqual(p.errors, []);
});

test('Escape, a second click, another row and losing focus end or move the recording', async (t) => {
  const hk = hotkeys();
  const p = await openKeys(t, hk);
  const pauses = () => p.calls('key_pause').map((c) => c.args.on);

  await p.page.click(keyButton(0));
  await p.page.keyboard.press('Escape');
  await settle();
  assert.deepEqual(pauses(), [true, false]);
  assert.equal((await rows(p))[0].wait, false);

  await p.page.click(keyButton(0));
  await p.page.click(keyButton(0));
  await settle();
  assert.deepEqual(pauses(), [true, false, true, false]);

  await p.page.click(keyButton(0));
  await p.page.click(keyButton(2));
  await settle();
  assert.deepEqual(pauses(), [true, false, true, false, true], 'moving rows does not re-register');
  assert.deepEqual((await rows(p)).map((r) => r.wait), [false, false, true, false]);

  await p.page.evaluate(() => window.dispatchEvent(new Event('blur')));
  await settle();
  assert.deepEqual(pauses(), [true, false, true, false, true, false]);
  assert.deepEqual((await rows(p)).map((r) => r.wait), [false, false, false, false]);
  assert.equal(p.calls('key_set').length, 0);
});

test('clear sends the empty accelerator; errors of key_set are shown and keep the list', async (t) => {
  const hk = hotkeys();
  const p = await openKeys(t, hk);
  await p.page.click('#sh-keys .core-row:nth-child(4) .gv-btn-icon');
  await p.waitForCall('key_set');
  assert.deepEqual(p.calls('key_set')[0].args, { id: 'record', accel: '' });
  await p.page.waitForFunction(() => document.querySelector('#sh-keys .core-row:nth-child(4) .sh-keybtn').textContent === 'Not set');
  const r = (await rows(p))[3];
  assert.deepEqual([r.status, r.clear], ['No shortcut', false]);
  assert.equal((await labels(p)).record, '');
  assert.equal(await p.page.evaluate(() => document.querySelector('#sh-keys .core-row:nth-child(4) .gv-btn-icon').title), 'Clear shortcut');

  p.answer('key_set', stubError('bad'));
  await p.page.click(keyButton(0));
  await p.page.keyboard.press('Control+KeyQ');
  await p.waitForCall('key_set', { count: 2 });
  await p.page.waitForFunction(() => document.getElementById('core-toast').classList.contains('is-on'));
  assert.equal(await toast(p), 'This shortcut is not valid');
  const after = (await rows(p))[0];
  assert.deepEqual([after.key, after.wait], ['Ctrl + Shift + 1', false]);
});

test('reset sets each default in turn and stops at a failure', async (t) => {
  const hk = hotkeys({ region: 'F1', window: 'F2', screen: 'F3', record: 'F4' });
  const order = [];
  let inFlight = 0;
  const p = await openKeys(t, hk, {
    answers: {
      key_set: async (a) => {
        inFlight++;
        assert.equal(inFlight, 1, 'one call at a time');
        await new Promise((r) => setTimeout(r, 20));
        inFlight--;
        order.push(a);
        if (a.id === 'screen') return stubError('bad');
        return hk.keySet(a);
      },
    },
  });
  await p.page.click('#sh-keys-reset');
  await p.waitForCall('key_set', { count: 3 });
  await new Promise((r) => setTimeout(r, 120));
  assert.deepEqual(order, [
    { id: 'region', accel: 'Ctrl+Shift+Digit1' }, { id: 'window', accel: 'Ctrl+Shift+Digit2' }, { id: 'screen', accel: 'Ctrl+Shift+Digit3' },
  ]);
  assert.equal(await toast(p), null, 'reset errors are not shown');
});

test('a language change re-translates rows, statuses and labels', async (t) => {
  const hk = hotkeys();
  hk.status.window = 'taken';
  const p = await openKeys(t, hk);
  await p.page.evaluate(() => core.save({ lang: 'vi' }));
  await p.page.waitForFunction(() => document.querySelector('#sh-keys .core-row-title').textContent.startsWith('vi:'));
  const r = await rows(p);
  assert.deepEqual(r.map((x) => x.title), ['vi:Capture a region', 'vi:Capture a window', 'vi:Capture the screen', 'vi:Start / stop recording']);
  assert.equal(r[1].status, 'vi:Another app is using this shortcut. Pick a different one.');
  assert.equal((await labels(p)).window, 'vi:Shortcut conflict');
});
