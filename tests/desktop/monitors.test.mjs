// Several real monitors (Xorg's dummy outputs placed through xrandr) with the program outside
// test mode under openbox: where the bar goes during a whole-screen recording, which monitor
// the main window opens on when the pointer is on none, what an all-screens shot holds where no
// monitor shows, and the editor's place on the shot's monitor at a scale of 1.5.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import {
  startXorgDesk, startProgram, waitFor, sleep, decodeImage, pixel, probe, windowGeometry, programWindows, steadyBar, watchBar,
} from './desk.mjs';

const rectOf = (o) => ({ left: o.x, top: o.y, right: o.x + o.w, bottom: o.y + o.h });
const inside = (g, r) => g.x >= r.left && g.y >= r.top && g.x + g.w <= r.right && g.y + g.h <= r.bottom;
const overlaps = (g, r) => g.x < r.right && r.left < g.x + g.w && g.y < r.bottom && r.top < g.y + g.h;

// Where the bar goes when it is centred near the bottom of monitor m at scale 1.
function centredLow(fit, m) {
  const x = Math.min(Math.max(Math.trunc((m.right - fit.w + m.left) / 2), m.left + 10), Math.max(m.left + 10, m.right - fit.w - 10));
  return { x, y: m.bottom - fit.h - 64 };
}

const kLeft = { w: 1920, h: 1080, x: 0, y: 0 };
const kRight = { w: 1280, h: 1024, x: 1920, y: 0 };

// Each desk: its outputs, and per recording the pointer, the recorded monitor and the one the
// bar must be centred on.
const recordingDesks = [
  {
    what: 'two monitors: the bar goes to the monitor that is not recorded',
    outputs: [kLeft, kRight],
    runs: [
      { pointer: [900, 500], recorded: kLeft, bar: kRight },
      { pointer: [2500, 500], recorded: kRight, bar: kLeft },
    ],
  },
  {
    // Mirrored outputs: both monitors are in the picture, so there is nowhere else to go.
    what: 'every monitor recorded: the bar stays on the recorded screen',
    outputs: [kLeft, kLeft],
    runs: [{ pointer: [900, 500], recorded: kLeft, bar: kLeft }],
  },
];

for (const layout of recordingDesks) {
  test(`a whole-screen recording with ${layout.what}`, async () => {
    const desk = await startXorgDesk({ outputs: layout.outputs });
    const prog = await startProgram(desk, { app: { recKind: 'screen', sysAudio: false, mic: false } });
    try {
      let videos = 0;
      for (const run of layout.runs) {
        desk.xdotool('mousemove', String(run.pointer[0]), String(run.pointer[1]));
        const mark = prog.log().length;
        desk.key('ctrl+shift+5');
        // Every place the bar takes while the recording runs.
        const watch = watchBar(desk);
        const since = () => prog.log().slice(mark);
        await waitFor(() => since().includes('quay: khung dau'), { what: 'the first frame', timeoutMs: 15000 });
        // The recording's state has reached the bar by then; its bar on screen where it was placed.
        await sleep(700);
        const bar = await steadyBar(desk, { what: 'the recording bar on screen' });
        assert.deepEqual({ x: bar.x, y: bar.y }, centredLow(bar, rectOf(run.bar)), 'centred near the bottom of its monitor');
        await sleep(800);
        // Every bar while frames were taken (preparing, recording) stayed on that monitor.
        const during = watch.stop();
        assert.ok(during.length >= 1, 'the bar was seen while recording');
        for (const f of during) {
          assert.ok(inside(f, rectOf(run.bar)), `bar ${JSON.stringify(f)} on the bar's monitor`);
          if (run.bar !== run.recorded) assert.ok(!overlaps(f, rectOf(run.recorded)), `bar ${JSON.stringify(f)} off the recorded monitor`);
        }
        desk.key('ctrl+shift+5');
        await waitFor(() => since().includes('quay xong'), { what: 'the recording saved', timeoutMs: 30000 });
        const files = await prog.waitForFiles(++videos, { timeoutMs: 15000 });
        const video = probe(path.join(prog.captureDir, files[files.length - 1])).streams.find((s) => s.codec_type === 'video');
        assert.deepEqual([video.width, video.height], [run.recorded.w, run.recorded.h], 'the monitor under the pointer is recorded');
        await sleep(1000);
      }
    } finally {
      await prog.stop();
      await desk.stop();
    }
  });
}

// The main window on a desk whose second output is the primary one. XRandR confines the
// pointer to the outputs, so it cannot be moved into the gap below the shorter one; the place
// on no monitor is a strip of that output left out of the monitor laid over it (a monitor
// smaller than its output, as `xrandr --setmonitor` makes them).
const placements = [
  { what: 'on the monitor under the pointer', pointer: [900, 500], monitor: { x: 0, y: 0, w: 1920, h: 1080 } },
  { what: 'on the primary monitor when the pointer is on none', pointer: [2500, 1000], monitor: { x: 1920, y: 0, w: 1280, h: 900 } },
];

for (const p of placements) {
  test(`the main window opens ${p.what}`, async () => {
    const desk = await startXorgDesk({ outputs: [kLeft, { ...kRight, primary: true }] });
    let prog;
    try {
      desk.x('xrandr', '--setmonitor', '*zav-top', '1280/339x900/238+1920+0', 'DUMMY1');
      desk.xdotool('mousemove', String(p.pointer[0]), String(p.pointer[1]));
      assert.match(desk.xdotool('getmouselocation'), new RegExp(`x:${p.pointer[0]} y:${p.pointer[1]} `));
      prog = await startProgram(desk, { args: [] });
      const main = await waitFor(() => programWindows(desk).find((g) => g.w > 800), { what: 'the main window' });
      // The size from the monitor's work area (the whole monitor: no panel), centred on it.
      const extent = (work, share, base, cap) => Math.floor(Math.min(Math.min(Math.max(share * work, base), cap), 0.94 * work));
      const w = extent(p.monitor.w, 0.72, 1080, 1680), h = extent(p.monitor.h, 0.8, 760, 1040);
      const ext = desk.x('xprop', '-id', main.id, '_NET_FRAME_EXTENTS').match(/(\d+), (\d+), (\d+), (\d+)/);
      const [l, r, t, b] = ext ? ext.slice(1).map(Number) : [0, 0, 0, 0];
      assert.deepEqual([main.w, main.h], [w, h], 'size');
      const ow = w + l + r, oh = h + t + b;
      const outer = { x: main.x - l, y: main.y - t };
      assert.deepEqual(outer, {
        x: p.monitor.x + Math.trunc((p.monitor.w - ow) / 2),
        y: Math.max(p.monitor.y, p.monitor.y + Math.trunc((p.monitor.h - oh) / 2)),
      }, 'centred on the monitor');
    } finally {
      if (prog) await prog.stop();
      await desk.stop();
    }
  });
}

test('an all-screens shot of monitors of different sizes is the whole desk, black where no monitor shows', async () => {
  // The right output is shorter and lower: the desk has strips above and below it on no monitor.
  const desk = await startXorgDesk({ outputs: [kLeft, { w: 1280, h: 1000, x: 1920, y: 40 }] });
  const prog = await startProgram(desk, { app: { allScreens: true } });
  try {
    // The root's own colour fills the whole root, the strips too.
    desk.x('xsetroot', '-solid', '#3060a0');
    const blue = [0x30, 0x60, 0xa0];
    const root = desk.grabRoot();
    assert.deepEqual(pixel(root, 2500, 10), blue, 'the root shows its colour in the strip');
    desk.key('ctrl+shift+3');
    const [name] = await prog.waitForFiles(1, { timeoutMs: 15000 });
    await sleep(300);
    const img = decodeImage(path.join(prog.captureDir, name));
    assert.deepEqual([img.w, img.h], [3200, 1080]);
    for (const [x, y] of [[100, 100], [1919, 1079], [1920, 40], [3199, 1039], [2500, 500]]) {
      assert.deepEqual(pixel(img, x, y), blue, `(${x}, ${y}) on a monitor`);
    }
    for (const [x, y] of [[1920, 0], [3199, 39], [2500, 20], [1920, 1040], [3199, 1079]]) {
      assert.deepEqual(pixel(img, x, y), [0, 0, 0], `(${x}, ${y}) on no monitor`);
    }
  } finally {
    await prog.stop();
    await desk.stop();
  }
});

// The bright blue of the sapphire accent: the one primary button of the shot bar (Edit).
const isAccent = ([r, g, b]) => b > 170 && r < 110 && g < 170 && b - r > 100;

test('at Xft.dpi 144 the bar\'s Edit opens the editor at its size and place on the shot\'s monitor', async () => {
  const big = { w: 2560, h: 1440, x: 1920, y: 0 };
  const desk = await startXorgDesk({ outputs: [kLeft, big], dpi: 144 });
  const prog = await startProgram(desk, { settings: { accent: 'sapphire' } });
  try {
    desk.xdotool('mousemove', '3000', '700');
    desk.key('ctrl+shift+3');
    await prog.waitForFiles(1, { timeoutMs: 15000 });
    await waitFor(() => prog.rows().length === 1, { what: 'the shot\'s library row' });
    // The bar's final state (saved) on screen where it was placed.
    const bar = await steadyBar(desk, { what: 'the bar on screen' });
    await sleep(500);
    // The Edit button: the accent-coloured box inside the bar window.
    const shot = desk.grabRoot();
    let x0 = Infinity, y0 = Infinity, x1 = -1, y1 = -1;
    for (let y = bar.y; y < bar.y + bar.h; y++) {
      for (let x = bar.x; x < bar.x + bar.w; x++) {
        if (!isAccent(pixel(shot, x, y))) continue;
        x0 = Math.min(x0, x), y0 = Math.min(y0, y), x1 = Math.max(x1, x), y1 = Math.max(y1, y);
      }
    }
    assert.ok(x1 - x0 > 40 && y1 - y0 > 20, `the Edit button found in the bar: ${x0},${y0} .. ${x1},${y1}`);
    desk.xdotool('mousemove', String(Math.round((x0 + x1) / 2)), String(Math.round((y0 + y1) / 2)));
    await sleep(200);
    desk.xdotool('click', '1');
    const editor = await waitFor(() => programWindows(desk).find((g) => g.id !== bar.id && g.w > 1000), {
      what: 'the editor window',
      timeoutMs: 15000,
    });
    // The editor's size and place for a 2560 x 1440 shot on that monitor at scale 1.5, in
    // logical pixels, then as the window's physical ones.
    const s = 1.5, mw = big.w / s, mh = big.h / s;
    const lw = Math.min(Math.max(big.w / s + 60, 980), Math.max(0.9 * mw, 980));
    const lh = Math.min(Math.max(big.h / s + 170, 560), Math.max(0.88 * mh, 560));
    const lx = big.x / s + (mw - lw) / 2, ly = big.y / s + (mh - lh) / 2;
    await sleep(500);
    const g = windowGeometry(desk, editor.id);
    assert.deepEqual({ x: g.x, y: g.y, w: g.w, h: g.h },
      { x: Math.round(lx * s), y: Math.round(ly * s), w: Math.round(lw * s), h: Math.round(lh * s) });
    assert.ok(inside(g, rectOf(big)), 'on the shot\'s monitor');
  } finally {
    await prog.stop();
    await desk.stop();
  }
});
