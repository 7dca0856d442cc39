// Hotkey to picker, side by side with flameshot's capture overlay in the same rounds: Xvfb at
// 1080p and 4K under openbox with a picture on the desk, the program in the tray outside test
// mode, its region hotkey (Ctrl+Shift+1) pressed through XTest, timed until the picker window is
// mapped and until the screen shows it dimmed; then Esc. Each round also starts `flameshot gui`
// (its own process, as a user's shortcut runs it) and times the same two moments.
//
//   ZAV_BINARY=build/bench/src/zav-duza node bench/picker_bench.mjs [--rounds 12] [--baseline <binary>]
//
// The moments come from a small X client built at start (cc, Xlib, XTest): it sends the keys,
// listens for MapNotify on the root and polls a few root pixels for the dimming, all stamped on
// CLOCK_MONOTONIC, so neither xdotool's start-up nor polling steps enter the figures.
// flameshot runs without a session bus, so `flameshot gui` is a whole process each time, the
// way a desktop shortcut starts it; its figures include that start.
// The program waits its fixed 120 ms settle before the grab; at 1080p flameshot maps sooner
// than that, so the mapped ratio there cannot reach the target. The lines "minus the settle"
// show what the program itself adds.
// --baseline runs the same rounds with another build of the program (an older commit).
// Target: hotkey -> picker mapped at most 0.9 x flameshot's, at 1080p and at 4K.
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { startDesk, startProgram, sleep } from '../tests/desktop/desk.mjs';

const args = process.argv.slice(2);
const opt = (name, def) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : def;
};
const rounds = Number(opt('--rounds', '12'));
const baseline = opt('--baseline', null);
const binary = process.env.ZAV_BINARY;
if (!binary) throw new Error('ZAV_BINARY is not set');
const kSettleMs = 120;

// The watcher. Commands on standard input, one a line:
//   base          reads the probe pixels as they are now (the undimmed desk)
//   arm           reports the next large map and the first dimmed probe after it
//   key a+b+c     presses the keys in order and releases them in reverse; answers "key <ns>"
// It prints "map <ns> <window>", "dim <ns>" and "gone <ns>" (the mapped window unmapped).
const kWatcher = String.raw`
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static long long now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

enum { kPoints = 16 };
static int px[kPoints], py[kPoints];
static unsigned base[kPoints];

// The brightest channel at every probe, read as four one-pixel rows: few requests, so that the
// polling keeps the server free for the painting it measures.
static void brightness(Display* d, Window root, int sw, unsigned* out) {
  for (int row = 0; row < 4; ++row) {
    XImage* img = XGetImage(d, root, 0, py[row * 4], (unsigned)sw, 1, AllPlanes, ZPixmap);
    for (int k = 0; k < 4; ++k) {
      const int i = row * 4 + k;
      out[i] = 0;
      if (!img) continue;
      unsigned long p = XGetPixel(img, px[i], 0);
      unsigned r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
      unsigned m = r > g ? r : g;
      out[i] = m > b ? m : b;
    }
    if (img) XDestroyImage(img);
  }
}

// Dimmed: most probes that were bright are now clearly darker.
static int dimmed(Display* d, Window root, int sw) {
  unsigned now[kPoints];
  brightness(d, root, sw, now);
  int bright = 0, dark = 0;
  for (int i = 0; i < kPoints; ++i) {
    if (base[i] < 64) continue;
    ++bright;
    if (now[i] * 10 <= base[i] * 8) ++dark;
  }
  return bright > 0 && dark * 4 >= bright * 3;
}

int main(void) {
  Display* d = XOpenDisplay(NULL);
  if (!d) return 1;
  Window root = DefaultRootWindow(d);
  int sw = DisplayWidth(d, DefaultScreen(d)), sh = DisplayHeight(d, DefaultScreen(d));
  // A 4 x 4 grid clear of the top band (hints) and of the centre (flameshot's help text).
  for (int i = 0; i < kPoints; ++i) {
    static const double fx[4] = {0.08, 0.3, 0.7, 0.92}, fy[4] = {0.22, 0.38, 0.62, 0.85};
    px[i] = (int)(fx[i % 4] * sw);
    py[i] = (int)(fy[i / 4] * sh);
  }
  XSelectInput(d, root, SubstructureNotifyMask);
  XSync(d, False);
  setvbuf(stdout, NULL, _IOLBF, 0);
  int armed = 0, mapped = 0, dim_done = 0;
  Window win = 0;
  char line[256];
  for (;;) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == MapNotify && armed && !mapped) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, e.xmap.window, &a) && a.width * 10 >= sw * 9 && a.height * 10 >= sh * 9) {
          mapped = 1;
          win = e.xmap.window;
          printf("map %lld %lu\n", now_ns(), win);
        }
      } else if ((e.type == UnmapNotify && e.xunmap.window == win) ||
                 (e.type == DestroyNotify && e.xdestroywindow.window == win)) {
        if (win) printf("gone %lld\n", now_ns());
        win = 0;
      }
    }
    if (armed && mapped && !dim_done && dimmed(d, root, sw)) {
      dim_done = 1;
      armed = 0;
      printf("dim %lld\n", now_ns());
    }
    struct pollfd fds[2] = {{0, POLLIN, 0}, {ConnectionNumber(d), POLLIN, 0}};
    // While a picker is expected the pixels are polled every millisecond.
    poll(fds, 2, armed && mapped ? 1 : 1000);
    if (fds[0].revents & (POLLIN | POLLHUP)) {
      if (!fgets(line, sizeof line, stdin)) break;
      line[strcspn(line, "\n")] = 0;
      if (strcmp(line, "base") == 0) {
        brightness(d, root, sw, base);
        printf("based\n");
      } else if (strcmp(line, "arm") == 0) {
        armed = 1, mapped = 0, dim_done = 0, win = 0;
        printf("armed\n");
      } else if (strncmp(line, "key ", 4) == 0) {
        KeyCode codes[8];
        int n = 0;
        for (char* tok = strtok(line + 4, "+"); tok && n < 8; tok = strtok(NULL, "+")) {
          KeySym ks = XStringToKeysym(tok);
          if (ks == NoSymbol) continue;
          codes[n++] = XKeysymToKeycode(d, ks);
        }
        long long t = now_ns();
        for (int i = 0; i < n; ++i) XTestFakeKeyEvent(d, codes[i], True, CurrentTime);
        for (int i = n - 1; i >= 0; --i) XTestFakeKeyEvent(d, codes[i], False, CurrentTime);
        XFlush(d);
        printf("key %lld\n", t);
      }
    }
  }
  XCloseDisplay(d);
  return 0;
}
`;

function buildWatcher(dir) {
  const src = path.join(dir, 'watch.c'), bin = path.join(dir, 'watch');
  writeFileSync(src, kWatcher);
  execFileSync('cc', ['-O2', '-o', bin, src, '-lX11', '-lXtst']);
  return bin;
}

class Watcher {
  constructor(bin, env) {
    this.child = spawn(bin, [], { env, stdio: ['pipe', 'pipe', 'inherit'] });
    this.lines = [];
    this.waiters = [];
    readline.createInterface({ input: this.child.stdout }).on('line', (l) => {
      this.lines.push(l);
      this.wake();
    });
  }

  wake() {
    for (const w of this.waiters.splice(0)) w();
  }

  // Answers the first line starting with word that arrives after the call (or is queued).
  async next(word, timeoutMs = 15000) {
    const end = performance.now() + timeoutMs;
    for (;;) {
      const i = this.lines.findIndex((l) => l.split(' ')[0] === word);
      if (i >= 0) {
        const [l] = this.lines.splice(i, 1);
        return l.split(' ').slice(1);
      }
      const left = end - performance.now();
      if (left <= 0) throw new Error(`watcher: no "${word}"`);
      await Promise.race([new Promise((r) => this.waiters.push(r)), sleep(Math.min(left, 200))]);
    }
  }

  async send(cmd, answer) {
    this.lines = this.lines.filter((l) => !l.startsWith(answer));
    this.child.stdin.write(cmd + '\n');
    return this.next(answer);
  }

  stop() {
    this.child.stdin.end();
    this.child.kill();
  }
}

const nsToMs = (a, b) => Number(BigInt(b) - BigInt(a)) / 1e6;
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.floor(s.length / 2)] : NaN;
};
const ms = (x) => `${x.toFixed(0)} ms`;

// One round of the program: the hotkey, the map, the dimming, then Esc and the unmap.
async function programRound(w) {
  await w.send('arm', 'armed');
  w.lines = w.lines.filter((l) => !/^(map|dim|gone)/.test(l));
  const [t0] = await w.send('key Control_L+Shift_L+1', 'key');
  const [tMap] = await w.next('map');
  const [tDim] = await w.next('dim');
  await w.send('key Escape', 'key');
  await w.next('gone');
  await sleep(300);
  return { map: nsToMs(t0, tMap), dim: nsToMs(t0, tDim) };
}

// One round of flameshot: started the way its shortcut starts it, stopped with Esc.
async function flameshotRound(w, env) {
  await w.send('arm', 'armed');
  w.lines = w.lines.filter((l) => !/^(map|dim|gone)/.test(l));
  const t0 = process.hrtime.bigint();
  const child = spawn('flameshot', ['gui'], { env, stdio: 'ignore' });
  const exited = new Promise((r) => child.once('exit', r));
  try {
    const [tMap] = await w.next('map');
    const [tDim] = await w.next('dim');
    await w.send('key Escape', 'key');
    await Promise.race([exited, sleep(5000)]);
    return { map: nsToMs(t0, tMap), dim: nsToMs(t0, tDim) };
  } finally {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill('SIGKILL');
      await exited;
    }
    await sleep(300);
  }
}

async function measureSize(width, height) {
  const desk = await startDesk({ width, height, wm: true });
  let viewer = null, watcher = null;
  const dir = mkdtempSync(path.join(tmpdir(), 'zav-picker-bench-'));
  const res = { program: [], programFlameshot: [], baseline: [], baselineFlameshot: [] };
  try {
    // A managed window over the whole desk shows a picture, so that the dimming is visible
    // at every probe.
    const picture = path.join(dir, 'desk.png');
    execFileSync('convert', ['-size', `${width}x${height}`, '-seed', '3', 'plasma:tomato-skyblue', '-blur', '0x2', picture]);
    viewer = spawn('display', ['-title', 'desk', '-geometry', '+0+0', '-borderwidth', '0', picture],
      { env: desk.env, stdio: 'ignore' });
    await sleep(2500);
    watcher = new Watcher(buildWatcher(dir), desk.env);
    await watcher.send('base', 'based');
    // flameshot keeps one instance per user through a lock in its temporary folder: a private
    // one keeps other flameshot runs on this machine out of the rounds.
    const fsTmp = path.join(dir, 'fs-tmp');
    mkdirSync(fsTmp);
    const fsEnv = { ...desk.env, HOME: path.join(dir, 'fs-home'), XDG_CONFIG_HOME: path.join(dir, 'fs-home/.config'), TMPDIR: fsTmp };
    // flameshot's first start writes its settings and may show a welcome; one unmeasured run.
    await flameshotRound(watcher, fsEnv).catch(() => {});

    for (const [name, bin] of [['program', binary], ['baseline', baseline]]) {
      if (!bin) continue;
      process.env.ZAV_BINARY = bin;
      const prog = await startProgram(desk);
      try {
        await sleep(1000);
        await programRound(watcher).catch(() => {});  // warm-up: first fonts, first buffers
        for (let r = 0; r < rounds; r++) {
          res[name].push(await programRound(watcher));
          res[`${name}Flameshot`].push(await flameshotRound(watcher, fsEnv));
        }
      } finally {
        await prog.stop();
      }
    }
    process.env.ZAV_BINARY = binary;
  } finally {
    if (watcher) watcher.stop();
    if (viewer) viewer.kill();
    await desk.stop();
    rmSync(dir, { recursive: true, force: true });
  }
  return res;
}

function report(size, res) {
  const med = (xs, k) => median(xs.map((x) => x[k]));
  const lines = [`== ${size}: ${rounds} rounds, each paired with a flameshot round, medians`];
  const row = (name, xs) =>
    lines.push(`${name.padEnd(34)} hotkey->mapped ${ms(med(xs, 'map')).padStart(7)}   hotkey->dimmed on screen ${ms(med(xs, 'dim')).padStart(7)}`);
  const pair = (name, own, peer) => {
    row(name, own);
    row(`flameshot gui (${name}'s rounds)`, peer);
    const m = med(own, 'map'), d = med(own, 'dim');
    lines.push(`  ratio ${name} / flameshot: mapped ${(m / med(peer, 'map')).toFixed(2)} (target <= 0.90), ` +
      `dimmed on screen ${(d / med(peer, 'dim')).toFixed(2)}`);
    lines.push(`  ${name}: mapped minus the ${kSettleMs} ms settle ${ms(m - kSettleMs)} ` +
      `(${((m - kSettleMs) / med(peer, 'map')).toFixed(2)} x flameshot's mapped); map -> dimmed on screen ${ms(d - m)}`);
  };
  pair('program', res.program, res.programFlameshot);
  if (res.baseline.length) {
    pair('baseline', res.baseline, res.baselineFlameshot);
    lines.push(`ratio program / baseline: mapped ${(med(res.program, 'map') / med(res.baseline, 'map')).toFixed(2)}, ` +
      `dimmed ${(med(res.program, 'dim') / med(res.baseline, 'dim')).toFixed(2)}`);
  }
  return lines.join('\n');
}

const all = [];
for (const [w, h] of [[1920, 1080], [3840, 2160]]) {
  const text = report(`${w}x${h}`, await measureSize(w, h));
  console.log(text);
  all.push(text);
}
const saved = process.env.ZAV_BENCH_OUT;
if (saved) writeFileSync(saved, all.join('\n\n') + '\n');
