// A capture started from the main page hides the main window and shows it again: on a desk of two
// monitors (Xorg's dummy outputs) it comes back where it was and at its size, also when it spans
// both monitors, under every window manager. Read from X before and after.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startXorgDesk, startProgram, waitFor, sleep, kWindowManagers, windowGeometry } from './desk.mjs';
import { waitForLarge, mainCaptureButton, clickAt } from './sight.mjs';

const kOutputs = [{ w: 1920, h: 1080, x: 0, y: 0 }, { w: 1280, h: 1024, x: 1920, y: 0 }];
const place = (g) => ({ x: g.x, y: g.y, w: g.w, h: g.h });

for (const wm of kWindowManagers) {
  test(`under ${wm} a screen shot from the main page leaves the main window where it was, at its size`, async () => {
    const desk = await startXorgDesk({ outputs: kOutputs, wm });
    const prog = await startProgram(desk, { args: [] });
    try {
      const main = await waitForLarge(desk, [], 'the main window');
      // Across the two monitors, its capture buttons still on the first (a tiling window
      // manager keeps it in its tile instead).
      desk.xdotool('windowmove', main.id, '560', '100');
      // A compositing manager shows the moved window's new picture a moment later.
      await sleep(3000);
      const before = place(windowGeometry(desk, main.id));
      if (wm !== 'i3') assert.ok(before.x + before.w > kOutputs[1].x, `the window spans both monitors: ${JSON.stringify(before)}`);
      const button = await waitFor(() => {
        try {
          return mainCaptureButton(desk, before, 'screen');
        } catch {
          return null;
        }
      }, { what: 'the main page drawn' });
      await clickAt(desk, button);
      await prog.waitForFiles(1, { timeoutMs: 15000 });
      await waitFor(() => windowGeometry(desk, main.id).mapped, { what: 'the main window shown again' });
      await sleep(1500);
      assert.deepEqual(place(windowGeometry(desk, main.id)), before);
    } finally {
      await prog.stop();
      await desk.stop();
    }
  });
}
