// A screen shot taken the way a user takes one: the program in the tray under openbox, its
// hotkey pressed through XTest, the PNG in the capture folder and its library row.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { useDesk, startProgram, decodeImage } from './desk.mjs';

const desk = useDesk({ width: 1280, height: 720, wm: true });

test('the screen hotkey saves one PNG of the whole screen with its library row', async () => {
  const prog = await startProgram(desk);
  try {
    desk.key('ctrl+shift+3');
    const [name] = await prog.waitForFiles(1, { timeoutMs: 15000 });
    assert.match(name, /\.png$/);
    const img = decodeImage(path.join(prog.captureDir, name));
    assert.deepEqual([img.w, img.h], [1280, 720]);
    const rows = await (async () => {
      for (let i = 0; i < 50; i++) {
        const r = prog.rows();
        if (r.length) return r;
        await new Promise((res) => setTimeout(res, 100));
      }
      return [];
    })();
    assert.equal(rows.length, 1);
    assert.equal(rows[0].kind, 'image');
  } finally {
    await prog.stop();
  }
});
