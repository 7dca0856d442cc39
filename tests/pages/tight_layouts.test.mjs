// Pages in tight room, with the program's own dictionaries and font: the editor's tool row in a
// window narrower than its minimum (a tiling window manager's tile), the library's header at the
// main window's minimum size and its cards' date lines at the largest text size, and the text
// size buttons, which stay under the pointer from one step to the next.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { usePages, rawAnswer, REPO } from './harness.mjs';

const pages = usePages();

// The dictionaries the program ships, read from their sources.
const dictionary = (lang) => {
  const src = readFileSync(path.join(REPO, 'src', 'shell', `dictionaries_${lang}.cpp`), 'utf8');
  return JSON.parse(src.match(/R"zav\((.*)\)zav"/s)[1]);
};
const DICTS = { vi: dictionary('vi'), en: dictionary('en') };

const fontsIn = (p) => p.page.evaluate(async () => {
  await Promise.all([400, 500, 600].map((w) => document.fonts.load(`${w} 16px "Be Vietnam Pro"`, 'Hôm nay Tất cả 0123')));
  await document.fonts.ready;
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
});

test('in a tile narrower than the editor\'s minimum every button of the tool row keeps its size and scrolls into reach', async (t) => {
  for (const width of [480, 1100]) {
    const pic = new Uint8Array(8 + 40 * 30 * 4);
    new DataView(pic.buffer).setUint32(0, 40, true);
    new DataView(pic.buffer).setUint32(4, 30, true);
    const p = await pages.open(t, '/editor.html', {
      settings: { lang: 'vi' },
      dicts: DICTS,
      viewport: { width, height: 600 },
      answers: { ed_load: rawAnswer(pic), ed_info: { item: null }, ed_ready: null, ed_dirty: null },
    });
    await p.waitForCall('ed_ready');
    await fontsIn(p);
    const r = await p.page.evaluate(() => {
      const row = document.querySelector('.ed-tools');
      const controls = [...row.querySelectorAll('button, input')].filter((el) => el.getClientRects().length > 0);
      const seen = controls.map((el) => {
        el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
        const b = el.getBoundingClientRect();
        const hit = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
        return { id: el.dataset.tool || el.dataset.size || el.dataset.out || el.id || el.dataset.col, w: b.width, h: b.height, reached: !!hit && el.contains(hit), left: b.left + row.scrollLeft };
      });
      const rowBox = row.getBoundingClientRect();
      const last = controls[controls.length - 1].getBoundingClientRect();
      return { seen, scrolls: row.scrollWidth > row.clientWidth, rowRight: rowBox.right, lastRight: last.right, rowH: rowBox.height };
    });
    const tools = r.seen.filter((c) => ['arrow', 'rect', 'pen', 'text', 'number', 'marker', 'mask', 'crop', 'undo', 'redo'].includes(c.id));
    assert.equal(tools.length, 10, `${width}: eight tools, undo and redo`);
    for (const c of tools) assert.deepEqual([c.id, c.w, c.h], [c.id, 32, 32], `${width}: ${c.id} keeps its 32 px`);
    for (const c of r.seen) {
      assert.ok(c.w >= 20, `${width}: ${c.id} is ${c.w} px wide`);
      // Undo and redo are disabled at first and take no pointer: reaching them is being in view.
      if (c.id !== 'undo' && c.id !== 'redo') assert.ok(c.reached, `${width}: ${c.id} reached by scrolling the row`);
    }
    // Left to right in the order of the markup, never on top of each other.
    for (let i = 1; i < r.seen.length; i++) assert.ok(r.seen[i].left >= r.seen[i - 1].left + r.seen[i - 1].w - 0.5, `${width}: ${r.seen[i].id} after ${r.seen[i - 1].id}`);
    assert.equal(r.scrolls, width === 480, `${width}: the row scrolls only when it must`);
    // Wide enough, the export buttons still sit at the row's right end, past the flexible gap.
    if (width === 1100) assert.ok(Math.abs(r.rowRight - 10 - r.lastRight) < 1, 'the last export button ends at the row\'s padding');
  }
});

const item = (id, mtime, extra = {}) => ({ id, path: `/p/${id}.png`, name: `${id}.png`, kind: 'image', w: 1920, h: 1080, ms: 0, size: 10, mtime, ...extra });

async function openLibrary(t, { lang, font = 1, viewport, items = [] }) {
  const p = await pages.open(t, '/index.html', {
    settings: { lang, font_scale: font },
    dicts: DICTS,
    viewport,
    answers: { lib_list: () => items, lib_act: null, shot_info: { dir: '/d', keys: [], recovered: 0 } },
  });
  await p.waitForCall('lib_list');
  await fontsIn(p);
  return p;
}

test('at the largest text size every card\'s date line shows whole, in both languages and at every card width', async (t) => {
  const now = new Date();
  const at = (days, h, m) => new Date(now.getFullYear(), now.getMonth(), now.getDate() - days, h, m).getTime();
  // Today, yesterday, an older day: the three kinds of date line.
  const items = [item(1, at(0, 0, 2)), item(2, at(1, 23, 59)), item(3, at(9, 22, 58)), item(4, at(9, 8, 8), { kind: 'video', w: 0, h: 0, name: 'rec.mp4' })];
  for (const lang of ['vi', 'en']) {
    for (const width of [820, 1024, 1080, 1366]) {
      const p = await openLibrary(t, { lang, font: 1.3, viewport: { width, height: 760 }, items });
      const dates = await p.page.evaluate(() => [...document.querySelectorAll('.sh-card:not([hidden]) .sh-date')].map((d) => ({
        text: d.textContent, cut: d.scrollWidth > d.clientWidth, card: d.closest('.sh-card').getBoundingClientRect().width,
      })));
      assert.equal(dates.length, 4);
      for (const d of dates) assert.ok(!d.cut, `${lang} at ${width}: "${d.text}" is cut on a card ${d.card} px wide`);
    }
  }
  // At the usual text size, on the usual cards, the date line keeps its 12 px.
  const p = await openLibrary(t, { lang: 'vi', viewport: { width: 1080, height: 760 }, items });
  assert.equal(await p.page.evaluate(() => getComputedStyle(document.querySelector('.sh-date')).fontSize), '12px');
});

test('at the minimum window size the library heading keeps its count beside it and the filter never wraps', async (t) => {
  for (const lang of ['vi', 'en']) {
    for (const font of [1, 1.3]) {
      for (const width of [820, 700]) {
        const p = await openLibrary(t, { lang, font, viewport: { width, height: 560 }, items: [item(1, Date.now())] });
        const r = await p.page.evaluate(() => {
          const lines = (el) => {
            const range = document.createRange();
            range.selectNodeContents(el);
            return new Set([...range.getClientRects()].map((x) => Math.round(x.top))).size;
          };
          const head = document.getElementById('sh-filter').closest('.gv-head');
          const hb = head.getBoundingClientRect();
          return {
            heading: lines(head.querySelector('h2')),
            filter: [...document.querySelectorAll('#sh-filter .gv-seg-item')].map((b) => [b.textContent, lines(b), b.scrollHeight <= b.clientHeight + 1]),
            inside: [...head.children].every((c) => { const b = c.getBoundingClientRect(); return b.right <= hb.right + 0.5 && b.left >= hb.left - 0.5; }),
          };
        });
        const what = `${lang} ${font * 100}% at ${width}`;
        assert.equal(r.heading, 1, `${what}: the count on its title's line`);
        for (const [text, n, fits] of r.filter) assert.ok(n === 1 && fits, `${what}: "${text}" on one line`);
        assert.ok(r.inside, `${what}: the header's parts inside its row`);
      }
    }
  }
});

test('the text size buttons stay under the pointer: clicks in one place step all the way', async (t) => {
  const p = await pages.open(t, '/index.html', {
    settings: { lang: 'vi', font_scale: 1 },
    dicts: DICTS,
    viewport: { width: 1080, height: 760 },
    answers: {
      lib_list: [], shot_info: { dir: '/d', keys: [], recovered: 0 },
      settings_set: (args, handle) => {
        const patch = { ...(args && args.patch) };
        if ('font_scale' in patch) patch.font_scale = Math.min(1.3, Math.max(0.85, patch.font_scale));
        handle.settings = { ...handle.settings, ...patch };
        setTimeout(() => handle.emit('settings-changed', handle.settings).catch(() => {}), 0);
        return handle.settings;
      },
    },
  });
  await p.waitForCall('ui_ready');
  await p.page.evaluate(() => core.go('settings'));
  await fontsIn(p);
  const font = () => p.page.evaluate(() => document.getElementById('set-font').textContent);
  const place = (sel) => p.page.evaluate((s) => {
    const el = document.querySelector(s);
    el.scrollIntoView({ block: 'center' });
    const b = el.getBoundingClientRect();
    return { x: b.left + b.width / 2, y: b.top + b.height / 2 };
  }, sel);
  for (const [sel, steps] of [['[data-font="1"]', ['105%', '110%', '115%', '120%', '125%', '130%']], ['[data-font="-1"]', ['125%', '120%', '115%', '110%']]]) {
    const at = await place(sel);
    for (const want of steps) {
      await p.page.mouse.click(at.x, at.y);
      await p.page.waitForFunction((w) => document.getElementById('set-font').textContent === w, want, { timeout: 2000 })
        .catch(async () => assert.fail(`a click at the same place stepped to ${await font()}, not ${want}`));
    }
  }
});
