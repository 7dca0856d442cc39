// The editor window's size in the program's own unit: a shot on the synthetic desk's second
// monitor (2560 x 1440 at scale 1.5) opens an editor whose X window has the logical size times
// that scale.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { useApp, waitFor } from './harness.mjs';

const app = useApp();

async function testDo(act, args = {}) {
  const r = await app.invoke('test_do', { act, ...args });
  assert.equal(r.ok, true, `test_do ${act}: ${r.error}`);
  return r.value;
}

// Width and height of every X window of the program's class.
function classWindows() {
  let ids = [];
  try {
    ids = execFileSync('xdotool', ['search', '--class', 'vn.zav.shot'], { encoding: 'utf8' }).trim().split('\n');
  } catch {
    return [];
  }
  return ids.filter(Boolean).map((id) => {
    const text = execFileSync('xwininfo', ['-id', id], { encoding: 'utf8' });
    return { id, w: Number(text.match(/Width:\s+(\d+)/)[1]), h: Number(text.match(/Height:\s+(\d+)/)[1]) };
  });
}

test('a 1500 x 900 shot at scale 1.5 opens a 1590 x 1155 editor', async () => {
  await app.use('/index.html');
  await testDo('key', { id: 'region' });
  await waitFor(() => testDo('picking'), { what: 'the picker' });
  const left = 2000, top = 0, w = 1500, h = 900;
  await testDo('down', { x: left, y: top });
  await testDo('move', { x: left + 500, y: top + 500 });
  await testDo('up', { x: left + w - 1, y: top + h - 1 });

  await app.use('/bar.html');
  await waitFor(async () => (await app.invoke('bar_state')).value?.mode === 'shot', { what: 'the shot bar' });
  const drawn = await app.invoke('bar_act', { act: 'draw' });
  assert.equal(drawn.ok, true, drawn.error);
  // 1500 / 1.5 + 60 = 1060 and 900 / 1.5 + 170 = 770 logical pixels.
  const editor = await waitFor(() => classWindows().find((g) => g.w === 1590 && g.h === 1155), {
    what: 'an editor window of 1590 x 1155',
  }).catch((e) => {
    throw new Error(`${e.message}; windows: ${JSON.stringify(classWindows())}`);
  });
  assert.ok(editor);
  await app.use('/editor.html');
});

// The editor the test above opened. Its picture comes to the bridge as a message of its own
// (the page's web process runs the program's extension); a caller that does not ask for that
// gets the whole answer, the same bytes, from the URI scheme.
test('the editor picture reaches the bridge aside, and a plain caller whole', async () => {
  await app.use('/editor.html');
  const r = await app.execAsync(`const done = arguments[0];
    (async () => {
      const ask = (extra) => fetch('ipc://localhost/ed_load', { method: 'POST', body: '{}',
        headers: { 'Content-Type': 'application/json', ...extra } });
      const bridge = await window.__ZAV__.invoke('ed_load');
      const plain = await ask({});
      const plainBytes = await plain.arrayBuffer();
      const aside = await ask({ 'X-Zav-Bytes': '1' });
      const a = new Uint8Array(bridge), b = new Uint8Array(plainBytes);
      let same = a.length === b.length;
      for (let i = 0; same && i < a.length; i++) same = a[i] === b[i];
      const head = new DataView(bridge);
      return { length: a.length, w: head.getUint32(0, true), h: head.getUint32(4, true), same,
               plainToken: plain.headers.get('X-Zav-Bytes'), token: aside.headers.get('X-Zav-Bytes'),
               asideBody: (await aside.arrayBuffer()).byteLength };
    })().then(done, (e) => done({ error: String(e) }));`);
  assert.equal(r.error, undefined);
  assert.deepEqual({ w: r.w, h: r.h, length: r.length }, { w: 1500, h: 900, length: 8 + 1500 * 900 * 4 });
  assert.equal(r.same, true, 'the bridge and the scheme answer the same bytes');
  assert.equal(r.plainToken, null);
  assert.match(r.token ?? '', /^\d+$/);
  assert.equal(r.asideBody, 0);
});
