// Real-desktop helper: a private Xvfb (optionally with openbox and an Xft.dpi), the real program
// started outside test mode with its own HOME, XDG folders and data directory, XTest input
// through xdotool, and readers for what a user would look at (the root window, saved files,
// decoded video frames). A case is a few lines:
//
//   import { test } from 'node:test';
//   import { useDesk, startProgram } from './desk.mjs';
//   const desk = useDesk({ wm: true });          // one X server for the whole file
//   test('a screen shot lands on disk', async () => {
//     const prog = await startProgram(desk);
//     await desk.key('ctrl+shift+3');
//     await prog.waitForFiles(1);
//     await prog.stop();
//   });
//
// The program is process.env.ZAV_BINARY. Everything started here is stopped by its own pid.
import { before, after } from 'node:test';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, readdirSync, rmSync, existsSync,
         chmodSync, openSync, closeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

// The same waiting helpers as the end-to-end suite's.
import { sleep, waitFor } from '../e2e/harness.mjs';
export { sleep, waitFor };

// A sleep that does not keep the process alive: for the losing side of a race.
const idle = (ms) => new Promise((resolve) => setTimeout(resolve, ms).unref());

function run(cmd, args, env, { input, maxBuffer = 1 << 30, encoding = 'utf8' } = {}) {
  return execFileSync(cmd, args, { env, input, maxBuffer, encoding, stdio: ['pipe', 'pipe', 'pipe'] });
}

async function stopChild(child, signal = 'SIGTERM', graceMs = 3000) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((resolve) => child.once('exit', resolve));
  child.kill(signal);
  await Promise.race([exited, idle(graceMs)]);
  if (child.exitCode === null && child.signalCode === null) {
    child.kill('SIGKILL');
    await Promise.race([exited, idle(1000)]);
  }
}

export class Desk {
  constructor(xvfb, wm, display, root, env) {
    this.xvfb = xvfb;
    this.wm = wm;
    this.display = display;
    this.root = root;
    this.env = env;
  }

  // Runs an X client on this display and answers its standard output (text).
  x(cmd, ...args) {
    return run(cmd, args, this.env);
  }

  xdotool(...args) {
    return this.x('xdotool', ...args);
  }

  // The ids of the mapped windows whose class is exactly cls, or matches the pattern when exact
  // is false (none: an empty list).
  shownOfClass(cls, { exact = true } = {}) {
    try {
      return this.xdotool('search', '--onlyvisible', '--class', exact ? `^${cls}$` : cls).trim().split('\n').filter(Boolean);
    } catch {
      return [];  // xdotool answers 1 when nothing matches
    }
  }

  // A key combination in xdotool's words ('ctrl+shift+3', 'Escape'); holdMs > 0 holds it down.
  async key(combo, { holdMs = 0 } = {}) {
    if (holdMs <= 0) {
      this.xdotool('key', '--clearmodifiers', combo);
      return;
    }
    this.xdotool('keydown', combo);
    await sleep(holdMs);
    this.xdotool('keyup', combo);
  }

  // Merges X resources (e.g. { 'Xft.dpi': 144 }) into the root's resource database.
  setResources(resources) {
    const text = Object.entries(resources).map(([k, v]) => `${k}: ${v}\n`).join('');
    run('xrdb', ['-merge'], this.env, { input: text });
  }

  // What the screen shows, as { w, h, data } with data in RGB, rows top-down: a grab of the root
  // by the X server's own copy (ffmpeg's x11grab). xwd would re-compose windows whose visual
  // differs from the root's and show the program's web views black.
  grabRoot() {
    const size = run('xdpyinfo', [], this.env).match(/dimensions:\s+(\d+)x(\d+)/);
    const [w, h] = [Number(size[1]), Number(size[2])];
    const data = run(
      'ffmpeg',
      ['-v', 'error', '-f', 'x11grab', '-draw_mouse', '0', '-video_size', `${w}x${h}`, '-i', this.display,
       '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'],
      this.env,
      { encoding: 'buffer' },
    );
    return { w, h, data };
  }

  // An override-free test window of one colour: answers { id, stop() }. Uses GTK-free xterm-less
  // X tools only: a tiny python-free client via `xdotool` cannot create windows, so this draws
  // with ImageMagick's `display`, which maps a plain managed window showing the given image.
  async colourWindow({ w, h, colour, title = 'zav-test-window', x = 0, y = 0 }) {
    const dir = mkdtempSync(path.join(tmpdir(), 'zav-desk-win-'));
    const file = path.join(dir, 'c.png');
    run('convert', ['-size', `${w}x${h}`, `xc:${colour}`, file], this.env);
    const child = spawn('display', ['-title', title, '-geometry', `+${x}+${y}`, '-borderwidth', '0', file], {
      env: this.env,
      stdio: 'ignore',
    });
    const id = await waitFor(() => {
      try {
        return this.xdotool('search', '--name', `^${title}$`).trim().split('\n')[0];
      } catch {
        return null;
      }
    }, { timeoutMs: 10000, what: `window ${title}` });
    return {
      id,
      child,
      stop: async () => {
        await stopChild(child);
        rmSync(dir, { recursive: true, force: true });
      },
    };
  }

  async stop() {
    await stopChild(this.wm);
    await stopChild(this.wm?.bus?.child);
    await stopChild(this.xvfb);
    rmSync(this.root, { recursive: true, force: true });
  }
}

// Decodes an image file (or buffer with a format name ImageMagick knows) into RGB rows.
export function decodeImage(fileOrBuffer, format) {
  const isBuf = Buffer.isBuffer(fileOrBuffer);
  const src = isBuf ? `${format}:-` : fileOrBuffer;
  const size = execFileSync('identify', ['-format', '%w %h\n', src], {
    input: isBuf ? fileOrBuffer : undefined,
    encoding: 'utf8',
  }).trim().split('\n')[0].split(' ').map(Number);
  const data = execFileSync('convert', [src + (isBuf ? '' : '[0]'), '-depth', '8', 'rgb:-'], {
    input: isBuf ? fileOrBuffer : undefined,
    maxBuffer: 1 << 30,
  });
  return { w: size[0], h: size[1], data };
}

// The RGB triple at (x, y) of a decoded image.
export function pixel(img, x, y) {
  const i = (y * img.w + x) * 3;
  return [img.data[i], img.data[i + 1], img.data[i + 2]];
}

// Each colour channel within tol of the expected one.
export function near(rgb, expected, tol = 16) {
  return rgb.every((v, i) => Math.abs(v - expected[i]) <= tol);
}

// Video helpers through ffprobe/ffmpeg: the stream list and one decoded frame as RGB.
export function probe(file) {
  return JSON.parse(
    execFileSync('ffprobe', ['-v', 'error', '-show_streams', '-show_format', '-of', 'json', file], { encoding: 'utf8' }),
  );
}

export function videoFrame(file, seconds) {
  const info = probe(file).streams.find((s) => s.codec_type === 'video');
  const data = execFileSync(
    'ffmpeg',
    ['-v', 'error', '-ss', String(seconds), '-i', file, '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'],
    { maxBuffer: 1 << 30 },
  );
  return { w: info.width, h: info.height, data };
}

// The window managers a desk can run: `wm` is true or 'openbox', 'xfwm4' (compositing off),
// 'xfwm4-compositing', 'i3', or false for none. Each is started on the desk's display and waited
// for until it manages the screen.
export const kWindowManagers = ['openbox', 'xfwm4', 'xfwm4-compositing', 'i3'];

function wmCommand(name, env) {
  switch (name) {
    case 'openbox':
      return ['openbox', ['--sm-disable']];
    case 'xfwm4':
      return ['xfwm4', ['--compositor=off', '--sm-client-disable']];
    case 'xfwm4-compositing':
      return ['xfwm4', ['--compositor=on', '--sm-client-disable']];
    case 'i3': {
      // A minimal configuration: no bar unless a test asks for one, no start-up programs.
      const conf = path.join(env.HOME, 'i3.conf');
      if (!existsSync(conf)) {
        mkdirSync(env.HOME, { recursive: true });
        writeFileSync(conf, '# i3 config file (v4)\nfont pango:DejaVu Sans 8\n');
      }
      return ['i3', ['-c', conf]];
    }
    default:
      throw new Error(`unknown window manager ${name}`);
  }
}

// The first line a starting child writes to stream (its display number, its bus address), once
// it is ready; fails after timeoutMs or when the child ends first (with onExit's text added).
function firstLine(child, stream, what, timeoutMs, onExit = () => '') {
  return new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error(`${what} did not start`)), timeoutMs);
    stream.on('data', (d) => {
      text += d;
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolve(text.trim());
      }
    });
    child.once('exit', () => {
      clearTimeout(timer);
      reject(new Error(`${what} ended at start${onExit()}`));
    });
  });
}

// A private D-Bus session daemon: { child, address }.
async function startSessionBus(env) {
  const child = spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address=1'], {
    env,
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const address = await firstLine(child, child.stdout, 'dbus-daemon', 10000);
  return { child, address };
}

async function startWindowManager(wm, env) {
  const name = wm === true ? 'openbox' : wm;
  const [cmd, args] = wmCommand(name, env);
  // xfwm4 reads its settings through xfconf, which it reaches over D-Bus: it gets a private bus
  // of its own, while the program keeps running without one.
  const bus = cmd === 'xfwm4' ? await startSessionBus(env) : null;
  const wmEnv = bus ? { ...env, DBUS_SESSION_BUS_ADDRESS: bus.address } : env;
  const child = spawn(cmd, args, { env: wmEnv, stdio: 'ignore' });
  child.bus = bus;
  await waitFor(() => run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], env).includes('window id'), {
    timeoutMs: 15000,
    what: name,
  });
  // xfwm4 takes the compositing manager selection a moment after it manages the screen; X tools
  // cannot read a selection owner, so give it that moment.
  if (name === 'xfwm4-compositing') await sleep(1500);
  child.wmName = name;
  return child;
}

// Starts Xvfb (and a window manager, see kWindowManagers) with a private environment: HOME, XDG
// folders, no D-Bus. options: { width, height, wm, dpi }.
export async function startDesk({ width = 1920, height = 1080, wm = true, dpi = null } = {}) {
  const root = mkdtempSync(path.join(tmpdir(), 'zav-desk-'));
  // Xvfb picks a free display number and writes it to the given descriptor once it accepts clients;
  // -noreset keeps resources set through xrdb when the last client leaves before the next comes.
  const xvfb = spawn(
    'Xvfb',
    ['-displayfd', '1', '-noreset', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp', '+extension', 'RANDR'],
    { stdio: ['ignore', 'pipe', 'ignore'] },
  );
  const number = await firstLine(xvfb, xvfb.stdout, 'Xvfb', 30000);
  const env = deskEnv(root, number);
  if (dpi) run('xrdb', ['-merge'], env, { input: `Xft.dpi: ${dpi}\n` });
  const wmChild = wm ? await startWindowManager(wm, env) : null;
  return new Desk(xvfb, wmChild, `:${number}`, root, env);
}

// One X server for every case of the file. The returned object forwards to the Desk.
export function useDesk(options = {}) {
  let desk = null;
  before(async () => {
    desk = await startDesk(options);
  });
  after(async () => {
    if (desk) await desk.stop();
  });
  return new Proxy(
    {},
    {
      get(_, name) {
        if (!desk) throw new Error('the desk is not running yet');
        const v = desk[name];
        return typeof v === 'function' ? v.bind(desk) : v;
      },
    },
  );
}

export class Program {
  constructor(child, dataDir, captureDir, root) {
    this.child = child;
    this.dataDir = dataDir;
    this.captureDir = captureDir;
    this.root = root;
  }

  get stderr() {
    const file = path.join(this.root, 'stderr.txt');
    return existsSync(file) ? readFileSync(file, 'utf8') : '';
  }

  get pid() {
    return this.child.pid;
  }

  log() {
    const file = path.join(this.dataDir, 'logs', 'app.log');
    return existsSync(file) ? readFileSync(file, 'utf8') : '';
  }

  // Waits for a log line matching re (a RegExp) and answers the match.
  waitForLog(re, options = {}) {
    return waitFor(() => this.log().match(re), { what: `log line ${re}`, ...options });
  }

  // The capture folder's file names (sorted), without temporary or hidden files unless all.
  files({ all = false } = {}) {
    if (!existsSync(this.captureDir)) return [];
    return readdirSync(this.captureDir)
      .filter((f) => all || !(f.startsWith('.') || f.endsWith('.tmp')))
      .sort();
  }

  waitForFiles(n, options = {}) {
    return waitFor(() => (this.files().length >= n ? this.files() : null), { what: `${n} capture file(s)`, ...options });
  }

  // The library rows, read with the sqlite3 client.
  rows(sql = 'SELECT id, path, kind, w, h, ms, size FROM items ORDER BY id') {
    const db = path.join(this.dataDir, 'app.db');
    const out = execFileSync('sqlite3', ['-json', db, sql], { encoding: 'utf8' }).trim();
    return out ? JSON.parse(out) : [];
  }

  exited() {
    return this.child.exitCode !== null || this.child.signalCode !== null;
  }

  // Sends a signal and waits up to graceMs for the program to end by itself; answers
  // { code, signal }. A program still running then is killed and the call throws.
  async stop({ signal = 'SIGTERM', graceMs = 35000, keep = false } = {}) {
    let result;
    if (!this.exited()) {
      const exited = new Promise((resolve) => this.child.once('exit', (code, sig) => resolve({ code, signal: sig })));
      this.child.kill(signal);
      result = await Promise.race([exited, idle(graceMs).then(() => null)]);
      if (!result) {
        this.child.kill('SIGKILL');
        await exited;
        if (!keep) rmSync(this.root, { recursive: true, force: true });
        throw new Error(`the program did not end within ${graceMs} ms of ${signal}\n${this.log().slice(-2000)}`);
      }
    } else {
      result = { code: this.child.exitCode, signal: this.child.signalCode };
    }
    if (!keep) rmSync(this.root, { recursive: true, force: true });
    return result;
  }
}

// Starts the real program outside test mode on the desk. options.app: members merged into the
// settings' `app` object (dir is set to a fresh capture folder unless given); options.settings:
// other top-level settings; options.args: program arguments (default --hidden); options.env:
// extra environment. Waits for "setup: xong" in the log.
export async function startProgram(desk, { app = {}, settings = {}, args = ['--hidden'], env = {}, ready = true } = {}) {
  const binary = process.env.ZAV_BINARY;
  if (!binary) throw new Error('ZAV_BINARY is not set');
  const root = mkdtempSync(path.join(tmpdir(), 'zav-prog-'));
  const dataDir = path.join(root, 'data');
  const captureDir = path.join(root, 'captures');
  mkdirSync(dataDir, { recursive: true });
  mkdirSync(captureDir, { recursive: true });
  const file = {
    close_to_tray: true,
    ...settings,
    app: { dir: captureDir, ready: true, ...app },
  };
  writeFileSync(path.join(dataDir, 'settings.json'), JSON.stringify(file));
  // Standard error goes to a file: a pipe would be held open by the web processes.
  const errFd = openSync(path.join(root, 'stderr.txt'), 'w');
  const child = spawn(binary, args, {
    env: { ...desk.env, APP_DATA_DIR: dataDir, ...env },
    stdio: ['ignore', 'ignore', errFd],
  });
  closeSync(errFd);
  const prog = new Program(child, dataDir, captureDir, root);
  if (ready) {
    try {
      await prog.waitForLog(/setup: xong/, { timeoutMs: 20000 });
      // The hotkeys are registered on the start-up thread after set-up.
      await sleep(500);
    } catch (e) {
      await stopChild(child, 'SIGKILL');
      throw new Error(`${e.message}\n--- stderr:\n${prog.stderr.slice(-2000)}\n--- app.log:\n${prog.log().slice(-2000)}`);
    }
  }
  return prog;
}

// ---------------------------------------------------------------------------------------------
// A desk of several real monitors: Xorg with the dummy video driver, whose outputs DUMMY0..15
// are switched on and placed through xrandr like the outputs of a real graphics card. Unlike
// monitors made with `xrandr --setmonitor` on Xvfb they stay when the client that made them
// exits, and GDK sees them as XRandR does.
//
//   const desk = await startXorgDesk({ outputs: [
//     { w: 1920, h: 1080, x: 0, y: 0 },
//     { w: 1280, h: 1024, x: 1920, y: 0, primary: true },
//   ] });
//
// Output i is DUMMY<i>. Without a `primary` member the server keeps DUMMY0 primary.
// Xorg runs with its own configuration, no input devices (xdotool goes through XTest, which
// needs none), no VT switching and -noreset, so resources set through xrdb stay.
const kXorg = existsSync('/usr/lib/xorg/Xorg') ? '/usr/lib/xorg/Xorg' : 'Xorg';

function xorgConf() {
  return `Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "AutoAddGPU" "false"
  Option "AllowEmptyInput" "true"
  Option "DontVTSwitch" "true"
  Option "DontZap" "true"
  Option "BlankTime" "0"
  Option "StandbyTime" "0"
  Option "SuspendTime" "0"
  Option "OffTime" "0"
EndSection
Section "Device"
  Identifier "zav-dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "zav-monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "zav-screen"
  Device "zav-dummy"
  Monitor "zav-monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 1024 768
  EndSubSection
EndSection
Section "ServerLayout"
  Identifier "zav-layout"
  Screen "zav-screen"
EndSection
`;
}

// A mode line for w x h the dummy driver accepts: small blanking, a refresh rate that keeps
// the pixel clock within the driver's 300 MHz.
function modeLine(w, h) {
  const ht = w + 160, vt = h + 30;
  const hz = Math.min(60, 250e6 / (ht * vt));
  const clock = ((ht * vt * hz) / 1e6).toFixed(2);
  return [clock, w, w + 48, w + 80, ht, h, h + 3, h + 8, vt, '+hsync', '+vsync'].map(String);
}

// The private environment of a desk's clients: HOME, XDG folders, no D-Bus, not test mode.
function deskEnv(root, number) {
  const home = path.join(root, 'home');
  const runtime = path.join(root, 'run');
  const env = {
    ...process.env,
    DISPLAY: `:${number}`,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    XDG_STATE_HOME: path.join(home, '.local/state'),
    XDG_RUNTIME_DIR: runtime,
    DBUS_SESSION_BUS_ADDRESS: 'disabled:',
    NO_AT_BRIDGE: '1',
  };
  delete env.ZAV_SHOT_TEST;
  for (const d of [env.XDG_CONFIG_HOME, env.XDG_DATA_HOME, env.XDG_CACHE_HOME, env.XDG_STATE_HOME, runtime]) {
    mkdirSync(d, { recursive: true });
  }
  chmodSync(runtime, 0o700);
  return env;
}

// Switches the desk's outputs to the given layout: each { w, h, x, y, primary }; outputs left
// out are switched off. May be called again on a running desk.
export function layOutOutputs(desk, outputs) {
  const args = [];
  outputs.forEach((o, i) => {
    const name = `zav${o.w}x${o.h}`;
    const output = `DUMMY${i}`;
    // A mode made before (by an earlier layout) is reused.
    try {
      desk.x('xrandr', '--newmode', name, ...modeLine(o.w, o.h));
    } catch (e) {
      if (!/BadName/.test(String(e.stderr))) throw e;
    }
    try {
      desk.x('xrandr', '--addmode', output, name);
    } catch (e) {
      if (!/BadMatch|BadAccess/.test(String(e.stderr))) throw e;
    }
    args.push('--output', output, '--mode', name, '--pos', `${o.x}x${o.y}`);
    if (o.primary) args.push('--primary');
  });
  for (let i = outputs.length; i < 16; i++) args.push('--output', `DUMMY${i}`, '--off');
  desk.x('xrandr', ...args);
}

export async function startXorgDesk({ outputs = [{ w: 1920, h: 1080, x: 0, y: 0 }], dpi = null, wm = true } = {}) {
  const root = mkdtempSync(path.join(tmpdir(), 'zav-xorg-'));
  const confDir = path.join(root, 'xorg.conf.d');
  mkdirSync(confDir);
  const conf = path.join(root, 'xorg.conf');
  writeFileSync(conf, xorgConf());
  const xorg = spawn(
    kXorg,
    ['-config', conf, '-configdir', confDir, '-logfile', path.join(root, 'Xorg.log'), '-noreset', '-nolisten', 'tcp',
     '-displayfd', '3', '-novtswitch', '-sharevts', '-quiet'],
    // The system bus is not ours to use; without it Xorg only retries in its log.
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'], env: { ...process.env, DBUS_SYSTEM_BUS_ADDRESS: 'disabled:' } },
  );
  let number;
  try {
    number = await firstLine(xorg, xorg.stdio[3], 'Xorg', 30000, () => `\n${readLog(path.join(root, 'Xorg.log'))}`);
  } catch (e) {
    await stopChild(xorg);
    rmSync(root, { recursive: true, force: true });
    throw e;
  }
  const desk = new Desk(xorg, null, `:${number}`, root, deskEnv(root, number));
  try {
    layOutOutputs(desk, outputs);
    if (dpi) desk.setResources({ 'Xft.dpi': dpi });
    if (wm) desk.wm = await startWindowManager(wm, desk.env);
  } catch (e) {
    await desk.stop();
    throw e;
  }
  return desk;
}

function readLog(file) {
  return existsSync(file) ? readFileSync(file, 'utf8').split('\n').filter((l) => /\(EE\)/.test(l)).join('\n') : '';
}

// What xwininfo says of a window: { x, y, w, h, mapped } (the client area, root coordinates).
export function windowGeometry(desk, id) {
  const text = desk.x('xwininfo', '-id', id);
  const num = (re) => Number(text.match(re)[1]);
  return {
    x: num(/Absolute upper-left X:\s+(-?\d+)/),
    y: num(/Absolute upper-left Y:\s+(-?\d+)/),
    w: num(/Width:\s+(\d+)/),
    h: num(/Height:\s+(\d+)/),
    mapped: /Map State:\s+IsViewable/.test(text),
  };
}

// The program's mapped windows (class vn.zav.shot), each { id, x, y, w, h, mapped }.
export function programWindows(desk) {
  const out = [];
  for (const id of desk.shownOfClass('vn.zav.shot', { exact: false })) {
    try {
      const g = windowGeometry(desk, id);
      if (g.mapped) out.push({ id, ...g });
    } catch {
      // Gone between the search and the query.
    }
  }
  return out;
}

// The role a window's client set (WM_WINDOW_ROLE): the program gives each window its label.
export function windowRole(desk, id) {
  const m = desk.x('xprop', '-id', id, 'WM_WINDOW_ROLE').match(/= "(.*)"/);
  return m ? m[1] : null;
}

// The program's floating bar as X has it, { id, x, y, w, h, mapped }, or null while it is not
// mapped.
export function barWindow(desk) {
  for (const g of programWindows(desk)) {
    try {
      if (windowRole(desk, g.id) === 'bar') return g;
    } catch {
      // Gone between the search and the query.
    }
  }
  return null;
}

// The bar once it has stayed at one place and size for `steadyMs` (a map and a move arrive
// apart); `accept` can ask for more (e.g. another size than a bar seen before).
export async function steadyBar(desk, { accept = () => true, steadyMs = 300, timeoutMs = 15000, what = 'the bar' } = {}) {
  let last = null, since = 0;
  return waitFor(() => {
    const g = barWindow(desk);
    const same = g && last && g.x === last.x && g.y === last.y && g.w === last.w && g.h === last.h;
    if (!same) since = Date.now();
    last = g;
    return g && same && Date.now() - since >= steadyMs && accept(g) && g;
  }, { what, timeoutMs, stepMs: 50 });
}

// Watches the bar from now on, in the background: every distinct place and size it is seen
// mapped at, oldest first. stop() ends the watch and answers them.
export function watchBar(desk, { everyMs = 40 } = {}) {
  const seen = [];
  let on = true;
  const tick = () => {
    if (!on) return;
    try {
      const g = barWindow(desk);
      const l = seen.at(-1);
      if (g && !(l && l.x === g.x && l.y === g.y && l.w === g.w && l.h === g.h)) seen.push(g);
    } catch {
      // The server is busy or the window just went; the next look sees it.
    }
    setTimeout(tick, everyMs);
  };
  tick();
  return { seen, stop() { on = false; return seen; } };
}

// A desk with i3 whose bar (i3bar, at the bottom) holds an XEmbed system tray, where the
// program's icon docks when no indicator host is on the session bus. options: those of
// startDesk but wm. The configuration is v4 throughout: i3 takes one that does not say so for
// an old one and converts it, adding a bar with a status line.
export async function startI3TrayDesk(options = {}) {
  const desk = await startDesk({ ...options, wm: false });
  try {
    writeFileSync(path.join(desk.env.HOME, 'i3.conf'),
      '# i3 config file (v4)\nfont pango:DejaVu Sans 8\nbar {\n  position bottom\n}\n');
    desk.wm = await startWindowManager('i3', desk.env);
    await waitFor(() => desk.shownOfClass('i3bar').length > 0, { timeoutMs: 15000, what: 'the i3 bar' });
  } catch (e) {
    await desk.stop();
    throw e;
  }
  return desk;
}

// Presses the record hotkey in window mode and waits until the picker shows (the program's only
// visible window until the recording starts), and a moment more for it to take the pointer.
export async function openWindowPicker(desk) {
  desk.key('ctrl+shift+5');
  await waitFor(() => {
    try {
      return desk.xdotool('search', '--onlyvisible', '--name', '^ZAV Duza$').trim();
    } catch {
      return null;
    }
  }, { timeoutMs: 10000, what: 'the picker' });
  await sleep(500);
}

// The same data directory started again, as the next login would: a new Program on prog's
// folders, answered once its set-up is done.
export async function restartProgram(desk, prog) {
  const errFd = openSync(path.join(prog.root, 'stderr2.txt'), 'w');
  const child = spawn(process.env.ZAV_BINARY, ['--hidden'], {
    env: { ...desk.env, APP_DATA_DIR: prog.dataDir },
    stdio: ['ignore', 'ignore', errFd],
  });
  closeSync(errFd);
  const again = new Program(child, prog.dataDir, prog.captureDir, prog.root);
  const before = (prog.log().match(/setup: xong/g) || []).length;
  await waitFor(() => (again.log().match(/setup: xong/g) || []).length > before, { timeoutMs: 20000, what: 'the second start' });
  return again;
}

// The shot bar's one primary-styled button (Draw, in shot mode) is its only area filled with a
// saturated colour (discard has only saturated text): the columns where such pixels fill a good
// part of the bar's height, and their middle is where a user clicks to open the editor.
// Answers { x, y } in root coordinates, or null. bar: { x, y, w, h } of the bar window.
export function barDrawButton(desk, bar) {
  const img = desk.grabRoot();
  let sx = 0, n = 0;
  for (let x = bar.x; x < bar.x + bar.w; x++) {
    let filled = 0;
    for (let y = bar.y; y < bar.y + bar.h; y++) {
      const i = (y * img.w + x) * 3;
      const c = [img.data[i], img.data[i + 1], img.data[i + 2]];
      if (Math.max(...c) - Math.min(...c) > 90) filled++;
    }
    if (filled > bar.h * 0.4) sx += x, n++;
  }
  return n ? { x: Math.round(sx / n), y: bar.y + Math.round(bar.h / 2) } : null;
}
