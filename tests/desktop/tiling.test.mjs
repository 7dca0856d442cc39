// i3, a tiling window manager, as a user meets the program there: it gives a window the tile it
// has whatever its minimum size, and its bar holds an XEmbed system tray, where the program's
// icon docks when no indicator host is on the session bus. Judged by root grabs and by the
// windows that come up.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startI3TrayDesk, startProgram, waitFor, sleep, pixel, programWindows, windowGeometry } from './desk.mjs';

let desk = null;
before(async () => {
  desk = await startI3TrayDesk({ width: 1920, height: 1080 });
});
after(async () => {
  if (desk) await desk.stop();
});

const trayIcon = () => programWindows(desk).find((g) => g.w <= 32 && g.h <= 32);
const mainWindow = () => programWindows(desk).find((g) => g.w >= 800 && g.h >= 500);
const menu = () => programWindows(desk).find((g) => g.w > 32 && g.w < 400 && g.h > 32 && g.h < 300);

test('the tray icon in i3bar: a right click opens the menu, a left click the main window', async () => {
  const prog = await startProgram(desk);
  try {
    const icon = await waitFor(trayIcon, { timeoutMs: 10000, what: 'the icon in the tray' });
    const [x, y] = [String(icon.x + Math.floor(icon.w / 2)), String(icon.y + Math.floor(icon.h / 2))];
    desk.xdotool('mousemove', x, y);
    await sleep(200);

    desk.xdotool('click', '3');
    await waitFor(menu, { timeoutMs: 5000, what: 'the tray menu' });
    assert.equal(mainWindow(), undefined, 'a right click leaves the main window hidden');
    desk.key('Escape');
    await waitFor(() => !menu(), { timeoutMs: 5000, what: 'the menu closed' });

    desk.xdotool('mousemove', x, y);
    await sleep(200);
    desk.xdotool('click', '1');
    await waitFor(mainWindow, { timeoutMs: 5000, what: 'the main window after a left click' });
    await sleep(300);
    assert.equal(menu(), undefined, 'a left click opens no menu');
  } finally {
    await prog.stop();
  }
});

// The bright blue of the sapphire accent: the primary button of the bar (Edit) and of the
// editor's tool row (Save a copy).
const isAccent = ([r, g, b]) => b > 170 && r < 110 && g < 170 && b - r > 100;
// Icon strokes on the tool row's background.
const isInk = ([r, g, b]) => r > 90 && g > 90 && b > 90;

function accentBox(img, r) {
  let x0 = Infinity, y0 = Infinity, x1 = -1, y1 = -1;
  for (let y = r.y; y < r.y + r.h; y++) {
    for (let x = r.x; x < r.x + r.w; x++) {
      if (!isAccent(pixel(img, x, y))) continue;
      x0 = Math.min(x0, x), y0 = Math.min(y0, y), x1 = Math.max(x1, x), y1 = Math.max(y1, y);
    }
  }
  return x1 < 0 ? null : { x0, y0, x1, y1 };
}

const inkIn = (img, x, y, w, h) => {
  let n = 0;
  for (let j = y; j < y + h; j++) for (let i = x; i < x + w; i++) if (isInk(pixel(img, i, j))) n++;
  return n;
};

test('an editor tiled narrower than its minimum scrolls its tool row; every button keeps its size', async () => {
  // Three windows already there: the editor becomes the fourth tile of the row, a quarter wide.
  const others = [];
  for (const colour of ['#305030', '#303050', '#503030']) others.push(await desk.colourWindow({ w: 300, h: 300, colour, title: `zav-tile-${colour.slice(1)}` }));
  const prog = await startProgram(desk, { settings: { accent: 'sapphire', lang: 'vi' } });
  try {
    desk.xdotool('mousemove', '960', '500');
    desk.key('ctrl+shift+3');
    await prog.waitForFiles(1, { timeoutMs: 15000 });
    const bar = await waitFor(() => programWindows(desk).find((g) => g.h < 120 && g.w > 200), { timeoutMs: 15000, what: 'the bar' });
    const edit = await waitFor(() => accentBox(desk.grabRoot(), bar), { timeoutMs: 10000, what: 'the Edit button' });
    desk.xdotool('mousemove', String((edit.x0 + edit.x1) >> 1), String((edit.y0 + edit.y1) >> 1));
    await sleep(200);
    desk.xdotool('click', '1');
    // Its tile, a quarter of the screen, well below the editor's minimum width.
    const tiled = await waitFor(() => programWindows(desk).find((g) => g.id !== bar.id && g.h > 500 && g.w <= 480), {
      timeoutMs: 15000, what: 'the editor in its tile',
    });
    await sleep(1500);
    const ed = windowGeometry(desk, tiled.id);

    // The tool row under the 40 px title bar: 6 px padding, then the eight tools and more, each
    // 32 px with 4 px between them, from 10 px in.
    const rowY = ed.y + 40 + 6;
    const img = desk.grabRoot();
    for (let i = 0; i < 8; i++) {
      const x = ed.x + 10 + 36 * i;
      assert.ok(inkIn(img, x + 6, rowY + 6, 20, 20) > 6, `tool ${i + 1} drawn in its own 32 px at ${x}`);
      assert.ok(inkIn(img, x + 32, rowY, 4, 32) <= 1, `nothing drawn between tools ${i + 1} and ${i + 2}`);
    }
    // The row's last button, Save a copy (accent-filled, wider than any swatch), lies past the
    // tile's edge until the row is scrolled to its end; then it ends at the row's padding.
    const endOfRow = { x: ed.x + ed.w - 200, y: rowY, w: 200, h: 32 };
    const saveButton = (image) => {
      const box = accentBox(image, endOfRow);
      return box && box.x1 - box.x0 > 60 ? box : null;
    };
    assert.equal(saveButton(img), null, 'Save a copy is past the tile\'s edge');
    desk.xdotool('mousemove', String(ed.x + 200), String(rowY + 16));
    await sleep(200);
    for (let i = 0; i < 30; i++) desk.xdotool('click', '7');
    const save = await waitFor(() => {
      const box = saveButton(desk.grabRoot());
      return box && ed.x + ed.w - 1 - box.x1 <= 12 ? box : null;
    }, { timeoutMs: 5000, what: 'Save a copy at the end of the scrolled row' });
    assert.ok(save.x1 - save.x0 > 60, `the whole of Save a copy: ${save.x0}..${save.x1}`);
  } finally {
    await prog.stop();
    for (const w of others) await w.stop();
  }
});
