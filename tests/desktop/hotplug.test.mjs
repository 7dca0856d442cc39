// A monitor turned off while the program runs (Xorg's dummy outputs, switched through xrandr as
// a real card's are), under openbox outside test mode: every window of the program that was on
// it (the main window, a pinned shot, an editor, the bar, the recording bar) comes onto the
// remaining monitor at its size, the main window shown again from the tray stays there, and the
// recording bar's Stop button can be reached and ends the recording. Places are read from X.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { startXorgDesk, startProgram, layOutOutputs, waitFor, sleep, programWindows, windowGeometry } from './desk.mjs';
import {
  rectOf, shareOnMonitors, shownBar, waitForLarge, clickAt, regionShot, barButtons, pinButton, centre,
} from './sight.mjs';

const kLeft = { w: 1920, h: 1080, x: 0, y: 0 };
const kRight = { w: 1280, h: 1024, x: 1920, y: 0 };
const kApp = { autoCopy: false, autoSave: false, sysAudio: false, mic: false };

const inside = (g, m) => g.x >= m.left && g.y >= m.top && g.x + g.w <= m.right && g.y + g.h <= m.bottom;
const size = (g) => ({ w: g.w, h: g.h });

function pinWindows(desk) {
  return desk.shownOfClass('ZavShotPin').map((id) => ({ id, ...windowGeometry(desk, id) })).filter((g) => g.mapped);
}

// The windows of the program by their ids now, with their geometry.
const byId = (desk) => new Map([...programWindows(desk), ...pinWindows(desk)].map((g) => [g.id, g]));

// Waits until each of the windows (ids with their old sizes) lies whole on monitor m at its size.
function waitAllOn(desk, windows, m, what) {
  let last = null;
  return waitFor(() => {
    const now = byId(desk);
    last = windows.map((w) => ({ id: w.id, was: w, now: now.get(w.id) }));
    return last.every((e) => e.now && inside(e.now, m) && e.now.w === e.was.w && e.now.h === e.was.h) && last;
  }, { what, timeoutMs: 5000 }).catch((e) => {
    throw new Error(`${e.message}: ${JSON.stringify(last)}`);
  });
}

// A second launch of the program on the same desk and data: it hands over to the running one
// (which shows its main window) and ends.
function secondLaunch(desk, prog) {
  const child = spawn(process.env.ZAV_BINARY, [], { env: { ...desk.env, APP_DATA_DIR: prog.dataDir }, stdio: 'ignore' });
  return new Promise((resolve) => child.once('exit', (code) => resolve(code)));
}

test('a monitor turned off: the main window, a pin, an editor and the bar come onto the remaining one at their sizes', async () => {
  const desk = await startXorgDesk({ outputs: [kLeft, kRight] });
  const prog = await startProgram(desk, { args: [], app: kApp, settings: { accent: 'sapphire' } });
  try {
    const main = await waitForLarge(desk, [], 'the main window');
    desk.xdotool('windowmove', main.id, '1950', '60');

    // A pinned shot and an editor from shots on the right monitor, then a shot whose bar stays.
    await regionShot(desk, [2100, 100], [2399, 299]);
    let bar = await waitFor(() => shownBar(desk), { what: 'the first bar', timeoutMs: 15000 });
    await sleep(600);
    await clickAt(desk, pinButton(barButtons(desk, bar)));
    const pin = await waitFor(() => pinWindows(desk)[0], { what: 'the pin' });
    await waitFor(() => !shownBar(desk), { what: 'the bar gone after the pin' });

    await regionShot(desk, [2500, 400], [2899, 699]);
    bar = await waitFor(() => shownBar(desk), { what: 'the second bar', timeoutMs: 15000 });
    await sleep(600);
    await clickAt(desk, centre(barButtons(desk, bar).primary));
    const editor = await waitForLarge(desk, [main.id], 'the editor');

    await regionShot(desk, [2200, 600], [2599, 799]);
    bar = await waitFor(() => shownBar(desk), { what: 'the third bar', timeoutMs: 15000 });
    await sleep(800);

    const before = byId(desk);
    const windows = [main.id, pin.id, editor.id, bar.id].map((id) => before.get(id));
    for (const w of windows) assert.ok(w && w.x >= kRight.x, `window ${JSON.stringify(w)} on the right monitor first`);

    layOutOutputs(desk, [kLeft]);
    const after = await waitAllOn(desk, windows, rectOf(kLeft), 'every window on the left monitor');
    // Moved no further than onto the monitor: the right edge of each one at the monitor's edge.
    for (const e of after) assert.equal(e.now.x + e.now.w, kLeft.w, `window ${e.id} moved just onto the monitor`);
    assert.equal(after[0].now.y, 60, 'the main window keeps its height on the screen');
  } finally {
    await prog.stop();
    await desk.stop();
  }
});

test('the main window hidden in the tray while its monitor goes away is shown again on the remaining one', async () => {
  const desk = await startXorgDesk({ outputs: [kLeft, kRight] });
  const prog = await startProgram(desk, { args: [], app: kApp });
  try {
    const main = await waitForLarge(desk, [], 'the main window');
    desk.xdotool('windowmove', main.id, '2000', '100');
    await waitFor(() => windowGeometry(desk, main.id).x === 2000, { what: 'the main window moved' });
    // Closed to the tray (close_to_tray is on): hidden, the program goes on.
    desk.xdotool('windowactivate', '--sync', main.id);
    desk.key('alt+F4');
    await waitFor(() => !programWindows(desk).some((g) => g.id === main.id), { what: 'the main window hidden' });
    layOutOutputs(desk, [kLeft]);
    await sleep(1500);
    assert.equal(await secondLaunch(desk, prog), 0);
    await waitFor(() => programWindows(desk).find((g) => g.id === main.id), { what: 'the main window shown' });
    await sleep(1000);
    const g = windowGeometry(desk, main.id);
    assert.ok(inside(g, rectOf(kLeft)), `shown on the remaining monitor: ${JSON.stringify(g)}`);
    assert.deepEqual(size(g), size(main), 'at its size');
  } finally {
    await prog.stop();
    await desk.stop();
  }
});

// xfwm4 is left out: on this desk it holds every window to the first monitor from the start.
for (const wm of ['openbox', 'i3']) test(`under ${wm} a region recording whose monitor goes away 2.5 s in: its bar comes onto the remaining monitor and its Stop ends it`, async () => {
  const desk = await startXorgDesk({ outputs: [kLeft, kRight], wm });
  const prog = await startProgram(desk, { app: { ...kApp, recKind: 'region' }, settings: { accent: 'sapphire' } });
  try {
    await regionShot(desk, [2000, 100], [2599, 499], { key: 'ctrl+shift+5' });
    await prog.waitForLog(/quay: khung dau/, { timeoutMs: 15000 });
    const bar = await waitFor(() => shownBar(desk), { what: 'the recording bar', timeoutMs: 10000 });
    assert.ok(shareOnMonitors(bar, [rectOf(kRight)]) === 1, `the bar on the recorded monitor: ${JSON.stringify(bar)}`);
    await sleep(2500);
    layOutOutputs(desk, [kLeft]);
    const [moved] = await waitAllOn(desk, [bar], rectOf(kLeft), 'the recording bar on the left monitor');
    await sleep(500);
    const stop = barButtons(desk, moved.now).primary;
    assert.ok(stop, 'the Stop button is on the screen');
    await clickAt(desk, centre(stop));
    await prog.waitForLog(/quay xong/, { timeoutMs: 30000 });
    await prog.waitForFiles(1, { timeoutMs: 15000 });
  } finally {
    await prog.stop();
    await desk.stop();
  }
});
