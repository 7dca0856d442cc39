// The library grid of the main page in Chromium with the stub bridge: listing, filter, empty
// states, the virtualised layout, library events, card texts and the item acts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePages, stubError } from './harness.mjs';

const pages = usePages();

const EN = {
  'sh.today': 'Today', 'sh.yesterday': 'Yesterday', 'sh.copied': 'Copied', 'sh.trashed': 'Moved to the trash',
  'sh.err_gone': 'The file no longer exists', 'sh.open': 'Open', 'sh.draw': 'Draw', 'sh.copy': 'Copy',
  'sh.folder': 'Show in folder', 'sh.trash_do': 'Delete',
};
const VI = { 'sh.today': 'Hôm nay', 'sh.yesterday': 'Hôm qua', 'sh.draw': 'Vẽ' };

const BASE = Date.UTC(2025, 2, 5, 14, 7);
function item(id, extra = {}) {
  return { id, path: `/p/shot-${id}.png`, name: `shot-${id}.png`, kind: 'image', w: 1920, h: 1080, ms: 0, size: 1000, mtime: BASE - id * 1000, ...extra };
}
const many = (n) => Array.from({ length: n }, (_, i) => item(n - i, { mtime: BASE + (n - i) * 1000 }));

async function openMain(t, list, opts = {}) {
  const p = await pages.open(t, '/index.html', {
    settings: { lang: 'en' },
    dicts: { en: EN, vi: VI },
    viewport: opts.viewport,
    clock: opts.clock,
    answers: {
      lib_list: typeof list === 'function' ? list : () => list,
      lib_act: null,
      shot_info: { dir: '/d', keys: [], recovered: 0 },
      ...(opts.answers || {}),
    },
  });
  await p.waitForCall('ui_ready');
  await p.waitForCall('lib_list');
  return p;
}

// What the grid shows: the ids of visible cards in order of position, the counters and panels.
const snapshot = (p) => p.page.evaluate(() => {
  const cards = [...document.querySelectorAll('#sh-grid .sh-card')];
  const shown = cards.filter((c) => !c.hidden);
  const idOf = (c) => [...__sh.cards].find(([, v]) => v.el === c)?.[0];
  return {
    ids: shown.map((c) => ({ id: idOf(c), t: c.style.transform })).sort((a, b) => {
      const ya = Number(a.t.match(/,\s*([\d.]+)px/)[1]); const yb = Number(b.t.match(/,\s*([\d.]+)px/)[1]);
      const xa = Number(a.t.match(/\(([\d.]+)px/)[1]); const xb = Number(b.t.match(/\(([\d.]+)px/)[1]);
      return ya - yb || xa - xb;
    }).map((x) => x.id),
    total: cards.length,
    count: document.getElementById('sh-count').textContent,
    empty: !document.getElementById('sh-empty').hidden,
    none: !document.getElementById('sh-none').hidden,
    view: __sh.view.map((i) => i.id),
  };
});

const toastText = (p) => p.page.evaluate(() => {
  const el = document.getElementById('core-toast');
  return el.classList.contains('is-on') ? el.textContent : null;
});
const settle = () => new Promise((r) => setTimeout(r, 60));

test('empty library, filter without matches, and the filter buttons', async (t) => {
  const p = await openMain(t, []);
  let s = await snapshot(p);
  assert.deepEqual({ empty: s.empty, none: s.none, count: s.count, total: s.total }, { empty: true, none: false, count: '', total: 0 });

  await p.emit('lib-add', item(1));
  await p.emit('lib-add', item(2, { kind: 'video', w: 0, h: 0, ms: 65400 }));
  s = await snapshot(p);
  assert.deepEqual({ empty: s.empty, none: s.none, count: s.count, ids: s.ids }, { empty: false, none: false, count: '2', ids: [1, 2] });

  await p.page.click('#sh-filter [data-k="video"]');
  s = await snapshot(p);
  assert.deepEqual({ count: s.count, ids: s.ids, none: s.none }, { count: '1', ids: [2], none: false });
  await p.emit('lib-del', 2);
  s = await snapshot(p);
  assert.deepEqual({ count: s.count, ids: s.ids, none: s.none, empty: s.empty }, { count: '0', ids: [], none: true, empty: false });
  assert.deepEqual(await p.page.evaluate(() => [...document.querySelectorAll('#sh-filter .is-on')].map((b) => b.dataset.k)), ['video']);
  await p.page.click('#sh-filter [data-k=""]');
  s = await snapshot(p);
  assert.deepEqual({ count: s.count, ids: s.ids }, { count: '1', ids: [1] });
});

test('the empty-library panel waits for the first listing', async (t) => {
  for (const list of [[], many(3)]) {
    let release;
    const gate = new Promise((r) => { release = r; });
    const p = await openMain(t, async () => { await gate; return list; });
    await settle();
    let s = await snapshot(p);
    assert.deepEqual({ empty: s.empty, none: s.none, count: s.count }, { empty: false, none: false, count: '' }, `${list.length} items, before the answer`);
    release();
    await p.page.waitForFunction((n) => __sh.view.length === n, list.length);
    await settle();
    s = await snapshot(p);
    assert.equal(s.empty, list.length === 0, `${list.length} items, after the answer`);
  }

  // A failed first listing does not claim an empty library either.
  const p = await openMain(t, () => stubError('boom'));
  await settle();
  assert.equal((await snapshot(p)).empty, false);
});

test('grid geometry follows the width', async (t) => {
  const p = await openMain(t, many(4));
  const cases = [
    // [grid width, columns, card width, card height, row pitch]
    [244, 1, 244, 194, 206],
    [500, 2, 244, 194, 206],
    [1000, 3, (1000 - 24) / 3, 243, 255],
  ];
  for (const [w, cols, cw, ch, pitch] of cases) {
    const r = await p.page.evaluate((width) => {
      const g = document.getElementById('sh-grid');
      g.style.width = `${width}px`;
      __sh.layout();
      const c = __sh.cards.get(3).el;
      return { w: parseFloat(c.style.width), h: c.style.height, t: c.style.transform, gh: g.style.height };
    }, w);
    const i = 1; // item 3 is the second of the view
    const x = (i % cols) * (cw + 12);
    const y = Math.floor(i / cols) * pitch;
    assert.ok(Math.abs(r.w - cw) < 0.01, `${w}: width ${r.w}`);
    assert.equal(r.h, `${ch}px`, `${w}: height`);
    const [tx, ty] = r.t.match(/translate\(([\d.]+)px, ([\d.]+)px\)/).slice(1).map(Number);
    assert.ok(Math.abs(tx - x) < 0.01 && ty === y, `${w}: position ${r.t}`);
    assert.equal(r.gh, `${Math.ceil(4 / cols) * pitch - 12}px`, `${w}: grid height`);
  }
});

test('only rows in view and two on each side have cards, reused when scrolling back', async (t) => {
  const p = await openMain(t, many(1000));
  const geo = await p.page.evaluate(() => {
    const g = document.getElementById('sh-grid');
    const W = g.getBoundingClientRect().width;
    const cols = Math.max(1, Math.floor((W + 12) / 256));
    const cw = (W - 12 * (cols - 1)) / cols;
    return { cols, pitch: Math.round(0.6 * cw) + 48 + 12, vh: document.querySelector('main').clientHeight };
  });
  // Which view indices the layout must cover when `top` px of the grid are scrolled past.
  const range = (top) => {
    const a = Math.max(0, Math.floor(top / geo.pitch) - 2) * geo.cols;
    const b = Math.min(1000, (Math.ceil((top + geo.vh) / geo.pitch) + 2) * geo.cols);
    return [a, b];
  };
  const topOf = () => p.page.evaluate(() => document.querySelector('main').getBoundingClientRect().top - document.getElementById('sh-grid').getBoundingClientRect().top);
  const expectIds = async () => {
    const [a, b] = range(await topOf());
    const view = (await snapshot(p)).view;
    return view.slice(a, b);
  };

  const first = await snapshot(p);
  assert.deepEqual(first.ids, await expectIds());
  assert.ok(first.total < 100, `${first.total} cards for 1000 items`);
  const firstCards = await p.page.evaluate(() => { window.__firstEls = new Map([...__sh.cards].map(([id, c]) => [id, c.el])); return __sh.cards.size; });

  await p.page.evaluate(() => { const m = document.querySelector('main'); m.scrollTop = m.scrollHeight / 2; });
  await p.page.waitForFunction(() => !__sh.cards.has(1000));
  const mid = await snapshot(p);
  assert.deepEqual(mid.ids, await expectIds());
  assert.ok(mid.ids.includes(500));
  assert.equal(mid.total, Math.max(firstCards, mid.ids.length), 'cards come from the spare list');

  await p.page.evaluate(() => { document.querySelector('main').scrollTop = 0; });
  await p.page.waitForFunction(() => __sh.cards.has(1000));
  const back = await snapshot(p);
  assert.deepEqual(back.ids, first.ids);
  assert.equal(back.total, mid.total, 'no new cards when scrolling back');
  const reused = await p.page.evaluate(() => [...window.__firstEls].filter(([id, el]) => __sh.cards.get(id)?.el !== el).map(([id]) => id));
  assert.deepEqual(reused, [], 'each id is shown by the card that showed it first');
  // Every card in the document is either live or hidden on the spare list.
  assert.equal(await p.page.evaluate(() => [...document.querySelectorAll('#sh-grid .sh-card')].filter((c) => !c.hidden).length), back.ids.length);
});

test('"lib-add" replaces and re-sorts; a reload keeps unchanged items and repaints nothing', async (t) => {
  let list = [item(1, { mtime: 500 }), item(2, { mtime: 400 }), item(3, { mtime: 300 })];
  const p = await openMain(t, () => list);
  await p.emit('lib-add', item(3, { mtime: 900, w: 800, h: 600 }));
  await p.emit('lib-add', item(7, { mtime: 500 }));
  let s = await snapshot(p);
  assert.deepEqual(s.view, [3, 7, 1, 2]);
  assert.equal(await p.page.evaluate(() => __sh.cards.get(3).el.querySelector('.sh-size').textContent), '800 × 600');

  // Same id, mtime, w and ms: the old object (and so the painted card) stays.
  await p.page.evaluate(() => { window.__old = __sh.view.slice(); window.__el1 = __sh.cards.get(1).el; });
  list = [item(3, { mtime: 900, w: 800, h: 600 }), item(7, { mtime: 500 }), item(1, { mtime: 500, size: 5 }), item(2, { mtime: 401 })];
  await p.page.evaluate(() => window.dispatchEvent(new Event('focus')));
  await p.waitForCall('lib_list', { count: 2 });
  await p.page.waitForFunction(() => __sh.view[3].mtime === 401);
  const same = await p.page.evaluate(() => __sh.view.map((x) => window.__old.includes(x)));
  assert.deepEqual(same, [true, true, true, false]);
  assert.equal(await p.page.evaluate(() => __sh.cards.get(1).el === window.__el1), true);

  // A failed listing shows its error and keeps the list.
  p.answer('lib_list', stubError('gone'));
  await p.page.evaluate(() => window.dispatchEvent(new Event('focus')));
  await p.waitForCall('lib_list', { count: 3 });
  await p.page.waitForFunction(() => document.getElementById('core-toast').classList.contains('is-on'));
  assert.equal(await toastText(p), 'The file no longer exists');
  s = await snapshot(p);
  assert.deepEqual(s.view, [3, 7, 1, 2]);
});

test('events that arrive during a listing are kept on top of its answer', async (t) => {
  let release;
  const p = await openMain(t, [item(1)]);
  p.answer('lib_list', () => new Promise((r) => { release = () => r([item(1), item(2)]); }));
  await p.page.evaluate(() => window.dispatchEvent(new Event('focus')));
  await p.waitForCall('lib_list', { count: 2 });
  await p.emit('lib-add', item(9, { mtime: BASE + 5000 }));
  await p.emit('lib-del', 1);
  release();
  await p.page.waitForFunction(() => __sh.view.some((i) => i.id === 2));
  assert.deepEqual((await snapshot(p)).view, [9, 2]);
});

test('library events on another sub-page update the list; layout waits for "home"', async (t) => {
  const p = await openMain(t, [item(1)]);
  await p.page.evaluate(() => core.go('keys'));
  await p.emit('lib-add', item(5, { mtime: BASE + 1 }));
  let r = await p.page.evaluate(() => ({ view: __sh.view.map((i) => i.id), live: [...__sh.cards.keys()] }));
  assert.deepEqual(r, { view: [5, 1], live: [1] });
  p.answer('lib_list', [item(5, { mtime: BASE + 1 }), item(1)]);
  await p.page.evaluate(() => core.go('home'));
  await p.waitForCall('lib_list', { count: 2 });
  r = await p.page.evaluate(() => [...__sh.cards.keys()].sort());
  assert.deepEqual(r, [1, 5]);
});

test('card texts: thumbnail address, size or name, video badge and dates', async (t) => {
  const p = await openMain(t, [], { clock: true });
  await p.page.clock.setSystemTime(new Date(2026, 5, 10, 12, 0));
  const times = await p.page.evaluate(() => ({
    today: new Date(2026, 5, 10, 8, 5).getTime(),
    yesterday: new Date(2026, 5, 9, 23, 59).getTime(),
    older: new Date(2026, 5, 8, 23, 59).getTime(),
    past: new Date(2025, 2, 5, 14, 7).getTime(),
  }));
  await p.emit('lib-add', item(1, { mtime: times.today }));
  await p.emit('lib-add', item(2, { mtime: times.yesterday, kind: 'video', w: 0, h: 0, ms: 65400, name: 'rec.mp4' }));
  await p.emit('lib-add', item(3, { mtime: times.older, kind: 'video', ms: 0, w: 1280, h: 720 }));
  await p.emit('lib-add', item(4, { mtime: times.past, kind: 'video', ms: 3725000 }));
  const read = () => p.page.evaluate(() => Object.fromEntries([...__sh.cards].map(([id, c]) => {
    const el = c.el;
    return [id, {
      src: el.querySelector('img').getAttribute('src'),
      date: el.querySelector('.sh-date').textContent,
      size: el.querySelector('.sh-size').textContent,
      tip: el.querySelector('.sh-thumb').title,
      badge: el.querySelector('.sh-dur').hidden ? null : el.querySelector('.sh-dur').textContent,
      draw: !el.querySelector('[data-a="draw"]').hidden,
      drawTip: el.querySelector('[data-a="draw"]').title,
    }];
  })));
  let r = await read();
  assert.deepEqual(r[1], { src: `shot://localhost/1?v=${times.today}`, date: 'Today 08:05', size: '1920 × 1080', tip: 'shot-1.png', badge: null, draw: true, drawTip: 'Draw' });
  assert.deepEqual(r[2], { src: `shot://localhost/2?v=${times.yesterday}`, date: 'Yesterday 23:59', size: 'rec.mp4', tip: 'rec.mp4', badge: '01:05', draw: false, drawTip: 'Draw' });
  assert.equal(r[3].date, '08/06/2026 23:59');
  assert.equal(r[3].badge, '');
  assert.equal(r[4].badge, '1:02:05');
  assert.equal(r[4].date, '05/03/2025 14:07');

  // The picture shows once loaded; a changed mtime hides it until the new one loads.
  const loaded = await p.page.evaluate(() => {
    const img = __sh.cards.get(1).el.querySelector('img');
    img.dispatchEvent(new Event('load'));
    return img.classList.contains('is-in');
  });
  assert.equal(loaded, true);
  await p.emit('lib-add', item(1, { mtime: times.today + 1 }));
  assert.deepEqual(await p.page.evaluate(() => {
    const img = __sh.cards.get(1).el.querySelector('img');
    return [img.getAttribute('src').endsWith(`?v=${__sh.view.find((i) => i.id === 1).mtime}`), img.classList.contains('is-in')];
  }), [true, false]);

  // A language change re-fills dates and re-titles the buttons.
  await p.page.evaluate(() => core.save({ lang: 'vi' }));
  await p.page.waitForFunction(() => __sh.cards.get(2).el.querySelector('.sh-date').textContent === 'Hôm qua 23:59');
  r = await read();
  assert.equal(r[1].drawTip, 'Vẽ');
});

test('item acts call lib_act; copy and errors show notices', async (t) => {
  const p = await openMain(t, [item(1), item(2)], { answers: { lib_act: (a) => (a.id === 2 ? stubError('gone') : null) } });
  for (const a of ['open', 'draw', 'copy', 'folder']) await p.page.click(`.sh-card:has(img[src^="shot://localhost/1?"]) [data-a="${a}"]`);
  await p.waitForCall('lib_act', { count: 4 });
  assert.deepEqual(p.calls('lib_act').map((c) => c.args), ['open', 'draw', 'copy', 'folder'].map((act) => ({ id: 1, act })));
  await p.page.waitForFunction(() => document.getElementById('core-toast').textContent === 'Copied');
  await p.page.click('.sh-card:has(img[src^="shot://localhost/2?"]) [data-a="open"]');
  await p.page.waitForFunction(() => document.getElementById('core-toast').textContent === 'The file no longer exists');
});

test('trash asks first; cancel does nothing, delete moves the item and "lib-del" removes it', async (t) => {
  const p = await openMain(t, [item(1), item(2)]);
  const card2 = '.sh-card:has(img[src^="shot://localhost/2?"])';
  await p.page.click(`${card2} [data-a="trash"]`);
  assert.deepEqual(await p.page.evaluate(() => [document.getElementById('sh-del').open, document.getElementById('sh-del-name').textContent]), [true, 'shot-2.png']);
  await p.page.click('#sh-del-no');
  await settle();
  assert.equal(await p.page.evaluate(() => document.getElementById('sh-del').open), false);
  assert.equal(p.calls('lib_act').length, 0);

  await p.page.click(`${card2} [data-a="trash"]`);
  await p.page.click('#sh-del-yes');
  await p.waitForCall('lib_act');
  assert.deepEqual(p.calls('lib_act')[0].args, { id: 2, act: 'trash' });
  assert.equal(await p.page.evaluate(() => document.getElementById('sh-del').open), false);
  await p.page.waitForFunction(() => document.getElementById('core-toast').textContent === 'Moved to the trash');
  assert.deepEqual((await snapshot(p)).ids, [1, 2], 'the card stays until "lib-del"');
  await p.emit('lib-del', 2);
  assert.deepEqual((await snapshot(p)).ids, [1]);
  assert.deepEqual(p.errors, []);
});
