// A window recording as a user makes one under openbox: the record hotkey, a click on the window
// in the picker, other windows moved over it, a held click on it, a resize, the hotkey again.
// The MP4's frames must show the window as the user sees it (title bar included), its own
// pixels where another window covers it, black where it no longer reaches, and the click's ring
// where the click was.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { useDesk, startProgram, openWindowPicker, videoFrame, probe, pixel, near, sleep } from './desk.mjs';

const desk = useDesk({ width: 1280, height: 720, wm: true });

const RED = [220, 30, 30];
const BLUE = [30, 60, 200];
const RING = [255, 199, 26];

// The window's frame rectangle on the screen: the client's position and size from xwininfo,
// widened by the window manager's _NET_FRAME_EXTENTS.
function frameRect(id) {
  const info = desk.x('xwininfo', '-id', id);
  const num = (label) => Number(info.match(new RegExp(`${label}:\\s+(-?\\d+)`))[1]);
  const x = num('Absolute upper-left X'), y = num('Absolute upper-left Y');
  const w = num('Width'), h = num('Height');
  const ext = desk.x('xprop', '-id', id, '_NET_FRAME_EXTENTS').match(/= (\d+), (\d+), (\d+), (\d+)/);
  const [l, r, t, b] = ext ? ext.slice(1).map(Number) : [0, 0, 0, 0];
  return { left: x - l, top: y - t, w: w + l + r, h: h + t + b, titleH: t };
}

// The centre of the ring-coloured pixels within radius of (cx, cy) of a decoded frame.
function ringCentre(img, cx, cy, radius = 40) {
  let sx = 0, sy = 0, n = 0;
  for (let y = Math.max(0, cy - radius); y < Math.min(img.h, cy + radius); y++) {
    for (let x = Math.max(0, cx - radius); x < Math.min(img.w, cx + radius); x++) {
      if (near(pixel(img, x, y), RING, 40)) {
        sx += x;
        sy += y;
        n++;
      }
    }
  }
  return n > 20 ? { x: sx / n + 0.5, y: sy / n + 0.5, n } : null;
}

test('a window recording shows that window, covered or shrunk, with its click rings in place', async () => {
  const target = await desk.colourWindow({ w: 400, h: 300, colour: 'rgb(220,30,30)', title: 'zav-rec-target', x: 200, y: 150 });
  const cover = await desk.colourWindow({ w: 400, h: 400, colour: 'rgb(30,60,200)', title: 'zav-rec-cover', x: 420, y: 100 });
  const prog = await startProgram(desk, {
    app: { recKind: 'window', sysAudio: false, mic: false, cursor: false, clicks: true, fps: '30' },
  });
  try {
    await sleep(500);
    const f0 = frameRect(target.id);
    await openWindowPicker(desk);
    // A click on the target's left half, which the cover leaves free, picks it.
    desk.xdotool('mousemove', String(f0.left + 60), String(f0.top + f0.titleH + 60), 'click', '1');
    await prog.waitForLog(/quay: khung dau/, { timeoutMs: 10000 });
    const t0 = Date.now();
    // The pick brought the target forward; the cover goes back over its right part.
    desk.xdotool('windowactivate', cover.id);
    await sleep(1200);
    const covered = (Date.now() - t0) / 1000 - 0.3;
    const f1 = frameRect(target.id);
    const underCover = { x: 420 + 100 - f1.left, y: f1.titleH + 150 };
    // On the screen the cover is over that part of the target.
    assert.ok(near(pixel(desk.grabRoot(), f1.left + underCover.x, f1.top + underCover.y), BLUE, 30), 'the cover is on top');

    // A held click on the target's uncovered part.
    const click = { x: f1.left + 100, y: f1.top + f1.titleH + 100 };
    desk.xdotool('mousemove', String(click.x), String(click.y));
    await sleep(200);
    desk.xdotool('mousedown', '1');
    const downAt = (Date.now() - t0) / 1000;
    await sleep(1000);
    desk.xdotool('mouseup', '1');
    const held = downAt + 0.5;
    await sleep(300);

    desk.xdotool('windowsize', target.id, '200', '150');
    await sleep(1000);
    const shrunk = (Date.now() - t0) / 1000 - 0.3;
    const f2 = frameRect(target.id);

    desk.key('ctrl+shift+5');
    const [name] = await prog.waitForFiles(1, { timeoutMs: 20000 });
    assert.match(name, /\.mp4$/);
    const file = path.join(prog.captureDir, name);
    const video = probe(file).streams.find((s) => s.codec_type === 'video');
    // The picture is the frame rectangle at the start, rounded down to even sides.
    assert.deepEqual([video.width, video.height], [f0.w & ~1, f0.h & ~1]);

    // Covered: the right part of the client area still shows the target's own red.
    const a = videoFrame(file, covered);
    assert.ok(underCover.x > 0 && underCover.x < a.w, 'the probe point lies in the picture');
    assert.ok(near(pixel(a, underCover.x, underCover.y), RED, 30), `covered part: ${pixel(a, underCover.x, underCover.y)}`);
    assert.ok(near(pixel(a, 60, f1.titleH + 60), RED, 30));
    // The title bar is in the picture: neither the client's colour nor black, nor the cover's.
    const title = pixel(a, Math.floor(a.w / 2), Math.floor(f1.titleH / 2));
    assert.ok(f1.titleH > 0, 'openbox decorates the window');
    assert.ok(!near(title, RED, 30) && !near(title, [0, 0, 0], 10) && !near(title, BLUE, 30), `title bar: ${title}`);

    // The held click: one ring centred on the click, relative to the recorded picture.
    const b = videoFrame(file, held);
    const expected = { x: click.x - f1.left, y: click.y - f1.top };
    const ring = ringCentre(b, expected.x, expected.y);
    assert.ok(ring, `a ring near (${expected.x}, ${expected.y})`);
    assert.ok(Math.abs(ring.x - expected.x) <= 2 && Math.abs(ring.y - expected.y) <= 2,
      `ring at (${ring.x.toFixed(1)}, ${ring.y.toFixed(1)}), click at (${expected.x}, ${expected.y})`);

    // Shrunk: the frame now ends inside the picture; beyond it everything is black.
    const c = videoFrame(file, shrunk);
    assert.ok(f2.w < f0.w - 20 && f2.h < f0.h - 20, `the window shrank: ${JSON.stringify(f2)}`);
    for (const [x, y] of [[f2.w + 10, 20], [c.w - 5, c.h - 5], [10, f2.h + 10], [f2.w + 10, f2.h + 10]]) {
      assert.ok(near(pixel(c, x, y), [0, 0, 0], 12), `(${x}, ${y}) after the shrink: ${pixel(c, x, y)}`);
    }
    assert.ok(near(pixel(c, 20, f2.titleH + 20), RED, 30));
  } finally {
    await prog.stop();
    await cover.stop();
    await target.stop();
  }
});
