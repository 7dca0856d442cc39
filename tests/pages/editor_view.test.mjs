// The editor's view in Chromium with the stub bridge: the picture is shown on canvases of the
// view's size while operations and exports work on the full-size picture, so the exported bytes
// must be those of the operations replayed on a full-size canvas; the sheet sits on whole
// pixels, so a whole-pixel drag crops exactly what it spans at any zoom.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePages, rawAnswer, pictureBytes } from './harness.mjs';

const pages = usePages();

// The `ed_load` answer for a w x h picture with detail in every pixel (a hash of x and y).
function noisy(w, h) {
  return pictureBytes(w, h, (x, y) => {
    const k = Math.imul(x + 1, 0x9e3779b1) ^ Math.imul(y + 7, 0x85ebca6b);
    return [k & 255, (k >>> 8) & 255, (x ^ y) & 255, 255];
  });
}

async function open(t, w, h, viewport = { width: 1200, height: 900 }, settings = {}) {
  const p = await pages.open(t, '/editor.html', {
    settings: { lang: 'en', ...settings },
    viewport,
    answers: {
      ed_load: rawAnswer(noisy(w, h)), ed_info: { item: null },
      ed_ready: null, ed_dirty: null, ed_close: null, ed_export: null,
    },
  });
  await p.waitForCall('ed_ready');
  return p;
}

const frame = (p) => p.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

// The sheet's place on the page and the stage's content size.
const sheet = (p) => p.page.evaluate(() => {
  const r = document.getElementById('live').getBoundingClientRect(), s = document.getElementById('stage');
  return { x: r.left, y: r.top, w: r.width, h: r.height, sw: s.clientWidth - 40, sh: s.clientHeight - 40 };
});

// A drag with whole-pixel pointer positions, from the sheet's corner plus `from`, by `by`.
async function dragBy(p, from, by, steps = 5) {
  const r = await sheet(p);
  await p.page.mouse.move(Math.round(r.x) + from[0], Math.round(r.y) + from[1]);
  await p.page.mouse.down();
  await p.page.mouse.move(Math.round(r.x) + from[0] + by[0], Math.round(r.y) + from[1] + by[1], { steps });
  await p.page.mouse.up();
  await frame(p);
}

const size = (p) => p.page.evaluate(() => document.getElementById('ed-size').textContent);

test('a whole-pixel crop drag crops exactly what it spans, the sheet centred on whole pixels', async (t) => {
  // Measure the stage, then pick pictures that leave it odd room on both axes at 100 %, and
  // fill it at exactly 50 % and 25 % (fit).
  const probe = await open(t, 16, 16);
  const { sw, sh } = await sheet(probe);
  const cases = [
    { w: sw - 101, h: sh - 51, zoom: '100%', by: [200, 200], want: '200 × 200' },
    { w: sw - 100, h: sh - 50, zoom: '100%', by: [121, 77], want: '121 × 77' },
    { w: sw * 2, h: 2 * Math.floor(sh / 4), zoom: '50%', by: [100, 60], want: '200 × 120' },
    { w: sw * 4, h: 4 * Math.floor(sh / 8), zoom: '25%', by: [50, 30], want: '200 × 120' },
  ];
  for (const c of cases) {
    const p = await open(t, c.w, c.h);
    if (c.zoom === '100%') await p.page.keyboard.press('Control+1');
    await frame(p);
    assert.equal(await p.page.evaluate(() => document.getElementById('ed-zoom').textContent), c.zoom, JSON.stringify(c));
    const r = await sheet(p);
    assert.ok(Number.isInteger(r.x) && Number.isInteger(r.y), `the sheet on whole pixels: ${JSON.stringify(r)}`);
    assert.ok(r.x - Math.round(r.x - r.w / 2) >= 0, 'centred');
    await p.page.click('[data-tool="crop"]');
    await dragBy(p, [10, 8], c.by);
    assert.equal(await size(p), c.want, JSON.stringify(c));
  }
});

test('the view canvases are the picture at the view scale; exports hold the full-size picture', async (t) => {
  const p = await open(t, 1800, 1000, { width: 1000, height: 800 });
  const view = () => p.page.evaluate(() => {
    const b = document.getElementById('base'), l = document.getElementById('live'), r = b.getBoundingClientRect();
    return { base: [b.width, b.height], live: [l.width, l.height], shown: [r.width, r.height] };
  });
  const fitted = await view();
  assert.ok(fitted.base[0] < 1000, `no larger than the view: ${JSON.stringify(fitted)}`);
  assert.deepEqual(fitted.live, fitted.base);
  assert.deepEqual(fitted.shown, fitted.base, 'shown one to one');

  // Every tool, at several zooms, then a zoom change and an undo/redo.
  const use = async (name, from, by) => {
    await p.page.click(`[data-tool="${name}"]`);
    await dragBy(p, from, by);
  };
  await use('pen', [30, 40], [200, 90]);
  await use('marker', [60, 200], [250, -20]);
  await use('arrow', [300, 50], [-120, 160]);
  await use('rect', [400, 100], [90, 70]);
  await use('mask', [500, 220], [60, 40]);
  await p.page.click('[data-tool="mask"]');
  await p.page.click('[data-style="pixel"]');
  await dragBy(p, [200, 300], [120, 80]);
  await p.page.click('[data-tool="number"]');
  await dragBy(p, [420, 330], [0, 0], 1);
  await p.page.keyboard.press('Control+1');
  await frame(p);
  await use('pen', [100, 100], [300, 200]);
  await p.page.click('[data-tool="text"]');
  await dragBy(p, [60, 60], [0, 0], 1);
  await p.page.keyboard.type('Xin chào');
  await p.page.keyboard.press('Enter');
  await use('crop', [20, 20], [700, 500]);
  await p.page.keyboard.press('Control+0');
  await p.page.keyboard.press('Control+z');
  await p.page.keyboard.press('Control+Shift+z');
  await frame(p);
  assert.equal((await p.page.evaluate(() => window.__ed.ops)).length, 10);

  await p.page.keyboard.press('Control+c');
  await p.waitForCall('ed_export');
  const sent = p.calls('ed_export').at(-1);
  // The operations replayed on a full-size canvas of the loaded picture, as the picture was
  // always made.
  const want = await p.page.evaluate(async () => {
    const buf = await window.__ZAV__.invoke('ed_load');
    const dv = new DataView(buf), w = dv.getUint32(0, true), h = dv.getUint32(4, true);
    const c = document.createElement('canvas');
    c.width = w; c.height = h;
    const ctx = c.getContext('2d', { willReadFrequently: true, alpha: false });
    ctx.putImageData(new ImageData(new Uint8ClampedArray(buf, 8, w * h * 4), w, h), 0, 0);
    for (const op of window.__ed.ops) window.__ed.model.drawOp(ctx, op);
    return { w: c.width, h: c.height, px: [...ctx.getImageData(0, 0, c.width, c.height).data] };
  });
  assert.deepEqual(sent.headers, { 'x-w': String(want.w), 'x-h': String(want.h), 'x-act': 'copy' });
  assert.ok(Buffer.from(sent.args).equals(Buffer.from(want.px)), 'the exported pixels');

  // The view shows that picture, scaled.
  const v = await view();
  const s = await p.page.evaluate(() => document.getElementById('ed-zoom').textContent);
  assert.deepEqual(v.base, [Math.round(want.w * parseFloat(s) / 100), Math.round(want.h * parseFloat(s) / 100)].map((n) => Math.max(1, n)));
});

test('the drag preview drawn box by box equals the whole operation drawn at once', async (t) => {
  const p = await open(t, 1800, 1000, { width: 1000, height: 800 });
  for (const name of ['pen', 'marker', 'rect', 'arrow', 'crop']) {
    await p.page.click(`[data-tool="${name}"]`);
    const r = await sheet(p);
    const x = Math.round(r.x), y = Math.round(r.y);
    await p.page.mouse.move(x + 50, y + 60);
    await p.page.mouse.down();
    // Forth and back, so that boxes shrink again and strokes cross themselves.
    for (const [dx, dy] of [[300, 40], [120, 260], [420, 300], [200, 100], [380, 120]]) {
      await p.page.mouse.move(x + dx, y + dy, { steps: 6 });
      await frame(p);
    }
    const bad = await p.page.evaluate((tool) => {
      const live = document.getElementById('live');
      const got = live.getContext('2d').getImageData(0, 0, live.width, live.height).data;
      const pic = window.__ed.ctx.canvas;
      const c = document.createElement('canvas');
      c.width = live.width; c.height = live.height;
      const ctx = c.getContext('2d');
      const op = window.__ed.preview;
      if (tool === 'crop') {
        ctx.fillStyle = 'rgba(0,0,0,.5)';
        ctx.fillRect(0, 0, c.width, c.height);
      }
      ctx.setTransform(c.width / pic.width, 0, 0, c.height / pic.height, 0, 0);
      if (tool === 'crop') {
        ctx.clearRect(op.x, op.y, op.w, op.h);
        ctx.strokeStyle = '#ffffff';
        ctx.lineWidth = Math.max(1, 1.5 / (live.width / pic.width));
        ctx.strokeRect(op.x, op.y, op.w, op.h);
      } else {
        window.__ed.model.drawOp(ctx, op, true);
      }
      const want = ctx.getImageData(0, 0, c.width, c.height).data;
      // Within what anti-aliasing may shift: redrawn through a clip, an edge pixel's coverage can
      // differ a little; a stale or a missing piece differs by whole pixels of ink.
      let ink = 0, off = 0;
      for (let i = 3; i < want.length; i += 4) {
        ink += want[i];
        off += Math.abs(want[i] - got[i]);
      }
      return off / ink;
    }, name);
    await p.page.mouse.up();
    await p.page.keyboard.press('Control+z');
    assert.ok(bad < 0.02, `${name}: ${(bad * 100).toFixed(2)} % of the ink differs`);
  }
});

test('the sheet\'s shadow drawn once as a picture looks as the box shadow of the theme', async (t) => {
  for (const theme of ['dark', 'light']) {
    const p = await open(t, 1800, 1000, { width: 1000, height: 800 }, { theme });
    await frame(p);
    const r = await p.page.evaluate(() => {
      const b = document.getElementById('paper').getBoundingClientRect();
      return { x: b.left - 20, y: b.top - 20, w: b.width + 40, h: b.height + 40, on: document.getElementById('paper').classList.contains('has-shade') };
    });
    assert.ok(r.on, `${theme}: a big sheet gets the picture`);
    // Around the sheet only: the picture in the middle is the same either way.
    const clip = { x: r.x, y: r.y, width: r.w, height: r.h };
    const { data: da } = await p.screenPixels(clip);
    await p.page.evaluate(() => document.getElementById('paper').classList.remove('has-shade'));
    const { data: db } = await p.screenPixels(clip);
    const px = { worst: 0, shaded: 0 };
    for (let i = 0; i < da.length; i += 4) {
      for (let k = 0; k < 3; k++) px.worst = Math.max(px.worst, Math.abs(da[i + k] - db[i + k]));
    }
    // The box shadow does darken the margin (the comparison is not between two blanks).
    for (let i = 0; i < db.length; i += 4) if (db[i] !== db[0]) px.shaded++;
    assert.ok(px.shaded > 1000, `${theme}: the margin is shaded`);
    assert.ok(px.worst <= 6, `${theme}: at most ${px.worst} levels apart`);
  }
});
