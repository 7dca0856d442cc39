// Hostile input from outside: files in the data and capture folders and calls from pages that
// try to crash, stall or mislead the program. Each case checks its own outcome and that the
// program still answers afterwards.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, existsSync, rmSync, symlinkSync, truncateSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { launchApp, waitFor } from './harness.mjs';

const deepArrays = (depth) => '['.repeat(depth) + ']'.repeat(depth);

// 66 bytes: a 52-byte header with alpha bit fields whose last mask would lie past the end.
function truncatedBitmap() {
  const b = Buffer.alloc(66);
  b.write('BM', 0, 'latin1');
  b.writeUInt32LE(66, 2);
  b.writeUInt32LE(66, 10);
  b.writeUInt32LE(52, 14);
  b.writeInt32LE(1, 18);
  b.writeInt32LE(1, 22);
  b.writeUInt16LE(1, 26);
  b.writeUInt16LE(32, 28);
  b.writeUInt32LE(6, 30);
  return b;
}

// Posts a body exactly as given to a command from the current page: { status, text }.
function rawCall(app, command, body) {
  return app.execAsync(
    `const [command, body, done] = arguments;
     fetch('ipc://localhost/' + command, { method: 'POST', body, headers: { 'Content-Type': 'application/json' } })
       .then(async (r) => done({ status: r.status, text: await r.text() }), (e) => done({ status: 0, text: String(e) }));`,
    command,
    body,
  );
}

// Loads a URL as the pages do, into an image: 'load WxH' or 'error'.
function loadImage(app, url) {
  return app.execAsync(
    `const [url, done] = arguments;
     const img = new Image();
     img.onload = () => done('load ' + img.naturalWidth + 'x' + img.naturalHeight);
     img.onerror = () => done('error');
     img.src = url;`,
    url,
  );
}

// A 1 x 1 opaque PNG.
const onePixelPng = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC',
  'base64',
);

async function stillAnswers(app) {
  const r = await app.invoke('core_info');
  assert.equal(r.ok, true, r.error);
  assert.equal(r.value.name, 'ZAV Duza');
}

describe('hostile input', () => {
  let app;
  let root;
  let dataDir;
  before(async () => {
    // The data folder is filled before the first start: settings nested 20,000 deep and a
    // truncated bitmap named .png in the capture folder (test mode's "pictures").
    root = mkdtempSync(path.join(tmpdir(), 'zav-hostile-'));
    dataDir = path.join(root, 'data');
    mkdirSync(path.join(dataDir, 'pictures'), { recursive: true });
    writeFileSync(path.join(dataDir, 'settings.json'), `{"app":{"x":${deepArrays(20000)}}}`);
    writeFileSync(path.join(dataDir, 'pictures', 'shot.png'), truncatedBitmap());
    writeFileSync(path.join(dataDir, 'pictures', 'good.png'), onePixelPng);
    app = await launchApp({ env: { APP_DATA_DIR: dataDir } });
  });
  after(async () => {
    if (app) await app.close();
    rmSync(root, { recursive: true, force: true });
  });

  test('settings nested 20,000 deep are kept aside and the start goes on with the defaults', async () => {
    await app.use('/index.html');
    await stillAnswers(app);
    const bad = path.join(dataDir, 'settings.json.bad');
    assert.ok(existsSync(bad), 'settings.json.bad');
    assert.equal(readFileSync(bad, 'utf8').length, 40000 + '{"app":{"x":}}'.length);
    const log = readFileSync(path.join(dataDir, 'logs', 'app.log'), 'utf8');
    assert.match(log, /\[LOI\] settings\.json hong/);
    const settings = await app.invoke('settings_get');
    assert.equal(settings.ok, true, settings.error);
    assert.equal(settings.value.app.x, undefined);
  });

  test('a settings_set body nested 20,000 deep is refused as bad arguments', async () => {
    await app.use('/index.html');
    for (const body of [`{"patch":{"app":{"x":${deepArrays(20000)}}}}`, '{"patch":' + '{"a":'.repeat(20000)]) {
      const r = await rawCall(app, 'settings_set', body);
      assert.notEqual(r.status, 200);
      assert.match(r.text, /command settings_set: invalid arguments/);
      await stillAnswers(app);
    }
    const settings = await app.invoke('settings_get');
    assert.equal(settings.value.app.x, undefined);
  });

  test('the thumbnail of a truncated bitmap named .png is answered as missing', async () => {
    await app.use('/index.html');
    const list = await app.invoke('lib_list');
    assert.equal(list.ok, true, list.error);
    const item = list.value.find((i) => i.name === 'shot.png');
    assert.ok(item, JSON.stringify(list.value));
    for (let i = 0; i < 3; ++i) assert.equal(await loadImage(app, `shot://localhost/${item.id}?v=${i}`), 'error');
    // The workers are still there: a sound picture's thumbnail comes.
    const good = list.value.find((i) => i.name === 'good.png');
    assert.ok(good, JSON.stringify(list.value));
    assert.equal(await loadImage(app, `shot://localhost/${good.id}`), 'load 1x1');
    await stillAnswers(app);
  });

  test('files swapped for a link or a folder behind listed rows are never served, copied or trashed through', async () => {
    await app.use('/index.html');
    const pictures = path.join(dataDir, 'pictures');
    // The picture outside the capture folder has a size of its own, so a thumbnail made
    // through the link would show it.
    const outside = path.join(root, 'private.png');
    execFileSync('convert', ['-size', '2x3', 'xc:#0a0b0c', outside]);
    const outsideBytes = readFileSync(outside);
    writeFileSync(path.join(pictures, 'swap-link.png'), onePixelPng);
    writeFileSync(path.join(pictures, 'swap-dir.png'), onePixelPng);
    const list = await app.invoke('lib_list');
    assert.equal(list.ok, true, list.error);
    const link = list.value.find((i) => i.name === 'swap-link.png');
    const dir = list.value.find((i) => i.name === 'swap-dir.png');
    assert.ok(link && dir, JSON.stringify(list.value));
    rmSync(link.path);
    symlinkSync(outside, link.path);
    rmSync(dir.path);
    mkdirSync(dir.path);
    writeFileSync(path.join(dir.path, 'mine.txt'), 'mine');
    // The page's own grid may have had the thumbnails made before the swap: that one (of our own
    // picture) may still be served, as it is for a deleted file, but none is made through the swap.
    assert.notEqual(await loadImage(app, `shot://localhost/${link.id}?v=swap`), 'load 2x3');
    assert.ok(['error', 'load 1x1'].includes(await loadImage(app, `shot://localhost/${dir.id}?v=swap`)));
    assert.deepEqual(await app.invoke('lib_act', { id: link.id, act: 'copy' }), { ok: false, error: 'gone' });
    assert.deepEqual(await app.invoke('lib_act', { id: dir.id, act: 'trash' }), { ok: false, error: 'gone' });
    // Both rows went; the folder and the picture outside are as they were.
    const after = await app.invoke('lib_list');
    assert.ok(!after.value.some((i) => i.id === link.id || i.id === dir.id), JSON.stringify(after.value));
    assert.equal(readFileSync(path.join(dir.path, 'mine.txt'), 'utf8'), 'mine');
    assert.deepEqual(readFileSync(outside), outsideBytes);
    assert.ok(!existsSync(path.join(dataDir, 'test-trash', 'swap-dir.png')));
    await stillAnswers(app);
  });

  test('four junk files of 1,000 MB named .png do not hold up a real picture\'s thumbnail', async () => {
    await app.use('/index.html');
    const pictures = path.join(dataDir, 'pictures');
    const junk = ['j1.png', 'j2.png', 'j3.png', 'j4.png'];
    for (const name of junk) {
      writeFileSync(path.join(pictures, name), 'not a picture at all');
      truncateSync(path.join(pictures, name), 1000 * 2 ** 20);
    }
    writeFileSync(path.join(pictures, 'real.png'), onePixelPng);
    const list = await app.invoke('lib_list');
    assert.equal(list.ok, true, list.error);
    const ids = [...junk, 'real.png'].map((name) => list.value.find((i) => i.name === name)?.id);
    assert.ok(ids.every((id) => id), JSON.stringify(list.value));
    const answers = await Promise.all(ids.map((id) => loadImage(app, `shot://localhost/${id}?v=junk`)));
    assert.deepEqual(answers, ['error', 'error', 'error', 'error', 'load 1x1']);
    for (const name of junk) rmSync(path.join(pictures, name));
    await stillAnswers(app);
  });

  test('editor window commands from the main page and the bar change nothing', async () => {
    for (const page of ['/index.html', '/bar.html']) {
      await app.use(page);
      for (const [command, args] of [['ed_dirty', { on: true }], ['ed_close', {}], ['ed_ready', {}]]) {
        const r = await app.invoke(command, args);
        assert.deepEqual(r, { ok: true, value: null }, `${command} from ${page}`);
      }
      // Any window may copy a picture; only an overwrite needs an editor's file.
      for (const [act, want] of [['over', { ok: false, error: 'gone' }], ['copy', { ok: true, value: null }]]) {
        const r = await app.execAsync(
          `const done = arguments[0];
           window.__ZAV__.invoke('ed_export', new Uint8Array(8), { headers: { 'x-w': '2', 'x-h': '1', 'x-act': '${act}' } })
             .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }));`,
        );
        assert.deepEqual(r, want, `ed_export ${act} from ${page}`);
      }
    }
    // Both windows are still there and answer.
    const urls = (await app.windows()).map((w) => w.url);
    assert.ok(urls.some((u) => u.endsWith('/index.html')), urls.join(', '));
    assert.ok(urls.some((u) => u.endsWith('/bar.html')), urls.join(', '));
    await app.use('/bar.html');
    await stillAnswers(app);
    await app.use('/index.html');
    await stillAnswers(app);
  });

  // Last: nothing left a dirty mark behind, so Quit ends the program.
  test('quit still ends the program', async () => {
    await app.use('/index.html');
    app.invoke('quit_app').catch(() => {});
    await waitFor(() => app.driver.exitCode !== null || app.driver.signalCode !== null || probeGone(app), {
      timeoutMs: 15000,
      what: 'the program to end',
    });
  });
});

// True once the session no longer answers, which is how the driver sees an ended program.
async function probeGone(app) {
  try {
    await app.cmd('GET', '/window/handles', undefined, 2000);
    return false;
  } catch (e) {
    return true;
  }
}
