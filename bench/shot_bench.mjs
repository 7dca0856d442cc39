// A whole shot the way a user takes one, side by side with scrot and maim in the same rounds:
// Xvfb at 1080p and 4K under openbox, a desk of code windows, a photo and a panel as the root's
// picture, the program outside test mode with its default settings (automatic copy and save
// on), its screen hotkey pressed through XTest, timed until the PNG is in the capture folder.
// Also: CPU per shot, file sizes, the main process's memory over the rounds, and the region
// hotkey until the picker is mapped.
//
//   ZAV_BINARY=build/bench/src/zav-duza node bench/shot_bench.mjs [--rounds 15] [--baseline <binary>]
//
// --baseline runs the same rounds with another build of the program (an older commit) for a
// before/after comparison. Targets: key -> file minus the 120 ms settle at most 0.8 x scrot, PNG
// no larger than scrot's, RSS after 15 4K shots within 150 MB of the RSS after the first.
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startDesk, startProgram, sleep } from '../tests/desktop/desk.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const opt = (name, def) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : def;
};
const rounds = Number(opt('--rounds', '15'));
const baseline = opt('--baseline', null);
const binary = process.env.ZAV_BINARY;
if (!binary) throw new Error('ZAV_BINARY is not set');
const kSettleMs = 120;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.floor(s.length / 2)] : NaN;
};
const ms = (x) => `${x.toFixed(0)} ms`;
const mb = (x) => `${(x / 1e6).toFixed(2)} MB`;

// The root's picture: a panel, code windows in dark and light themes, a photo-like image.
function makeDesk(dir, w, h) {
  const sources = ['src/capture/flow.cpp', 'src/library/image_codec_png.cpp', 'src/library/clipboard.cpp',
    'src/library/thumb_source.cpp', 'src/platform/x11/x11_grab.cpp', 'src/library/capture_files.cpp'];
  const parts = [];
  const winW = Math.round(w * 0.34), winH = Math.round(h * 0.42);
  let i = 0;
  for (const [x, y] of [[0.02, 0.06], [0.38, 0.08], [0.05, 0.52], [0.62, 0.5], [0.3, 0.3], [0.66, 0.05]]) {
    const file = path.join(dir, `win${i}.png`);
    const dark = i % 2 === 0;
    const text = readFileSync(path.join(here, '..', sources[i % sources.length]), 'utf8').slice(0, 9000).replace(/%/g, '%%');
    execFileSync('convert', ['-size', `${winW}x${winH}`, `xc:${dark ? '#1e1e1e' : '#fbfbfb'}`,
      '-fill', dark ? '#3c3c3c' : '#dddddd', '-draw', `rectangle 0,0 ${winW},28`,
      '-font', 'DejaVu-Sans-Mono', '-pointsize', String(Math.max(12, Math.round(h / 72))),
      '-fill', dark ? '#d4d4d4' : '#202020', '-annotate', '+14+48', text, file]);
    parts.push(file, '-geometry', `+${Math.round(x * w)}+${Math.round(y * h)}`, '-composite');
    i++;
  }
  const photo = path.join(dir, 'photo.png');
  execFileSync('convert', ['-size', `${Math.round(w * 0.3)}x${Math.round(h * 0.3)}`, '-seed', '7', 'plasma:fractal',
    '-blur', '0x1.5', photo]);
  parts.push(photo, '-geometry', `+${Math.round(w * 0.55)}+${Math.round(h * 0.3)}`, '-composite');
  const out = path.join(dir, 'desk.png');
  execFileSync('convert', ['-size', `${w}x${h}`, 'gradient:#2b3a55-#6b7fa6',
    '-fill', '#202225', '-draw', `rectangle 0,0 ${w},${Math.round(h / 40)}`, ...parts, out]);
  return out;
}

function cpuTicks(pid) {
  const f = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return Number(f[11]) + Number(f[12]);  // utime + stime, in clock ticks
}
const kTickMs = 10;
const rssOf = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) * 1024;

// One tool run: wall time, CPU (user + system) and the file's size.
function runTool(desk, cmd, file) {
  const t0 = performance.now();
  const r = spawnSync('/usr/bin/time', ['-f', '%U %S', cmd, file], { env: desk.env, encoding: 'utf8' });
  const wall = performance.now() - t0;
  if (r.status !== 0) throw new Error(`${cmd} failed: ${r.stderr}`);
  const [u, s] = r.stderr.trim().split('\n').pop().split(' ').map(Number);
  return { wall, cpu: (u + s) * 1000, size: statSync(file).size };
}

async function programShot(desk, prog) {
  const before = new Set(prog.files());
  const cpu0 = cpuTicks(prog.pid);
  const t0 = performance.now();
  desk.key('ctrl+shift+3');
  // The name is reserved as an empty file first; the bytes arrive whole by a rename over it.
  const whole = (f) => !before.has(f) && f.endsWith('.png') && statSync(path.join(prog.captureDir, f)).size > 0;
  let name = null;
  while (!name) {
    name = readdirSync(prog.captureDir).find(whole);
    if (!name) {
      if (performance.now() - t0 > 20000) throw new Error('no file');
      await sleep(1);
    }
  }
  const wall = performance.now() - t0;
  // The rest of the shot (row, thumbnail, bar) before the CPU is read and the next round runs.
  await sleep(1200);
  const cpu = (cpuTicks(prog.pid) - cpu0) * kTickMs;
  return { wall, cpu, size: statSync(path.join(prog.captureDir, name)).size };
}

function pickerVisible(desk) {
  try {
    return desk.xdotool('search', '--onlyvisible', '--name', '^ZAV Duza$').trim() !== '';
  } catch {
    return false;
  }
}

async function pickerRound(desk) {
  const t0 = performance.now();
  desk.key('ctrl+shift+1');
  while (!pickerVisible(desk)) {
    if (performance.now() - t0 > 10000) throw new Error('no picker');
  }
  const t = performance.now() - t0;
  desk.key('Escape');
  while (pickerVisible(desk)) await sleep(5);
  await sleep(400);
  return t;
}

async function measure(desk, bin, label, out) {
  process.env.ZAV_BINARY = bin;
  const prog = await startProgram(desk);
  const tools = mkdtempSync(path.join(tmpdir(), 'zav-shot-bench-'));
  const res = { prog: [], scrot: [], maim: [], picker: [], rss: [] };
  try {
    await sleep(1500);
    res.rssStart = rssOf(prog.pid);
    for (let r = 0; r < rounds; r++) {
      res.prog.push(await programShot(desk, prog));
      res.rss.push(rssOf(prog.pid));
      res.scrot.push(runTool(desk, 'scrot', path.join(tools, `s${r}.png`)));
      if (out.withMaim) res.maim.push(runTool(desk, 'maim', path.join(tools, `m${r}.png`)));
    }
    for (let r = 0; r < Math.min(rounds, 8); r++) res.picker.push(await pickerRound(desk));
    await sleep(3000);
    res.rssIdle = rssOf(prog.pid);
  } finally {
    await prog.stop();
    rmSync(tools, { recursive: true, force: true });
  }
  out[label] = res;
}

function report(size, out) {
  const p = out.program, lines = [];
  const med = (xs, k) => median(xs.map((x) => x[k]));
  const scrotWall = med(p.scrot, 'wall');
  lines.push(`== ${size}: ${rounds} rounds, medians`);
  const row = (name, xs) =>
    lines.push(`${name.padEnd(22)} key/run->file ${ms(med(xs, 'wall')).padStart(8)}  cpu ${ms(med(xs, 'cpu')).padStart(8)}  png ${mb(med(xs, 'size'))}`);
  row('program', p.prog);
  if (out.baseline) row('program (baseline)', out.baseline.prog);
  row('scrot', p.scrot);
  if (p.maim.length) row('maim', p.maim);
  const progWall = med(p.prog, 'wall');
  lines.push(`ratio (program - ${kSettleMs} ms settle) / scrot: ${((progWall - kSettleMs) / scrotWall).toFixed(2)} (target <= 0.80)`);
  lines.push(`ratio program / scrot, whole key->file:   ${(progWall / scrotWall).toFixed(2)}`);
  if (p.maim.length) lines.push(`ratio program / maim:                     ${(progWall / med(p.maim, 'wall')).toFixed(2)}`);
  if (out.baseline) lines.push(`ratio program / baseline:                 ${(progWall / med(out.baseline.prog, 'wall')).toFixed(2)}`);
  lines.push(`size program / scrot: ${(med(p.prog, 'size') / med(p.scrot, 'size')).toFixed(3)} (target <= 1)`);
  const rssLine = (name, r) =>
    lines.push(`${name} RSS: start ${mb(r.rssStart)}, after shot 1 ${mb(r.rss[0])}, after shot ${r.rss.length} ${mb(r.rss[r.rss.length - 1])}, idle ${mb(r.rssIdle)}; growth after shot 1: ${mb(r.rss[r.rss.length - 1] - r.rss[0])} (target <= 150 MB)`);
  rssLine('program', p);
  if (out.baseline) rssLine('baseline', out.baseline);
  lines.push(`hotkey -> picker mapped (xdotool polling, ~5 ms steps): program ${ms(median(p.picker))}` +
    (out.baseline ? `, baseline ${ms(median(out.baseline.picker))}, ratio ${(median(p.picker) / median(out.baseline.picker)).toFixed(2)}` : ''));
  return lines.join('\n');
}

const sizes = [[1920, 1080], [3840, 2160]];
const all = [];
for (const [w, h] of sizes) {
  const desk = await startDesk({ width: w, height: h, wm: true });
  let viewer = null;
  const dir = mkdtempSync(path.join(tmpdir(), 'zav-shot-desk-'));
  try {
    const picture = makeDesk(dir, w, h);
    // A managed window at the corner shows the desk; the root's own picture does not outlive
    // the client that sets it.
    viewer = spawn('display', ['-title', 'desk', '-geometry', '+0+0', '-borderwidth', '0', picture],
      { env: desk.env, stdio: 'ignore' });
    await sleep(3000);
    const out = { withMaim: true };
    await measure(desk, binary, 'program', out);
    out.withMaim = false;
    if (baseline) await measure(desk, baseline, 'baseline', out);
    const text = report(`${w}x${h}`, out);
    console.log(text);
    all.push(text);
  } finally {
    if (viewer) viewer.kill();
    await desk.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}
const saved = process.env.ZAV_BENCH_OUT;
if (saved) writeFileSync(saved, all.join('\n\n') + '\n');
