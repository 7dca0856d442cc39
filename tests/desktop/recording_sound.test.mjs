// Sound of a real recording: a private PulseAudio server plays a 1 kHz tone into the default
// sink (the computer's own sound) and a 3 kHz tone into the microphone; a screen recording with
// both sources must hold both tones from its first frame to its last, without holes, at the
// exact level each was played at.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { spawn } from 'node:child_process';
import os from 'node:os';
import { startDesk, startProgram, programWindows, probe, sleep, waitFor } from './desk.mjs';
import { startPulse, decodeSound, toneSpans } from './sound.mjs';

let pulse = null;
before(async () => {
  pulse = await startPulse();
  await pulse.playTone(1000);
  await pulse.playTone(3000, { sink: 'micsink' });
});
after(async () => {
  if (pulse) await pulse.stop();
});

// Records the screen for about seconds and answers the file.
async function record(desk, prog, seconds) {
  desk.key('ctrl+shift+5');
  await prog.waitForLog(/quay: khung dau/, { timeoutMs: 20000 });
  await sleep(seconds * 1000);
  desk.key('ctrl+shift+5');
  const [name] = await prog.waitForFiles(1, { timeoutMs: 30000 });
  return path.join(prog.captureDir, name);
}

function checkTones(file, label) {
  const info = probe(file);
  const video = info.streams.find((s) => s.codec_type === 'video');
  const audio = info.streams.find((s) => s.codec_type === 'audio');
  assert.ok(audio, `${label}: a sound track`);
  const start = Number(video.start_time);
  const end = start + Number(video.duration);
  const samples = decodeSound(file);
  const audioStart = Number(audio.start_time);
  for (const hz of [1000, 3000]) {
    const s = toneSpans(samples, hz);
    const first = audioStart + s.first, last = audioStart + s.last;
    const figures = `${label} ${hz} Hz: from ${((first - start) * 1000).toFixed(1)} ms after the first frame to ` +
      `${((end - last) * 1000).toFixed(1)} ms before the end, holes ${JSON.stringify(s.holes)}, level ${s.median.toFixed(4)}`;
    console.log(figures);
    assert.ok(first - start <= 0.03, figures);
    assert.ok(end - last <= 0.03, figures);
    assert.deepEqual(s.holes, [], figures);
    // Each tone was played at a quarter of full scale and is recorded as it was played.
    assert.ok(Math.abs(s.median - 0.25) < 0.03, figures);
  }
}

// Busy loops on every core, each stopped by its pid.
function loadMachine() {
  const loops = [];
  for (let i = 0; i < os.availableParallelism(); i++) loops.push(spawn('sh', ['-c', 'while :; do :; done'], { stdio: 'ignore' }));
  return { stop: () => loops.forEach((c) => c.kill('SIGKILL')) };
}

const cases = [
  { label: '1080p30', width: 1920, height: 1080 },
  { label: '4K30', width: 3840, height: 2160 },
  { label: '1080p30 under load', width: 1920, height: 1080, load: true },
];

for (const c of cases) {
  test(`both tones fill a screen recording from its first frame to its last (${c.label})`, async () => {
    const desk = await startDesk({ width: c.width, height: c.height, wm: true });
    let prog = null, load = null;
    try {
      prog = await startProgram(desk, {
        app: { recKind: 'screen', sysAudio: true, mic: true, cursor: false, fps: '30' },
        env: pulse.env,
      });
      if (c.load) load = loadMachine();
      const file = await record(desk, prog, 3);
      load?.stop();
      load = null;
      checkTones(file, c.label);
    } finally {
      load?.stop();
      if (prog) await prog.stop();
      await desk.stop();
    }
  });
}

// Paused three times from the bar: the pauses are cut out of picture and sound alike, and the
// sound on either side of each cut joins without a hole.
test('both tones run on without a hole across pauses', async () => {
  const desk = await startDesk({ width: 1920, height: 1080, wm: true });
  let prog = null;
  try {
    prog = await startProgram(desk, {
      app: { recKind: 'screen', sysAudio: true, mic: true, cursor: false, fps: '30' },
      env: pulse.env,
    });
    desk.key('ctrl+shift+5');
    await prog.waitForLog(/quay: khung dau/, { timeoutMs: 20000 });
    // The bar in its recording form: time, pause (resume in its place while paused), stop.
    const bar = await waitFor(() => programWindows(desk).find((w) => w.h < 120 && w.w > 300), { what: 'the recording bar' });
    const toggle = [String(bar.x + bar.w - 130), String(bar.y + Math.round(bar.h / 2))];
    const started = Date.now();
    let paused = 0;
    await sleep(1000);
    for (let i = 0; i < 3; i++) {
      desk.xdotool('mousemove', ...toggle, 'click', '1');
      const at = Date.now();
      await sleep(700);
      desk.xdotool('mousemove', ...toggle, 'click', '1');
      paused += Date.now() - at;
      await sleep(500);
    }
    desk.key('ctrl+shift+5');
    const recorded = (Date.now() - started - paused) / 1000;
    const [name] = await prog.waitForFiles(1, { timeoutMs: 30000 });
    const file = path.join(prog.captureDir, name);
    const seconds = Number(probe(file).streams.find((s) => s.codec_type === 'video').duration);
    assert.ok(Math.abs(seconds - recorded) < 0.4, `${seconds} s recorded of about ${recorded} s between the pauses`);
    checkTones(file, 'paused three times');
  } finally {
    if (prog) await prog.stop();
    await desk.stop();
  }
});
