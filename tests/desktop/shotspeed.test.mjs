// A default shot on a real X server (automatic copy and save on): the file on disk and both
// clipboard forms, read back by another program (xclip), hold the same picture; the PNG passes
// pngcheck.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { useDesk, startProgram, decodeImage, waitFor } from './desk.mjs';

const desk = useDesk({ width: 1280, height: 720, wm: true });

function clip(target) {
  return execFileSync('xclip', ['-selection', 'clipboard', '-t', target, '-o'], {
    env: desk.env,
    encoding: 'buffer',
    maxBuffer: 1 << 28,
    timeout: 10000,
  });
}

test('a screen shot is copied as PNG and BMP with the pixels of the saved file', async () => {
  const prog = await startProgram(desk);
  const window = await desk.colourWindow({ w: 300, h: 200, colour: '#c03a2b', x: 100, y: 80 });
  try {
    desk.key('ctrl+shift+3');
    const [name] = await prog.waitForFiles(1, { timeoutMs: 15000 });
    const file = path.join(prog.captureDir, name);
    execFileSync('pngcheck', ['-q', file]);
    const saved = decodeImage(file);
    assert.deepEqual([saved.w, saved.h], [1280, 720]);

    const targets = await waitFor(() => {
      try {
        const t = execFileSync('xclip', ['-selection', 'clipboard', '-t', 'TARGETS', '-o'], {
          env: desk.env,
          encoding: 'utf8',
          timeout: 5000,
        });
        return t.includes('image/png') ? t : null;
      } catch {
        return null;
      }
    }, { what: 'the clipboard offer' });
    assert.ok(targets.indexOf('image/png') < targets.indexOf('image/bmp'), targets);

    const png = decodeImage(clip('image/png'), 'png');
    const bmp = decodeImage(clip('image/bmp'), 'bmp');
    assert.deepEqual([png.w, png.h, bmp.w, bmp.h], [1280, 720, 1280, 720]);
    assert.ok(Buffer.compare(png.data, saved.data) === 0, 'the clipboard PNG differs from the file');
    assert.ok(Buffer.compare(bmp.data, saved.data) === 0, 'the clipboard bitmap differs from the file');
  } finally {
    await window.stop();
    await prog.stop();
  }
});
