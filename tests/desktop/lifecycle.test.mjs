// How the real program ends: a signal during a recording ends it the way the tray's Quit does
// (the recording saved whole, the database folded into app.db), a second signal ends it at once,
// and a kill in the middle of a save never leaves an empty or cut file in the capture folder.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readdirSync, readlinkSync, statSync, openSync, closeSync, rmSync, mkdtempSync, mkdirSync, writeFileSync, readFileSync, realpathSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { useDesk, startProgram, restartProgram, probe, sleep, waitFor } from './desk.mjs';

const desk = useDesk({ width: 1280, height: 720, wm: true });
// A screen recording without sound, so no sound server is needed.
const recording = { recKind: 'screen', sysAudio: false, mic: false };

const recFiles = (prog) => {
  const dir = path.join(prog.dataDir, 'rec');
  return existsSync(dir) ? readdirSync(dir).sort() : [];
};

const seconds = (file) => Number(probe(file).format.duration);

// Starts the recording with its hotkey and answers once frames are being written.
async function startRecording(prog) {
  desk.key('ctrl+shift+5');
  await prog.waitForLog(/quay: khung dau/, { timeoutMs: 15000 });
}

test('SIGTERM during a recording saves the whole recording and leaves only app.db', async () => {
  const prog = await startProgram(desk, { app: recording });
  try {
    // A shot first, so the library has a row written before the recording's.
    desk.key('ctrl+shift+3');
    await prog.waitForFiles(1, { timeoutMs: 15000 });
    await waitFor(() => prog.rows().length === 1, { what: 'the shot\'s row' });
    await sleep(1000); // the shot's flow ends after its file and row
    await startRecording(prog);
    const started = Date.now();
    await sleep(2500);
    const wall = (Date.now() - started) / 1000;
    const { code, signal } = await prog.stop({ signal: 'SIGTERM', graceMs: 30000, keep: true });
    assert.equal(signal, null, 'ended by itself, not by the signal');
    assert.equal(code, 0);

    const videos = prog.files().filter((f) => f.endsWith('.mp4'));
    assert.equal(videos.length, 1, prog.files().join(', '));
    const duration = seconds(path.join(prog.captureDir, videos[0]));
    assert.ok(duration >= wall - 0.5, `${duration} s of about ${wall} s`);
    assert.deepEqual(recFiles(prog), []);
    assert.ok(!existsSync(path.join(prog.dataDir, 'app.db-wal')), 'no write-ahead log after the exit');
    assert.ok(!existsSync(path.join(prog.dataDir, 'app.db-shm')));
    const kinds = prog.rows().map((r) => r.kind).sort();
    assert.deepEqual(kinds, ['image', 'video']);
    assert.match(prog.log(), /quay xong: /);
    const saved = JSON.parse(readFileSync(path.join(prog.dataDir, 'settings.json'), 'utf8'));
    assert.equal(saved.app.recKind, 'screen');
  } finally {
    await prog.stop({ signal: 'SIGKILL' });
  }
});

test('a second signal during the exit ends the program at once', async () => {
  const prog = await startProgram(desk, { app: recording });
  try {
    await startRecording(prog);
    await sleep(3000);
    const exited = new Promise((resolve) => prog.child.once('exit', (code, sig) => resolve({ code, sig })));
    // Sent together: the second arrives while the first one's exit still saves the recording.
    prog.child.kill('SIGINT');
    prog.child.kill('SIGTERM');
    const result = await Promise.race([exited, sleep(5000).then(() => null)]);
    assert.ok(result, 'still running 5 s after the second signal');
    assert.ok([128 + 2, 128 + 15].includes(result.code), `exit code ${result.code}`);
    // Not saved: the next start's recovery has the recording.
    assert.ok(recFiles(prog).some((f) => f.endsWith('.part.mp4')), recFiles(prog).join(', '));
  } finally {
    await prog.stop({ signal: 'SIGKILL' });
  }
});

test('a kill right after the save begins leaves no empty or cut file, and the next start rescues it', async () => {
  const prog = await startProgram(desk, { app: recording });
  let again;
  try {
    await startRecording(prog);
    await sleep(1500);
    desk.key('ctrl+shift+5'); // the second press stops the recording: the save begins
    // The moment the save shows: the program holds a file open in the capture folder (the video
    // being built there, still unnamed), or anything has a name there.
    const building = () => {
      try {
        return readdirSync(`/proc/${prog.pid}/fd`).some((fd) => {
          try {
            return readlinkSync(`/proc/${prog.pid}/fd/${fd}`).startsWith(prog.captureDir + path.sep);
          } catch {
            return false;
          }
        });
      } catch {
        return false;
      }
    };
    await waitFor(() => building() || prog.files({ all: true }).length > 0, {
      timeoutMs: 15000,
      stepMs: 2,
      what: 'the save to begin',
    });
    prog.child.kill('SIGKILL');
    await new Promise((resolve) => (prog.exited() ? resolve() : prog.child.once('exit', resolve)));

    again = await restartProgram(desk, prog);
    await waitFor(() => recFiles(prog).length === 0, { timeoutMs: 20000, what: 'the rescue of the recording' });
    const all = prog.files({ all: true });
    assert.ok(all.length >= 1, 'the recording is in the capture folder');
    for (const name of all) {
      const file = path.join(prog.captureDir, name);
      assert.ok(statSync(file).size > 0, `${name} is empty`);
      assert.ok(name.endsWith('.mp4') && !name.startsWith('.'), name);
      assert.ok(seconds(file) >= 1.0, `${name} holds ${seconds(file)} s`);
    }
  } finally {
    if (again) await again.stop({ keep: true });
    await prog.stop({ signal: 'SIGKILL' });
  }
});

test('a fatal set-up error writes nothing into the folder the program was started from', async () => {
  const cwd = mkdtempSync(path.join(tmpdir(), 'zav-cwd-'));
  try {
    mkdirSync(path.join(cwd, 'logs'));
    writeFileSync(path.join(cwd, 'blocker'), 'a file where the data folder should go');
    const child = spawn(process.env.ZAV_BINARY, ['--hidden'], {
      cwd,
      env: { ...desk.env, APP_DATA_DIR: path.join(cwd, 'blocker', 'data') },
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    let stderr = '';
    child.stderr.on('data', (d) => (stderr += d));
    const code = await Promise.race([
      new Promise((resolve) => child.once('exit', (c) => resolve(c))),
      sleep(20000).then(() => null),
    ]);
    if (code === null) child.kill('SIGKILL');
    assert.notEqual(code, null, 'the program ended');
    assert.notEqual(code, 0);
    assert.match(stderr, /setup loi: /);
    assert.deepEqual(readdirSync(path.join(cwd, 'logs')), []);
    assert.deepEqual(readdirSync(cwd).sort(), ['blocker', 'logs']);
  } finally {
    rmSync(cwd, { recursive: true, force: true });
  }
});

test('a start with autostart on points an entry left by a moved binary at this one', async () => {
  const dir = path.join(desk.env.XDG_CONFIG_HOME, 'autostart');
  const entry = path.join(dir, 'vn.zav.shot.desktop');
  mkdirSync(dir, { recursive: true });
  writeFileSync(entry, '[Desktop Entry]\nType=Application\nName=ZAV Duza\nExec=/opt/old/zav-duza --hidden\n');
  const prog = await startProgram(desk, { settings: { autostart: true } });
  try {
    const text = readFileSync(entry, 'utf8');
    const exec = text.split('\n').find((l) => l.startsWith('Exec='));
    assert.ok(exec.includes(realpathSync(process.env.ZAV_BINARY)), exec);
    assert.ok(exec.endsWith(' --hidden'), exec);
  } finally {
    await prog.stop();
    rmSync(entry, { force: true });
  }
});
