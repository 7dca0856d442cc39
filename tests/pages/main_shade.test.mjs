// The library cards' soft shadow, drawn once by the page as a picture under each card (painting
// in software, a box shadow is blurred again at every scroll step): in Chromium with the stub
// bridge, the picture must look as the theme's box shadow and follow its card.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePages } from './harness.mjs';

const pages = usePages();

const items = Array.from({ length: 40 }, (_, i) => ({
  id: 40 - i, path: `/p/${i}.png`, name: `${i}.png`, kind: 'image', w: 640, h: 360, ms: 0, size: 10, mtime: 1e12 - i,
}));

// What the grid area looks like, as RGBA bytes of a screenshot.
async function gridPixels(p) {
  const r = await p.page.evaluate(() => document.getElementById('sh-grid').getBoundingClientRect().toJSON());
  return pixels(p, { x: r.x - 16, y: r.y - 16, width: Math.min(r.width + 32, 900), height: 420 });
}

async function pixels(p, clip) {
  return p.screenPixels(clip);
}

// The clip's pixels once two screenshots in a row agree: on a loaded machine a thumbnail's fade
// or a late font can still be under way, and would count as a shadow that looks wrong.
async function stillPixels(p, clip) {
  let last = await p.page.screenshot({ clip, type: 'png' });
  for (let i = 0; i < 20; i++) {
    const next = await p.page.screenshot({ clip, type: 'png' });
    if (next.equals(last)) break;
    last = next;
  }
  return pixels(p, clip);
}

test('the cards\' shadow picture looks as their box shadow, in both themes, and follows the cards', async (t) => {
  for (const theme of ['dark', 'light']) {
    const p = await pages.open(t, '/index.html', {
      settings: { lang: 'en', theme },
      viewport: { width: 1200, height: 900 },
      answers: { lib_list: () => items, lib_act: null, shot_info: { dir: '/d', keys: [], recovered: 0 } },
    });
    await p.waitForCall('lib_list');
    await p.page.waitForFunction(() => document.querySelectorAll('#sh-grid .sh-card:not([hidden])').length > 0);
    const placed = await p.page.evaluate(() => [...__sh.cards.values()].map((c) => ({
      card: [c.el.style.transform, c.el.style.width, c.el.style.height, c.el.hidden],
      shade: [c.shade.style.transform, c.shade.style.width, c.shade.style.height, c.shade.hidden],
      before: c.el.previousElementSibling === c.shade,
    })));
    assert.ok(await p.page.evaluate(() => document.getElementById('sh-grid').classList.contains('has-shade')), theme);
    for (const x of placed) {
      assert.deepEqual(x.shade, x.card, `${theme}: the shade lies under its card`);
      assert.ok(x.before, `${theme}: painted just before its card, as its own shadow`);
    }
    const { w: W, data: a } = await gridPixels(p);
    await p.page.evaluate(() => document.getElementById('sh-grid').classList.remove('has-shade'));
    const { data: b } = await gridPixels(p);
    // Cards stand at fractional places; where a card's edge falls between pixels, the picture
    // drawn there may differ a little more along that one column.
    let worst = 0, off = 0, shaded = 0;
    for (let i = 0; i < a.length; i += 4) {
      let d = 0;
      for (let k = 0; k < 3; k++) d = Math.max(d, Math.abs(a[i + k] - b[i + k]));
      worst = Math.max(worst, d);
      if (d > 6) off++;
      if (b[i] !== b[0] || b[i + 1] !== b[1]) shaded++;
    }
    assert.ok(shaded > 1000, `${theme}: the grid is drawn`);
    assert.ok(worst <= 16 && off < a.length / 4 / W * 2, `${theme}: ${off} pixels apart by more than 6 levels, at most ${worst}`);
  }
});

// The boxes that stay on screen while the grid scrolls (the navigation, the hero, the panels)
// have their shadow as pictures of their own size too, beneath the page's content; the
// navigation, which clips its content, has it drawn by its parent.
test('the navigation\'s, hero\'s and panels\' shadow pictures look as their box shadows, in both themes', async (t) => {
  for (const [theme, accent] of [['dark', 'teal'], ['light', 'auto']]) {
    const p = await pages.open(t, '/index.html', {
      settings: { lang: 'en', theme, accent },
      viewport: { width: 1200, height: 900 },
      answers: { lib_list: () => items, lib_act: null, shot_info: { dir: '/d', keys: [], recovered: 0 } },
    });
    await p.waitForCall('lib_list');
    await p.page.waitForFunction(() => document.querySelectorAll('#sh-grid .sh-card:not([hidden])').length > 0);
    const on = await p.page.evaluate(() => ['.core-nav', '.gv-hero', 'section[data-page="home"] .gv-panel']
      .map((q) => [q, document.querySelector(q).classList.contains('has-shade'), getComputedStyle(document.querySelector(q)).boxShadow]));
    for (const [q, shaded, shadow] of on) assert.ok(shaded && shadow === 'none', `${theme}: ${q} shaded by a picture`);
    assert.ok(await p.page.evaluate(() => document.querySelector('.core-nav').parentElement.classList.contains('core-shade-host')), theme);
    // Sizes settled and their pictures drawn.
    await p.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const clip = { x: 0, y: 0, width: 1200, height: 900 };
    const a = await stillPixels(p, clip);
    await p.page.evaluate(() => {
      for (const el of document.querySelectorAll('.has-shade:not(#sh-grid), .core-shade-host')) el.classList.remove('has-shade', 'core-shade-host');
    });
    const b = await stillPixels(p, clip);
    let worst = 0, off = 0;
    for (let i = 0; i < a.data.length; i += 4) {
      let d = 0;
      for (let k = 0; k < 3; k++) d = Math.max(d, Math.abs(a.data[i + k] - b.data[i + k]));
      worst = Math.max(worst, d);
      if (d > 6) off++;
    }
    // The hero stands at a fractional height: a few pixels along its rounded corners' edge may
    // differ more.
    assert.ok(worst <= 48 && off < 400, `${theme}: ${off} pixels apart by more than 6 levels, at most ${worst}`);
  }
});
