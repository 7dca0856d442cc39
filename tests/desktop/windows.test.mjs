// The program's windows on a real X server: drawn whole without a compositing manager, sized
// for the scale from Xft.dpi, and findable by the class the installed desktop entry names.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startDesk, startProgram, waitFor, sleep, programWindows, steadyBar } from './desk.mjs';
import { changedShare, webProcesses } from './sight.mjs';

const kClass = 'vn.zav.shot';

const shown = programWindows;

function minSize(desk, id) {
  const m = desk.x('xprop', '-id', id, 'WM_NORMAL_HINTS').match(/minimum size: (\d+) by (\d+)/);
  return m ? [Number(m[1]), Number(m[2])] : null;
}

// A desk at a scale: Xft.dpi is merged once the window manager holds the server open (a server
// with no client left resets and forgets its resources).
async function scaledDesk(dpi) {
  const desk = await startDesk({ width: 1920, height: 1080, wm: true });
  desk.setResources({ 'Xft.dpi': dpi });
  return desk;
}

// The main window's expected size on a 1920 x 1080 work area, as the placement computes it.
function mainSize(s) {
  const extent = (work, share, base, cap) => Math.floor(Math.min(Math.min(Math.max(share * work, base), Math.max(base, cap)), 0.94 * work));
  const w = extent(1920 / s, 0.72, 1080, 1680);
  const h = extent(1080 / s, 0.8, 760, 1040);
  return { w: Math.trunc(w * s), h: Math.trunc(h * s), minW: Math.trunc(Math.min(820, w) * s), minH: Math.trunc(Math.min(560, h) * s) };
}

for (const dpi of [96, 120, 144, 192]) {
  const s = dpi / 96;
  test(`at Xft.dpi ${dpi} the main window and the bar in every mode have the sizes of scale ${s}`, async () => {
    const desk = await scaledDesk(dpi);
    const prog = await startProgram(desk, { args: [], app: { recKind: 'screen', sysAudio: false, mic: false } });
    try {
      const main = await waitFor(() => shown(desk).find((g) => g.w > 800), { what: 'the main window' });
      const want = mainSize(s);
      assert.deepEqual([main.w, main.h], [want.w, want.h], 'main window size');
      assert.deepEqual(minSize(desk, main.id), [want.minW, want.minH], 'main window minimum');

      // Each bar mode: the window is the page's own size at the monitor's scale, centred near
      // the bottom of the screen (a whole-screen shot or recording leaves no room beside it).
      // The page's CSS width is the window's over the scale: a whole number of CSS pixels
      // scaled up; its height is the bar's fixed 52 px and the edge the page adds.
      const checkBar = async (what, accept) => {
        const bar = await steadyBar(desk, { accept, what: `the bar (${what})` });
        const cssW = Math.round(bar.w / s);
        assert.equal(bar.w, Math.ceil(cssW * s), `${what}: width ${bar.w} is a page width at scale ${s}`);
        assert.equal(bar.h, Math.ceil(54 * s), `${what}: height`);
        const m = Math.trunc(10 * s);
        const x = Math.max(Math.min(Math.trunc((1920 - bar.w) / 2), Math.max(m, 1920 - bar.w - m)), m);
        assert.deepEqual([bar.x, bar.y], [x, 1080 - bar.h - Math.trunc(64 * s)], `${what}: where it was placed`);
        return bar;
      };
      desk.key('ctrl+shift+3');
      await prog.waitForFiles(1, { timeoutMs: 15000 });
      const shot = await checkBar('shot');
      // A hotkey pressed while the shot's flow is still finishing is ignored (one capture at a
      // time): the row is written last but for the bar's final state, so wait for it first.
      await waitFor(() => prog.rows().length === 1, { what: 'the shot\'s library row' });
      await sleep(1000);
      // A whole-screen recording: its bar, then the saved video's.
      desk.key('ctrl+shift+5');
      await prog.waitForLog(/quay: khung dau/, { timeoutMs: 15000 });
      await sleep(700);
      const rec = await checkBar('rec', (g) => g.w !== shot.w);
      desk.key('ctrl+shift+5');
      await prog.waitForLog(/quay xong/, { timeoutMs: 30000 });
      await sleep(700);
      await checkBar('video', (g) => g.w !== rec.w);
    } finally {
      await prog.stop();
      await desk.stop();
    }
  });
}

// The environment of the program's web processes (its children), as a map.
function webProcessEnv(prog) {
  const kids = execFileSync('pgrep', ['-P', String(prog.pid)], { encoding: 'utf8' }).trim().split('\n');
  for (const pid of kids) {
    let cmd = '';
    try {
      cmd = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
    } catch {
      continue;
    }
    if (!cmd.includes('WebKitWebProcess')) continue;
    return new Map(readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').filter(Boolean)
      .map((kv) => [kv.slice(0, kv.indexOf('=')), kv.slice(kv.indexOf('=') + 1)]));
  }
  return null;
}

// A window laid over the shown main window and taken away again: what the screen shows there
// afterwards, compared with what it showed before; and the renderer choice its web process got.
async function overlayAndRemove(env) {
  const desk = await startDesk({ width: 1600, height: 1000, wm: true });
  const prog = await startProgram(desk, { args: [], env });
  try {
    const main = await waitFor(() => shown(desk).find((g) => g.w > 800), { what: 'the main window' });
    // The page settles (fonts, first listing) before the reference picture.
    await sleep(2500);
    const before = desk.grabRoot();
    const r = { x: main.x + 200, y: main.y + 150, w: 400, h: 250 };
    const cover = await desk.colourWindow({ w: r.w, h: r.h, colour: '#ff00ff', x: r.x, y: r.y });
    await sleep(1000);
    const covered = desk.grabRoot();
    await cover.stop();
    await sleep(1500);
    const after = desk.grabRoot();
    const renderer = (await waitFor(() => webProcessEnv(prog), { what: 'the web process' }))
      .get('WEBKIT_DISABLE_DMABUF_RENDERER');
    return { coveredShare: changedShare(before, covered, r), afterShare: changedShare(before, after, r), renderer };
  } finally {
    await prog.stop();
    await desk.stop();
  }
}

test('without a compositing manager a window that goes away leaves the page drawn whole under it', async () => {
  const { coveredShare, afterShare, renderer } = await overlayAndRemove({});
  assert.ok(coveredShare > 0.5, `the cover window was seen over the page (${coveredShare})`);
  assert.ok(afterShare < 0.01, `${(afterShare * 100).toFixed(1)} % of the uncovered area is stale`);
  assert.equal(renderer, '1', 'the web process runs without the DMA-BUF renderer');
});

test('a renderer the user chose in the environment is kept', async () => {
  const { renderer } = await overlayAndRemove({ WEBKIT_DISABLE_DMABUF_RENDERER: '0' });
  assert.equal(renderer, '0');
});

test('cmake --install puts a valid menu entry and its icon in the XDG places, naming the windows\' class', async () => {
  const build = path.resolve(path.dirname(process.env.ZAV_BINARY), '..');
  if (!existsSync(path.join(build, 'cmake_install.cmake'))) return;
  const prefix = mkdtempSync(path.join(tmpdir(), 'zav-install-'));
  const desk = await startDesk({ width: 1280, height: 720, wm: true });
  let prog;
  try {
    execFileSync('cmake', ['--install', build, '--prefix', prefix], { encoding: 'utf8' });
    const entry = path.join(prefix, 'share/applications/vn.zav.shot.desktop');
    const icon = path.join(prefix, 'share/icons/hicolor/256x256/apps/vn.zav.shot.png');
    // The validator prints hints and errors; any output that is not a hint fails.
    const report = execFileSync('desktop-file-validate', [entry], { encoding: 'utf8' });
    assert.deepEqual(report.split('\n').filter((l) => l && !/hint:/.test(l)), []);
    assert.equal(execFileSync('identify', ['-format', '%m %w %h', icon], { encoding: 'utf8' }), 'PNG 256 256');
    const text = readFileSync(entry, 'utf8');
    const exec = text.match(/^Exec=(.*)$/m)[1];
    assert.ok(existsSync(exec), `Exec names the installed program: ${exec}`);
    // The web process module, where the installed program looks for it: its library folder.
    const modules = execFileSync('find', [prefix, '-name', 'libzav-web-bytes.so'], { encoding: 'utf8' }).trim().split('\n');
    assert.equal(modules.length, 1, modules.join(', '));
    assert.match(path.relative(prefix, modules[0]), /^lib(\/[^/]+)?\/zav-duza\/web-extensions\/libzav-web-bytes\.so$/);
    const wmClass = text.match(/^StartupWMClass=(.*)$/m)[1];

    // The installed program itself: its windows' class, and its web process runs the installed module.
    const built = process.env.ZAV_BINARY;
    process.env.ZAV_BINARY = exec;
    try {
      prog = await startProgram(desk, { args: [] });
    } finally {
      process.env.ZAV_BINARY = built;
    }
    const main = await waitFor(() => shown(desk).find((g) => g.w > 800), { what: 'the main window' });
    const classes = desk.x('xprop', '-id', main.id, 'WM_CLASS').match(/"([^"]*)", "([^"]*)"/);
    assert.deepEqual([classes[1], classes[2]], [wmClass, wmClass]);
    const loaded = () => webProcesses(prog).some((pid) => {
      try { return readFileSync(`/proc/${pid}/maps`, 'utf8').includes(modules[0]); } catch { return false; }
    });
    await waitFor(loaded, { what: 'the web process with the installed module' });
  } finally {
    if (prog) await prog.stop();
    await desk.stop();
    rmSync(prefix, { recursive: true, force: true });
  }
});
