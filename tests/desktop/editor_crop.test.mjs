// The editor's crop as a user makes it on a real X server: a region shot of odd size opened from
// the shot bar's Draw, shown at 100 % in the middle of the stage (an odd room around it), a crop
// dragged through XTest with whole-pixel pointer positions and saved as a copy, whose file must
// hold exactly the pixels the drag spanned.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { useDesk, startProgram, programWindows, barDrawButton, decodeImage, waitFor, sleep } from './desk.mjs';

const desk = useDesk({ width: 1600, height: 1000, wm: 'openbox' });

function pickerShown() {
  try {
    return desk.xdotool('search', '--onlyvisible', '--class', '^ZavShotPick$').trim() !== '';
  } catch {
    return false;  // xdotool answers 1 when nothing matches
  }
}

test('a 200 x 200 crop drag at 100 % saves a 200 x 200 picture', async () => {
  const prog = await startProgram(desk);
  try {
    await sleep(500);
    // A region of 601 x 401 pixels (both corners included).
    desk.key('ctrl+shift+1');
    await waitFor(pickerShown, { timeoutMs: 10000, what: 'the picker' });
    desk.xdotool('mousemove', '300', '200', 'mousedown', '1', 'mousemove', '400', '300', 'mousemove', '900', '600', 'mouseup', '1');
    const [shot] = await prog.waitForFiles(1, { timeoutMs: 15000 });
    assert.deepEqual((({ w, h }) => [w, h])(decodeImage(path.join(prog.captureDir, shot))), [601, 401]);

    const bar = await waitFor(() => programWindows(desk).find((g) => g.h < 150 && g.w > 100), { what: 'the bar', timeoutMs: 15000 });
    await sleep(700);
    const at = await waitFor(() => barDrawButton(desk, bar), { what: 'the Draw button' });
    desk.xdotool('mousemove', String(at.x), String(at.y), 'click', '1');
    const editor = await waitFor(() => programWindows(desk).find((g) => g.id !== bar.id && g.w > 900), {
      what: 'the editor', timeoutMs: 15000,
    });
    await sleep(1500);
    desk.xdotool('windowactivate', '--sync', editor.id);
    desk.key('ctrl+1');
    desk.key('c');
    await sleep(300);
    // Around the stage's middle, inside the centred sheet.
    const cx = editor.x + Math.floor(editor.w / 2) - 100, cy = editor.y + Math.floor(editor.h / 2) - 100;
    desk.xdotool('mousemove', String(cx), String(cy), 'mousedown', '1', 'mousemove', String(cx + 50), String(cy + 50),
      'mousemove', String(cx + 200), String(cy + 200), 'sleep', '0.1', 'mouseup', '1');
    await sleep(500);
    desk.key('ctrl+s');
    const files = await prog.waitForFiles(2, { timeoutMs: 15000 });
    const copy = files.find((f) => f !== shot);
    await sleep(300);
    const img = decodeImage(path.join(prog.captureDir, copy));
    assert.deepEqual([img.w, img.h], [200, 200]);
  } finally {
    await prog.stop();
  }
});
