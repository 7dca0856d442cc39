// The picker and a pinned shot under every window manager the program meets (openbox, xfwm4
// with and without compositing, i3, none): the picker stays above a window that is mapped and
// raised while it is open, and a pinned shot's picture lies exactly over the shot's pixels,
// framed or not. The screen is judged by root grabs over a patterned desktop background.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { startDesk, startProgram, kWindowManagers, waitFor, sleep, pixel, near, windowGeometry, steadyBar } from './desk.mjs';

const dim = (rgb) => rgb.map((v) => (v * 36047) >> 16);
// The bright blue of the sapphire accent: the one primary button of the shot bar (Edit).
const isAccent = ([r, g, b]) => b > 170 && r < 110 && g < 170 && b - r > 100;
const kBlue = [0, 0, 255];
const kShot = { x: 600, y: 150, w: 300, h: 200 };

const shown = (desk, cls) => desk.shownOfClass(cls)[0] ?? null;

// A desktop background no two nearby places of which look alike: an offset picture shows.
function patternBackground(desk) {
  const dir = mkdtempSync(path.join(tmpdir(), 'zav-bg-'));
  const file = path.join(dir, 'bg.png');
  execFileSync('convert', ['-size', '320x240', '-seed', '7', 'plasma:fractal', file]);
  desk.x('feh', '--no-fehbg', '--bg-tile', file);
  rmSync(dir, { recursive: true, force: true });
}

const grabUntil = (desk, check, what) =>
  waitFor(() => {
    const img = desk.grabRoot();
    return check(img) ? img : null;
  }, { timeoutMs: 10000, stepMs: 50, what });

// Opens the region picker and waits for the dimmed copy of `before` on the screen.
async function openPicker(desk, before) {
  desk.key('ctrl+shift+1');
  await waitFor(() => shown(desk, 'ZavShotPick'), { timeoutMs: 10000, what: 'the picker shown' });
  return grabUntil(desk, (img) => near(pixel(img, 200, 300), dim(pixel(before, 200, 300)), 3), 'the dimmed copy');
}

// The places of a rectangle where a check samples: a grid one in every 7 pixels.
function* samples(r, inset = 0) {
  for (let y = r.y + inset; y < r.y + r.h - inset; y += 7) for (let x = r.x + inset; x < r.x + r.w - inset; x += 7) yield [x, y];
}

async function pickerStaysAbove(desk, before) {
  await openPicker(desk, before);
  // A window mapped after the picker, then raised and activated as a user's click would.
  const win = await desk.colourWindow({ w: 320, h: 200, colour: '#0000ff', x: 80, y: 420, title: 'zav-raised' });
  try {
    desk.xdotool('windowraise', win.id);
    try {
      desk.xdotool('windowactivate', '--sync', win.id);
    } catch {
      // Without a window manager nothing activates windows.
    }
    const at = windowGeometry(desk, win.id);
    assert.ok(at.w > 0 && at.h > 0, 'the raised window is mapped');
    for (let i = 0; i < 4; i++) {
      await sleep(250);
      const img = desk.grabRoot();
      for (const [x, y] of samples({ x: Math.max(at.x, 0), y: Math.max(at.y, 0), w: Math.min(at.w, 400), h: Math.min(at.h, 300) }, 4)) {
        if (x >= img.w || y >= img.h) continue;
        const got = pixel(img, x, y);
        assert.ok(!near(got, kBlue, 40), `the raised window shows over the picker at (${x}, ${y})`);
      }
    }
    assert.ok(shown(desk, 'ZavShotPick'), 'the picker is still open');
  } finally {
    desk.key('Escape');
    await waitFor(() => !shown(desk, 'ZavShotPick'), { timeoutMs: 5000, what: 'the picker gone' });
    await win.stop();
  }
}

async function pinOverShot(desk, before) {
  await openPicker(desk, before);
  const last = [kShot.x + kShot.w - 1, kShot.y + kShot.h - 1];
  desk.xdotool('mousemove', String(kShot.x), String(kShot.y));
  desk.xdotool('mousedown', '1');
  desk.xdotool('mousemove', String(kShot.x + 20), String(kShot.y + 20));
  desk.xdotool('mousemove', String(last[0]), String(last[1]));
  desk.xdotool('mouseup', '1');
  await waitFor(() => !shown(desk, 'ZavShotPick'), { timeoutMs: 5000, what: 'the picker gone' });

  // The bar's Pin button follows its Edit button, the one accent-coloured box of the bar. A
  // compositing window manager may show the bar's page a moment late, and a loaded machine may
  // let a click land before it is drawn: the button is looked for again and clicked again then.
  const findEdit = (bar) => {
    const img = desk.grabRoot();
    let x1 = -1, y0 = Infinity, y1 = -1;
    for (let y = bar.y; y < bar.y + bar.h; y++) {
      for (let x = bar.x; x < bar.x + bar.w; x++) {
        if (!isAccent(pixel(img, x, y))) continue;
        x1 = Math.max(x1, x), y0 = Math.min(y0, y), y1 = Math.max(y1, y);
      }
    }
    return y1 - y0 > 15 ? { x1, y: Math.round((y0 + y1) / 2) } : null;
  };
  let pin = null;
  for (let attempt = 0; attempt < 3 && !pin; attempt++) {
    const bar = await steadyBar(desk, { accept: (g) => g.h < 120 && g.w > 200 });
    const edit = await waitFor(() => findEdit(bar), { timeoutMs: 10000, what: 'the Edit button in the bar' });
    desk.xdotool('mousemove', String(edit.x1 + 24), String(edit.y));
    await sleep(200);
    desk.xdotool('click', '1');
    pin = await waitFor(() => shown(desk, 'ZavShotPin'), { timeoutMs: 5000, what: 'the pinned shot' }).catch(() => null);
  }
  assert.ok(pin, 'the pinned shot');
  // The pointer off the pin, so that its close box is not drawn.
  desk.xdotool('mousemove', '5', '5');
  await sleep(700);

  const g = windowGeometry(desk, pin);
  assert.deepEqual({ x: g.x, y: g.y, w: g.w, h: g.h }, kShot, 'the pin\'s picture is where the shot was taken');
  // Inside its one-pixel red frame the pin shows exactly what the screen showed there.
  const img = desk.grabRoot();
  for (const [x, y] of samples(kShot, 1)) {
    assert.ok(near(pixel(img, x, y), pixel(before, x, y), 2), `pin pixel (${x}, ${y}): ${pixel(img, x, y)} for ${pixel(before, x, y)}`);
  }
  assert.ok(near(pixel(img, kShot.x, kShot.y + 50), [239, 68, 68], 2), 'the red frame on the shot\'s edge');
}

for (const wm of [...kWindowManagers, false]) {
  test(`${wm || 'no window manager'}: the picker stays above a window raised after it, a pin lies on its shot`, async (t) => {
    const desk = await startDesk({ width: 1280, height: 720, wm });
    let prog = null;
    try {
      patternBackground(desk);
      prog = await startProgram(desk, { settings: { accent: 'sapphire' } });
      desk.xdotool('mousemove', '5', '5');
      await sleep(300);
      const before = desk.grabRoot();
      await t.test('the picker stays above', () => pickerStaysAbove(desk, before));
      await t.test('the pin lies on its shot', () => pinOverShot(desk, before));
    } finally {
      if (prog) await prog.stop();
      await desk.stop();
    }
  });
}
