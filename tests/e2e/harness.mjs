// End-to-end helper: runs the real program in test mode under WebKitWebDriver and drives its
// pages through the driver's HTTP API. A case is a few lines:
//
//   import { test } from 'node:test';
//   import assert from 'node:assert/strict';
//   import { useApp } from './harness.mjs';
//   const app = useApp();                     // one program for the whole file
//   test('core_info answers', async () => {
//     await app.use('/index.html');           // switch to the window whose URL ends so
//     const r = await app.invoke('core_info');
//     assert.equal(r.value.name, 'ZAV Duza');
//   });
//
// The program is process.env.ZAV_BINARY; its data directory is a fresh temporary folder
// (app.dataDir) and app.log() reads its log, which is what to debug from: the driver drops
// the program's standard error.
import { before, after } from 'node:test';
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

const SESSION_TIMEOUT_MS = 30000;
const REQUEST_TIMEOUT_MS = 20000;

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function request(base, method, route, body, timeoutMs = REQUEST_TIMEOUT_MS) {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeoutMs);
  try {
    const res = await fetch(base + route, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: controller.signal,
    });
    const text = await res.text();
    const json = text ? JSON.parse(text) : {};
    if (!res.ok) {
      const v = json.value || {};
      throw new Error(`${method} ${route}: ${res.status} ${v.error || ''} ${v.message || text}`);
    }
    return json.value;
  } catch (e) {
    if (e.name === 'AbortError') throw new Error(`${method} ${route}: no answer within ${timeoutMs} ms`);
    throw e;
  } finally {
    clearTimeout(timer);
  }
}

// Polls fn until it returns a truthy value; answers that value or throws after timeoutMs.
export async function waitFor(fn, { timeoutMs = 10000, stepMs = 100, what = 'condition' } = {}) {
  const end = Date.now() + timeoutMs;
  let last;
  while (Date.now() < end) {
    try {
      const v = await fn();
      if (v) return v;
    } catch (e) {
      last = e;
    }
    await sleep(stepMs);
  }
  throw new Error(`timed out waiting for ${what}${last ? ': ' + last.message : ''}`);
}

export class App {
  constructor(driver, base, sessionId, dataDir, tempRoot) {
    this.driver = driver;
    this.base = base;
    this.sessionId = sessionId;
    this.dataDir = dataDir;
    this.tempRoot = tempRoot;
  }

  cmd(method, route, body, timeoutMs) {
    return request(this.base, method, `/session/${this.sessionId}${route}`, body, timeoutMs);
  }

  // Every window of the program (hidden ones too) with its URL.
  async windows() {
    const handles = await this.cmd('GET', '/window/handles');
    const out = [];
    for (const handle of handles) {
      await this.cmd('POST', '/window', { handle });
      out.push({ handle, url: await this.cmd('GET', '/url') });
    }
    if (this.current) await this.cmd('POST', '/window', { handle: this.current });
    return out;
  }

  // Switches to the window whose URL ends with `suffix` (e.g. '/bar.html'), waiting for it to
  // exist and for its page and bridge to be ready.
  async use(suffix, { timeoutMs = 15000 } = {}) {
    const win = await waitFor(async () => (await this.windows()).find((w) => w.url.endsWith(suffix)), {
      timeoutMs,
      what: `a window at ${suffix}`,
    });
    this.current = win.handle;
    await this.cmd('POST', '/window', { handle: win.handle });
    await waitFor(() => this.exec('return document.readyState === "complete" && !!window.__ZAV__'), {
      timeoutMs,
      what: `the page ${suffix} to load`,
    });
    return win;
  }

  exec(script, ...args) {
    return this.cmd('POST', '/execute/sync', { script, args });
  }

  // Runs a script body whose last argument is the completion callback.
  execAsync(script, ...args) {
    return this.cmd('POST', '/execute/async', { script, args });
  }

  // Calls a native command from the current page: { ok: true, value } or { ok: false, error }.
  invoke(command, args = {}) {
    return this.execAsync(
      `const [command, args, done] = arguments;
       window.__ZAV__.invoke(command, args).then(
         (value) => done({ ok: true, value: value === undefined ? null : value }),
         (error) => done({ ok: false, error: String(error) }));`,
      command,
      args,
    );
  }

  // Fetches a URL from the current page: { status, type, text, csp }.
  fetchText(url) {
    return this.execAsync(
      `const [url, done] = arguments;
       fetch(url).then(async (r) => done({ status: r.status, type: r.headers.get('Content-Type'),
                                            csp: r.headers.get('Content-Security-Policy'), text: await r.text() }),
                       (e) => done({ status: 0, error: String(e) }));`,
      url,
    );
  }

  log() {
    const file = path.join(this.dataDir, 'logs', 'app.log');
    return existsSync(file) ? readFileSync(file, 'utf8') : '';
  }

  async close() {
    try {
      await this.cmd('DELETE', '', undefined, 10000);
    } catch (e) {
      // The program may already be gone; the driver is stopped below either way.
    }
    await stopDriver(this.driver);
    rmSync(this.tempRoot, { recursive: true, force: true });
  }
}

async function stopDriver(driver) {
  if (driver.exitCode !== null || driver.signalCode !== null) return;
  const exited = new Promise((resolve) => driver.once('exit', resolve));
  driver.kill('SIGTERM');
  await Promise.race([exited, sleep(3000)]);
  if (driver.exitCode === null && driver.signalCode === null) driver.kill('SIGKILL');
}

// Starts the driver and one program session. options.args: extra program arguments;
// options.env: extra environment for the program.
export async function launchApp({ args = [], env = {} } = {}) {
  const binary = process.env.ZAV_BINARY;
  if (!binary) throw new Error('ZAV_BINARY is not set');
  const tempRoot = mkdtempSync(path.join(tmpdir(), 'zav-e2e-'));
  const dataDir = path.join(tempRoot, 'data');
  const port = await freePort();
  // The driver hands its own environment to the program it starts.
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, ZAV_SHOT_TEST: '1', APP_DATA_DIR: dataDir, ...env },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let driverErr = '';
  driver.stderr.on('data', (d) => (driverErr += d));
  const base = `http://127.0.0.1:${port}`;
  try {
    await waitFor(() => request(base, 'GET', '/status', undefined, 1000).then((v) => v && v.ready), {
      timeoutMs: 10000,
      what: 'WebKitWebDriver',
    });
    const session = await request(
      base,
      'POST',
      '/session',
      // The driver adds no arguments of its own to a binary it is given: --automation is ours.
      { capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] } } } },
      SESSION_TIMEOUT_MS,
    );
    const app = new App(driver, base, session.sessionId, dataDir, tempRoot);
    await app.cmd('POST', '/timeouts', { script: 15000 });
    return app;
  } catch (e) {
    await stopDriver(driver);
    const log = path.join(dataDir, 'logs', 'app.log');
    const tail = existsSync(log) ? readFileSync(log, 'utf8').slice(-2000) : '(no log)';
    rmSync(tempRoot, { recursive: true, force: true });
    throw new Error(`${e.message}\n--- driver:\n${driverErr.slice(-2000)}\n--- app.log:\n${tail}`);
  }
}

// One program for every case of the file: started before the first case, ended after the last.
// The returned object forwards to the App once it runs.
export function useApp(options = {}) {
  let app = null;
  before(async () => {
    app = await launchApp(options);
  });
  after(async () => {
    if (app) await app.close();
  });
  return new Proxy(
    {},
    {
      get(_, name) {
        if (!app) throw new Error('the program is not running yet');
        const v = app[name];
        return typeof v === 'function' ? v.bind(app) : v;
      },
    },
  );
}
