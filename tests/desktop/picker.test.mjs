// The region picker as a user sees it on a real X server: the program in the tray under openbox,
// outside test mode, its region hotkey and a drag made through XTest, the screen read back
// through root grabs. The picker keeps its connection and back buffer from one run to the next,
// so the runs here follow each other in one program.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { useDesk, startProgram, decodeImage, pixel, near, waitFor, sleep } from './desk.mjs';

const desk = useDesk({ width: 1280, height: 720, wm: true });

const kColour = [0x40, 0xc0, 0xf0];
const dim = (rgb) => rgb.map((v) => (v * 36047) >> 16);
const kAccent = [239, 68, 68];
const kLabel = [16, 18, 20];

const pickerShown = () => desk.shownOfClass('ZavShotPick').length > 0;

// Waits until a root grab passes check (a function of the image) and answers that image.
const waitForScreen = (check, what) =>
  waitFor(() => {
    const img = desk.grabRoot();
    return check(img) ? img : null;
  }, { timeoutMs: 10000, stepMs: 50, what });

// Opens the picker and waits until the dimmed copy is on the screen.
async function openPicker() {
  desk.key('ctrl+shift+1');
  await waitFor(pickerShown, { timeoutMs: 10000, what: 'the picker shown' });
  return waitForScreen((img) => near(pixel(img, 500, 350), dim(kColour), 4), 'the dimmed copy');
}

// Drags from a to b (both corners inside the region) with the left button; released when up.
async function drag(a, b, { up = true } = {}) {
  desk.xdotool('mousemove', String(a[0]), String(a[1]));
  desk.xdotool('mousedown', '1');
  desk.xdotool('mousemove', String(a[0] + 20), String(a[1] + 20));
  desk.xdotool('mousemove', String(b[0]), String(b[1]));
  if (up) desk.xdotool('mouseup', '1');
}

test('a dragged region shows undimmed in its border and label, and is saved with the screen\'s own pixels; the next runs cancel and pick again', async () => {
  const win = await desk.colourWindow({ w: 900, h: 560, colour: '#40c0f0', x: 100, y: 100 });
  const prog = await startProgram(desk);
  try {
    await sleep(500);
    const before = desk.grabRoot();
    assert.ok(near(pixel(before, 500, 350), kColour, 2), 'the coloured window is on the screen');

    // First run: the whole screen dimmed, the hint on a dark label near the top.
    let img = await openPicker();
    assert.ok(near(pixel(img, 300, 600), dim(kColour), 4));
    const hintRow = Array.from({ length: 400 }, (_, i) => pixel(img, 440 + i, 24 + 13));
    assert.ok(hintRow.some((p) => near(p, kLabel, 4)), 'a hint label at the top');

    // While dragging (300, 250) to (499, 399): inside at full brightness, the red border two
    // pixels outside, the size label under it, the rest still dimmed, and no hint.
    await drag([300, 250], [499, 399], { up: false });
    img = await waitForScreen((i) => near(pixel(i, 400, 320), kColour, 2), 'the selection undimmed');
    assert.ok(near(pixel(img, 300, 250), kColour, 2) && near(pixel(img, 499, 399), kColour, 2), 'both corners inside');
    for (const [x, y] of [[298, 320], [299, 320], [500, 320], [501, 320], [400, 248], [400, 401]])
      assert.ok(near(pixel(img, x, y), kAccent, 2), `border at ${x},${y}: ${pixel(img, x, y)}`);
    assert.ok(near(pixel(img, 297, 320), dim(kColour), 4) && near(pixel(img, 502, 320), dim(kColour), 4));
    assert.ok(near(pixel(img, 304, 400 + 6 + 13), kLabel, 4), 'the size label under the selection');
    assert.ok(!hintRow.some((_, i) => near(pixel(img, 440 + i, 24 + 13), kLabel, 4)), 'no hint while dragging');

    desk.xdotool('mouseup', '1');
    const [first] = await prog.waitForFiles(1, { timeoutMs: 15000 });
    await waitFor(() => !pickerShown(), { timeoutMs: 5000, what: 'the picker gone' });
    const shot = decodeImage(path.join(prog.captureDir, first));
    assert.deepEqual([shot.w, shot.h], [200, 150]);
    for (const [x, y] of [[0, 0], [100, 75], [199, 149]]) assert.ok(near(pixel(shot, x, y), kColour, 2));

    // Second run on the kept buffer: the copy is dimmed whole again (nothing of the last
    // selection is left), and a right click cancels without a file.
    await sleep(500);
    img = await openPicker();
    assert.ok(near(pixel(img, 400, 320), dim(kColour), 4), 'the last selection is gone');
    assert.ok(near(pixel(img, 299, 320), dim(kColour), 4), 'the last border is gone');
    desk.xdotool('click', '3');
    await waitFor(() => !pickerShown(), { timeoutMs: 5000, what: 'the picker cancelled' });
    await sleep(800);
    assert.equal(prog.files().length, 1);

    // Third run: another region, saved at its own size.
    img = await openPicker();
    await drag([600, 200], [899, 239]);
    await prog.waitForFiles(2, { timeoutMs: 15000 });
    const second = prog.files().find((f) => f !== first);
    const shot2 = decodeImage(path.join(prog.captureDir, second));
    assert.deepEqual([shot2.w, shot2.h], [300, 40]);
    assert.ok(near(pixel(shot2, 150, 20), kColour, 2));
    await waitFor(() => !pickerShown(), { timeoutMs: 5000, what: 'the picker gone' });
    assert.ok(near(pixel(desk.grabRoot(), 500, 350), kColour, 2), 'the screen is itself again');
  } finally {
    await prog.stop();
    await win.stop();
  }
});

test('the window picker shows the window under the pointer undimmed on the dimmed screen, and a click saves that window', async () => {
  const win = await desk.colourWindow({ w: 420, h: 300, colour: '#40c0f0', x: 300, y: 200 });
  const prog = await startProgram(desk);
  try {
    const g = Object.fromEntries(desk.xdotool('getwindowgeometry', '--shell', win.id).trim().split('\n')
      .map((l) => l.split('=')).map(([k, v]) => [k, Number(v)]));
    const inside = [g.X + 200, g.Y + 150], outside = [g.X - 60, g.Y + 150];
    desk.xdotool('mousemove', String(inside[0]), String(inside[1]));
    await sleep(300);
    const before = desk.grabRoot();
    desk.key('ctrl+shift+2');
    await waitFor(pickerShown, { timeoutMs: 10000, what: 'the picker shown' });
    await waitForScreen((i) => near(pixel(i, ...outside), dim(pixel(before, ...outside)), 2) &&
      near(pixel(i, ...inside), kColour, 2), 'the window undimmed on the dimmed screen');
    desk.xdotool('click', '1');
    const [name] = await prog.waitForFiles(1, { timeoutMs: 15000 });
    const shot = decodeImage(path.join(prog.captureDir, name));
    // The frame openbox draws around the window belongs to the shot.
    assert.ok(shot.w >= 420 && shot.h >= 300 && shot.w < 440 && shot.h < 340, `${shot.w} x ${shot.h}`);
    assert.ok(near(pixel(shot, Math.floor(shot.w / 2), Math.floor(shot.h / 2)), kColour, 2));
  } finally {
    await prog.stop();
    await win.stop();
  }
});
