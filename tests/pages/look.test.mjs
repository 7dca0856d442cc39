// The shared look (/app.css, the icon tables) in Chromium.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePages } from './harness.mjs';

const pages = usePages();
const FIXTURE = '/__test/look.html';

// Chromium serialises colour-mix results as "color(srgb r g b)" or "rgb(...)"; compare through
// a canvas so both read as the same RGB triple.
function rgbOf(page, css) {
  return page.evaluate((c) => {
    const ctx = document.createElement('canvas').getContext('2d');
    ctx.fillStyle = '#000';
    ctx.fillStyle = c;
    ctx.fillRect(0, 0, 1, 1);
    return Array.from(ctx.getImageData(0, 0, 1, 1).data);
  }, css);
}

// Transitions are finished first, so a value is read at its end state.
async function computed(page, id, prop) {
  return page.evaluate(([i, p]) => {
    for (const a of document.getAnimations()) a.finish();
    return getComputedStyle(document.getElementById(i)).getPropertyValue(p);
  }, [id, prop]);
}

function near(a, b) {
  return a.every((v, i) => Math.abs(v - b[i]) <= 1);
}

test('light theme with accent teal colours the selected navigation link', async (t) => {
  const p = await pages.open(t, FIXTURE, { settings: { theme: 'light', accent: 'teal' } });
  await p.page.evaluate(() => core.start({ main: false }));
  const bg = await rgbOf(p.page, await computed(p.page, 'nav', 'background-color'));
  const fg = await rgbOf(p.page, await computed(p.page, 'nav', 'color'));
  const mix = (a, b, w) => a.map((v, i) => Math.round(v * w + b[i] * (1 - w)));
  const teal = [0x14, 0xb8, 0xa6];
  assert.ok(near(bg.slice(0, 3), mix(teal, [0xff, 0xfd, 0xf9], 0.11)), `background ${bg}`);
  assert.ok(near(fg.slice(0, 3), mix(teal, [0x1c, 0x19, 0x17], 0.7)), `text ${fg}`);
});

test('accent "auto" is the brand red, the same as "dire"', async (t) => {
  for (const accent of ['auto', 'dire']) {
    const p = await pages.open(t, FIXTURE, { settings: { accent } });
    await p.page.evaluate(() => core.start({ main: false }));
    const v = await p.page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--accent').trim());
    assert.deepEqual((await rgbOf(p.page, v)).slice(0, 3), [0xef, 0x44, 0x44], accent);
  }
});

test('text sizes scale with the font scale, pixel layout does not', async (t) => {
  const p = await pages.open(t, FIXTURE, { settings: { font_scale: 1.3 } });
  await p.page.evaluate(() => core.start({ main: false }));
  assert.equal(await computed(p.page, 'body-text', 'font-size'), '18.2px');
  // A small title inside a section heading keeps its own size and weight.
  assert.equal(await computed(p.page, 'small-title', 'font-size'), '14.3px');
  assert.equal(await computed(p.page, 'small-title', 'font-weight'), '600');
  assert.equal(await computed(p.page, 'head-title', 'font-size'), '19.5px');
  assert.equal(await computed(p.page, 'head-title', 'font-weight'), '500');
  assert.equal(await computed(p.page, 'nav', 'height'), '36px');
});

test('hidden wins over display classes and a sub-page spans its area', async (t) => {
  const p = await pages.open(t, FIXTURE);
  assert.equal(await computed(p.page, 'hidden-flex', 'display'), 'none');
  assert.equal(await computed(p.page, 'sub', 'max-width'), 'none');
});

test('icon placeholders: unknown names give an empty 16 px drawing; sizes by container', async (t) => {
  const p = await pages.open(t, FIXTURE);
  await p.page.evaluate(() => core.start({ main: false }));
  const r = await p.page.evaluate(() => {
    const size = (el) => { const b = el.getBoundingClientRect(); return [b.width, b.height]; };
    const icons = [...document.querySelectorAll('#icons svg.ico')];
    return {
      left: document.querySelectorAll('i[data-icon]').length,
      unknown: [icons[0].childElementCount, ...size(icons[0]), icons[0].getAttribute('viewBox')],
      home: icons[1].childElementCount > 0,
      winbtn: size(document.querySelector('#winbtn svg.ico')),
      badge: size(document.querySelector('#badge svg.ico')),
      sm: size(document.querySelector('#badge-sm svg.ico')),
      xl: size(document.querySelector('#badge-xl svg.ico')),
      attrs: ['fill', 'stroke', 'stroke-width', 'stroke-linecap', 'stroke-linejoin'].map((a) => icons[1].getAttribute(a)),
    };
  });
  assert.deepEqual(r, {
    left: 0,
    unknown: [0, 16, 16, '0 0 24 24'],
    home: true,
    winbtn: [14, 14],
    badge: [20, 20],
    sm: [15, 15],
    xl: [31, 31],
    attrs: ['none', 'currentColor', '1.8', 'round', 'round'],
  });
});

test('the icon tables hold the shared set and the program\'s own icons', async (t) => {
  const p = await pages.open(t, FIXTURE);
  const names = await p.page.evaluate(() => Object.keys(coreIcons.paths));
  const shared = ['home', 'settings', 'info', 'search', 'edit', 'trash', 'pin', 'copy', 'min', 'grid', 'paste', 'eye',
    'palette', 'ontop', 'note', 'power', 'coffee', 'crop', 'lock', 'ruler', 'scan', 'widget', 'chip', 'pulse', 'check',
    'rocket', 'cloud', 'puzzle', 'bar', 'max', 'close', 'download', 'pause', 'play', 'folder', 'file', 'link', 'refresh',
    'monitor', 'plug', 'shield', 'unlink', 'film', 'music', 'image', 'box', 'zip', 'magnet', 'game', 'laptop', 'desktop',
    'server', 'users', 'key', 'wifi', 'enter', 'exit', 'more', 'star', 'clock', 'chat', 'keyboard', 'grip', 'fold',
    'unfold', 'upload'];
  const own = ['region', 'window', 'record', 'stop', 'timer', 'camera', 'cursor', 'click', 'speaker', 'mic', 'arrow',
    'rect', 'pen', 'text', 'number', 'marker', 'mask', 'undo', 'redo', 'save', 'done'];
  assert.equal(shared.length, 66);
  assert.deepEqual(names.sort(), [...shared, ...own].sort());
  const markup = await p.page.evaluate(() => coreIcons.svg('pin', 'w-5 h-5'));
  assert.match(markup, /^<svg class="ico w-5 h-5" viewBox="0 0 24 24"/);
});

test('the main page loads every stylesheet, script and font it names', async (t) => {
  const p = await pages.open(t, '/index.html');
  await p.waitForCall('ui_ready');
  await p.page.evaluate(() => document.fonts.ready);
  const r = await p.page.evaluate(() => ({
    fonts: document.fonts.check('16px "Be Vietnam Pro"', 'Tiếng Việt'),
    css: getComputedStyle(document.body).fontFamily,
    icons: document.querySelectorAll('i[data-icon]').length,
    page: core.current,
  }));
  assert.equal(r.fonts, true);
  assert.match(r.css, /Be Vietnam Pro/);
  assert.equal(r.icons, 0);
  assert.equal(r.page, 'home');
  assert.deepEqual(p.errors, []);
  assert.deepEqual(p.consoleErrors.filter((m) => !m.includes('favicon.ico')), []);
});
