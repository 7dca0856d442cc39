// A window recording outlives the window's frame: some window managers destroy a window's frame
// when it is hidden and make a new one when it is shown again (openbox), others keep it or
// reparent the client more than once. On each of them the recording must show the window again
// as soon as it is mapped again, follow its changes after that, and end by itself when the
// window is closed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { startDesk, startProgram, openWindowPicker, probe, pixel, near, sleep, kWindowManagers } from './desk.mjs';

const RED = [220, 30, 30];
const BLACK = [0, 0, 0];

// Every frame of the file as RGB pictures, with its time.
function frames(file) {
  const v = probe(file).streams.find((s) => s.codec_type === 'video');
  const raw = execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'],
    { maxBuffer: 2 ** 31 });
  const size = v.width * v.height * 3;
  const out = [];
  for (let at = 0; at + size <= raw.length; at += size) out.push({ w: v.width, h: v.height, data: raw.subarray(at, at + size) });
  return out;
}

// The client's corner inside the recorded picture (the frame's extents), from the window manager.
function extents(desk, id) {
  try {
    const m = desk.x('xprop', '-id', id, '_NET_FRAME_EXTENTS').match(/= (\d+), (\d+), (\d+), (\d+)/);
    return m ? { left: Number(m[1]), top: Number(m[3]) } : { left: 0, top: 0 };
  } catch {
    return { left: 0, top: 0 };
  }
}

for (const wm of kWindowManagers) {
  test(`a window recording follows the window through a hide and a show under ${wm}`, async () => {
    const desk = await startDesk({ width: 1280, height: 720, wm });
    let win = null, prog = null, other = null;
    try {
      win = await desk.colourWindow({ w: 400, h: 300, colour: 'rgb(220,30,30)', title: 'zav-remap', x: 100, y: 100 });
      // xfwm4 publishes its stacking list only once it manages two windows.
      other = await desk.colourWindow({ w: 100, h: 100, colour: 'rgb(30,60,200)', title: 'zav-other', x: 900, y: 400 });
      // A tiling window manager lays the window out itself; floating, it keeps the size asked for
      // (until it is mapped again: then i3 tiles it over the whole picture, which then shows no black).
      if (wm === 'i3') desk.x('i3-msg', `[id="${Number(win.id)}"] floating enable, move position 100 100, focus`);
      await sleep(800);
      prog = await startProgram(desk, { app: { recKind: 'window', sysAudio: false, mic: false, cursor: false, fps: '30' } });
      const ext = extents(desk, win.id);
      await openWindowPicker(desk);
      const g = desk.x('xwininfo', '-id', win.id);
      const cx = Number(g.match(/Absolute upper-left X:\s+(-?\d+)/)[1]) + 50;
      const cy = Number(g.match(/Absolute upper-left Y:\s+(-?\d+)/)[1]) + 50;
      desk.xdotool('mousemove', String(cx), String(cy), 'click', '1');
      await prog.waitForLog(/quay: khung dau/, { timeoutMs: 10000 });
      await sleep(800);

      // A change while shown, the time reference: the window shrinks to 300 x 200.
      const shrunkAt = Date.now();
      desk.xdotool('windowsize', win.id, '300', '200');
      await sleep(700);
      // Hidden, made smaller still, and shown again.
      desk.xdotool('windowunmap', win.id);
      await sleep(600);
      desk.xdotool('windowsize', win.id, '200', '150');
      await sleep(300);
      const shownAt = Date.now();
      desk.xdotool('windowmap', win.id);
      await sleep(1000);
      // Shown again, the recording follows it still: it grows back.
      const grownAt = Date.now();
      desk.xdotool('windowsize', win.id, '400', '300');
      await sleep(1000);
      // Closing the window ends the recording by itself.
      await win.stop();
      win = null;
      let name;
      try {
        [name] = await prog.waitForFiles(1, { timeoutMs: 20000 });
        await prog.waitForLog(/quay xong: /, { timeoutMs: 20000 });
      } catch (e) {
        throw new Error(`${e.message}\n${prog.log().slice(-1500)}`);
      }
      const list = frames(path.join(prog.captureDir, name));

      // Inside 400 x 300 but outside 300 x 200; inside 300 x 200 but outside 200 x 150.
      const at = (img, x, y) => pixel(img, ext.left + x, ext.top + y);
      const firstFrame = (from, test) => {
        for (let i = from; i < list.length; i++) if (test(list[i])) return i;
        return -1;
      };
      const shrunk = firstFrame(0, (f) => near(at(f, 350, 250), BLACK, 12) && near(at(f, 250, 180), RED, 30));
      const tiled = wm === 'i3';
      const shown = firstFrame(shrunk + 1, tiled ? (f) => !near(at(f, 350, 250), BLACK, 12)
        : (f) => near(at(f, 250, 180), BLACK, 12) && near(at(f, 150, 100), RED, 30));
      const grown = tiled ? shown + 1 : firstFrame(shown + 1, (f) => near(at(f, 350, 250), RED, 30));
      const figures = `${wm}: frames shrunk ${shrunk}, shown ${shown}, grown ${grown} of ${list.length}`;
      console.log(figures);
      assert.ok(shrunk > 0 && shown > shrunk && grown > shown, figures);
      // Measured against the first change, showing again is as quick as a change while shown:
      // within a frame (and the jitter of the commands that made the changes).
      const late = (fb, fa, tb, ta) => (fb - fa) / 30 - (tb - ta) / 1000;
      assert.ok(late(shown, shrunk, shownAt, shrunkAt) <= 1 / 30 + 0.05, `${figures}: shown ${late(shown, shrunk, shownAt, shrunkAt)} s late`);
      if (!tiled) assert.ok(late(grown, shrunk, grownAt, shrunkAt) <= 1 / 30 + 0.05, `${figures}: grown ${late(grown, shrunk, grownAt, shrunkAt)} s late`);
    } finally {
      if (win) await win.stop();
      if (other) await other.stop();
      if (prog) await prog.stop();
      await desk.stop();
    }
  });
}
