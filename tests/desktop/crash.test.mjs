// The program's web process ended with SIGKILL (as a crash or the out-of-memory killer ends it),
// outside test mode: every window loads its page again within 3 s and shows what it showed (the
// main page, the bar with its shot, an open editor with its picture but without the drawing that
// died with the process), an editor's unsaved drawing no longer holds the exit, and a second
// crash is met the same way. Judged by grabs of the root after every window had to draw itself
// anew, by the log's page start lines and by the bar's buttons still working.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startDesk, startProgram, waitFor, sleep, kWindowManagers } from './desk.mjs';
import {
  shownBar, waitForLarge, clickAt, regionShot, barButtons, centre, changedShare, killWebProcesses, webProcesses,
  coverAndUncover,
} from './sight.mjs';

const kScreen = { w: 1920, h: 1080 };
const kApp = { autoCopy: false, autoSave: false };
const kSettings = { accent: 'sapphire', close_to_tray: false };

// Every page of the program calls core_info first when it starts; the log marks that call.
const pageStarts = (prog) => (prog.log().match(/giao dien: goi lenh dau tien \(core_info\)/g) || []).length;

// Kills the web processes and waits until `pages` pages have started again in a new one;
// answers how long that took in milliseconds.
async function crashAndWait(prog, pages) {
  const before = pageStarts(prog);
  const old = killWebProcesses(prog);
  assert.ok(old.length >= 1, 'the program has a web process');
  const t0 = Date.now();
  await waitFor(() => pageStarts(prog) >= before + pages, { what: `${pages} pages started again`, timeoutMs: 10000, stepMs: 20 });
  const took = Date.now() - t0;
  assert.ok(webProcesses(prog).every((pid) => !old.includes(pid)), 'in a new web process');
  return took;
}

// The crash is logged once per window, and nothing else goes wrong because of it.
function assertOnlyCrashLogged(prog) {
  const errors = prog.log().split('\n').filter((l) => l.includes('[LOI]'));
  assert.ok(errors.length > 0);
  assert.deepEqual(errors.filter((l) => !/\[LOI\] cua so (main|bar|editor-\d+): tien trinh trang bi loi$/.test(l)), []);
}

const rectOfWindow = (g) => ({ x: g.x, y: g.y, w: g.w, h: g.h });

// The bar at the same place: at the same height, with its right edge on the shot's (or its left
// one on the monitor's margin). Its width is the page's own measure, which may differ by a few
// pixels between one render and the next.
const sameRow = (a, b) => a.y === b.y && a.h === b.h && Math.abs(a.w - b.w) <= 8 && (a.x === b.x || a.x + a.w === b.x + b.w);

// The share of the screen outside rectangle `hole` that differs between two grabs.
function changedOutside(a, b, hole, tol = 24) {
  const whole = changedShare(a, b, { x: 0, y: 0, w: a.w, h: a.h }, tol) * a.w * a.h;
  const inHole = changedShare(a, b, hole, tol) * hole.w * hole.h;
  return (whole - inHole) / (a.w * a.h - hole.w * hole.h);
}

test('under openbox every window comes back after its web process is killed, twice, and a lost drawing does not hold the exit', async () => {
  const desk = await startDesk({ ...kScreen, wm: 'openbox' });
  const prog = await startProgram(desk, { args: [], app: kApp, settings: kSettings });
  try {
    const main = await waitForLarge(desk, [], 'the main window');
    await regionShot(desk, [300, 300], [699, 599]);
    let bar = await waitFor(() => shownBar(desk), { what: 'the bar of the first shot', timeoutMs: 15000 });
    await sleep(600);
    await clickAt(desk, centre(barButtons(desk, bar).primary));
    const editor = await waitForLarge(desk, [main.id], 'the editor');
    await sleep(1500);
    const fresh = desk.grabRoot();

    // An arrow drawn across the picture: unsaved work.
    const [cx, cy] = [editor.x + Math.round(editor.w / 2), editor.y + Math.round(editor.h / 2)];
    desk.xdotool('mousemove', String(cx - 150), String(cy - 60));
    desk.xdotool('mousedown', '1');
    desk.xdotool('mousemove', String(cx), String(cy));
    desk.xdotool('mousemove', String(cx + 150), String(cy + 60));
    desk.xdotool('mouseup', '1');
    await sleep(600);
    const drawn = changedShare(fresh, desk.grabRoot(), rectOfWindow(editor));
    assert.ok(drawn > 0.0005, `the arrow is on the editor (${drawn})`);

    // The drawing holds the exit: closing the main window (with close_to_tray off) is refused.
    desk.xdotool('windowactivate', '--sync', main.id);
    desk.key('alt+F4');
    await sleep(1500);
    assert.ok(!prog.exited(), 'the exit waits for the editor');

    // A second shot whose bar stays (nothing saved or copied), away from the editor.
    await regionShot(desk, [60, 900], [359, 1019]);
    bar = await waitFor(() => shownBar(desk), { what: 'the bar of the second shot', timeoutMs: 15000 });
    await sleep(1000);
    const before = desk.grabRoot();

    for (const round of [1, 2]) {
      const took = await crashAndWait(prog, 3);
      assert.ok(took <= 3000, `round ${round}: the pages started again ${took} ms after the crash`);
      await sleep(1500);
      await coverAndUncover(desk, kScreen);
      const after = desk.grabRoot();
      const barNow = shownBar(desk);
      assert.ok(barNow && sameRow(barNow, bar), `round ${round}: the bar is shown where it was: ${JSON.stringify([barNow, bar])}`);
      const barChange = changedShare(before, after, rectOfWindow(bar));
      assert.ok(barChange < 0.02, `round ${round}: the bar shows its shot again (${barChange} changed)`);
      const editorChange = changedShare(fresh, after, rectOfWindow(editor));
      assert.ok(editorChange < drawn / 3, `round ${round}: the editor shows its picture without the arrow (${editorChange} changed, the arrow ${drawn})`);
      const rest = changedOutside(before, after, rectOfWindow(editor));
      assert.ok(rest < 0.02, `round ${round}: the main window and the rest of the screen as before (${rest} changed)`);
    }

    // The bar's own buttons answer: its close hides it.
    await clickAt(desk, [bar.x + bar.w - 24, bar.y + Math.round(bar.h / 2)]);
    await waitFor(() => !shownBar(desk), { what: 'the bar closed by its button' });
    assertOnlyCrashLogged(prog);
    // The drawing went with the process: the exit goes through.
    const end = await prog.stop({ graceMs: 10000 });
    assert.deepEqual(end, { code: 0, signal: null });
  } finally {
    if (!prog.exited()) await prog.stop().catch(() => {});
    await desk.stop();
  }
});

test('under openbox the recording bar comes back after a crash during a region recording and its Stop ends it', async () => {
  const desk = await startDesk({ ...kScreen, wm: 'openbox' });
  const prog = await startProgram(desk, { app: { ...kApp, recKind: 'region', sysAudio: false, mic: false }, settings: kSettings });
  try {
    await regionShot(desk, [300, 200], [999, 699], { key: 'ctrl+shift+5' });
    await prog.waitForLog(/quay: khung dau/, { timeoutMs: 15000 });
    const bar = await waitFor(() => shownBar(desk), { what: 'the recording bar', timeoutMs: 10000 });
    await sleep(2000);
    const took = await crashAndWait(prog, 2);
    assert.ok(took <= 3000, `the pages started again ${took} ms after the crash`);
    await sleep(1000);
    await coverAndUncover(desk, kScreen);
    const again = await waitFor(() => shownBar(desk), { what: 'the recording bar shown again' });
    assert.ok(sameRow(again, bar), `the recording bar where it was: ${JSON.stringify([again, bar])}`);
    const stop = barButtons(desk, again).primary;
    assert.ok(stop, 'its Stop button is drawn');
    await clickAt(desk, centre(stop));
    await prog.waitForLog(/quay xong/, { timeoutMs: 30000 });
    await prog.waitForFiles(1, { timeoutMs: 15000 });
    assertOnlyCrashLogged(prog);
  } finally {
    await prog.stop();
    await desk.stop();
  }
});

// On every window manager: the bar of a shot comes back after each crash and its close button
// works; without a compositing manager the main window and the bar are drawn again as before.
for (const wm of kWindowManagers.filter((w) => w !== 'openbox')) {
  test(`under ${wm} the main window and the bar come back after each of two crashes`, async () => {
    const desk = await startDesk({ ...kScreen, wm });
    const prog = await startProgram(desk, { args: [], app: kApp, settings: kSettings });
    try {
      await waitForLarge(desk, [], 'the main window');
      for (const round of [1, 2]) {
        await regionShot(desk, [1300, 200], [1599, 399]);
        const bar = await waitFor(() => shownBar(desk), { what: 'the bar', timeoutMs: 15000 });
        await sleep(1000);
        const before = desk.grabRoot();
        const took = await crashAndWait(prog, 2);
        assert.ok(took <= 3000, `round ${round}: the pages started again ${took} ms after the crash`);
        await sleep(1500);
        if (!wm.endsWith('compositing')) {
          await coverAndUncover(desk, kScreen);
          const share = changedShare(before, desk.grabRoot(), { x: 0, y: 0, w: kScreen.w, h: kScreen.h });
          assert.ok(share < 0.02, `round ${round}: the screen shows the windows as before (${share} changed)`);
        }
        const again = await waitFor(() => shownBar(desk), { what: 'the bar shown again' });
        assert.ok(sameRow(again, bar), `round ${round}: the bar where it was: ${JSON.stringify([again, bar])}`);
        await clickAt(desk, [bar.x + bar.w - 24, bar.y + Math.round(bar.h / 2)]);
        await waitFor(() => !shownBar(desk), { what: `round ${round}: the bar closed by its button` });
      }
      assertOnlyCrashLogged(prog);
    } finally {
      await prog.stop();
      await desk.stop();
    }
  });
}
