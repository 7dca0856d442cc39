// The floating bar after a shot on a real desk: it hides by itself ten seconds after the shot,
// also when the bar before it was hidden by one of its own buttons under the pointer (the
// hidden window never hears the pointer leave).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useDesk, startProgram, sleep, waitFor } from './desk.mjs';

const desk = useDesk({ width: 1280, height: 720, wm: true });

function geometry(id) {
  const out = desk.xdotool('getwindowgeometry', '--shell', id);
  const v = Object.fromEntries(out.trim().split('\n').map((l) => l.split('=')));
  return { x: Number(v.X), y: Number(v.Y), w: Number(v.WIDTH), h: Number(v.HEIGHT) };
}

// The program's one visible window that is a single row: the bar (the main window stays in the
// tray). None while the bar is hidden.
function visibleBar(pid) {
  let ids = [];
  try {
    ids = desk.xdotool('search', '--onlyvisible', '--pid', String(pid)).trim().split('\n').filter(Boolean);
  } catch {
    return null; // xdotool fails when nothing matches
  }
  for (const id of ids) {
    const g = geometry(id);
    if (g.h > 0 && g.h < 120 && g.x > -10000) return { id, ...g };
  }
  return null;
}

test('a bar hidden under the pointer by its close button hides by itself after the next shot', async () => {
  const prog = await startProgram(desk, { app: { autoCopy: true, autoSave: true } });
  try {
    desk.xdotool('mousemove', '5', '5');
    desk.key('ctrl+shift+3');
    const bar = await waitFor(() => visibleBar(prog.pid), { timeoutMs: 15000, what: 'the bar after the first shot' });

    // Onto the close button at the row's end, a moment to be seen there, then a click.
    desk.xdotool('mousemove', String(bar.x + bar.w - 24), String(bar.y + Math.round(bar.h / 2)));
    await sleep(600);
    desk.xdotool('click', '1');
    await waitFor(() => !visibleBar(prog.pid), { timeoutMs: 5000, what: 'the bar hidden by its close button' });

    // The pointer goes elsewhere while the bar is hidden; the next shot shows it again.
    desk.xdotool('mousemove', '5', '5');
    await sleep(300);
    desk.key('ctrl+shift+3');
    await waitFor(() => visibleBar(prog.pid), { timeoutMs: 15000, what: 'the bar after the second shot' });
    const shown = Date.now();
    await waitFor(() => !visibleBar(prog.pid), { timeoutMs: 16000, stepMs: 200, what: 'the bar hiding by itself' });
    const after = Date.now() - shown;
    assert.ok(after >= 9000, `hid after ${after} ms, before its ten seconds`);
  } finally {
    await prog.stop();
  }
});
