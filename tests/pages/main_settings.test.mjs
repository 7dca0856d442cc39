// The settings and about sub-pages of the main page in Chromium with the stub bridge: the built
// controls, one-key patches, repainting from "settings-changed", the text size steps and the
// about page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePages, stubError } from './harness.mjs';

const pages = usePages();

const NAMES = { auto: 'Default', amber: 'Amber', indigo: 'Indigo', teal: 'Teal', sapphire: 'Sapphire', radiant: 'Radiant', arcane: 'Arcane', dire: 'Dire', rose: 'Rose' };
const EN = { 'core.set.saved': 'Saved', ...Object.fromEntries(Object.entries(NAMES).map(([k, v]) => [`core.accent.${k}`, v])) };
const VI = { 'core.set.saved': 'Đã lưu', ...Object.fromEntries(Object.entries(NAMES).map(([k, v]) => [`core.accent.${k}`, `vi:${v}`])) };

// The native side clamps the text size; the stub does the same so the page sees what comes back.
function clampingSet(args, handle) {
  const patch = { ...(args && args.patch) };
  if ('font_scale' in patch) patch.font_scale = Math.min(1.3, Math.max(0.85, patch.font_scale));
  handle.settings = { ...handle.settings, ...patch };
  setTimeout(() => handle.emit('settings-changed', handle.settings).catch(() => {}), 0);
  return handle.settings;
}

async function openSettings(t, opts = {}) {
  const p = await pages.open(t, '/index.html', {
    settings: { lang: 'en', ...(opts.settings || {}) },
    dicts: { en: EN, vi: VI },
    info: { dataDir: '/home/u/.local/share/vn.zav.shot', version: '0.1.1' },
    answers: { lib_list: [], shot_info: { dir: '/d', keys: [], recovered: 0 }, open_data_dir: null, quit_app: null, settings_set: clampingSet, ...(opts.answers || {}) },
  });
  await p.waitForCall('ui_ready');
  await p.page.evaluate(() => core.go('settings'));
  return p;
}

const state = (p) => p.page.evaluate(() => ({
  theme: [...document.querySelectorAll('#set-theme .is-on')].map((b) => b.dataset.v),
  accent: [...document.querySelectorAll('#set-accent .is-on')].map((b) => b.dataset.v),
  lang: [...document.querySelectorAll('#set-lang .is-on')].map((b) => b.dataset.v),
  accentName: document.getElementById('set-accent-name').textContent,
  font: document.getElementById('set-font').textContent,
  switches: Object.fromEntries([...document.querySelectorAll('input[data-set]')].map((i) => [i.dataset.set, i.checked])),
}));
const toast = (p) => p.page.evaluate(() => (document.getElementById('core-toast').classList.contains('is-on') ? document.getElementById('core-toast').textContent : null));
const settle = () => new Promise((r) => setTimeout(r, 60));

test('the built controls: swatches in order, languages and the info texts', async (t) => {
  const p = await openSettings(t, { settings: { accent: 'teal', theme: 'light', close_to_tray: true } });
  const r = await p.page.evaluate(() => ({
    swatches: [...document.querySelectorAll('#set-accent .core-swatch')].map((b) => [b.dataset.v, b.style.getPropertyValue('--sw'), b.style.getPropertyValue('--sw2'), b.title, b.classList.contains('is-auto')]),
    langs: [...document.querySelectorAll('#set-lang [data-v]')].map((b) => [b.dataset.v, b.textContent]),
    dir: document.getElementById('set-data-dir').textContent,
    name: document.getElementById('about-name').textContent,
    version: document.getElementById('about-version').textContent,
  }));
  assert.deepEqual(r.swatches, [
    ['auto', '#ef4444', '#ef4444', 'Default', true],
    ['amber', '#f59e0b', '#b45309', 'Amber', false],
    ['indigo', '#6366f1', '#4f46e5', 'Indigo', false],
    ['teal', '#14b8a6', '#0f766e', 'Teal', false],
    ['sapphire', '#3b82f6', '#1d4ed8', 'Sapphire', false],
    ['radiant', '#22c55e', '#15803d', 'Radiant', false],
    ['arcane', '#a855f7', '#7e22ce', 'Arcane', false],
    ['dire', '#ef4444', '#b91c1c', 'Dire', false],
    ['rose', '#ec4899', '#be185d', 'Rose', false],
  ]);
  assert.deepEqual(r.langs, [['vi', 'Tiếng Việt'], ['en', 'English']]);
  assert.deepEqual([r.dir, r.name, r.version], ['/home/u/.local/share/vn.zav.shot', 'ZAV Duza', '0.1.1']);
  assert.deepEqual(await state(p), {
    theme: ['light'], accent: ['teal'], lang: ['en'], accentName: 'Teal', font: '100%',
    switches: { autostart: false, start_hidden: false, close_to_tray: true },
  });
});

test('the group titles are small titles, not section headings', async (t) => {
  const p = await openSettings(t);
  const titles = await p.page.evaluate(() => [...document.querySelectorAll('[data-page="settings"] .gv-head .gv-title-sm')]
    .map((h) => { const s = getComputedStyle(h); return [h.dataset.i18n, s.fontSize, s.fontWeight]; }));
  assert.deepEqual(titles, ['core.set.look', 'core.set.system', 'core.set.data'].map((k) => [k, '11px', '600']));
});

test('each control sends a one-key patch, changes only on "settings-changed" and says Saved', async (t) => {
  const p = await openSettings(t, { answers: { settings_set: null } });
  const cases = [
    ['#set-theme [data-v="system"]', { theme: 'system' }],
    ['#set-accent [data-v="rose"]', { accent: 'rose' }],
    ['#set-lang [data-v="vi"]', { lang: 'vi' }],
    ['[data-font="1"]', { font_scale: 1.05 }],
    ['[data-font="-1"]', { font_scale: 0.95 }],
    ['input[data-set="autostart"]', { autostart: true }],
    ['input[data-set="close_to_tray"]', { close_to_tray: false }],
  ];
  const before = await state(p);
  for (const [sel] of cases) await p.page.click(sel, { force: true });
  await p.waitForCall('settings_set', { count: cases.length });
  assert.deepEqual(p.calls('settings_set').map((c) => c.args.patch), cases.map((c) => c[1]));
  await settle();
  assert.deepEqual(await state(p), before);
  assert.equal(await toast(p), 'Saved');

  await p.emit('settings-changed', { ...p.settings, theme: 'dark', accent: 'rose', autostart: true, close_to_tray: false, font_scale: 1.15 });
  await p.page.waitForFunction(() => document.getElementById('set-font').textContent === '115%');
  assert.deepEqual(await state(p), {
    theme: ['dark'], accent: ['rose'], lang: ['en'], accentName: 'Rose', font: '115%',
    switches: { autostart: true, start_hidden: false, close_to_tray: false },
  });
});

test('text size steps from the stored value; at the limit the page keeps what comes back', async (t) => {
  const p = await openSettings(t, { settings: { font_scale: 1 } });
  await p.page.click('[data-font="1"]');
  await p.page.waitForFunction(() => document.getElementById('set-font').textContent === '105%');
  assert.deepEqual(p.calls('settings_set').at(-1).args, { patch: { font_scale: 1.05 } });

  await p.emit('settings-changed', { ...p.settings, font_scale: 1.3 });
  await p.page.waitForFunction(() => document.getElementById('set-font').textContent === '130%');
  await p.page.click('[data-font="1"]');
  await p.waitForCall('settings_set', { count: 2 });
  assert.deepEqual(p.calls('settings_set').at(-1).args, { patch: { font_scale: 1.35 } });
  await p.page.waitForFunction(() => document.getElementById('core-toast').classList.contains('is-on'));
  assert.equal(await toast(p), 'Saved');
  assert.equal((await state(p)).font, '130%');
});

test('a failed save shows nothing', async (t) => {
  const p = await openSettings(t, { answers: { settings_set: stubError('disk') } });
  await p.page.click('#set-theme [data-v="light"]');
  await p.waitForCall('settings_set');
  await settle();
  assert.equal(await toast(p), null);
});

test('a language change translates the accent name; the swatch tooltips stay', async (t) => {
  const p = await openSettings(t, { settings: { accent: 'amber' } });
  await p.page.click('#set-lang [data-v="vi"]');
  await p.page.waitForFunction(() => document.getElementById('set-accent-name').textContent === 'vi:Amber');
  assert.deepEqual((await state(p)).lang, ['vi']);
  assert.equal(await p.page.evaluate(() => document.querySelector('#set-accent [data-v="amber"]').title), 'Amber');
});

test('data folder and about buttons', async (t) => {
  const p = await openSettings(t);
  await p.page.click('#set-open-dir');
  await p.waitForCall('open_data_dir');
  await p.page.evaluate(() => core.go('about'));
  const r = await p.page.evaluate(() => ({
    icon: document.querySelector('[data-page="about"] img').getAttribute('src'),
    shown: !document.querySelector('[data-page="about"]').hidden,
  }));
  assert.deepEqual(r, { icon: 'icon.png', shown: true });
  await p.page.click('#about-quit');
  await p.waitForCall('quit_app');
  assert.deepEqual(p.errors, []);
});

test('after a language switch "Saved" comes in the new language, also when its dictionary comes late', async (t) => {
  for (const delayMs of [0, 400]) {
    const p = await openSettings(t);
    const load = p.answers.get('i18n_get');
    p.answer('i18n_get', async (args, handle) => {
      await new Promise((r) => setTimeout(r, delayMs));
      return load(args, handle);
    });
    await p.page.click('#set-lang [data-v="vi"]');
    await p.page.waitForFunction(() => document.getElementById('core-toast').classList.contains('is-on'));
    assert.equal(await toast(p), 'Đã lưu', `dictionary after ${delayMs} ms`);
    await p.page.click('#set-lang [data-v="en"]');
    await p.page.waitForFunction(() => document.getElementById('core-toast').textContent === 'Saved');
  }
});
