// The recording path on a real X server against `ffmpeg -f x11grab`, side by side in one run.
// For each size and frame rate: a private Xvfb with openbox, screen content that changes every
// frame (record_bench animate), then for 10 s each
//   loop     the program's frame source + frame loop + MP4 writer (record_bench record)
//   ffmpeg   ffmpeg -f x11grab with the same encoder settings (libx264 superfast, zerolatency,
//            High, the same bit rate, key-frame interval and threads), every grabbed frame kept
//   program  the whole program outside test mode recording the screen with its bar visible,
//            its CPU counted with its web processes (1080p cases)
// and prints frames kept / slots and CPU seconds per video second.
//   node bench/record_bench.mjs [build dir] [seconds]   (default build/bench, 10)
// Targets: 1.000 of slots kept at 1080p60 and 4K30; CPU per video second of the program at most
// ffmpeg's at 1080p30 and 1080p60.
import { spawn, spawnSync, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, readFileSync, readdirSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startDesk, startProgram, sleep, waitFor } from '../tests/desktop/desk.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const build = path.resolve(process.argv[2] || path.join(root, 'build/bench'));
const SECS = Number(process.argv[3] || 10);
const benchBin = path.join(build, 'bench/record_bench');
const programBin = path.join(build, 'src/zav-duza');
process.env.ZAV_BINARY ||= programBin;
const TICK = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));

const CASES = [
  { w: 1920, h: 1080, fps: 30, program: true },
  { w: 1920, h: 1080, fps: 60, program: true },
  { w: 3840, h: 2160, fps: 30, program: false },
  { w: 3840, h: 2160, fps: 60, program: false },
];

// CPU seconds (user + system) of pid and all its descendants, by name.
function treeCpu(pid) {
  const procs = new Map();
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = readFileSync(`/proc/${d}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      const name = stat.slice(stat.indexOf('(') + 1, close);
      const f = stat.slice(close + 2).split(' ');
      procs.set(Number(d), { ppid: Number(f[1]), name, cpu: (Number(f[11]) + Number(f[12])) / TICK });
    } catch {
      // gone meanwhile
    }
  }
  const out = {};
  const visit = (p) => {
    const info = procs.get(p);
    if (!info) return;
    out[`${info.name}:${p}`] = info.cpu;
    for (const [c, i] of procs) if (i.ppid === p) visit(c);
  };
  visit(pid);
  return out;
}

function diffCpu(a, b) {
  const out = {};
  for (const [k, v] of Object.entries(b)) out[k] = v - (a[k] || 0);
  return out;
}

function runLoop(desk, c) {
  const text = execFileSync(benchBin, ['record', String(c.w), String(c.h), String(c.fps), String(SECS)], {
    env: desk.env,
    encoding: 'utf8',
  });
  return JSON.parse(text.trim().split('\n').pop());
}

function runFfmpeg(desk, c, settings) {
  const dir = mkdtempSync(path.join(tmpdir(), 'zav-ffbench-'));
  const out = path.join(dir, 'ff.mp4');
  const args = [
    '-f', '%U %S', 'ffmpeg', '-hide_banner', '-loglevel', 'error', '-y',
    '-f', 'x11grab', '-draw_mouse', '1', '-framerate', String(c.fps), '-video_size', `${c.w}x${c.h}`,
    '-i', `${desk.display}+0,0`, '-t', String(SECS),
    '-c:v', 'libx264', '-preset', 'superfast', '-tune', 'zerolatency', '-profile:v', 'high',
    '-b:v', String(settings.bitrate), '-g', String(settings.gop), '-bf', '0', '-threads', String(settings.threads),
    '-pix_fmt', 'yuv420p', '-color_range', 'tv', '-colorspace', 'bt709',
    '-fps_mode', 'passthrough',
    '-movflags', 'frag_keyframe+empty_moov+default_base_moof', out,
  ];
  const run = spawnSync('/usr/bin/time', args, { env: desk.env, encoding: 'utf8', stdio: ['ignore', 'ignore', 'pipe'] });
  const stderr = run.stderr || '';
  let cpu = NaN;
  const cpuLine = (stderr || '').trim().split('\n').pop();
  const m = cpuLine && cpuLine.match(/^([\d.]+) ([\d.]+)$/);
  if (m) cpu = Number(m[1]) + Number(m[2]);
  const frames = Number(
    execFileSync('ffprobe', ['-v', 'error', '-count_frames', '-select_streams', 'v:0', '-show_entries',
      'stream=nb_read_frames', '-of', 'csv=p=0', out], { encoding: 'utf8' }).trim(),
  );
  rmSync(dir, { recursive: true, force: true });
  return { frames, slots: c.fps * SECS, cpu, video_s: SECS, stderr: m ? '' : stderr };
}

async function runProgram(desk, c) {
  const prog = await startProgram(desk, {
    app: { recKind: 'screen', sysAudio: false, mic: false, cursor: true, clicks: false, fps: String(c.fps) },
  });
  try {
    // A first short recording warms up what a user's later recordings find ready (the web
    // process's GL shader cache, the bar page), then the measured one runs.
    desk.key('ctrl+shift+5');
    await prog.waitForLog(/quay: khung dau/, { timeoutMs: 15000 });
    await sleep(2000);
    desk.key('ctrl+shift+5');
    await prog.waitForLog(/quay xong/, { timeoutMs: 30000 });
    await sleep(1000);
    const logged = prog.log().length;
    desk.key('ctrl+shift+5');
    await waitFor(() => prog.log().slice(logged).match(/quay: khung dau/), { timeoutMs: 15000 });
    await sleep(300);  // the bar page has shown the "rec" state
    // The bar is the program's only visible window while it records the screen.
    let bar = false;
    try {
      bar = desk.xdotool('search', '--onlyvisible', '--name', '^ZAV Duza$').trim() !== '';
    } catch {
      bar = false;
    }
    const before = treeCpu(prog.pid);
    await sleep(SECS * 1000);
    const used = diffCpu(before, treeCpu(prog.pid));
    desk.key('ctrl+shift+5');
    const done = await waitFor(() => prog.log().slice(logged).match(/quay xong: (\d+) khung, (\d+) ms/), {
      timeoutMs: 30000,
    });
    const frames = Number(done[1]);
    const ms = Number(done[2]);
    const slots = Math.round((ms * c.fps) / 1000);
    const cpu = Object.values(used).reduce((a, b) => a + b, 0);
    const web = Object.entries(used).filter(([k]) => /^WebKit/.test(k)).reduce((a, [, v]) => a + v, 0);
    if (process.env.ZAV_BENCH_VERBOSE) console.log(used);
    return { frames, slots, cpu, web, bar, video_s: SECS };
  } finally {
    await prog.stop();
  }
}

const fmt = (r) =>
  r ? `${r.frames}/${r.slots} = ${(r.frames / r.slots).toFixed(3)}   cpu/s ${(r.cpu / r.video_s).toFixed(2)}` : '-';

// ZAV_BENCH_CASES="1920x1080@30,3840x2160@30" runs only those cases; ZAV_BENCH_ONLY=program
// only the whole program, ZAV_BENCH_ONLY=loop only the loop.
const only = process.env.ZAV_BENCH_CASES ? process.env.ZAV_BENCH_CASES.split(',') : null;
const programOnly = process.env.ZAV_BENCH_ONLY === 'program';
for (const c of CASES.filter((k) => !only || only.includes(`${k.w}x${k.h}@${k.fps}`))) {
  const desk = await startDesk({ width: c.w, height: c.h, wm: true });
  const anim = spawn(benchBin, ['animate', String(c.w), String(c.h)], { env: desk.env, stdio: 'ignore' });
  try {
    await sleep(1000);
    const loop = programOnly ? null : runLoop(desk, c);
    const loopOnly = process.env.ZAV_BENCH_ONLY === 'loop';
    const ff = programOnly || loopOnly ? null : runFfmpeg(desk, c, loop);
    const prog = !loopOnly && c.program && existsSync(programBin) ? await runProgram(desk, c) : null;
    console.log(`${c.w}x${c.h}@${c.fps}`);
    if (loop) console.log(`  loop     ${fmt(loop)}`);
    if (ff) console.log(`  ffmpeg   ${fmt(ff)}${ff.stderr ? '  (' + ff.stderr.trim().split('\n')[0] + ')' : ''}`);
    if (prog) console.log(`  program  ${fmt(prog)}   (web processes ${(prog.web / prog.video_s).toFixed(2)}, bar ${prog.bar ? 'shown' : 'NOT shown'})`);
    if (!loop || !ff) continue;
    console.log(`  ratio    loop/ffmpeg cpu ${(loop.cpu / loop.video_s / (ff.cpu / ff.video_s)).toFixed(2)}` +
      (prog ? `   program/ffmpeg cpu ${(prog.cpu / prog.video_s / (ff.cpu / ff.video_s)).toFixed(2)}` : ''));
  } finally {
    anim.kill('SIGKILL');
    // The program's web processes may still be writing their caches for a moment.
    await sleep(1000);
    await desk.stop().catch(() => sleep(2000).then(() => desk.stop()));
  }
}
