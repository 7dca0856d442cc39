// The editor and the library with big pictures, as a user meets them: Xvfb at 3840 x 2160 (and
// 7680 x 2160 for the open) under openbox, WebKit painting in software, the program outside
// test mode. The screen is judged by `ffmpeg -f x11grab` frames stamped as they arrive here.
//
//   ZAV_BINARY=build/release/src/zav-duza node bench/editor_bench.mjs [--baseline <binary>] [--only open,stroke,zoom,library]
//
// - open: the bar's Draw clicked after a screen shot (from the release at the X server) -> the
//   whole picture on screen (the first frame from which the screen stays as it ends), with when
//   the editor mapped and when its first pixels came, side by side with `feh` showing the same
//   PNG from its start; 4K and 7680 x 2160.
// - stroke: a pen stroke of 100 points at 60 Hz across the 4K picture: how far the drawn stroke
//   is behind the pointer, and the CPU of the web processes during the drag.
// - zoom: one Ctrl+wheel step on the 4K picture, from the wheel reaching the X server to the
//   screen settled, side by side with feh's zoom key in a window of the same size.
// - library: 2,000 captures, 40 wheel steps: frames per second while scrolling, and when the
//   screen settles after the last step.
// Targets: open <= 1.5 x feh (4K), <= 1000 ms (7680 x 2160); stroke lag <= 33 ms, web processes
// < 0.5 core; zoom <= 100 ms; library >= 30 frames/s, settled <= 200 ms after the wheel.
import { spawn } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, utimesSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startDesk, startProgram, programWindows, windowGeometry, waitFor, sleep, barDrawButton } from '../tests/desktop/desk.mjs';

const args = process.argv.slice(2);
const opt = (name, def) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : def;
};
const binary = process.env.ZAV_BINARY;
if (!binary) throw new Error('ZAV_BINARY is not set');
const baseline = opt('--baseline', null);
const only = new Set(opt('--only', 'open,stroke,zoom,library').split(','));

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.floor(s.length / 2)] : NaN;
};
const ms = (x) => (Number.isFinite(x) ? `${x.toFixed(0)} ms` : 'n/a');

const kHere = path.dirname(new URL(import.meta.url).pathname);
const kXtestStep = path.join(kHere, 'xtest_step.py');
// Added to performance.now() gives CLOCK_MONOTONIC in milliseconds, the helpers' clock.
const monotonicOffset = () => Number(process.hrtime.bigint()) / 1e6 - performance.now();

// ---- the screen, frame by frame ----

// Frames of a root rectangle from ffmpeg's x11grab, each stamped when it arrives:
// { t, data } with data in gray (or RGB with rgb: true), scaled by 1 / shrink.
class Grabber {
  constructor(desk, { x, y, w, h, fps = 30, shrink = 1, rgb = false }) {
    w -= w % (2 * shrink);
    h -= h % (2 * shrink);
    this.w = w / shrink;
    this.h = h / shrink;
    this.px = rgb ? 3 : 1;
    this.frames = [];
    const size = this.w * this.h * this.px;
    const filters = shrink > 1 ? ['-vf', `scale=${this.w}:${this.h}:flags=neighbor`] : [];
    this.child = spawn('ffmpeg', ['-v', 'error', '-f', 'x11grab', '-draw_mouse', '0', '-framerate', String(fps),
      '-video_size', `${w}x${h}`, '-i', `${desk.display}+${x},${y}`, ...filters,
      '-pix_fmt', rgb ? 'rgb24' : 'gray', '-f', 'rawvideo', '-'], { env: desk.env, stdio: ['ignore', 'pipe', 'ignore'] });
    let pending = [], have = 0;
    this.child.stdout.on('data', (chunk) => {
      const t = performance.now();
      pending.push(chunk);
      have += chunk.length;
      while (have >= size) {
        const all = Buffer.concat(pending);
        this.frames.push({ t, data: all.subarray(0, size) });
        pending = [all.subarray(size)];
        have -= size;
      }
    });
  }

  // Waits for the first frame (ffmpeg has started grabbing).
  async ready() {
    await waitFor(() => this.frames.length > 0, { what: 'the first grabbed frame', timeoutMs: 10000 });
  }

  async stop() {
    this.child.kill('SIGTERM');
    await new Promise((r) => (this.child.exitCode !== null ? r() : this.child.once('exit', r)));
  }
}

// Share of pixels that differ between two frames by more than a small tolerance.
function differs(a, b) {
  let n = 0;
  for (let i = 0; i < a.length; i += 7) if (Math.abs(a[i] - b[i]) > 12) n++;
  return n / (a.length / 7);
}
const same = (a, b) => differs(a, b) < 0.002;

// The time of the first frame after t0 from which every frame equals the last one.
function settledAt(frames, t0) {
  const last = frames[frames.length - 1].data;
  let at = null;
  for (const f of frames) {
    if (f.t < t0) continue;
    if (same(f.data, last)) at = at ?? f.t;
    else at = null;
  }
  return at;
}

// ---- the desk ----

function run(desk, cmd, ...a) {
  return desk.x(cmd, ...a);
}

// A picture with detail everywhere, as a screen full of windows and photos is.
function makePicture(desk, dir, w, h) {
  const file = path.join(dir, `desk-${w}x${h}.png`);
  run(desk, 'convert', '-size', `${Math.round(w / 4)}x${Math.round(h / 4)}`, '-seed', '3', 'plasma:fractal',
    '-resize', `${w}x${h}!`, '-fill', '#1e1e1e', '-draw', `rectangle ${w * 0.05},${h * 0.1} ${w * 0.4},${h * 0.5}`,
    '-fill', '#e0e0e0', '-font', 'DejaVu-Sans-Mono', '-pointsize', String(Math.round(h / 60)),
    '-annotate', `+${Math.round(w * 0.06)}+${Math.round(h * 0.15)}`, 'int main() {\n  return 0;\n}\n'.repeat(8), file);
  return file;
}

function descendants(pid) {
  const kids = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!kids.has(ppid)) kids.set(ppid, []);
      kids.get(ppid).push(Number(name));
    } catch {
      // Gone meanwhile.
    }
  }
  const out = [], todo = [pid];
  while (todo.length) {
    const p = todo.pop();
    for (const k of kids.get(p) || []) out.push(k), todo.push(k);
  }
  return out;
}

// CPU ticks (user + system) of the given processes whose name passes `accept`.
function ticksOf(pids, accept = () => true) {
  let sum = 0;
  for (const p of pids) {
    try {
      const stat = readFileSync(`/proc/${p}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      if (!accept(stat.slice(stat.indexOf('(') + 1, close))) continue;
      const f = stat.slice(close + 2).split(' ');
      sum += Number(f[11]) + Number(f[12]);
    } catch {
      // Gone meanwhile.
    }
  }
  return sum;
}

// CPU ticks of the program's web processes.
const webTicks = (pid) => ticksOf(descendants(pid), (name) => name.startsWith('WebKitWebProces'));
const kTickMs = 10;

// The bar after a screen shot, and its Draw button.
async function drawButton(desk) {
  const bar = await waitFor(() => programWindows(desk).find((g) => g.h < 150 && g.w > 100), { what: 'the bar', timeoutMs: 20000 });
  await sleep(700);
  return waitFor(() => barDrawButton(desk, bar), { what: 'the Draw button' });
}

// ---- the cases ----

// feh from its start until the picture stays on screen.
async function fehOpen(desk, file, w, h) {
  const g = new Grabber(desk, { x: 0, y: 0, w, h, fps: 30, shrink: 4 });
  await g.ready();
  await sleep(300);
  const t0 = performance.now();
  const child = spawn('feh', ['--geometry', `${w}x${h}+0+0`, '--borderless', file], { env: desk.env, stdio: 'ignore' });
  await sleep(3500);
  await g.stop();
  child.kill();
  await sleep(500);
  return settledAt(g.frames, t0) - t0;
}

// A screen shot, the bar's Draw, and the editor until its picture stays on screen. Answers the
// time and the editor's window.
async function programOpen(desk, prog, w, h) {
  const before = prog.files().length;
  desk.key('ctrl+shift+3');
  await prog.waitForFiles(before + 1, { timeoutMs: 20000 });
  const at = await drawButton(desk);
  const known = new Set(programWindows(desk).map((g) => g.id));
  const g = new Grabber(desk, { x: 0, y: 0, w, h, fps: 30, shrink: 4 });
  await g.ready();
  await sleep(300);
  desk.xdotool('mousemove', String(at.x), String(at.y));
  await sleep(100);
  // From the release that reaches the X server: the bar acts on it.
  const t0 = xtestStep(desk, 'click', '1');
  const editor = await waitFor(() => programWindows(desk).find((x) => !known.has(x.id) && x.w > 900), { what: 'the editor', timeoutMs: 20000 });
  const mapped = performance.now() - t0;
  await sleep(4000);
  await g.stop();
  // The first frame in which the middle of the editor's stage differs from the screen before.
  const first = g.frames.find((f) => f.t >= t0 && middleDiffers(g, f.data, g.frames[0].data, editor));
  return { ms: settledAt(g.frames, t0) - t0, mapped, first: first ? first.t - t0 : NaN, editor };
}

function middleDiffers(g, a, b, win) {
  const x0 = Math.floor((win.x + win.w * 0.4) / 4), x1 = Math.floor((win.x + win.w * 0.6) / 4);
  const y0 = Math.floor((win.y + win.h * 0.4) / 4), y1 = Math.floor((win.y + win.h * 0.6) / 4);
  let n = 0, all = 0;
  for (let y = y0; y < y1; y++) {
    for (let x = x0; x < x1; x++, all++) if (Math.abs(a[y * g.w + x] - b[y * g.w + x]) > 12) n++;
  }
  return n > all * 0.05;
}

// The pointer path of a stroke: n points at the given rate from (x0, y) to (x1, y).
// `cpuOf` answers the CPU ticks to count during the drag; `pen` picks the pen where that is needed.
async function stroke(desk, editor, { cpuOf, pen = true }) {
  desk.xdotool('windowactivate', '--sync', editor.id);
  if (pen) desk.xdotool('key', 'p');
  await sleep(300);
  const y = editor.y + Math.round(editor.h / 2);
  const x0 = editor.x + Math.round(editor.w * 0.15), x1 = editor.x + Math.round(editor.w * 0.85);
  const n = 100, period = 1000 / 60;
  const g = new Grabber(desk, { x: x0 - 20, y: y - 16, w: x1 - x0 + 40, h: 32, fps: 60, rgb: true });
  await g.ready();
  await sleep(300);
  // The points go out through XTest from a helper that notes when each was sent.
  const clock = monotonicOffset();
  const cpu0 = cpuOf();
  const tStart = performance.now();
  const child = spawn('python3', [kXtestStep, 'stroke', String(x0), String(x1), String(y), String(n), String(period)], { env: desk.env, stdio: ['ignore', 'pipe', 'inherit'] });
  let text = '';
  child.stdout.on('data', (c) => (text += c));
  await new Promise((r) => child.once('exit', r));
  const tEnd = performance.now();
  const cpu = ((cpuOf() - cpu0) * kTickMs) / (tEnd - tStart);
  await sleep(1500);
  await g.stop();
  const sent = JSON.parse(text);
  const points = sent.points.map(([x, t]) => ({ x, t: t - clock }));
  // The time the pointer reached the farthest point the drawn line has reached (its round end
  // may stand a few pixels beyond the point).
  const timeAt = (x) => {
    let at = null;
    for (const p of points) if (p.x <= x + 4) at = p.t;
    return at;
  };
  const lags = [];
  let done = null;
  for (const f of g.frames) {
    if (f.t < points[0].t) continue;
    let far = -1;
    for (let cx = g.w - 1; cx >= 0 && far < 0; cx--) {
      for (let cy = 12; cy < 20; cy++) {
        const i = (cy * g.w + cx) * 3, r = f.data[i], gg = f.data[i + 1], b = f.data[i + 2];
        if (r > 180 && gg < 130 && b < 130 && r - gg > 80) { far = cx; break; }
      }
    }
    if (far < 0) continue;
    const x = x0 - 20 + far;
    const at = timeAt(Math.min(x, x1));
    if (at === null) continue;
    if (f.t <= points[points.length - 1].t) lags.push(f.t - at);
    if (done === null && x >= x1 - 2) done = f.t;
  }
  desk.key('ctrl+z');
  return { lag: median(lags), worst: Math.max(...lags), frames: lags.length, cpu, endLag: done === null ? NaN : done - points[points.length - 1].t };
}

// Ends a peer started in a process group of its own (python3 may be a wrapper that starts the
// interpreter as its child), and waits until its leader is gone.
async function stopPeer(child) {
  const gone = new Promise((r) => (child.exitCode !== null || child.signalCode !== null ? r() : child.once('exit', r)));
  try {
    process.kill(-child.pid, 'SIGTERM');
  } catch {
    // Gone already.
  }
  await gone;
  await sleep(300);
}

// A peer's window, found by its title once shown: its geometry and id.
function shownWindow(desk, title) {
  return waitFor(() => {
    let id = '';
    try {
      id = desk.x('xdotool', 'search', '--onlyvisible', '--name', `^${title}$`).trim().split('\n')[0];
    } catch {
      // Not shown yet.
    }
    return id ? { ...windowGeometry(desk, id), id } : null;
  }, { what: title, timeoutMs: 30000 });
}

// The same stroke in a bare pen written with Tk (a line item per motion event over the same
// picture, in a window of the editor's size): what the X server and the grab themselves take.
async function peerStroke(desk, file, editor) {
  const child = spawn('python3', [path.join(kHere, 'tk_pen.py'), String(editor.w), String(editor.h), String(editor.x), String(editor.y), file], { env: desk.env, stdio: 'ignore', detached: true });
  try {
    const win = await shownWindow(desk, 'tk_pen');
    await sleep(1500);
    // The wrapper and the interpreter it may have started.
    const ticks = () => ticksOf([child.pid, ...descendants(child.pid)]);
    const s = [];
    for (let k = 0; k < 3; k++) s.push(await stroke(desk, win, { cpuOf: ticks, pen: false }));
    return s;
  } finally {
    await stopPeer(child);
  }
}

// One step through XTest (bench/xtest_step.py): answers when it reached the X server, on
// performance.now()'s clock.
function xtestStep(desk, ...step) {
  const clock = monotonicOffset();
  return Number(desk.x('python3', kXtestStep, ...step).trim()) - clock;
}

// Zoom steps in and out in the middle of a window: each from its input to the screen settled.
// `step(i)` answers the input of step i for xtest_step.py.
async function zoomSteps(desk, win, step, steps = 6) {
  const cx = win.x + Math.round(win.w / 2), cy = win.y + Math.round(win.h / 2);
  desk.xdotool('windowactivate', '--sync', win.id);
  desk.xdotool('mousemove', String(cx), String(cy));
  const out = [];
  for (let i = 0; i < steps; i++) {
    // The middle of the stage: a grab of the whole window would take the X server's time.
    const g = new Grabber(desk, { x: cx - (win.w >> 3), y: cy - (win.h >> 3), w: win.w >> 2, h: win.h >> 2, fps: 60 });
    await g.ready();
    await sleep(300);
    const t0 = xtestStep(desk, ...step(i));
    await sleep(1500);
    await g.stop();
    out.push(settledAt(g.frames, t0) - t0);
  }
  return median(out);
}

// feh's own zoom keys (Up, Down) on the same picture in a window of the editor's size and place.
async function peerZoom(desk, file, editor) {
  const child = spawn('feh', ['--geometry', `${editor.w}x${editor.h}+${editor.x}+${editor.y}`, '--title', 'feh_zoom', file], { env: desk.env, stdio: 'ignore', detached: true });
  try {
    const win = await shownWindow(desk, 'feh_zoom');
    await sleep(1500);
    return await zoomSteps(desk, win, (i) => ['key', i % 2 ? 'Down' : 'Up']);
  } finally {
    await stopPeer(child);
  }
}

async function editorCases(bin) {
  process.env.ZAV_BINARY = bin;
  const res = {};
  for (const [w, h] of [[3840, 2160], [7680, 2160]]) {
    if (!only.has('open') && w !== 3840) continue;
    const desk = await startDesk({ width: w, height: h, wm: 'openbox' });
    const dir = mkdtempSync(path.join(tmpdir(), 'zav-ed-bench-'));
    try {
      const file = makePicture(desk, dir, w, h);
      // The root's own picture: feh keeps its pixmap on the server after it exits.
      run(desk, 'feh', '--no-fehbg', '--bg-scale', file);
      await sleep(500);
      const prog = await startProgram(desk);
      try {
        await sleep(1500);
        const opens = [];
        let editor = null;
        for (let r = 0; r < (only.has('open') ? 3 : 1); r++) {
          const o = await programOpen(desk, prog, w, h);
          opens.push(o);
          editor = o.editor;
          if (w === 3840 && (only.has('stroke') || only.has('zoom')) && r === 0) {
            if (only.has('stroke')) {
              const s = [];
              for (let k = 0; k < 3; k++) s.push(await stroke(desk, editor, { cpuOf: () => webTicks(prog.pid) }));
              res.stroke = s;
              res.peerStroke = await peerStroke(desk, file, editor);
            }
            if (only.has('zoom')) {
              res.zoom = await zoomSteps(desk, editor, (i) => ['wheel', i % 2 ? '5' : '4']);
              res.peerZoom = await peerZoom(desk, file, editor);
            }
          }
          desk.xdotool('windowactivate', '--sync', editor.id);
          desk.key('Escape');
          desk.xdotool('windowclose', editor.id);
          await sleep(800);
          for (const x of programWindows(desk)) if (x.id === editor.id) desk.xdotool('windowkill', editor.id);
          await sleep(500);
        }
        res[`open${w}`] = median(opens.map((o) => o.ms));
        res[`phases${w}`] = { mapped: median(opens.map((o) => o.mapped)), first: median(opens.map((o) => o.first)) };
      } finally {
        await prog.stop();
      }
    } finally {
      await desk.stop();
      rmSync(dir, { recursive: true, force: true });
    }
  }
  return res;
}

async function fehCases() {
  const res = {};
  for (const [w, h] of [[3840, 2160], [7680, 2160]]) {
    const desk = await startDesk({ width: w, height: h, wm: 'openbox' });
    const dir = mkdtempSync(path.join(tmpdir(), 'zav-ed-bench-'));
    try {
      const file = makePicture(desk, dir, w, h);
      const t = [];
      for (let r = 0; r < 3; r++) t.push(await fehOpen(desk, file, w, h));
      res[`open${w}`] = median(t);
    } finally {
      await desk.stop();
      rmSync(dir, { recursive: true, force: true });
    }
  }
  return res;
}

// 2,000 captures in the folder (distinct small pictures, distinct times), the main window shown.
async function libraryCase(bin) {
  process.env.ZAV_BINARY = bin;
  const desk = await startDesk({ width: 3840, height: 2160, wm: 'openbox' });
  const dir = mkdtempSync(path.join(tmpdir(), 'zav-lib-bench-'));
  try {
    const sources = [];
    for (let i = 0; i < 12; i++) {
      const f = path.join(dir, `s${i}.png`);
      run(desk, 'convert', '-size', '160x90', '-seed', String(i + 1), 'plasma:fractal', '-resize', '640x360!', f);
      sources.push(f);
    }
    const capture = path.join(dir, 'captures');
    mkdirSync(capture);
    const t = Date.now() - 2000 * 60000;
    for (let i = 0; i < 2000; i++) {
      const d = new Date(t + i * 60000);
      const f = path.join(capture, `Shot ${d.toISOString().replace(/[:T]/g, '-').slice(0, 19)} ${i}.png`);
      copyFileSync(sources[i % sources.length], f);
      utimesSync(f, d, d);
    }
    const again = await startProgram(desk, { args: [], app: { dir: capture } });
    try {
      // The main window and its listing with every thumbnail made.
      const main = await waitFor(() => programWindows(desk).find((g) => g.w > 900), { what: 'the main window', timeoutMs: 20000 });
      await waitFor(() => again.rows('SELECT count(*) AS n FROM items')[0].n >= 2000, { what: '2,000 rows', timeoutMs: 120000 });
      await sleep(15000);
      desk.xdotool('mousemove', String(main.x + Math.round(main.w * 0.65)), String(main.y + Math.round(main.h * 0.7)));
      await sleep(500);
      const runs = [];
      for (let r = 0; r < 3; r++) {
        const g = new Grabber(desk, { x: main.x, y: main.y, w: main.w, h: main.h, fps: 60, shrink: 2 });
        await g.ready();
        await sleep(300);
        const t0 = performance.now();
        const child = spawn('xdotool', ['click', '--repeat', '40', '--delay', '25', r % 2 ? '4' : '5'], { env: desk.env, stdio: 'ignore' });
        await new Promise((res) => child.once('exit', res));
        const t1 = performance.now();
        await sleep(4000);
        await g.stop();
        let changes = 0, last = null, lastChange = t0;
        for (const f of g.frames) {
          if (last && f.t >= t0 && !same(f.data, last)) {
            if (f.t <= t1) changes++;
            lastChange = f.t;
          }
          last = f.data;
        }
        runs.push({ fps: (changes * 1000) / (t1 - t0), settle: lastChange - t1 });
        await sleep(1000);
      }
      return { fps: median(runs.map((x) => x.fps)), settle: median(runs.map((x) => x.settle)) };
    } finally {
      await again.stop();
    }
  } finally {
    await desk.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}

// ---- the run ----

const lines = [];
const say = (s) => {
  console.log(s);
  lines.push(s);
};
const builds = [['program', binary], ...(baseline ? [['baseline', baseline]] : [])];
const out = {};
if (only.has('open')) out.feh = await fehCases();
for (const [name, bin] of builds) {
  out[name] = { ...(await editorCases(bin)), ...(only.has('library') ? { library: await libraryCase(bin) } : {}) };
}
say('== editor and library, Xvfb + openbox, software painting, medians');
for (const [name] of builds) {
  const r = out[name];
  say(`-- ${name}`);
  if (out.feh) {
    say(`open 3840x2160: the editor mapped at ${ms(r.phases3840.mapped)}, its first pixels at ${ms(r.phases3840.first)}`);
    say(`open 3840x2160: ${ms(r.open3840)}, feh ${ms(out.feh.open3840)}, ratio ${(r.open3840 / out.feh.open3840).toFixed(2)} (target <= 1.5)`);
    say(`open 7680x2160: the editor mapped at ${ms(r.phases7680.mapped)}, its first pixels at ${ms(r.phases7680.first)}`);
    say(`open 7680x2160: ${ms(r.open7680)}, feh ${ms(out.feh.open7680)}, ratio ${(r.open7680 / out.feh.open7680).toFixed(2)} (target <= 1000 ms)`);
  }
  if (r.stroke) {
    const lag = median(r.stroke.map((s) => s.lag)), worst = Math.max(...r.stroke.map((s) => s.worst));
    const cpu = median(r.stroke.map((s) => s.cpu)), end = median(r.stroke.map((s) => s.endLag));
    say(`stroke 4K: behind the pointer ${ms(lag)} (worst ${ms(worst)}, target <= 33 ms), last point drawn ${ms(end)} after the release`);
    say(`stroke 4K: web processes ${(cpu * 100).toFixed(0)} % of a core during the drag (target < 50 %)`);
    if (r.peerStroke) {
      const plag = median(r.peerStroke.map((s) => s.lag)), pworst = Math.max(...r.peerStroke.map((s) => s.worst));
      say(`stroke 4K, a bare Tk pen in the same window: behind the pointer ${ms(plag)} (worst ${ms(pworst)}), ratio ${(lag / plag).toFixed(2)}; its process ${(median(r.peerStroke.map((s) => s.cpu)) * 100).toFixed(0)} % of a core`);
    }
  }
  if (r.zoom !== undefined) {
    say(`zoom step 4K: redrawn in ${ms(r.zoom)} after the wheel (target <= 100 ms)`);
    say(`zoom step 4K, feh's zoom key in the same window: ${ms(r.peerZoom)}, ratio ${(r.zoom / r.peerZoom).toFixed(2)}`);
  }
  if (r.library) say(`library 2,000: ${r.library.fps.toFixed(1)} frames/s (target >= 30), settled ${ms(r.library.settle)} after the wheel (target <= 200 ms)`);
}
if (baseline) {
  const a = out.program, b = out.baseline;
  const ratio = (x, y) => (Number.isFinite(x) && Number.isFinite(y) && y ? (x / y).toFixed(2) : 'n/a');
  say('-- program / baseline');
  if (out.feh) say(`open 4K ${ratio(a.open3840, b.open3840)}, open 7680 ${ratio(a.open7680, b.open7680)}`);
  if (a.stroke) say(`stroke lag ${ratio(median(a.stroke.map((s) => s.lag)), median(b.stroke.map((s) => s.lag)))}`);
  if (a.zoom !== undefined) say(`zoom ${ratio(a.zoom, b.zoom)}`);
  if (a.library) say(`library fps ${ratio(a.library.fps, b.library.fps)}, settle ${ratio(a.library.settle, b.library.settle)}`);
}
