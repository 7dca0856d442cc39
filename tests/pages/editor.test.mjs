// The editor page in Chromium with the stub bridge: start-up, the eight tools and their drawing
// model, undo and redo, unsaved-state reporting, export bytes and headers, closing, the keyboard
// and the zoom.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePages, rawAnswer, stubError, pictureBytes } from './harness.mjs';

const pages = usePages();

const EN = {
  'ed.unsaved_name': 'Unsaved image',
  'ed.saved_orig': 'Saved. The unredacted original is still in the library.',
  'sh.copied': 'Copied', 'sh.saved': 'Saved', 'sh.copy': 'Copy', 'sh.cancel': 'Cancel',
  'ed.ask': 'Save your changes before closing?', 'ed.drop': "Don't save", 'ed.new': 'Save a copy',
  'ed.over': 'Overwrite', 'ed.fit': 'Fit', 'sh.err_gone': 'The file no longer exists',
};
const VI = Object.fromEntries(Object.keys(EN).map((k) => [k, `vi:${EN[k]}`]));

const ITEM = { id: 7, path: '/pics/a.png', name: 'a.png', kind: 'image', w: 200, h: 150, ms: 0, size: 10, mtime: 1 };

// The `ed_load` answer for a w x h picture whose pixel (x, y) is (x, y, 128) modulo 256.
function picture(w, h) {
  return pictureBytes(w, h, (x, y) => [x & 255, y & 255, 128, 255]);
}

// The act of the export being answered (the newest call in the log).
function actOf(handle) {
  const c = handle.calls('ed_export').at(-1);
  return c && c.headers ? c.headers['x-act'] : undefined;
}

// Opens the editor on a w x h picture and waits until it has shown itself.
async function openEditor(t, opts = {}) {
  const { w = 200, h = 150, item = null } = opts;
  const p = await pages.open(t, '/editor.html', {
    settings: { lang: 'en' },
    dicts: { en: EN, vi: VI },
    viewport: opts.viewport,
    answers: {
      ed_load: rawAnswer(picture(w, h)),
      ed_info: { item },
      ed_ready: null, ed_dirty: null, ed_close: null,
      ed_export: (_args, handle) => (actOf(handle) === 'copy' ? null : { ...ITEM, name: 'new.png' }),
      ...(opts.answers || {}),
    },
  });
  await p.waitForCall('ed_ready');
  return p;
}

// Lets calls the page has already made reach the test.
const settle = () => new Promise((r) => setTimeout(r, 60));

const ops = (p) => p.page.evaluate(() => window.__ed.ops);
const dirtyCalls = (p) => p.calls('ed_dirty').map((c) => c.args.on);
const toastText = (p) => p.page.evaluate(() => document.getElementById('core-toast').textContent);

// Drags with the mouse between two points given in picture pixels (the view is at 100%).
async function drag(p, from, to, { steps = 4, shift = false } = {}) {
  const r = await p.page.evaluate(() => {
    const b = document.getElementById('live').getBoundingClientRect();
    return { x: b.left, y: b.top };
  });
  if (shift) await p.page.keyboard.down('Shift');
  await p.page.mouse.move(r.x + from[0], r.y + from[1]);
  await p.page.mouse.down();
  if (to) await p.page.mouse.move(r.x + to[0], r.y + to[1], { steps });
  await p.page.mouse.up();
  if (shift) await p.page.keyboard.up('Shift');
  await p.page.evaluate(() => new Promise((res) => requestAnimationFrame(() => res())));
}
const click = (p, at) => drag(p, at, null);

async function tool(p, name) {
  await p.page.click(`[data-tool="${name}"]`);
}

// The picture's pixel at (x, y) as [r, g, b].
function pixel(p, x, y) {
  return p.page.evaluate(([px, py]) => [...window.__ed.ctx.getImageData(px, py, 1, 1).data.slice(0, 3)], [x, y]);
}

// A fingerprint of the whole picture: size and a hash of its pixels.
function fingerprint(p) {
  return p.page.evaluate(() => {
    const c = window.__ed.ctx.canvas;
    const d = window.__ed.ctx.getImageData(0, 0, c.width, c.height).data;
    let hsh = 0;
    for (let i = 0; i < d.length; i++) hsh = (Math.imul(hsh, 31) + d[i]) | 0;
    return `${c.width}x${c.height}:${hsh}`;
  });
}

test('start-up loads the picture in place and shows name, size and the tool row', async (t) => {
  const p = await openEditor(t);
  const got = await p.page.evaluate(() => ({
    name: document.getElementById('ed-name').textContent,
    size: document.getElementById('ed-size').textContent,
    zoom: document.getElementById('ed-zoom').textContent,
    over: document.getElementById('ed-over').hidden,
    dot: document.getElementById('ed-dot').hidden,
    undo: document.getElementById('undo').disabled,
    redo: document.getElementById('redo').disabled,
    live: [document.getElementById('live').width, document.getElementById('live').height],
    pressed: [...document.querySelectorAll('[data-tool][aria-pressed="true"]')].map((b) => b.dataset.tool),
    cols: [...document.querySelectorAll('#ed-cols .ed-col')].map((b) => b.dataset.col),
    col: document.querySelector('.ed-col.is-on').dataset.col,
    size1: document.querySelector('[data-size].is-on').dataset.size,
    style: document.getElementById('ed-style').hidden,
  }));
  assert.deepEqual(got, {
    name: 'Unsaved image', size: '200 × 150', zoom: '100%', over: true, dot: true, undo: true, redo: true,
    live: [200, 150], pressed: ['arrow'],
    cols: ['#ef4444', '#f59e0b', '#22c55e', '#3b82f6', '#a855f7', '#111111', '#ffffff'], col: '#ef4444',
    size1: '1', style: true,
  });
  assert.deepEqual(await pixel(p, 37, 21), [37, 21, 128]);
  await settle();
  assert.deepEqual(p.calls('ed_dirty'), [], 'a clean start reports nothing');
  assert.deepEqual(p.errors, []);
  await p.emit('settings-changed', { ...p.settings, lang: 'vi' });
  await p.page.waitForFunction(() => document.getElementById('ed-name').textContent === 'vi:Unsaved image');
  assert.equal(await p.page.evaluate(() => document.getElementById('ed-fit').textContent), 'vi:Fit');

  const q = await openEditor(t, { item: ITEM });
  assert.equal(await q.page.evaluate(() => document.getElementById('ed-name').textContent), 'a.png');
  assert.equal(await q.page.evaluate(() => document.getElementById('ed-over').hidden), false);
});

test('a failed start still shows the window and toasts the error', async (t) => {
  const p = await openEditor(t, { answers: { ed_load: stubError('gone') } });
  assert.equal(await toastText(p), 'The file no longer exists');
  await click(p, [20, 20]);
  assert.deepEqual(await ops(p), []);
  // Copy and save have nothing to export, and say why again instead of doing nothing silently.
  await p.page.evaluate(() => document.getElementById('core-toast').textContent = '');
  assert.equal(await p.page.evaluate(() => window.__ed.export('copy')), false);
  assert.equal(await toastText(p), 'The file no longer exists');
  assert.deepEqual(p.calls('ed_export'), []);
});

test('an answer that holds no picture is a failed start with a dictionary text', async (t) => {
  const bad = [
    new Uint8Array(4),                                  // shorter than the size header
    picture(2, 2).slice(0, 8 + 2 * 2 * 4 - 1),          // fewer pixels than announced
    (() => { const b = picture(1, 1); b.fill(0, 0, 4); return b; })(),  // width 0
  ];
  for (const body of bad) {
    const p = await openEditor(t, { answers: { ed_load: rawAnswer(body) } });
    assert.equal(await toastText(p), 'The file no longer exists', `${body.length} bytes`);
    assert.equal(await p.page.evaluate(() => window.__ed.export('new')), false);
  }
  // The text follows the interface's language.
  const p = await pages.open(t, '/editor.html', {
    settings: { lang: 'vi' }, dicts: { en: EN, vi: VI },
    answers: { ed_load: rawAnswer(new Uint8Array(4)), ed_info: { item: null }, ed_ready: null, ed_dirty: null },
  });
  await p.waitForCall('ed_ready');
  assert.equal(await toastText(p), 'vi:The file no longer exists');
});

test('a failed export shows its code\'s dictionary text, or the error text itself', async (t) => {
  let reason = 'JPEG: anh vuot qua 65500 diem moi canh: 70000x10';
  const p = await openEditor(t, { answers: { ed_export: () => stubError(reason) } });
  const cases = [
    // [act, error from the native side, toast]
    ['copy', 'khong mo duoc bo nho tam', 'khong mo duoc bo nho tam'],
    ['new', 'JPEG: anh vuot qua 65500 diem moi canh: 70000x10', 'JPEG: anh vuot qua 65500 diem moi canh: 70000x10'],
    ['new', 'gone', 'The file no longer exists'],
    ['copy', 'gone', 'The file no longer exists'],
  ];
  for (const [act, why, want] of cases) {
    reason = why;
    assert.equal(await p.page.evaluate((a) => window.__ed.export(a), act), false);
    assert.equal(await toastText(p), want, `${act} ${why}`);
  }
  // Ctrl+S is the same export.
  reason = 'disk full';
  await p.page.keyboard.press('Control+s');
  await p.waitForCall('ed_export', { count: cases.length + 1 });
  await settle();
  assert.equal(await toastText(p), 'disk full');

  // A code follows the interface's language; a text stays as it came.
  await p.emit('settings-changed', { ...p.settings, lang: 'vi' });
  await p.waitForCall('i18n_get', { count: 2 });
  reason = 'gone';
  assert.equal(await p.page.evaluate(() => window.__ed.export('copy')), false);
  assert.equal(await toastText(p), 'vi:The file no longer exists');
  reason = 'disk full';
  assert.equal(await p.page.evaluate(() => window.__ed.export('copy')), false);
  assert.equal(await toastText(p), 'disk full');
});

test('drags too small to be meant are dropped; the others become operations', async (t) => {
  const p = await openEditor(t);
  const cases = [
    // [tool, from, to (null: a click), expected operation fields or null]
    ['arrow', [50, 50], null, null],
    ['arrow', [50, 50], [53, 50], null],
    ['arrow', [50, 50], [90, 70], { t: 'arrow', a: { x: 50, y: 50 }, b: { x: 90, y: 70 } }],
    ['rect', [10, 10], [15, 15], { t: 'rect', x: 10, y: 10, w: 5, h: 5 }],
    ['rect', [10, 10], [12, 40], null],
    ['crop', [10, 10], [15, 15], null],
    ['mask', [40, 30], [20, 10], { t: 'mask', x: 20, y: 10, w: 20, h: 20 }],
    ['rect', [190, 140], [260, 220], { t: 'rect', x: 190, y: 140, w: 10, h: 10 }],
  ];
  let count = 0;
  for (const [name, from, to, want] of cases) {
    await tool(p, name);
    await drag(p, from, to);
    const list = await ops(p);
    if (want) count++;
    assert.equal(list.length, count, `${name} ${JSON.stringify([from, to])}`);
    if (want) {
      const last = list.at(-1);
      for (const [k, v] of Object.entries(want)) assert.deepEqual(last[k], v, `${name}: ${k}`);
      assert.equal(last.color, '#ef4444');
      assert.equal(last.lw, 6);
    }
  }
  // Redaction paints over the picture itself.
  assert.deepEqual(await pixel(p, 25, 15), [0x18, 0x18, 0x1b]);
});

test('pen and marker strokes, badges and the colour and size choices', async (t) => {
  const p = await openEditor(t);
  await tool(p, 'pen');
  await p.page.click('[data-col="#22c55e"]');
  await click(p, [100, 100]);
  let list = await ops(p);
  assert.deepEqual(list.at(-1).pts, [{ x: 100, y: 100 }]);
  assert.deepEqual(await pixel(p, 100, 100), [0x22, 0xc5, 0x5e], 'a click leaves a dot');

  await tool(p, 'marker');
  await p.page.click('[data-size="2"]');
  await drag(p, [20, 120], [80, 100], { steps: 6, shift: true });
  list = await ops(p);
  const m = list.at(-1);
  assert.equal(m.t, 'marker');
  assert.equal(m.lw, 12);
  assert.ok(m.pts.length >= 3);
  assert.ok(m.pts.every((q) => q.y === 120), 'Shift keeps the stroke level');
  // Multiply over the picture: darker than both the picture and the pure colour would be alone.
  const [r, g, b] = await pixel(p, 50, 120);
  assert.ok(r < 50 && b < 128 && g < 120, `multiplied: ${[r, g, b]}`);

  await tool(p, 'number');
  for (const x of [30, 60, 90]) await click(p, [x, 40]);
  assert.deepEqual((await ops(p)).filter((o) => o.t === 'number').map((o) => o.n), [1, 2, 3]);
  await p.page.evaluate(() => window.__ed.undo());
  await click(p, [120, 40]);
  const badges = (await ops(p)).filter((o) => o.t === 'number');
  assert.deepEqual(badges.map((o) => [o.n, o.x, o.k]), [[1, 30, 1], [2, 60, 1], [3, 120, 1]]);

  // The look group follows the tool; the style switch only for redaction.
  const look = async () => p.page.evaluate(() => [document.getElementById('ed-look').hidden, document.getElementById('ed-style').hidden]);
  await tool(p, 'mask');
  assert.deepEqual(await look(), [true, false]);
  await tool(p, 'crop');
  assert.deepEqual(await look(), [true, true]);
  await tool(p, 'text');
  assert.deepEqual(await look(), [false, true]);
  assert.equal(await p.page.evaluate(() => document.getElementById('live').style.cursor), 'text');
});

test('the text box commits on Enter and on a press outside, and Escape adds nothing', async (t) => {
  const p = await openEditor(t);
  await tool(p, 'text');
  await p.page.click('[data-col="#ffffff"]');
  await click(p, [40, 60]);
  assert.equal(await p.page.evaluate(() => document.activeElement.className), 'ed-text');
  await p.page.keyboard.type('Hi');
  await p.page.keyboard.press('Shift+Enter');
  await p.page.keyboard.type('there  ');
  await p.page.keyboard.press('Enter');
  let list = await ops(p);
  assert.equal(list.length, 1);
  assert.deepEqual(list[0], { t: 'text', color: '#ffffff', lw: 1, fs: 28, x: 40, y: 60 - 0.6 * 28, text: 'Hi\nthere' });
  assert.equal(await p.page.evaluate(() => document.querySelectorAll('.ed-text').length), 0);

  // Keys typed in the box never reach the shortcuts: "r" stays text, Escape cancels the box.
  await click(p, [40, 100]);
  await p.page.keyboard.type('r');
  assert.equal(await p.page.evaluate(() => document.querySelector('[data-tool].is-on').dataset.tool), 'text');
  await p.page.keyboard.press('Escape');
  assert.equal((await ops(p)).length, 1);

  // A press on the picture while a box is open only commits it.
  await click(p, [100, 100]);
  await p.page.keyboard.type('ok');
  // The context menu opens only inside the text box.
  const menus = await p.page.evaluate(() => [document.querySelector('.ed-text'), document.getElementById('live')].map((el) => {
    const e = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    el.dispatchEvent(e);
    return e.defaultPrevented;
  }));
  assert.deepEqual(menus, [false, true]);
  await click(p, [10, 10]);
  list = await ops(p);
  assert.deepEqual(list.map((o) => o.text), ['Hi\nthere', 'ok']);
  assert.equal(await p.page.evaluate(() => document.querySelectorAll('.ed-text').length), 0);
});

test('pixel redaction computes its cells once; undo and redo repaint the same cells', async (t) => {
  const p = await openEditor(t, { w: 320, h: 200, viewport: { width: 1080, height: 900 } });
  await tool(p, 'mask');
  await p.page.click('[data-style="pixel"]');
  await drag(p, [10, 20], [310, 140]);
  const [m] = await ops(p);
  assert.deepEqual([m.x, m.y, m.w, m.h, m.b, m.cols, m.cells.length], [10, 20, 300, 120, 25, 12, 60]);
  assert.ok(m.cells.every((c) => /^rgb\((\d+),(\d+),(\d+)\)$/.test(c)));
  // Quantised: every channel is 24k + 4, at most 248; the blue channel of the fixture is 128.
  for (const c of m.cells) {
    const v = c.slice(4, -1).split(',').map(Number);
    assert.ok(v.every((x) => x % 24 === 4 && x <= 248), c);
    assert.equal(v[2], 124);
  }
  // The last row is 20 pixels high: the pixel just below the box is the picture's own.
  assert.deepEqual(await pixel(p, 15, 140), [15, 140, 128]);
  const painted = await fingerprint(p);
  await p.page.evaluate(() => window.__ed.undo());
  assert.deepEqual(await pixel(p, 15, 139), [15, 139, 128]);
  await p.page.evaluate(() => window.__ed.redo());
  assert.equal(await fingerprint(p), painted);
  await p.page.evaluate(() => window.__ed.undo());
  await p.page.evaluate(() => window.__ed.redo());
  assert.equal(await fingerprint(p), painted);

  // The cells are averages of every second pixel, in reading order before the shuffle.
  const cells = await p.page.evaluate(() => {
    const c = document.createElement('canvas');
    c.width = 10; c.height = 10;
    const ctx = c.getContext('2d', { willReadFrequently: true });
    ctx.fillStyle = 'rgb(100,10,252)';
    ctx.fillRect(0, 0, 10, 10);
    ctx.fillStyle = 'rgb(0,0,0)';
    for (let y = 1; y < 10; y += 2) ctx.fillRect(0, y, 10, 1); // odd rows are never sampled
    return window.__ed.model.maskCells(ctx, { x: 0, y: 0, w: 10, h: 10 }, (n) => new Uint32Array(n));
  });
  // 100 stays 100, 10 rounds down to 4, 252 / 24 = 10.5 rounds up and is capped at 248.
  assert.deepEqual(cells, { b: 16, cols: 1, cells: ['rgb(100,4,248)'] });
});

test('crop resizes the picture; undo replays from the loaded image', async (t) => {
  const p = await openEditor(t);
  const loaded = await fingerprint(p);
  await tool(p, 'crop');
  await drag(p, [20, 30], [120, 90]);
  assert.equal(await p.page.evaluate(() => document.getElementById('ed-size').textContent), '100 × 60');
  assert.deepEqual(await pixel(p, 0, 0), [20, 30, 128]);
  assert.deepEqual(await p.page.evaluate(() => [document.getElementById('live').width, document.getElementById('live').height]), [100, 60]);
  await tool(p, 'rect');
  await drag(p, [10, 10], [50, 40]);
  const drawn = await fingerprint(p);
  const buttons = () => p.page.evaluate(() => [document.getElementById('undo').disabled, document.getElementById('redo').disabled]);
  assert.deepEqual(await buttons(), [false, true]);
  await p.page.click('#undo');
  await p.page.click('#undo');
  assert.equal(await fingerprint(p), loaded);
  assert.equal(await p.page.evaluate(() => document.getElementById('ed-size').textContent), '200 × 150');
  assert.deepEqual(await buttons(), [true, false]);
  await p.page.click('#redo');
  await p.page.click('#redo');
  assert.equal(await fingerprint(p), drawn);
  // A new operation empties the redo list.
  await p.page.evaluate(() => window.__ed.undo());
  await drag(p, [5, 5], [30, 30]);
  assert.deepEqual(await buttons(), [false, true]);
});

test('the drawing model: unit, light colours and badge fonts', async (t) => {
  const p = await openEditor(t);
  const got = await p.page.evaluate(() => {
    const m = window.__ed.model;
    // Records the font of every text a drawing writes.
    const fonts = [];
    const c = document.createElement('canvas').getContext('2d');
    const rec = new Proxy(c, {
      get(target, key) {
        if (key === 'fillText') return (s, x, y) => { fonts.push([s, target.font, target.fillStyle]); };
        const v = target[key];
        return typeof v === 'function' ? v.bind(target) : v;
      },
      set(target, key, value) { target[key] = value; return true; },
    });
    m.drawOp(rec, { t: 'number', color: '#111111', lw: 6, x: 20, y: 20, k: 1, n: 99 });
    m.drawOp(rec, { t: 'number', color: '#ffffff', lw: 6, x: 20, y: 20, k: 1, n: 100 });
    const unit = m.unitOf(3200, 2000);
    return {
      unit, small: m.unitOf(800, 600),
      mid: [m.STROKES[1] * unit, m.TEXT_SIZES[1] * unit],
      light: ['#ffffff', '#f59e0b', '#22c55e', '#ef4444', '#111111', 'red'].map(m.isLight),
      fonts,
    };
  });
  assert.equal(got.unit, 2);
  assert.equal(got.small, 1);
  assert.deepEqual(got.mid, [12, 56]);
  assert.deepEqual(got.light, [true, true, false, false, false, false]);
  // r = 6 * 2 + 11 = 23: 1.1 r below 100, 0.8 r from 100 on; dark digits on a light badge.
  assert.equal(got.fonts[0][0], '99');
  assert.match(got.fonts[0][1], /^600 25\.3px /);
  assert.equal(got.fonts[0][2], '#ffffff');
  assert.match(got.fonts[1][1], /^600 18\.4px /);
  assert.equal(got.fonts[1][2], '#111111');
});

test('export sends the picture as raw bytes with its size and act', async (t) => {
  const p = await openEditor(t, { w: 40, h: 30 });
  await tool(p, 'rect');
  await drag(p, [5, 5], [20, 20]);
  await settle();
  const dirtyBefore = dirtyCalls(p);
  const want = await p.page.evaluate(() => [...window.__ed.ctx.getImageData(0, 0, 40, 30).data]);

  await p.page.click('[data-out="copy"]');
  await p.waitForCall('ed_export');
  await settle();
  const [copy] = p.calls('ed_export');
  assert.deepEqual(copy.headers, { 'x-w': '40', 'x-h': '30', 'x-act': 'copy' });
  assert.ok(copy.args instanceof Uint8Array);
  assert.deepEqual([...copy.args], want);
  assert.equal(await toastText(p), 'Copied');
  assert.deepEqual(dirtyCalls(p), dirtyBefore, 'copying does not save');

  // "Save a copy" from an unsaved shot binds the editor to the new file.
  await p.page.click('[data-out="new"]');
  await p.waitForCall('ed_export', { count: 2 });
  await settle();
  assert.equal(p.calls('ed_export')[1].headers['x-act'], 'new');
  assert.equal(await toastText(p), 'Saved');
  assert.deepEqual(dirtyCalls(p), [true, false]);
  assert.deepEqual(await p.page.evaluate(() => [document.getElementById('ed-name').textContent, document.getElementById('ed-over').hidden, document.getElementById('ed-dot').hidden]), ['new.png', false, true]);

  await p.page.click('#ed-over');
  await p.waitForCall('ed_export', { count: 3 });
  assert.equal(p.calls('ed_export')[2].headers['x-act'], 'over');
});

test('a copy of a redacted library picture says the original stays; failures change nothing', async (t) => {
  let fail = true;
  let gate = null; // while set, the export waits for it
  const p = await openEditor(t, {
    item: ITEM,
    answers: {
      ed_export: async () => {
        if (gate) await gate.promise;
        return fail ? stubError('disk full') : { ...ITEM, id: 8, name: 'copy.png' };
      },
    },
  });
  await tool(p, 'mask');
  await drag(p, [10, 10], [60, 40]);
  assert.equal(await p.page.evaluate(() => window.__ed.export('new')), false);
  assert.equal(await toastText(p), 'disk full');
  assert.equal(await p.page.evaluate(() => document.getElementById('ed-name').textContent), 'a.png');
  await settle();
  assert.deepEqual(dirtyCalls(p), [true]);

  // A second export while one runs is ignored.
  fail = false;
  gate = {};
  gate.promise = new Promise((r) => { gate.open = r; });
  const first = p.page.evaluate(() => window.__ed.export('new'));
  await p.waitForCall('ed_export', { count: 2 });
  assert.equal(await p.page.evaluate(() => window.__ed.export('copy')), false);
  gate.open();
  assert.equal(await first, true);
  assert.equal(p.calls('ed_export').length, 2);
  assert.equal(await toastText(p), 'Saved. The unredacted original is still in the library.');
  assert.equal(await p.page.evaluate(() => document.getElementById('ed-name').textContent), 'copy.png');
  await settle();
  assert.deepEqual(dirtyCalls(p), [true, false]);
});

test('operations added while an export runs stay unsaved', async (t) => {
  let gate = null;
  const p = await openEditor(t, {
    answers: { ed_export: async () => { if (gate) await gate.promise; return ITEM; } },
  });
  await tool(p, 'rect');
  await drag(p, [10, 10], [60, 40]);
  gate = {};
  gate.promise = new Promise((r) => { gate.open = r; });
  const saving = p.page.evaluate(() => window.__ed.export('new'));
  await p.waitForCall('ed_export');
  await drag(p, [70, 70], [90, 90]);
  gate.open();
  assert.equal(await saving, true);
  await settle();
  assert.deepEqual(dirtyCalls(p), [true], 'the second rectangle was not in the saved picture');
  await p.page.click('#ed-close');
  assert.equal(await p.page.evaluate(() => document.getElementById('ed-dlg').open), true);
});

const dialogOpen = (p) => p.page.evaluate(() => document.getElementById('ed-dlg').open);

test('closing: a saved picture closes at once, an unsaved one asks once', async (t) => {
  const p = await openEditor(t);
  await p.emit('ask-close');
  await p.waitForCall('ed_close');

  const q = await openEditor(t, { answers: { ed_export: stubError('disk full') } });
  await tool(q, 'pen');
  await drag(q, [10, 10], [50, 50]);
  await q.emit('ask-close');
  await q.emit('ask-close');
  assert.equal(await dialogOpen(q), true);
  assert.deepEqual(q.errors, [], 'a second ask-close does not open the dialog twice');
  // Keys do nothing while the dialog is open.
  await q.page.keyboard.press('Control+z');
  assert.equal((await ops(q)).length, 1);
  await q.page.click('#dlg-stay');
  assert.equal(await dialogOpen(q), false);

  // "Save a copy" that fails keeps the window.
  await q.page.click('#ed-close');
  await q.page.click('#dlg-save');
  await q.waitForCall('ed_export');
  await settle();
  assert.equal(await toastText(q), 'disk full');
  assert.deepEqual(q.calls('ed_close'), []);

  await q.page.click('#ed-close');
  await q.page.keyboard.press('Escape');
  assert.equal(await dialogOpen(q), false);
  await q.page.click('#ed-close');
  await q.page.click('#dlg-drop');
  await q.waitForCall('ed_close');

  // A successful save from the dialog closes after the export.
  const r = await openEditor(t);
  await tool(r, 'pen');
  await drag(r, [10, 10], [50, 50]);
  await r.page.click('#ed-close');
  await r.page.click('#dlg-save');
  await r.waitForCall('ed_close');
  assert.equal(r.calls('ed_export')[0].headers['x-act'], 'new');
  assert.ok(r.log.findIndex((c) => c.command === 'ed_export') < r.log.findIndex((c) => c.command === 'ed_close'));

  // Minimise and maximise go to the window actions.
  await r.page.click('#ed-min');
  await r.page.click('#ed-max');
  await settle();
  assert.deepEqual(r.calls('win_action').map((c) => c.args.action), ['min', 'max']);
});

test('saving, drawing and undoing leaves the picture saved', async (t) => {
  const p = await openEditor(t);
  await tool(p, 'rect');
  await drag(p, [10, 10], [60, 40]);
  assert.equal(await p.page.evaluate(() => window.__ed.export('new')), true);
  await drag(p, [70, 70], [90, 90]);
  await settle();
  assert.equal(await p.page.evaluate(() => document.getElementById('ed-dot').hidden), false);
  await p.page.evaluate(() => window.__ed.undo());
  await settle();
  assert.deepEqual(dirtyCalls(p), [true, false, true, false]);
  assert.equal(await p.page.evaluate(() => document.getElementById('ed-dot').hidden), true);
  // Undoing below the saved mark makes it unsaved again; redo back to it saves it.
  await p.page.evaluate(() => window.__ed.undo());
  await p.page.evaluate(() => window.__ed.redo());
  await settle();
  assert.deepEqual(dirtyCalls(p), [true, false, true, false, true, false]);
  await p.emit('ask-close');
  await p.waitForCall('ed_close');
  assert.equal(await dialogOpen(p), false);
});

test('keyboard shortcuts', async (t) => {
  const p = await openEditor(t);
  const kb = p.page.keyboard;
  const current = () => p.page.evaluate(() => document.querySelector('[data-tool].is-on').dataset.tool);
  for (const [key, name] of [['r', 'rect'], ['p', 'pen'], ['t', 'text'], ['n', 'number'], ['h', 'marker'], ['m', 'mask'], ['c', 'crop'], ['a', 'arrow']]) {
    await kb.press(key);
    assert.equal(await current(), name, key);
  }
  await kb.press('Alt+r');
  assert.equal(await current(), 'arrow');

  await tool(p, 'rect');
  await drag(p, [10, 10], [60, 40]);
  await drag(p, [70, 70], [90, 90]);
  const count = async () => (await ops(p)).length;
  await kb.press('Control+z');
  assert.equal(await count(), 1);
  await kb.press('Control+Shift+Z');
  assert.equal(await count(), 2);
  await kb.press('Control+z');
  await kb.press('Control+y');
  assert.equal(await count(), 2);

  await kb.press('Control+c');
  await p.waitForCall('ed_export');
  await settle();
  await kb.press('Control+s');
  await p.waitForCall('ed_export', { count: 2 });
  assert.deepEqual(p.calls('ed_export').map((c) => c.headers['x-act']), ['copy', 'new']);

  // Escape drops a drag in progress.
  const r = await p.page.evaluate(() => document.getElementById('live').getBoundingClientRect().toJSON());
  await p.page.mouse.move(r.x + 100, r.y + 100);
  await p.page.mouse.down();
  await p.page.mouse.move(r.x + 150, r.y + 130, { steps: 3 });
  await kb.press('Escape');
  await p.page.mouse.up();
  assert.equal(await count(), 2);

  // The Ctrl shortcuts suppress the page's default handling.
  const prevented = await p.page.evaluate(() => ['z', 'y', 'c', 's', '0', '1'].map((key) => {
    const e = new KeyboardEvent('keydown', { key, ctrlKey: true, bubbles: true, cancelable: true });
    window.dispatchEvent(e);
    return e.defaultPrevented;
  }));
  assert.deepEqual(prevented, [true, true, true, true, true, true]);
});

test('zoom: fit never enlarges, Ctrl+wheel steps by 1.15 within 10% to 800%', async (t) => {
  const p = await openEditor(t);
  const zoom = () => p.page.evaluate(() => document.getElementById('ed-zoom').textContent);
  const sheet = () => p.page.evaluate(() => document.getElementById('paper').style.width);
  assert.equal(await zoom(), '100%');
  const box = await p.page.evaluate(() => document.getElementById('stage').getBoundingClientRect().toJSON());
  await p.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await p.page.keyboard.down('Control');
  await p.page.mouse.wheel(0, -100);
  await p.page.waitForFunction(() => document.getElementById('ed-zoom').textContent === '115%');
  await p.page.mouse.wheel(0, -100);
  await p.page.waitForFunction(() => document.getElementById('ed-zoom').textContent === '132%');
  // The sheet is rounded to whole pixels.
  assert.equal(parseFloat(await sheet()), Math.round(200 * 1.15 * 1.15));
  for (let i = 0; i < 20; i++) await p.page.mouse.wheel(0, -100);
  await p.page.waitForFunction(() => document.getElementById('ed-zoom').textContent === '800%');
  for (let i = 0; i < 40; i++) await p.page.mouse.wheel(0, 100);
  await p.page.waitForFunction(() => document.getElementById('ed-zoom').textContent === '10%');
  await p.page.keyboard.up('Control');
  assert.equal(await p.page.evaluate(() => window.visualViewport.scale), 1, 'the page itself does not zoom');

  await p.page.keyboard.press('Control+1');
  assert.equal(await zoom(), '100%');
  await p.page.keyboard.press('Control+0');
  assert.equal(await zoom(), '100%');

  // A picture larger than the stage fits inside it, and follows the stage while fit is on.
  const q = await openEditor(t, { w: 1600, h: 400, viewport: { width: 840, height: 600 } });
  const fitted = async () => q.page.evaluate(() => {
    const s = document.getElementById('stage');
    return { zoom: document.getElementById('ed-zoom').textContent, want: `${Math.round((s.clientWidth - 40) / 1600 * 100)}%` };
  });
  let f = await fitted();
  assert.equal(f.zoom, f.want);
  await q.page.setViewportSize({ width: 1040, height: 600 });
  await q.page.waitForFunction(() => {
    const s = document.getElementById('stage');
    return document.getElementById('ed-zoom').textContent === `${Math.round((s.clientWidth - 40) / 1600 * 100)}%`;
  });
  await q.page.click('#ed-100');
  assert.equal(await q.page.evaluate(() => document.getElementById('ed-zoom').textContent), '100%');
  await q.page.click('#ed-fit');
  f = await fitted();
  assert.equal(f.zoom, f.want);
});
