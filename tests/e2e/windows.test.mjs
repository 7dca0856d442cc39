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
