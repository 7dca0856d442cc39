// The real program on a bad data folder, as a new user's machine may have it: whatever stands
// under settings.json, the start finishes, reads nothing without bound and keeps the user's file
// (renamed aside, or untouched when it cannot be); and a later launch against an instance that
// does not answer says so and ends instead of handing over to nobody.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, readdirSync, rmSync, existsSync, lstatSync,
         chownSync, chmodSync, truncateSync, openSync, closeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { useDesk, startProgram, sleep, waitFor } from './desk.mjs';

const desk = useDesk({ width: 1280, height: 720, wm: true });

const userFile = JSON.stringify({ lang: 'en', app: { recKind: 'window', ready: true } });

// The peak resident size of a process in MiB (VmHWM), or null once it is gone.
function peakMiB(pid) {
  try {
    const m = readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmHWM:\s+(\d+) kB/);
    return m ? Number(m[1]) / 1024 : null;
  } catch {
    return null;
  }
}

// Starts the program on a data folder that prepare() filled; answers once set-up ended or the
// wait ran out. options.prefix: a command and its arguments put before the binary.
async function startOn(prepare, { prefix = [] } = {}) {
  const root = mkdtempSync(path.join(tmpdir(), 'zav-data-'));
  const dataDir = path.join(root, 'data');
  mkdirSync(dataDir, { recursive: true });
  prepare(dataDir);
  const errFd = openSync(path.join(root, 'stderr.txt'), 'w');
  const argv = [...prefix, process.env.ZAV_BINARY, '--hidden'];
  const child = spawn(argv[0], argv.slice(1), {
    env: { ...desk.env, APP_DATA_DIR: dataDir },
    stdio: ['ignore', 'ignore', errFd],
  });
  closeSync(errFd);
  const log = () => {
    const file = path.join(dataDir, 'logs', 'app.log');
    return existsSync(file) ? readFileSync(file, 'utf8') : '';
  };
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      const ended = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGTERM');
      if (!(await Promise.race([ended.then(() => true), sleep(20000).then(() => false)]))) {
        child.kill('SIGKILL');
        await ended;
      }
    }
    rmSync(root, { recursive: true, force: true });
  };
  let setup = null;
  try {
    setup = await waitFor(() => log().match(/\[\+(\d+)ms\] setup: xong/), { timeoutMs: 20000, what: 'setup: xong' });
  } catch (e) {
    const stderr = readFileSync(path.join(root, 'stderr.txt'), 'utf8');
    await stop();
    throw new Error(`${e.message}\n--- stderr:\n${stderr.slice(-2000)}\n--- log:\n${log().slice(-2000)}`);
  }
  return { child, dataDir, log, stop, setupMs: Number(setup[1]), peak: () => peakMiB(child.pid) };
}

const fileOf = (dir) => path.join(dir, 'settings.json');
const badOf = (dir) => path.join(dir, 'settings.json.bad');

// Root reads every file; without these two capabilities it reads only what its owner bits allow,
// as any user would.
const asPlainUser = ['setpriv', '--bounding-set', '-dac_override,-dac_read_search', '--inh-caps',
  '-dac_override,-dac_read_search'];

const cases = [
  {
    name: 'a FIFO',
    prepare: (d) => execFileSync('mkfifo', [fileOf(d)]),
    kept: (d) => assert.ok(lstatSync(badOf(d)).isFIFO()),
  },
  {
    name: 'a folder',
    prepare: (d) => {
      mkdirSync(fileOf(d));
      writeFileSync(path.join(fileOf(d), 'mine.txt'), 'mine');
    },
    kept: (d) => assert.equal(readFileSync(path.join(badOf(d), 'mine.txt'), 'utf8'), 'mine'),
  },
  {
    name: 'a 1 GiB sparse file',
    prepare: (d) => {
      writeFileSync(fileOf(d), userFile);
      truncateSync(fileOf(d), 2 ** 30);
    },
    kept: (d) => assert.equal(lstatSync(badOf(d)).size, 2 ** 30),
  },
  {
    name: "another owner's file of mode 000",
    prefix: asPlainUser,
    prepare: (d) => {
      writeFileSync(fileOf(d), userFile);
      chownSync(fileOf(d), 65534, 65534);
      chmodSync(fileOf(d), 0o000);
    },
    kept: (d) => {
      assert.equal(lstatSync(badOf(d)).uid, 65534);
      assert.equal(readFileSync(badOf(d), 'utf8'), userFile);
    },
    logged: /khong doc duoc: Permission denied/,
  },
  {
    name: 'a damaged file that cannot be renamed aside',
    prepare: (d) => {
      writeFileSync(fileOf(d), userFile.slice(0, -3));
      mkdirSync(path.join(badOf(d), 'older'), { recursive: true });
    },
    // Untouched: the first-run settings stay in memory only.
    kept: (d) => assert.equal(readFileSync(fileOf(d), 'utf8'), userFile.slice(0, -3)),
    logged: /khong giu lai duoc: .*khong ghi de settings\.json/,
  },
];

for (const c of cases) {
  test(`settings.json as ${c.name}: the start finishes and the user's original is kept`, async () => {
    const prog = await startOn(c.prepare, { prefix: c.prefix });
    try {
      // The first-run patch has been saved (or refused) by now.
      await sleep(500);
      const peak = prog.peak();
      console.log(`${c.name}: set-up done at ${prog.setupMs} ms, peak ${peak?.toFixed(0)} MiB`);
      assert.ok(peak !== null && peak < 400, `peak ${peak} MiB`);
      assert.ok(prog.setupMs < 10000, `set-up took ${prog.setupMs} ms`);
      assert.match(prog.log(), c.logged ?? /settings\.json hong \(.*\), da giu lai settings\.json\.bad/);
      c.kept(prog.dataDir);
      assert.equal(prog.child.exitCode, null, 'still running');
    } finally {
      await prog.stop();
    }
  });
}

test('a later launch against a stopped instance says so, exits 1 and leaves it alone', async () => {
  const first = await startProgram(desk);
  try {
    process.kill(first.pid, 'SIGSTOP');
    const started = Date.now();
    const later = spawn(process.env.ZAV_BINARY, [], {
      env: { ...desk.env, APP_DATA_DIR: path.join(first.root, 'later') },
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    let stderr = '';
    later.stderr.on('data', (d) => (stderr += d));
    const code = await Promise.race([
      new Promise((resolve) => later.once('exit', resolve)),
      sleep(20000).then(() => null),
    ]);
    if (code === null) later.kill('SIGKILL');
    const took = Date.now() - started;
    console.log(`the later launch ended after ${took} ms: ${stderr.trim()}`);
    assert.equal(code, 1);
    assert.match(stderr, /ZAV Duza dang chay nhung khong tra loi trong 2 giay/);
    assert.ok(!existsSync(path.join(first.root, 'later', 'logs')), 'the later launch ran nothing of its own');

    // Woken up, the first instance is whole and takes the next launch again.
    process.kill(first.pid, 'SIGCONT');
    assert.equal(first.exited(), false);
    const again = spawn(process.env.ZAV_BINARY, [], { env: { ...desk.env }, stdio: 'ignore' });
    const code2 = await Promise.race([
      new Promise((resolve) => again.once('exit', resolve)),
      sleep(20000).then(() => null),
    ]);
    if (code2 === null) again.kill('SIGKILL');
    assert.equal(code2, 0);
    assert.equal(first.exited(), false);
  } finally {
    try {
      process.kill(first.pid, 'SIGCONT');
    } catch {}
    await first.stop();
  }
});
