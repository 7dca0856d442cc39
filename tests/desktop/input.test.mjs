// Keys and clicks as a user makes them on a real X server: the program in the tray under
// openbox, outside test mode, driven through XTest. A held hotkey is one press however long the
// server's auto-repeat runs, Esc reaches the picker and the countdown however short the tap, and
// every click of a recording shows as a ring in the video where it happened.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { useDesk, startProgram, sleep, waitFor, decodeImage } from './desk.mjs';

const desk = useDesk({ width: 1280, height: 720, wm: true });

// The mapped overlay windows of that class (the picker is "ZavShotPick", the disc "ZavShotCount").
const overlays = (cls) => desk.shownOfClass(cls);

const waitForOverlay = (cls) => waitFor(() => overlays(cls).length > 0, { timeoutMs: 10000, what: `${cls} shown` });
const waitForNoOverlay = (cls) => waitFor(() => overlays(cls).length === 0, { timeoutMs: 5000, what: `${cls} gone` });

// Log lines of the program that match re.
const lines = (prog, re) => prog.log().split('\n').filter((l) => re.test(l));

// An Esc that is down for well under 20 ms: one xdotool call, no delay between down and up.
const escTap = () => desk.xdotool('keydown', '--delay', '0', 'Escape', 'keyup', '--delay', '0', 'Escape');

// The library row count once it reaches n (rows are written just after their file).
const waitForRows = (prog, n) => waitFor(() => prog.rows().length >= n, { timeoutMs: 5000, what: `${n} library row(s)` });

// Recordings here have no sound server to read from.
const silent = { sysAudio: false, mic: false };

test('a screen hotkey held for 2 s takes one shot: one PNG of the whole screen, one library row', async () => {
  const prog = await startProgram(desk);
  try {
    await desk.key('ctrl+shift+3', { holdMs: 2000 });
    const [name] = await prog.waitForFiles(1, { timeoutMs: 15000 });
    await waitForRows(prog, 1);
    await sleep(1500);  // time for any further shot to land
    assert.equal(prog.files().length, 1, prog.files().join(', '));
    assert.match(name, /\.png$/);
    const img = decodeImage(path.join(prog.captureDir, name));
    assert.deepEqual([img.w, img.h], [1280, 720]);
    assert.deepEqual(prog.rows().map((r) => r.kind), ['image']);
    assert.deepEqual(lines(prog, /\[LOI\]/), []);
  } finally {
    await prog.stop();
  }
});

test('the record hotkey held for 2 s starts one recording and nothing else', async () => {
  const prog = await startProgram(desk, { app: { recKind: 'screen', ...silent } });
  try {
    await desk.key('ctrl+shift+5', { holdMs: 2000 });
    await prog.waitForLog(/\] quay: \d+x\d+/);
    await sleep(1000);
    assert.equal(lines(prog, /\] quay: \d+x\d+/).length, 1);
    assert.deepEqual(lines(prog, /quay xong|\[LOI\]/), []);
    // It is still recording: the next press stops it and one video is saved.
    await desk.key('ctrl+shift+5');
    await prog.waitForLog(/quay xong/, { timeoutMs: 20000 });
    const files = await prog.waitForFiles(1);
    await waitForRows(prog, 1);
    await sleep(500);
    assert.deepEqual(prog.files().map((f) => path.extname(f)), ['.mp4'], files.join(', '));
    assert.equal(prog.rows().length, 1);
    assert.equal(lines(prog, /\] quay: \d+x\d+/).length, 1);
    assert.deepEqual(lines(prog, /\[LOI\]/), []);
  } finally {
    await prog.stop();
  }
});

test('after the region hotkey is held for 2 s and released, Esc closes the picker and no shot is taken', async () => {
  const prog = await startProgram(desk);
  try {
    await desk.key('ctrl+shift+1', { holdMs: 2000 });
    await waitForOverlay('ZavShotPick');
    await sleep(300);
    await desk.key('Escape');
    await waitForNoOverlay('ZavShotPick');
    await sleep(1000);
    assert.deepEqual(prog.files(), []);
    assert.equal(prog.rows().length, 0);
    assert.deepEqual(lines(prog, /man chon/), []);
  } finally {
    await prog.stop();
  }
});

test('an Esc tap of under 20 ms during the countdown cancels the shot', async () => {
  const prog = await startProgram(desk, { app: { delay: true } });
  try {
    await desk.key('ctrl+shift+3');
    await waitForOverlay('ZavShotCount');
    await sleep(800);
    escTap();
    await waitForNoOverlay('ZavShotCount');
    await sleep(3500);  // past the end of the three seconds
    assert.deepEqual(prog.files(), []);

    // Without the tap the same countdown ends in a shot.
    await desk.key('ctrl+shift+3');
    await waitForOverlay('ZavShotCount');
    await prog.waitForFiles(1, { timeoutMs: 10000 });
    await waitForRows(prog, 1);
  } finally {
    await prog.stop();
  }
});

// The ring's outline colour (255, 199, 26) over the dark root set below.
const ringish = (r, g, b) => r > 180 && g > 120 && b < 110;

// Every decoded frame of the area (x, y, w, h) of a video, as RGB buffers.
function croppedFrames(file, { x, y, w, h }) {
  const raw = execFileSync(
    'ffmpeg',
    ['-v', 'error', '-i', file, '-vf', `crop=${w}:${h}:${x}:${y}`, '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'],
    { maxBuffer: 1 << 30 },
  );
  const size = w * h * 3;
  const frames = [];
  for (let off = 0; off + size <= raw.length; off += size) frames.push(raw.subarray(off, off + size));
  return frames;
}

// The ring pixels of one cropped frame within reach of a point (screen pixels): their count and
// their centroid in screen pixels (pixel centres).
function ringNear(frame, area, point, reach = 34) {
  let n = 0, sx = 0, sy = 0;
  for (let j = 0; j < area.h; j++) {
    for (let i = 0; i < area.w; i++) {
      const X = area.x + i + 0.5, Y = area.y + j + 0.5;
      if (Math.hypot(X - point[0], Y - point[1]) > reach) continue;
      const o = (j * area.w + i) * 3;
      if (!ringish(frame[o], frame[o + 1], frame[o + 2])) continue;
      n++;
      sx += X;
      sy += Y;
    }
  }
  return n ? { n, x: sx / n, y: sy / n } : { n: 0 };
}

test('a quick click and a held drag during a screen recording show as rings where they happened', async () => {
  desk.x('xsetroot', '-solid', '#203040');
  const prog = await startProgram(desk, { app: { recKind: 'screen', clicks: true, cursor: false, ...silent } });
  try {
    desk.xdotool('mousemove', '1200', '650');
    await desk.key('ctrl+shift+5');
    await prog.waitForLog(/\] quay: \d+x\d+/);
    await sleep(700);
    // A click as short as XTest makes it: down and up between two frames.
    desk.xdotool('mousemove', '400', '300', 'sleep', '0.2', 'click', '1');
    await sleep(800);
    // A drag: pressed at (800, 400), moved to (900, 450) while held, held there, released.
    desk.xdotool('mousemove', '800', '400', 'sleep', '0.2', 'mousedown', '1',
      ...[0.2, 0.4, 0.6, 0.8, 1].flatMap((f) => ['sleep', '0.05', 'mousemove', String(800 + 100 * f), String(400 + 50 * f)]),
      'sleep', '0.6', 'mouseup', '1');
    await sleep(800);
    await desk.key('ctrl+shift+5');
    await prog.waitForLog(/quay xong/, { timeoutMs: 20000 });
    const [name] = await prog.waitForFiles(1);
    const file = path.join(prog.captureDir, name);

    const clickArea = { x: 340, y: 240, w: 120, h: 120 };
    const click = croppedFrames(file, clickArea).map((f) => ringNear(f, clickArea, [400, 300]));
    // A fading ring is faint and blurred by the encoder; a clear one shows where it is drawn.
    const shown = click.filter((r) => r.n >= 100);
    assert.ok(shown.length > 0, `no frame shows a ring at the click: ${JSON.stringify(click.filter((r) => r.n))}`);
    for (const r of shown) {
      assert.ok(Math.abs(r.x - 400) <= 2 && Math.abs(r.y - 300) <= 2, `ring at (${r.x}, ${r.y})`);
    }

    const dragArea = { x: 750, y: 350, w: 200, h: 150 };
    const drag = croppedFrames(file, dragArea).map((f) => ({
      start: ringNear(f, dragArea, [800, 400]),
      end: ringNear(f, dragArea, [900, 450]),
    }));
    const atEnd = drag.filter((d) => d.end.n >= 100);
    assert.ok(atEnd.length > 0, 'no frame shows a ring at the end of the drag');
    const held = atEnd.filter((d) => Math.abs(d.end.x - 900) <= 2 && Math.abs(d.end.y - 450) <= 2);
    assert.ok(held.length >= 10, `the ring stays at the drag's end while held (${held.length} frames)`);
    // One marker follows the pointer: no ring is left behind where the drag started.
    assert.ok(drag.every((d) => !(d.start.n > 20 && d.end.n > 20)), 'two rings during the drag');
    assert.ok(drag.some((d) => d.start.n > 20), 'no ring where the drag started');
  } finally {
    await prog.stop();
  }
});
