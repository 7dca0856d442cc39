// The main page's "home" sub-page in Chromium with the stub bridge: capture buttons, capture
// options and the capture section of the settings sub-page, the notices of the info step and of
// quiet shots.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePages, stubError } from './harness.mjs';

const pages = usePages();

const EN = {
  'sh.copied': 'Copied', 'sh.saved': 'Saved', 'sh.recovered': 'Recovered {n} video(s) from last time',
  'sh.err_gone': 'The file no longer exists', 'sh.set_shot': 'Screenshots', 'sh.set_dir_def': 'Default',
};

async function openMain(t, opts = {}) {
  const p = await pages.open(t, '/index.html', {
    settings: { lang: 'en', ...(opts.settings || {}) },
    dicts: { en: EN, vi: {} },
    answers: {
      shot_start: null, dir_open: null, dir_pick: null, lib_list: [],
      shot_info: { dir: '/home/u/Pictures/ZAV Duza', keys: [], recording: false, recovered: 0 },
      ...(opts.answers || {}),
    },
  });
  await p.waitForCall('ui_ready');
  return p;
}

const toastText = (p) => p.page.evaluate(() => {
  const el = document.getElementById('core-toast');
  return el.classList.contains('is-on') ? el.textContent : null;
});

// Lets calls the page has already made reach the test before it counts them.
const settle = () => new Promise((r) => setTimeout(r, 60));

test('capture buttons send shot_start with their kind and ignore errors', async (t) => {
  const p = await openMain(t, { answers: { shot_start: stubError('busy') } });
  for (const kind of ['region', 'window', 'screen', 'record']) await p.page.click(`[data-shot="${kind}"]`);
  await p.waitForCall('shot_start', { count: 4 });
  assert.deepEqual(p.calls('shot_start').map((c) => c.args), [{ kind: 'region' }, { kind: 'window' }, { kind: 'screen' }, { kind: 'record' }]);
  await settle();
  assert.equal(await toastText(p), null);
  assert.deepEqual(p.errors, []);
});

test('options send one-key app patches and repaint only when "settings-changed" comes', async (t) => {
  const p = await openMain(t, { answers: { settings_set: null } });
  const cases = [
    // [selector to click, patch sent]
    ['[data-flag="delay"]', { delay: true }],
    ['[data-flag="sysAudio"]', { sysAudio: false }],
    ['[data-flag="mic"]', { mic: true }],
    ['[data-flag="cursor"]', { cursor: false }],
    ['[data-flag="clicks"]', { clicks: true }],
    ['[data-pick="recKind"] [data-v="screen"]', { recKind: 'screen' }],
    ['[data-pick="fps"] [data-v="60"]', { fps: '60' }],
  ];
  for (const [sel] of cases) await p.page.click(sel);
  await p.page.evaluate(() => core.go('settings'));
  await p.page.click('input[data-app="autoCopy"]', { force: true });
  await p.page.click('input[data-app="allScreens"]', { force: true });
  await p.page.click('#sh-format [data-v="webp"]');
  await p.waitForCall('settings_set', { count: cases.length + 3 });
  assert.deepEqual(p.calls('settings_set').map((c) => c.args),
    [...cases.map((c) => ({ patch: { app: c[1] } })),
      { patch: { app: { autoCopy: false } } }, { patch: { app: { allScreens: true } } }, { patch: { app: { format: 'webp' } } }]);

  // Nothing changed on the page: the answer of settings_set is not the new state.
  const look = () => p.page.evaluate(() => ({
    delay: document.querySelector('[data-flag="delay"]').getAttribute('aria-pressed'),
    delayOn: document.querySelector('[data-flag="delay"]').classList.contains('is-on'),
    sys: document.querySelector('[data-flag="sysAudio"]').getAttribute('aria-pressed'),
    kind: [...document.querySelectorAll('[data-pick="recKind"] .is-on')].map((b) => b.dataset.v),
    fps: [...document.querySelectorAll('[data-pick="fps"] .is-on')].map((b) => b.dataset.v),
    copy: document.querySelector('input[data-app="autoCopy"]').checked,
    all: document.querySelector('input[data-app="allScreens"]').checked,
    format: [...document.querySelectorAll('#sh-format .is-on')].map((b) => b.dataset.v),
    def: document.getElementById('sh-dir-def').hidden,
  }));
  assert.deepEqual(await look(), { delay: 'false', delayOn: false, sys: 'true', kind: ['region'], fps: ['30'], copy: true, all: false, format: ['png'], def: true });

  // A stored number 30 still lights "30"; a set folder shows the "Default" button.
  await p.emit('settings-changed', { ...p.settings, app: { ...p.settings.app, delay: true, sysAudio: false, recKind: 'screen', fps: 60, autoCopy: false, allScreens: true, format: 'webp', dir: '/x' } });
  await p.page.waitForFunction(() => document.querySelector('[data-flag="delay"]').getAttribute('aria-pressed') === 'true');
  assert.deepEqual(await look(), { delay: 'true', delayOn: true, sys: 'false', kind: ['screen'], fps: ['60'], copy: false, all: true, format: ['webp'], def: false });
  assert.deepEqual(p.errors, []);
});

test('the capture section is translated with the page and its folder buttons work', async (t) => {
  const p = await openMain(t, { settings: { app: { dir: '/data/shots' } } });
  await p.page.evaluate(() => core.go('settings'));
  const r = await p.page.evaluate(() => ({
    head: document.querySelector('#core-settings-app h2').textContent,
    icons: document.querySelectorAll('#core-settings-app i[data-icon]').length,
    now: document.getElementById('sh-dir-now').textContent,
    def: document.getElementById('sh-dir-def').hidden,
  }));
  assert.deepEqual(r, { head: 'Screenshots', icons: 0, now: '/home/u/Pictures/ZAV Duza', def: false });
  await p.page.click('#sh-dir-def');
  await p.page.click('#sh-dir-pick');
  await p.waitForCall('dir_pick');
  assert.deepEqual(p.calls('settings_set').map((c) => c.args), [{ patch: { app: { dir: '' } } }]);
  // The folder change runs the info step again.
  await p.waitForCall('shot_info', { count: 2 });
  await p.page.evaluate(() => core.go('home'));
  await p.page.click('#sh-dir');
  await p.waitForCall('dir_open');
});

test('the recovered count is shown once, not again when the folder changes', async (t) => {
  let recovered = 2;
  const p = await openMain(t, {
    answers: {
      shot_info: () => {
        const r = { dir: '/d', keys: [], recording: false, recovered };
        recovered = 0;
        return r;
      },
    },
  });
  await p.page.waitForFunction(() => document.getElementById('core-toast').classList.contains('is-on'));
  assert.equal(await toastText(p), 'Recovered 2 video(s) from last time');
  await p.page.evaluate(() => {
    const el = document.getElementById('core-toast');
    el.classList.remove('is-on');
    el.textContent = '';
  });
  await p.page.evaluate(() => core.save({ app: { dir: '/other' } }));
  await p.waitForCall('shot_info', { count: 2 });
  await settle();
  assert.equal(await toastText(p), null);
  // A change that keeps the folder does not ask again.
  await p.page.evaluate(() => core.save({ app: { mic: true } }));
  await settle();
  assert.equal(p.calls('shot_info').length, 2);
});

test('"shot-quiet" shows the error, else Saved, else Copied', async (t) => {
  const p = await openMain(t);
  const cases = [
    [{ error: 'gone', saved: true }, 'The file no longer exists'],
    [{ error: 'disk full' }, 'disk full'],
    [{ saved: true }, 'Saved'],
    [{}, 'Copied'],
    [null, 'Copied'],
  ];
  for (const [payload, text] of cases) {
    await p.emit('shot-quiet', payload);
    assert.equal(await toastText(p), text, JSON.stringify(payload));
  }
});

// Counts the timers and animation frames the page has pending, from before its first script.
function countPending() {
  const pending = { timeout: new Set(), interval: new Set(), frame: new Set() };
  const { setTimeout: st, clearTimeout: ct, setInterval: si, clearInterval: ci, requestAnimationFrame: raf, cancelAnimationFrame: caf } = window;
  window.setTimeout = (fn, ms, ...a) => {
    const id = st(() => { pending.timeout.delete(id); if (typeof fn === 'function') fn(...a); }, ms);
    pending.timeout.add(id);
    return id;
  };
  window.clearTimeout = (id) => { pending.timeout.delete(id); ct(id); };
  window.setInterval = (fn, ms, ...a) => { const id = si(fn, ms, ...a); pending.interval.add(id); return id; };
  window.clearInterval = (id) => { pending.interval.delete(id); ci(id); };
  window.requestAnimationFrame = (fn) => {
    const id = raf((ts) => { pending.frame.delete(id); fn(ts); });
    pending.frame.add(id);
    return id;
  };
  window.cancelAnimationFrame = (id) => { pending.frame.delete(id); caf(id); };
  window.__pending = () => ({ timeout: pending.timeout.size, interval: pending.interval.size, frame: pending.frame.size });
}

test('the page is idle once started: no timer, frame or animation keeps running', async (t) => {
  const items = [1, 2, 3].map((id) => ({ id, path: `/p/${id}.png`, name: `${id}.png`, kind: id === 3 ? 'video' : 'image', w: 10, h: 10, ms: 4000, size: 1, mtime: id }));
  const p = await pages.open(t, '/index.html', {
    settings: { lang: 'en' },
    dicts: { en: EN, vi: {} },
    initScripts: [countPending],
    answers: { lib_list: items, shot_info: { dir: '/d', keys: [], recording: false, recovered: 2 } },
  });
  await p.waitForCall('ui_ready');
  await p.waitForCall('lib_list');
  await p.emit('shot-quiet', { saved: true });
  // The notice hides after 1600 ms; after that nothing is left to run, whether the window is
  // shown or hidden in the tray.
  await new Promise((r) => setTimeout(r, 2000));
  const r = await p.page.evaluate(() => ({
    pending: window.__pending(),
    running: document.getAnimations().filter((a) => a.playState === 'running').map((a) => a.animationName || a.transitionProperty || String(a)),
    cards: __sh.cards.size,
  }));
  assert.equal(r.cards, 3);
  assert.deepEqual(r.pending, { timeout: 0, interval: 0, frame: 0 });
  assert.deepEqual(r.running, []);
});
