// What a user sees of the program's windows and reaches of its buttons on a real desk, read from
// X and from grabs of the root only: the main window, the bar and the editor told apart by their
// size, boxes of one colour found on the screen, a region shot made with the picker, and the
// program's web processes (to end them as a crash would).
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { waitFor, sleep, pixel, programWindows } from './desk.mjs';

// The bar is the one window that is a single row of buttons (the tray icon a host may embed is
// a small square); the main window and the editor are large.
export const isBar = (g) => g.h >= 30 && g.h < 120 && g.w >= 150 && g.w < 1000 && g.x > -10000;
export const isLarge = (g) => g.w > 800 && g.h > 400;

export function rectOf(g) {
  return { left: g.x, top: g.y, right: g.x + g.w, bottom: g.y + g.h };
}

// The share of window g (x, y, w, h) that lies on the monitors (rectangles that do not overlap).
export function shareOnMonitors(g, monitors) {
  let on = 0;
  for (const m of monitors) {
    const w = Math.min(g.x + g.w, m.right) - Math.max(g.x, m.left);
    const h = Math.min(g.y + g.h, m.bottom) - Math.max(g.y, m.top);
    if (w > 0 && h > 0) on += w * h;
  }
  return on / (g.w * g.h);
}

// The shown bar, or null.
export const shownBar = (desk) => programWindows(desk).find(isBar) ?? null;

// Waits for a large window of the program other than the ones in `except` (ids).
export function waitForLarge(desk, except = [], what = 'a large window', timeoutMs = 15000) {
  return waitFor(() => programWindows(desk).find((g) => isLarge(g) && !except.includes(g.id)), { what, timeoutMs });
}

// The bounding box { x0, y0, x1, y1 } (inclusive) of the rows inside rect r that hold a run of at
// least minRun consecutive pixels passing test; null when there is none.
export function findBox(img, r, test, minRun = 20) {
  let box = null;
  for (let y = Math.max(0, r.y); y < Math.min(img.h, r.y + r.h); y++) {
    let run = 0;
    for (let x = Math.max(0, r.x); x < Math.min(img.w, r.x + r.w); x++) {
      run = test(pixel(img, x, y)) ? run + 1 : 0;
      if (run < minRun) continue;
      const x0 = x - run + 1;
      box = box
        ? { x0: Math.min(box.x0, x0), y0: box.y0, x1: Math.max(box.x1, x), y1: y }
        : { x0, y0: y, x1: x, y1: y };
    }
  }
  return box;
}

export const centre = (b) => [Math.round((b.x0 + b.x1) / 2), Math.round((b.y0 + b.y1) / 2)];

// The share of pixels of rectangle r (x, y, w, h) that differ between two grabs by more than
// tol in a channel.
export function changedShare(before, after, r, tol = 24) {
  let changed = 0;
  for (let y = r.y; y < r.y + r.h; y++) {
    for (let x = r.x; x < r.x + r.w; x++) {
      const a = pixel(before, x, y), b = pixel(after, x, y);
      if (a.some((v, i) => Math.abs(v - b[i]) > tol)) changed++;
    }
  }
  return changed / (r.w * r.h);
}

// Clicks at p after a moment for the page to see the pointer arrive.
export async function clickAt(desk, [x, y]) {
  desk.xdotool('mousemove', String(x), String(y));
  await sleep(250);
  desk.xdotool('click', '1');
}

// A region shot through the region hotkey (or another one that opens the picker, such as the
// recording hotkey for a region recording): a drag from a to b in the picker.
export async function regionShot(desk, a, b, { key = 'ctrl+shift+1' } = {}) {
  desk.key(key);
  await waitFor(() => desk.shownOfClass('ZavShotPick').length > 0, { timeoutMs: 10000, what: 'the picker' });
  await sleep(300);
  desk.xdotool('mousemove', String(a[0]), String(a[1]));
  desk.xdotool('mousedown', '1');
  desk.xdotool('mousemove', String(a[0] + 20), String(a[1] + 20));
  desk.xdotool('mousemove', String(b[0]), String(b[1]));
  desk.xdotool('mouseup', '1');
}

// The bar's primary button (Draw for a shot, Stop for a recording: the accent colour, sapphire
// by the settings the callers start with) and its danger button (Discard), on the screen now.
const isAccent = ([r, g, b]) => b > 170 && r < 110 && g < 170 && b - r > 100;
const isDanger = ([r, g, b]) => r > 180 && g < 110 && b < 110;
export function barButtons(desk, bar) {
  const img = desk.grabRoot();
  const r = { x: bar.x, y: bar.y, w: bar.w, h: bar.h };
  // The danger button is drawn as red text and icon: its box is that of its red strokes.
  return { primary: findBox(img, r, isAccent, 6), danger: findBox(img, r, isDanger, 1) };
}

// The Pin button of a shot bar: between Draw and Discard.
export function pinButton(buttons) {
  const { primary, danger } = buttons;
  return [Math.round((primary.x1 + danger.x0) / 2), Math.round((primary.y0 + primary.y1) / 2)];
}

// The main page's big capture buttons in one row: Record is the white one, the others are as
// wide and 12 CSS pixels apart to its left. Answers the centre of the button `kind`.
export function mainCaptureButton(desk, main, kind, scale = 1) {
  const img = desk.grabRoot();
  const white = findBox(img, { x: main.x, y: main.y, w: main.w, h: Math.min(main.h, 500) },
    (p) => p.every((v) => v >= 250), 60);
  if (!white) throw new Error('the Record button is not on the screen');
  const step = white.x1 - white.x0 + 1 + Math.round(12 * scale);
  const back = { region: 3, window: 2, screen: 1, record: 0 }[kind];
  const [x, y] = centre(white);
  return [x - back * step, y];
}

// The pids of the program's web processes (its WebKitWebProcess children).
export function webProcesses(prog) {
  let kids = [];
  try {
    kids = execFileSync('pgrep', ['-P', String(prog.pid)], { encoding: 'utf8' }).trim().split('\n');
  } catch {
    return [];
  }
  return kids.filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('WebKitWebProcess');
    } catch {
      return false;
    }
  }).map(Number);
}

// Ends every web process of the program with SIGKILL, as a crash or the out-of-memory killer
// would; answers their pids.
export function killWebProcesses(prog) {
  const pids = webProcesses(prog);
  for (const pid of pids) process.kill(pid, 'SIGKILL');
  return pids;
}

// A window of one colour laid over the whole screen and taken away again, so that every window
// under it must draw itself anew (without a compositing manager nothing keeps their pictures).
export async function coverAndUncover(desk, { w, h }) {
  const cover = await desk.colourWindow({ w, h, colour: '#ff00ff', title: 'zav-cover' });
  await sleep(600);
  await cover.stop();
  await sleep(800);
}
