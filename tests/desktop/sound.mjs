// Sound for real-desktop cases: a private PulseAudio server (started and stopped by its pid) whose
// default sink is a null sink "speakers" and whose default source "mic" is a remapped source
// fed by a second null sink, tones played into either, and a reader that tells, sample by
// sample, where a recorded file holds a tone.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { sleep, waitFor } from '../e2e/harness.mjs';

const idle = (ms) => new Promise((resolve) => setTimeout(resolve, ms).unref());

async function stopChild(child, graceMs = 3000) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGTERM');
  await Promise.race([exited, idle(graceMs)]);
  if (child.exitCode === null && child.signalCode === null) {
    child.kill('SIGKILL');
    await Promise.race([exited, idle(1000)]);
  }
}

// Answers { env, server, stop() }: env holds PULSE_SERVER for the program and the players.
export async function startPulse() {
  const root = mkdtempSync(path.join(tmpdir(), 'zav-pulse-'));
  const run = path.join(root, 'run');
  const home = path.join(root, 'home');
  mkdirSync(run, { recursive: true });
  mkdirSync(home, { recursive: true });
  const child = spawn('pulseaudio', [
    '--daemonize=no', '--exit-idle-time=-1', '-n', '--use-pid-file=no', '--disallow-exit',
    '--disallow-module-loading=no', '--log-target=stderr',
    '-L', 'module-null-sink sink_name=speakers', '-L', 'module-null-sink sink_name=micsink',
    '-L', 'module-remap-source source_name=mic master=micsink.monitor',
    '-L', 'module-native-protocol-unix',
  ], { env: { ...process.env, HOME: home, XDG_RUNTIME_DIR: run, DBUS_SESSION_BUS_ADDRESS: 'disabled:' }, stdio: 'ignore' });
  const env = { ...process.env, PULSE_SERVER: `unix:${run}/pulse/native` };
  const pactl = (...args) => execFileSync('pactl', args, { env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  try {
    await waitFor(() => {
      try {
        pactl('info');
        return true;
      } catch {
        return false;
      }
    }, { timeoutMs: 10000, what: 'the sound server' });
    pactl('set-default-sink', 'speakers');
    pactl('set-default-source', 'mic');
  } catch (e) {
    await stopChild(child);
    rmSync(root, { recursive: true, force: true });
    throw e;
  }
  const players = [];
  return {
    env: { PULSE_SERVER: env.PULSE_SERVER },
    // A continuous sine of hz at amplitude (of 32,768) into a sink, played with the player's
    // default (large) buffer, as a media player would. Answers the player's child process.
    async playTone(hz, { sink = 'speakers', amplitude = 0.25 } = {}) {
      const gen = spawn('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', `sine=frequency=${hz}:sample_rate=48000`,
        '-af', `volume=${amplitude * 8}`, '-ac', '2', '-f', 's16le', '-'], { stdio: ['ignore', 'pipe', 'ignore'] });
      const play = spawn('pacat', ['--raw', '--rate=48000', '--channels=2', '--format=s16le', '-d', sink],
        { env, stdio: [gen.stdout, 'ignore', 'ignore'] });
      players.push(gen, play);
      await sleep(300);
      return play;
    },
    async stop() {
      for (const p of players) await stopChild(p);
      await stopChild(child);
      rmSync(root, { recursive: true, force: true });
    },
  };
}

// The file's decoded sound as 48 kHz mono floats (the two channels averaged).
export function decodeSound(file) {
  const raw = execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-vn', '-ac', '1', '-ar', '48000', '-f', 'f32le', '-'],
    { maxBuffer: 1 << 30 });
  return new Float32Array(raw.buffer, raw.byteOffset, raw.length / 4);
}

// The amplitude of hz in samples [from, from + n) (a single-bin Fourier sum).
function toneLevel(samples, from, n, hz) {
  let re = 0, im = 0;
  const w = (2 * Math.PI * hz) / 48000;
  for (let i = 0; i < n; i++) {
    const v = samples[from + i];
    re += v * Math.cos(w * i);
    im += v * Math.sin(w * i);
  }
  return (2 * Math.hypot(re, im)) / n;
}

// Where hz is present, judged in steps of 1 ms over windows of 3 ms: { first, last, holes }
// in seconds, holes being [from, to] stretches (at least holeMs long) without it between
// first and last. Present means at least half the level of the file's median window.
export function toneSpans(samples, hz, { holeMs = 10 } = {}) {
  const win = 144, step = 48;
  const levels = [];
  for (let at = 0; at + win <= samples.length; at += step) levels.push(toneLevel(samples, at, win, hz));
  const sorted = [...levels].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)] || 0;
  const on = levels.map((l) => median > 1e-4 && l >= median / 2);
  const first = on.indexOf(true);
  const last = on.lastIndexOf(true);
  const holes = [];
  for (let i = first, gap = -1; first >= 0 && i <= last; i++) {
    if (!on[i] && gap < 0) gap = i;
    if (on[i] && gap >= 0) {
      // The windows that overlap the hole's edges still hear the tone: a silence of d ms leaves
      // about d - 2 windows off.
      const ms = i - gap + 2;
      if (ms >= holeMs) holes.push([(gap * step) / 48000, (i * step) / 48000]);
      gap = -1;
    }
  }
  return {
    median,
    first: first < 0 ? null : (first * step) / 48000,
    last: last < 0 ? null : (last * step + win) / 48000,
    holes,
  };
}
