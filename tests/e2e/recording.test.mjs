// A region recording of the real program in test mode, from the record "hotkey" (`test_do`) to
// the library row: paused and resumed and stopped with the bar's buttons, then the finished MP4
// checked with ffprobe and ffmpeg — its streams, its frames against the clock, and the test
// tone (440 Hz from position 0) starting at time 0.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { useApp, waitFor, sleep } from './harness.mjs';

const app = useApp();
const FPS = 30;
const RATE = 48000;
const AUDIO_FRAME = 1024; // one AAC frame, in samples

async function testDo(act, args = {}) {
  const r = await app.invoke('test_do', { act, ...args });
  assert.equal(r.ok, true, `test_do ${act}: ${r.error}`);
  return r.value;
}

const events = () => app.exec('return window.__recEvents');

// Clicks a button of the bar's recording mode, as the user does.
async function clickBar(act) {
  await app.use('/bar.html');
  const clicked = await app.exec(
    `const b = document.querySelector('[data-m="rec"] [data-a="${act}"]');
     if (!b || b.hidden) return false;
     b.click();
     return true;`,
  );
  assert.equal(clicked, true, `the bar's ${act} button`);
  await app.use('/index.html');
}

function probe(file) {
  const out = execFileSync('ffprobe', [
    '-v', 'error', '-count_frames', '-show_entries',
    'stream=codec_type,codec_name,width,height,nb_read_frames,sample_rate,channels,start_time:format=duration',
    '-of', 'json', file,
  ]);
  return JSON.parse(out.toString());
}

// The first `count` samples of the left channel as presented (edit list applied), as numbers.
function decodedAudio(file, count) {
  const raw = execFileSync('ffmpeg', ['-v', 'error', '-nostdin', '-i', file, '-map', '0:a:0', '-af', 'pan=mono|c0=c0',
    '-f', 's16le', '-'], { maxBuffer: 64 << 20 });
  const n = Math.min(count, raw.length >> 1);
  return Array.from({ length: n }, (_, i) => raw.readInt16LE(2 * i));
}

test('a recording paused, resumed and stopped from the bar is saved with its tone on time', async () => {
  await app.use('/index.html');
  const set = await app.invoke('settings_set', {
    patch: { app: { recKind: 'region', delay: false, fps: String(FPS), sysAudio: true, mic: false } },
  });
  assert.equal(set.ok, true, set.error);
  await app.execAsync(`
    const done = arguments[0];
    window.__recEvents = [];
    const push = (name, payload) => window.__recEvents.push({ name, payload, at: performance.now() });
    Promise.all([
      window.__ZAV__.listen('bar', (e) => push('bar', e.payload)),
      window.__ZAV__.listen('lib-add', (e) => push('lib-add', e.payload)),
      window.__ZAV__.listen('rec-end', (e) => push('rec-end', e.payload)),
    ]).then(() => done(true));`);

  // A small region keeps every slot even in a debug build.
  await testDo('key', { id: 'record' });
  await waitFor(() => testDo('picking'), { what: 'the picker' });
  const left = 100, top = 80, w = 320, h = 240;
  await testDo('down', { x: left, y: top });
  await testDo('move', { x: left + 50, y: top + 50 });
  await testDo('up', { x: left + w, y: top + h });
  const live = (paused) => (list) => list.find((e) => e.name === 'bar' && e.payload && e.payload.mode === 'rec' &&
    !!e.payload.paused === paused);
  const started = await waitFor(async () => live(false)(await events()), { what: 'the bar in mode rec' });

  await sleep(1500);
  await clickBar('pause');
  const paused = await waitFor(async () => live(true)(await events()), { what: 'the paused bar' });
  await sleep(1000);
  await clickBar('resume');
  const resumed = await waitFor(async () => (await events()).find((e) => e.at > paused.at && live(false)([e])),
    { what: 'the resumed bar' });
  await sleep(1500);
  await clickBar('stop');
  const stopClick = await app.exec('return performance.now()');
  const list = await waitFor(async () => {
    const l = await events();
    return l.some((e) => e.name === 'rec-end') && l;
  }, { timeoutMs: 30000, what: 'rec-end' });

  // The order of what the pages hear, from the recording's start to its end.
  const names = list.filter((e) => e.at >= started.at).map((e) =>
    e.name === 'bar' ? (e.payload ? e.payload.mode : 'none') : e.name);
  const order = names.filter((n, i) => n !== names[i - 1]);
  assert.deepEqual(order.filter((n) => ['rec', 'saving', 'lib-add', 'video', 'rec-end'].includes(n)),
    ['rec', 'saving', 'lib-add', 'video', 'rec-end'], order.join(' '));

  // The library row, as "lib-add" carries it, and the "video" bar showing the same length.
  const item = list.find((e) => e.name === 'lib-add').payload;
  const video = list.find((e) => e.name === 'bar' && e.payload && e.payload.mode === 'video').payload;
  assert.equal(item.kind, 'video');
  assert.ok(item.id > 0);
  assert.ok(item.path.endsWith('.mp4') && existsSync(item.path), item.path);
  assert.equal(video.ms, item.ms);

  // Streams and size.
  const info = probe(item.path);
  const v = info.streams.find((s) => s.codec_type === 'video');
  const a = info.streams.find((s) => s.codec_type === 'audio');
  assert.equal(v.codec_name, 'h264');
  assert.equal(a.codec_name, 'aac');
  assert.equal(a.sample_rate, String(RATE));
  assert.equal(a.channels, 2);
  assert.equal(v.width, item.w);
  assert.equal(v.height, item.h);
  assert.deepEqual([item.w, item.h], [w, h]);

  // One frame per slot of the time recorded: the wall time minus the pause, and the row's length.
  const frames = Number(v.nb_read_frames);
  const recordedMs = (stopClick - started.at) - (resumed.at - paused.at);
  assert.ok(Math.abs(frames - (item.ms * FPS) / 1000) <= 1, `${frames} frames for ${item.ms} ms`);
  assert.ok(Math.abs(item.ms - recordedMs) < 600, `${item.ms} ms recorded, ${recordedMs.toFixed(0)} ms by the clock`);
  assert.ok(item.ms > 3000, `${item.ms} ms`);
  assert.ok(Math.abs(Number(v.start_time)) < 1e-3, `video starts at ${v.start_time}`);

  // The tone: sample i of the recording is sin(i × 440 × 2π / 48000) × 8000. Presented from time
  // 0, it starts at once, and it matches the expected wave at lag 0 (a lag of one AAC frame,
  // 1024 samples, is 0.39 of a period away and matches badly).
  const start = Number(a.start_time);
  assert.ok(Math.abs(start) < AUDIO_FRAME / RATE, `audio starts at ${start}`);
  const pcm = decodedAudio(item.path, 4800);
  const onset = pcm.findIndex((s) => Math.abs(s) > 4000);
  assert.ok(onset >= 0 && onset < 60, `the tone sets in at sample ${onset}`);
  let dot = 0, norm = 0, ref = 0;
  for (let i = 0; i < pcm.length; i++) {
    const expect = Math.sin((i * 440 * 2 * Math.PI) / RATE) * 8000;
    dot += pcm[i] * expect;
    norm += pcm[i] * pcm[i];
    ref += expect * expect;
  }
  const match = dot / Math.sqrt(norm * ref);
  assert.ok(match > 0.9, `the tone matches at lag 0 by ${match.toFixed(3)}`);
});
