// The capture road of the real program in test mode, played through `test_do`: a region shot by
// "hotkey", dragged in the picker, copied, saved into the capture folder with its library row,
// shown on the bar; then pinned from the bar, and the pin closed with Esc.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { inflateSync } from 'node:zlib';
import { useApp, waitFor } from './harness.mjs';

const app = useApp();

async function testDo(act, args = {}) {
  const r = await app.invoke('test_do', { act, ...args });
  assert.equal(r.ok, true, `test_do ${act}: ${r.error}`);
  return r.value;
}

// Decodes an 8-bit RGB or RGBA PNG into { w, h, channels, data } (rows top-down, no filter bytes).
function decodePng(bytes) {
  assert.equal(bytes.subarray(1, 4).toString('latin1'), 'PNG');
  let off = 8;
  let w = 0, h = 0, channels = 0;
  const idat = [];
  while (off < bytes.length) {
    const len = bytes.readUInt32BE(off);
    const type = bytes.subarray(off + 4, off + 8).toString('latin1');
    const body = bytes.subarray(off + 8, off + 8 + len);
    if (type === 'IHDR') {
      w = body.readUInt32BE(0);
      h = body.readUInt32BE(4);
      assert.equal(body[8], 8, 'bit depth');
      channels = { 2: 3, 6: 4 }[body[9]];
      assert.ok(channels, `colour type ${body[9]}`);
    } else if (type === 'IDAT') {
      idat.push(body);
    }
    off += 12 + len;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = w * channels;
  const data = Buffer.alloc(stride * h);
  for (let y = 0; y < h; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? data[y * stride + i - channels] : 0;
      const b = y > 0 ? data[(y - 1) * stride + i] : 0;
      const c = y > 0 && i >= channels ? data[(y - 1) * stride + i - channels] : 0;
      let pred = 0;
      if (filter === 1) pred = a;
      else if (filter === 2) pred = b;
      else if (filter === 3) pred = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      data[y * stride + i] = (line[i] + pred) & 0xff;
    }
  }
  return { w, h, channels, data };
}

test('a region shot is copied, saved with its row and shown on the bar', async () => {
  await app.use('/index.html');
  await app.execAsync(`
    const done = arguments[0];
    window.__libAdd = [];
    window.__ZAV__.listen('lib-add', (e) => window.__libAdd.push(e.payload)).then(() => done(true));`);
  await testDo('log');

  await testDo('key', { id: 'region' });
  await waitFor(() => testDo('picking'), { what: 'the picker' });
  // Starts in the second monitor above y = 0; both corner pixels belong to the region.
  const left = 1950, top = -120, w = 160, h = 90;
  await testDo('down', { x: left, y: top });
  await testDo('move', { x: left + 50, y: top + 50 });
  await testDo('up', { x: left + w - 1, y: top + h - 1 });

  const entries = [];
  await waitFor(
    async () => {
      entries.push(...(await testDo('log')));
      return entries.includes(`clip-image ${w}x${h}`);
    },
    { what: 'the clipboard copy in the test log' },
  );

  // The saved file, in the data directory's "pictures" (test mode without a `dir` setting).
  const pictures = path.join(app.dataDir, 'pictures');
  const files = await waitFor(() => existsSync(pictures) && readdirSync(pictures).filter((f) => f.endsWith('.png')), {
    what: 'the saved picture',
  });
  assert.equal(files.length, 1, files.join(', '));
  const file = path.join(pictures, files[0]);
  const png = decodePng(readFileSync(file));
  assert.equal(png.w, w);
  assert.equal(png.h, h);
  // Sample the picture against the synthetic screen (px answers blue, green, red, alpha).
  for (const [dx, dy] of [[0, 0], [w - 1, 0], [0, h - 1], [w - 1, h - 1], [w >> 1, h >> 1], [17, 63], [101, 5]]) {
    const [b, g, r] = await testDo('px', { x: left + dx, y: top + dy });
    const at = (dy * png.w + dx) * png.channels;
    assert.deepEqual([...png.data.subarray(at, at + 3)], [r, g, b], `pixel (${dx}, ${dy})`);
  }

  // "lib-add" carries the row as read back from the items table.
  const added = await waitFor(() => app.exec('return window.__libAdd.length ? window.__libAdd : null'), {
    what: 'lib-add',
  });
  assert.equal(added.length, 1);
  assert.equal(added[0].path, file);
  assert.equal(added[0].kind, 'image');
  assert.equal(added[0].w, w);
  assert.equal(added[0].h, h);
  assert.ok(added[0].id > 0);

  await app.use('/bar.html');
  await waitFor(() => app.exec('const g = document.querySelector(\'[data-m="shot"]\'); return !!g && !g.hidden;'), {
    what: 'the bar in mode shot',
  });
  const state = await app.invoke('bar_state');
  assert.equal(state.ok, true, state.error);
  assert.equal(state.value.mode, 'shot');
  assert.equal(state.value.copied, true);
  assert.equal(state.value.saved, true);
  const bar = await testDo('bar');
  assert.equal(bar.visible, true);
});

test('"pin" on the bar opens a pinned window and Esc closes it', async () => {
  await app.use('/bar.html');
  const before = await testDo('pins');
  assert.equal(before.n, 0);
  const pinned = await app.invoke('bar_act', { act: 'pin' });
  assert.equal(pinned.ok, true, pinned.error);
  const pins = await waitFor(async () => {
    const p = await testDo('pins');
    return p.n === 1 && p.last !== 0 && p;
  }, { what: 'the pinned window' });
  assert.equal((await app.invoke('bar_state')).value, null, 'pin hides the bar');

  // The pin is a real X window (off screen in test mode): an Esc press sent to it closes it.
  // Only the press: the window is gone before a release could reach it.
  execFileSync('xdotool', ['keydown', '--window', String(pins.last), 'Escape']);
  await waitFor(async () => (await testDo('pins')).n === 0, { what: 'the pin to close' });
  assert.equal((await testDo('pins')).last, pins.last, 'last keeps the closed pin');
});
