// Where a recording's files live: the fragmented part is written in the data folder's "rec",
// the finished video is built in the capture folder. A full data disk (rec on a small tmpfs) must
// still deliver what was recorded to a capture folder with room, for the save and for the
// rescue at the next start; rec deleted during a recording must not lose it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, rmSync, openSync, closeSync, writeSync } from 'node:fs';
import path from 'node:path';
import { useDesk, startProgram, restartProgram, probe, sleep } from './desk.mjs';

const desk = useDesk({ width: 1280, height: 720, wm: true });
const recording = { recKind: 'screen', sysAudio: false, mic: false, cursor: false, fps: '30' };

async function startRecording(prog) {
  desk.key('ctrl+shift+5');
  await prog.waitForLog(/quay: khung dau/, { timeoutMs: 15000 });
}

// Frames decoded from the whole file (ffmpeg fails the call on a broken file).
function decodedFrames(file) {
  const out = execFileSync('ffprobe', ['-v', 'error', '-count_frames', '-select_streams', 'v:0',
    '-show_entries', 'stream=nb_read_frames', '-of', 'csv=p=0', file], { encoding: 'utf8' });
  return Number(out.trim());
}

// rec on a tmpfs of its own, all but freeBytes of it taken: { full(), stop() }. Null when this
// machine cannot mount one (not root).
function smallDisk(dir, { size = '30m', freeBytes = 0 } = {}) {
  mkdirSync(dir, { recursive: true });
  try {
    execFileSync('mount', ['-t', 'tmpfs', '-o', `size=${size}`, 'tmpfs', dir], { stdio: 'ignore' });
  } catch {
    return null;
  }
  const fill = (leave) => {
    const fd = openSync(path.join(dir, `filler-${leave}`), 'w');
    const block = Buffer.alloc(64 * 1024, 1);
    const small = Buffer.alloc(4096, 1);
    try {
      const df = () => Number(execFileSync('df', ['-B1', '--output=avail', dir], { encoding: 'utf8' }).split('\n')[1]);
      while (df() > leave + block.length) writeSync(fd, block);
      while (df() > leave) writeSync(fd, small);
    } catch {
      // No space left: full.
    }
    closeSync(fd);
  };
  fill(freeBytes);
  return {
    full: () => fill(0),
    stop: () => {
      try {
        execFileSync('umount', [dir], { stdio: 'ignore' });
      } catch {
        // Already gone with the program's folder.
      }
    },
  };
}

const partsIn = (dir) => (existsSync(dir) ? readdirSync(dir).filter((f) => f.includes('.part')) : []);

test('a data disk that fills during a recording still delivers it, and its rescue, to the capture folder', async (t) => {
  const prog = await startProgram(desk, { app: recording });
  const rec = path.join(prog.dataDir, 'rec');
  let disk = null, again = null;
  try {
    // Room for the encoder's probe and the first moments of the (still) screen.
    disk = smallDisk(rec, { freeBytes: 24 * 1024 });
    if (!disk) {
      t.skip('cannot mount a tmpfs here (not root)');
      return;
    }
    // The recording stops by itself when the disk is full, and is saved.
    await startRecording(prog);
    const [name] = await prog.waitForFiles(1, { timeoutMs: 20000 });
    await prog.waitForLog(/quay xong: /, { timeoutMs: 20000 });
    assert.match(prog.log(), /quay: ghi loi, dung lai va giu phan da quay: /, 'the disk did fill');
    assert.ok(decodedFrames(path.join(prog.captureDir, name)) > 0);
    assert.deepEqual(partsIn(rec), []);

    // Killed while recording on the full disk: the next start rescues it all the same.
    await startRecording(prog);
    await sleep(1500);
    await prog.stop({ signal: 'SIGKILL', keep: true });
    disk.full();
    assert.equal(partsIn(rec).length, 1, 'the cut recording stayed');
    again = await restartProgram(desk, prog);
    await again.waitForLog(/da cuu video cua lan truoc: /, { timeoutMs: 30000 });
    const rescued = again.files().filter((f) => f !== name);
    assert.equal(rescued.length, 1, again.files().join(', '));
    assert.ok(decodedFrames(path.join(prog.captureDir, rescued[0])) > 0);
    assert.deepEqual(partsIn(rec), []);
    assert.doesNotMatch(again.log(), /cuu video loi/);
  } finally {
    if (again) await again.stop({ keep: true });
    await prog.stop({ keep: true });
    disk?.stop();
    rmSync(prog.root, { recursive: true, force: true });
  }
});

test('rec deleted during a recording: the video is saved from the open file', async () => {
  const prog = await startProgram(desk, { app: recording });
  try {
    await startRecording(prog);
    const started = Date.now();
    await sleep(1500);
    rmSync(path.join(prog.dataDir, 'rec'), { recursive: true, force: true });
    await sleep(1500);
    const wall = (Date.now() - started) / 1000;
    desk.key('ctrl+shift+5');
    const [name] = await prog.waitForFiles(1, { timeoutMs: 20000 });
    await prog.waitForLog(/quay xong: /, { timeoutMs: 20000 });
    const file = path.join(prog.captureDir, name);
    const seconds = Number(probe(file).format.duration);
    assert.ok(seconds >= wall - 0.5, `${seconds} s of about ${wall} s`);
    assert.ok(decodedFrames(file) >= 30 * (wall - 0.5));
    // Nothing about the folder that went: no error line, no error bar.
    assert.doesNotMatch(prog.log(), /\[LOI\]/);
  } finally {
    await prog.stop();
  }
});
