// The page runtime (/core/core.js) in Chromium, on a small fixture page with the markup contract.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePages } from './harness.mjs';

const pages = usePages();
const FIXTURE = '/__test/core.html';

const DICTS = {
  vi: {
    'k.save': 'Lưu ảnh',
    'k.tip': 'Mẹo',
    'k.ph': 'Tìm',
    'sh.recovered': 'Đã khôi phục {n} bản ghi',
    'k.only_vi': 'chỉ tiếng Việt',
    'k.two': '{a} và {b}',
    'k.number': 'số',
  },
  en: {
    'k.save': 'Save picture',
    'k.tip': 'Tip',
    'k.ph': 'Search',
    'sh.recovered': 'Recovered {n} recordings',
    'k.two': '{a} and {b}',
    'k.number': 7,
  },
};

async function started(t, opts = {}) {
  const p = await pages.open(t, FIXTURE, { dicts: DICTS, ...opts });
  return p;
}

test('t looks up own text members only and fills placeholders literally', async (t) => {
  const p = await started(t, { settings: { lang: 'en' } });
  await p.page.evaluate(() => core.start({ main: false }));
  const cases = [
    // [key, vars, default, expected]
    ['k.save', undefined, undefined, 'Save picture'],
    ['k.only_vi', undefined, undefined, 'chỉ tiếng Việt'],          // from the fallback
    ['k.number', undefined, undefined, 'số'],                       // not text: fallback
    ['sh.recovered', { n: 2 }, undefined, 'Recovered 2 recordings'],
    ['sh.recovered', undefined, undefined, 'Recovered {n} recordings'],
    ['sh.recovered', { m: 1 }, undefined, 'Recovered {n} recordings'],
    ['sh.recovered', { n: null }, undefined, 'Recovered {n} recordings'],
    ['sh.recovered', { n: '$&$1$$' }, undefined, 'Recovered $&$1$$ recordings'],
    ['sh.recovered', { n: 0 }, undefined, 'Recovered 0 recordings'],
    ['k.two', { a: '{b}', b: 'x' }, undefined, '{b} and x'],
    ['constructor', undefined, undefined, 'constructor'],
    ['toString', undefined, undefined, 'toString'],
    ['__proto__', undefined, undefined, '__proto__'],
    ['hasOwnProperty', undefined, 'Mặc định', 'Mặc định'],
    ['k.none', { n: 3 }, 'có {n} mục {constructor}', 'có 3 mục {constructor}'],
    ['k.none', undefined, '', 'k.none'],
    ['k.none', undefined, undefined, 'k.none'],
  ];
  const got = await p.page.evaluate((list) => list.map(([k, v, d]) => core.t(k, v ?? undefined, d ?? undefined)), cases);
  assert.deepEqual(got, cases.map((c) => c[3]));
  assert.equal(await p.page.evaluate(() => window.t === core.t), true);
});

test('hydration keeps icons in front and shows the key when nothing translates', async (t) => {
  const p = await started(t);
  await p.page.evaluate(() => core.start({ main: false }));
  const r = await p.page.evaluate(() => {
    const el = document.getElementById('with-icon');
    return {
      first: el.firstElementChild && el.firstElementChild.outerHTML.startsWith('<svg class="ico'),
      text: el.textContent,
      missing: document.getElementById('missing').textContent,
      title: document.getElementById('titled').title,
      ph: document.getElementById('field').placeholder,
      name: document.getElementById('core-app-name').textContent,
      title2: document.title,
    };
  });
  assert.deepEqual(r, { first: true, text: 'Lưu ảnh', missing: 'k.missing', title: 'Mẹo', ph: 'Tìm', name: 'ZAV Duza', title2: 'ZAV Duza' });
});

test('a language change reloads the dictionary and re-translates before the hooks run', async (t) => {
  const p = await started(t);
  await p.page.evaluate(() => {
    window.seen = [];
    window.addEventListener('i18n-changed', (e) => window.seen.push(`event:${e.detail}`));
    core.onSettings((next, prev) => {
      window.seen.push(`hook:${prev ? prev.lang : 'none'}->${next.lang}:${document.getElementById('with-icon').textContent}:${core.t('k.tip')}`);
    });
    return core.start({ main: false });
  });
  assert.equal(p.calls('i18n_get').length, 1);

  // Same language: no dictionary load.
  await p.emit('settings-changed', { ...p.settings, accent: 'teal' });
  await p.page.waitForFunction(() => window.seen.length === 3);
  assert.equal(p.calls('i18n_get').length, 1);

  await p.emit('settings-changed', { ...p.settings, lang: 'en' });
  await p.page.waitForFunction(() => window.seen.length === 5);
  assert.equal(p.calls('i18n_get').length, 2);
  assert.deepEqual(p.calls('i18n_get')[1].args, { lang: 'en' });
  assert.deepEqual(await p.page.evaluate(() => window.seen), [
    'event:vi',
    'hook:none->vi:Lưu ảnh:Mẹo',
    'hook:vi->vi:Lưu ảnh:Mẹo',
    'event:en',
    'hook:vi->en:Save picture:Tip',
  ]);
  assert.equal(await p.page.evaluate(() => document.documentElement.lang), 'en');
});

test('a throwing settings hook does not stop the next one', async (t) => {
  const p = await started(t);
  await p.page.evaluate(() => {
    window.ran = [];
    core.onSettings(() => { window.ran.push('a'); throw new Error('hook a broke'); });
    core.onSettings((s) => { window.ran.push(`b:${s.accent}`); });
    return core.start({ main: false });
  });
  await p.emit('settings-changed', { ...p.settings, accent: 'rose' });
  await p.page.waitForFunction(() => window.ran.length === 4);
  assert.deepEqual(await p.page.evaluate(() => window.ran), ['a', 'b:auto', 'a', 'b:rose']);
  assert.ok(p.consoleErrors.some((m) => m.includes('hook a broke')));
  assert.deepEqual(p.errors, []);
});

test('the look follows the settings, and theme "system" follows the media preference', async (t) => {
  const p = await started(t, { colorScheme: 'dark', settings: { theme: 'system', accent: 'teal', font_scale: 1.15 } });
  await p.page.evaluate(() => core.start({ main: false }));
  const look = () => p.page.evaluate(() => {
    const r = document.documentElement;
    return [r.dataset.theme, r.dataset.accent, r.style.getPropertyValue('--fs'), r.lang];
  });
  assert.deepEqual(await look(), ['dark', 'teal', '1.15', 'vi']);

  await p.page.emulateMedia({ colorScheme: 'light' });
  await p.page.waitForFunction(() => document.documentElement.dataset.theme === 'light');
  await p.page.emulateMedia({ colorScheme: 'dark' });
  await p.page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
  assert.equal(p.calls('settings_get').length, 1);

  // A fixed theme ignores the preference; a zero or missing scale is "1".
  await p.emit('settings-changed', { ...p.settings, theme: 'light', font_scale: 0 });
  await p.page.waitForFunction(() => document.documentElement.style.getPropertyValue('--fs') === '1');
  await p.page.emulateMedia({ colorScheme: 'dark' });
  assert.deepEqual(await look(), ['light', 'teal', '1', 'vi']);
  const { font_scale: _drop, ...noScale } = p.settings;
  await p.emit('settings-changed', { ...noScale, font_scale: undefined, accent: 'amber' });
  await p.page.waitForFunction(() => document.documentElement.dataset.accent === 'amber');
  assert.equal((await look())[2], '1');
});

// A page on playwright's fake clock, paused: time moves only by runFor.
async function pausedClock(t, options = {}) {
  const p = await started(t, { ...options, clock: true });
  const now = await p.page.evaluate(() => Date.now());
  await p.page.clock.pauseAt(now + 1000);
  return p;
}

test('ui_ready is sent once in main mode', async (t) => {
  const p = await pausedClock(t);
  await p.page.evaluate(() => core.start());
  await p.page.clock.runFor(400); // past both the animation frame and the 150 ms timer
  await p.waitForCall('ui_ready');
  assert.equal(p.calls('ui_ready').length, 1);
});

test('ui_ready is sent by the timer when animation frames never come', async (t) => {
  const p = await pausedClock(t, { noAnimationFrames: true });
  await p.page.evaluate(() => core.start());
  await p.page.clock.runFor(149);
  assert.equal(p.calls('ui_ready').length, 0);
  await p.page.clock.runFor(300);
  await p.waitForCall('ui_ready');
  assert.equal(p.calls('ui_ready').length, 1);
});

test('secondary mode sends no ui_ready and wires no navigation', async (t) => {
  const p = await pausedClock(t);
  await p.page.evaluate(() => core.start({ main: false }));
  await p.page.clock.runFor(400);
  assert.equal(p.calls('ui_ready').length, 0);
  await p.page.click('#nav-settings');
  assert.equal(await p.page.evaluate(() => core.current), null);
  assert.deepEqual(p.actions('listen').map((a) => a.arg), ['settings-changed']);
});

test('a second notice replaces the first and keeps its own 1600 ms', async (t) => {
  const p = await pausedClock(t);
  await p.page.evaluate(() => core.start({ main: false }));
  const toast = () => p.page.evaluate(() => {
    const el = document.getElementById('core-toast');
    return [el.textContent, el.classList.contains('is-on')];
  });
  await p.page.evaluate(() => core.toast('một'));
  assert.deepEqual(await toast(), ['một', true]);
  await p.page.clock.runFor(1000);
  await p.page.evaluate(() => core.toast('hai'));
  await p.page.clock.runFor(700); // past the first notice's end
  assert.deepEqual(await toast(), ['hai', true]);
  await p.page.clock.runFor(901);
  assert.deepEqual(await toast(), ['hai', false]);
});

test('main mode: start page, navigation, window buttons and sub-page handlers', async (t) => {
  const p = await started(t, { info: { startPage: 'settings' } });
  await p.page.evaluate(() => {
    window.shown = [];
    core.page('home', { onShow: () => window.shown.push('home') });
    core.page('settings', { onShow: () => { window.shown.push('settings'); throw new Error('onShow broke'); } });
    return core.start();
  });
  const state = () => p.page.evaluate(() => [
    core.current,
    document.getElementById('page-home').hidden,
    document.getElementById('page-settings').hidden,
    document.getElementById('nav-home').classList.contains('is-on'),
    document.getElementById('nav-settings').classList.contains('is-on'),
  ]);
  assert.deepEqual(await state(), ['settings', true, false, false, true]);

  await p.page.click('#nav-home');
  assert.deepEqual(await state(), ['home', false, true, true, false]);
  await p.emit('nav', 'settings');
  assert.deepEqual(await state(), ['settings', true, false, false, true]);
  await p.emit('nav', 'nowhere');
  await p.page.evaluate(() => core.go('nowhere'));
  assert.deepEqual(await state(), ['settings', true, false, false, true]);
  assert.deepEqual(await p.page.evaluate(() => window.shown), ['settings', 'home', 'settings']);

  await p.page.click('#win-min');
  await p.waitForCall('win_action');
  assert.deepEqual(p.calls('win_action')[0].args, { action: 'min' });
});

test('start page falls back to the first navigation link when core_info names none or an unknown one', async (t) => {
  for (const startPage of [null, '', 'nowhere']) {
    const p = await started(t, { info: { startPage } });
    await p.page.evaluate(() => core.start());
    assert.equal(await p.page.evaluate(() => core.current), 'home', `startPage ${JSON.stringify(startPage)}`);
  }
});

test('reload keys and the context menu are blocked, except the menu in text fields', async (t) => {
  const p = await started(t);
  await p.page.evaluate(() => core.start());
  const blocked = (sel, init) => p.page.evaluate(([s, i]) => {
    const target = s ? document.querySelector(s) : document.body;
    const e = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...i });
    target.dispatchEvent(e);
    return e.defaultPrevented;
  }, [sel, init]);
  assert.equal(await blocked(null, { key: 'F5' }), true);
  assert.equal(await blocked('#field', { key: 'F5' }), true);
  assert.equal(await blocked(null, { key: 'r', ctrlKey: true }), true);
  assert.equal(await blocked(null, { key: 'R', ctrlKey: true, shiftKey: true }), true);
  assert.equal(await blocked(null, { key: 'r' }), false);
  assert.equal(await blocked('#field', { key: 'a', ctrlKey: true }), false);

  const menu = (sel) => p.page.evaluate((s) => {
    const e = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    document.querySelector(s).dispatchEvent(e);
    return e.defaultPrevented;
  }, sel);
  assert.equal(await menu('#missing'), true);
  assert.equal(await menu('#field'), false);
  assert.equal(await menu('#area'), false);
});

test('invoke passes rejections on, and a failed start still lets boot send ui_ready', async (t) => {
  const p = await started(t, { answers: { settings_get: () => { throw new Error('khong doc duoc'); } } });
  const err = await p.page.evaluate(() => core.invoke('nope').then(() => 'resolved', (e) => String(e)));
  assert.equal(err, 'command nope not found');
  const startErr = await p.page.evaluate(() => core.start().then(() => 'ok', (e) => String(e)));
  assert.equal(startErr, 'khong doc duoc');
  assert.equal(p.calls('ui_ready').length, 0);

  const main = await pages.open(t, '/index.html', { answers: { settings_get: () => { throw new Error('hong'); } } });
  await main.waitForCall('ui_ready');
  assert.ok(main.consoleErrors.some((m) => m.includes('boot: start failed')));
});

test('save sends the patch and the page waits for "settings-changed"', async (t) => {
  const p = await started(t);
  await p.page.evaluate(() => core.start({ main: false }));
  await p.page.evaluate(() => core.save({ accent: 'indigo' }));
  assert.deepEqual(p.calls('settings_set')[0].args, { patch: { accent: 'indigo' } });
  await p.page.waitForFunction(() => document.documentElement.dataset.accent === 'indigo');
  assert.equal(await p.page.evaluate(() => core.settings.accent), 'indigo');
});

test('pages run under the policy: an inline script does not run', async (t) => {
  const p = await pages.open(t, '/index.html');
  await p.waitForCall('ui_ready');
  const ran = await p.page.evaluate(async () => {
    const s = document.createElement('script');
    s.textContent = 'window.inlineRan = true;';
    document.body.appendChild(s);
    await new Promise((r) => setTimeout(r, 50));
    return window.inlineRan === true;
  });
  assert.equal(ran, false);
  assert.deepEqual(p.errors, []);
});
