// Memory of the program on a real X server (Xvfb + openbox, outside test mode): the PSS of the
// program and every process it started (WebKit's web and network processes), at idle after a
// start with the main window and the bar made, after 10 screen shots, and with one editor
// open. Given a second binary (an earlier build), it measures that one the same way and prints
// the ratio.
//
//   node bench/memory_bench.mjs build/release/src/zav-duza [build/before/src/zav-duza]
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { startDesk, startProgram, waitFor, sleep, barDrawButton } from '../tests/desktop/desk.mjs';

const kSettle = 4000;

function children(pid) {
  const out = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === pid) out.push(Number(name));
    } catch {
      // Gone meanwhile.
    }
  }
  return out;
}

// PSS in MiB of pid and all its descendants, and the number of processes.
function treePss(pid) {
  let kb = 0, n = 0;
  const todo = [pid];
  while (todo.length) {
    const p = todo.pop();
    try {
      const m = readFileSync(`/proc/${p}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m);
      if (m) kb += Number(m[1]), n++;
    } catch {
      continue;
    }
    todo.push(...children(p));
  }
  return { mib: kb / 1024, processes: n };
}

// The program's windows by their _NET_WM_PID (an earlier build may have another class).
function windowsOf(desk, pid, visible = false) {
  try {
    return desk.xdotool('search', ...(visible ? ['--onlyvisible'] : []), '--pid', String(pid)).trim().split('\n');
  } catch {
    return [];
  }
}

function barWindow(desk, pid) {
  let ids = [];
  try {
    ids = windowsOf(desk, pid, true);
  } catch {
    return null;
  }
  for (const id of ids) {
    const t = desk.x('xwininfo', '-id', id);
    const g = (re) => Number(t.match(re)[1]);
    const w = g(/Width:\s+(\d+)/), h = g(/Height:\s+(\d+)/);
    if (h < 150) return { x: g(/Absolute upper-left X:\s+(-?\d+)/), y: g(/Absolute upper-left Y:\s+(-?\d+)/), w, h };
  }
  return null;
}

// One screen shot by its hotkey; a press that a busy moment swallowed is made again.
async function shoot(desk, prog, n) {
  for (let attempt = 0; attempt < 4; attempt++) {
    desk.key('ctrl+shift+3');
    try {
      await prog.waitForFiles(n, { timeoutMs: 5000 });
      await sleep(600);
      return;
    } catch {
      // Pressed again below.
    }
  }
  throw new Error(`shot ${n} never landed\n${prog.log().slice(-1000)}`);
}

async function measure(binary) {
  process.env.ZAV_BINARY = path.resolve(binary);
  const desk = await startDesk({ width: 1920, height: 1080, wm: true });
  const prog = await startProgram(desk, { args: [] });
  const out = {};
  try {
    await prog.waitForLog(/tao cua so phu: bar/, { timeoutMs: 20000 });
    await sleep(kSettle);
    out.idle = treePss(prog.pid);
    for (let i = 1; i <= 10; i++) await shoot(desk, prog, i);
    await sleep(kSettle);
    out.shots = treePss(prog.pid);
    // One more shot brings the bar back (it hides by itself after 10 s) for its draw button.
    await shoot(desk, prog, 11);
    const bar = await waitFor(() => barWindow(desk, prog.pid), { what: "the bar" }).catch((e) => {
      throw new Error(`${e.message}\n${prog.log().slice(-800)}`);
    });
    const at = await waitFor(() => barDrawButton(desk, bar), { what: 'the draw button' });
    const before = windowsOf(desk, prog.pid).length;
    desk.xdotool('mousemove', String(at.x), String(at.y), 'click', '1');
    await waitFor(() => windowsOf(desk, prog.pid).length > before, {
      what: 'the editor window',
    });
    await sleep(kSettle);
    out.editor = treePss(prog.pid);
  } finally {
    await prog.stop();
    await desk.stop();
  }
  return out;
}

const [after, before] = process.argv.slice(2);
if (!after) {
  console.error('usage: node bench/memory_bench.mjs <binary> [<earlier binary>]');
  process.exit(2);
}
const rows = [['idle after start', 'idle'], ['after 10 shots', 'shots'], ['one editor open', 'editor']];
const a = await measure(after);
const b = before ? await measure(before) : null;
const fmt = (m) => `${m.mib.toFixed(1)} MiB (${m.processes} proc)`;
console.log(`PSS of the program and its children${b ? ': this build vs the earlier one' : ''}`);
for (const [label, key] of rows) {
  const line = [label.padEnd(18), fmt(a[key]).padEnd(22)];
  if (b) line.push(fmt(b[key]).padEnd(22), `ratio ${(a[key].mib / b[key].mib).toFixed(2)}`);
  console.log(line.join('  '));
}
