// Shared helper of the page tests: serves renderer/ over loopback HTTP under the program's
// content-security policy, drives Debian's Chromium through playwright-core, and puts a stub of
// the native page bridge into every page. A page test is a few lines:
//
//   import { test } from 'node:test';
//   import { usePages } from './harness.mjs';
//   const pages = usePages();
//   test('shows the bar', async (t) => {
//     const p = await pages.open(t, '/bar.html', { answers: { bar_state: { mode: 'shot' } } });
//     await p.waitForCall('bar_fit');
//   });
//
// Answers: a table from command name to a value, a function (args, handle) => value (may be
// async; throw or return stubError(text) to reject), or stubError(text). Commands with no answer
// reject with the framework's "command <name> not found".
import { before, after } from 'node:test';
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';

const here = path.dirname(fileURLToPath(import.meta.url));
export const REPO = path.resolve(here, '..', '..');
export const RENDERER = path.join(REPO, 'renderer');
export const FIXTURES = path.join(here, 'fixtures');
const require = createRequire(path.join(REPO, 'tests', 'package.json'));
const { chromium } = require('playwright-core');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml; charset=utf-8',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
  '.txt': 'text/plain; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
};

// The policy comes from the program's configuration source, so the pages are tested under the
// very text the program sends.
export function programPolicy() {
  const src = readFileSync(path.join(REPO, 'config', 'context.cpp'), 'utf8');
  const m = src.match(/kContentSecurityPolicy\[\]\s*=\s*((?:\s*"(?:[^"\\]|\\.)*")+)\s*;/);
  if (!m) throw new Error('policy constant not found in config/context.cpp');
  return [...m[1].matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((x) => x[1]).join('');
}

export const DEFAULT_SETTINGS = Object.freeze({
  theme: 'dark',
  accent: 'auto',
  lang: 'vi',
  font_scale: 1,
  autostart: false,
  start_hidden: false,
  close_to_tray: true,
  app: {
    autoCopy: true, autoSave: true, allScreens: false, format: 'png', dir: '', delay: false,
    recKind: 'region', fps: '30', cursor: true, clicks: false, sysAudio: true, mic: false,
    keys: {}, ready: true,
  },
});

export const DEFAULT_INFO = Object.freeze({
  name: 'ZAV Duza',
  version: '0.1.1',
  identifier: 'vn.zav.shot',
  dataDir: '/tmp/zav-test-data',
  accents: ['auto', 'amber', 'indigo', 'teal', 'sapphire', 'radiant', 'arcane', 'dire', 'rose'],
  themes: ['dark', 'light', 'system'],
  startPage: null,
});

export const DEFAULT_DICTS = Object.freeze({
  vi: { 'core.nav.settings': 'Cài đặt', 'core.nav.about': 'Giới thiệu', 'core.set.saved': 'Đã lưu' },
  en: { 'core.nav.settings': 'Settings', 'core.nav.about': 'About', 'core.set.saved': 'Saved' },
});

export const LANGUAGES = Object.freeze([{ code: 'vi', name: 'Tiếng Việt' }, { code: 'en', name: 'English' }]);

const ERROR = Symbol('stub error');
export function stubError(text) {
  return { [ERROR]: String(text) };
}
// A raw (ArrayBuffer) answer, as the bridge gives for a binary command.
export function rawAnswer(bytes) {
  return { __zavRaw: Buffer.from(bytes).toString('base64') };
}

// The bytes of an `ed_load` answer: width and height as little-endian 32-bit numbers, then the
// w x h pixels, pixel(x, y) giving [r, g, b, a].
export function pictureBytes(w, h, pixel) {
  const out = new Uint8Array(8 + w * h * 4);
  const v = new DataView(out.buffer);
  v.setUint32(0, w, true);
  v.setUint32(4, h, true);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) out.set(pixel(x, y), 8 + (y * w + x) * 4);
  }
  return out;
}

function mergeSettings(current, patch) {
  if (!patch || typeof patch !== 'object' || Array.isArray(patch)) return current;
  const next = { ...current, ...patch };
  if (patch.app && typeof patch.app === 'object') next.app = { ...(current.app || {}), ...patch.app };
  return next;
}

async function serveFile(res, file, policy, generated = false) {
  try {
    const st = await stat(file);
    if (!st.isFile()) throw new Error('not a file');
    const body = generated ? Buffer.from(await expandIncludes(await readFile(file, 'utf8'))) : await readFile(file);
    const ext = path.extname(file);
    const headers = { 'Content-Type': TYPES[ext] || 'application/octet-stream', 'Cache-Control': 'no-store' };
    if (ext === '.html') headers['Content-Security-Policy'] = policy;
    res.writeHead(200, headers);
    res.end(body);
  } catch {
    res.writeHead(404, { 'Content-Type': 'text/plain' });
    res.end('not found');
  }
}

// Paths resolve inside their root only; "/__test/" serves the fixtures of these tests.
function resolveIn(root, urlPath) {
  const file = path.resolve(root, '.' + path.posix.normalize(urlPath));
  return file === root || file.startsWith(root + path.sep) ? file : null;
}

// The embedded assets, as the program's build reads them from config/asset_list.txt: path ->
// source path (they differ for a generated stylesheet).
export function assetList() {
  const out = new Map();
  for (const raw of readFileSync(path.join(REPO, 'config', 'asset_list.txt'), 'utf8').split('\n')) {
    const line = raw.trim();
    if (!line || line.startsWith('#')) continue;
    const lt = line.indexOf('<');
    if (lt < 0) out.set(line, line);
    else out.set(line.slice(0, lt).trim(), line.slice(lt + 1).trim());
  }
  return out;
}

// Same expansion as the build's: a line "/* @include <path> */" becomes that file.
async function expandIncludes(text) {
  const lines = text.split('\n');
  if (lines.length && lines[lines.length - 1] === '') lines.pop();
  let out = '';
  for (const line of lines) {
    const m = line.trim().match(/^\/\* @include (\/\S+) \*\/$/);
    if (m) {
      const file = resolveIn(RENDERER, m[1]);
      const body = await readFile(file, 'utf8');
      out += body.endsWith('\n') || body === '' ? body : body + '\n';
    } else {
      out += line + '\n';
    }
  }
  return out;
}

// Serves exactly the embedded assets (anything else is 404, as in the program) and the fixtures.
export function startServer(policy = programPolicy()) {
  const assets = assetList();
  const server = createServer((req, res) => {
    let p;
    try {
      p = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    } catch {
      res.writeHead(400).end();
      return;
    }
    if (p.startsWith('/__test/')) {
      const file = resolveIn(FIXTURES, p.slice('/__test'.length));
      if (!file) res.writeHead(404).end();
      else serveFile(res, file, policy);
      return;
    }
    const source = assets.get(p);
    const file = source && resolveIn(RENDERER, source);
    if (!file) {
      res.writeHead(404).end();
      return;
    }
    serveFile(res, file, policy, source !== p);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolve({ server, origin: `http://127.0.0.1:${server.address().port}` }));
  });
}

export function launchChromium() {
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'];
  if (typeof process.getuid === 'function' && process.getuid() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args });
}

class PageHandle {
  // A screenshot of clip (page pixels) decoded: { w, h, data } with data its RGBA bytes.
  async screenPixels(clip) {
    const png = await this.page.screenshot({ clip, type: 'png' });
    return this.page.evaluate(async (url) => {
      const img = new Image();
      img.src = url;
      await img.decode();
      const c = document.createElement('canvas');
      c.width = img.width; c.height = img.height;
      const ctx = c.getContext('2d');
      ctx.drawImage(img, 0, 0);
      return { w: c.width, h: c.height, data: [...ctx.getImageData(0, 0, c.width, c.height).data] };
    }, `data:image/png;base64,${png.toString('base64')}`);
  }

  constructor(page, opts) {
    this.page = page;
    this.settings = mergeSettings(DEFAULT_SETTINGS, opts.settings || {});
    this.info = { ...DEFAULT_INFO, ...(opts.info || {}) };
    this.dicts = { ...DEFAULT_DICTS, ...(opts.dicts || {}) };
    this.log = [];      // every invoke: { command, args, headers }
    this.actionLog = []; // listen, startDragging, startResizeDragging, toggleMaximize
    this.errors = [];   // uncaught page errors
    this.consoleErrors = [];
    this.waiters = [];
    this.answers = new Map(Object.entries(this.defaultAnswers()));
    for (const [k, v] of Object.entries(opts.answers || {})) this.answers.set(k, v);
  }

  defaultAnswers() {
    return {
      core_info: () => this.info,
      settings_get: () => this.settings,
      settings_set: (args) => {
        this.settings = mergeSettings(this.settings, args && args.patch);
        // The native side announces every change to all pages.
        setTimeout(() => this.emit('settings-changed', this.settings).catch(() => {}), 0);
        return this.settings;
      },
      i18n_get: (args) => {
        const asked = args && args.lang;
        const lang = Object.hasOwn(this.dicts, asked) ? asked : this.settings.lang || 'vi';
        return { lang, dict: this.dicts[lang] || {}, fallback: this.dicts.vi || {}, languages: LANGUAGES };
      },
      ui_ready: null,
      win_action: null,
    };
  }

  answer(command, value) {
    this.answers.set(command, value);
  }

  calls(command) {
    return command === undefined ? this.log.slice() : this.log.filter((c) => c.command === command);
  }

  actions(name) {
    return name === undefined ? this.actionLog.slice() : this.actionLog.filter((a) => a.name === name);
  }

  // Resolves once `command` has been invoked `count` times in all.
  waitForCall(command, { count = 1, timeout = 5000 } = {}) {
    if (this.calls(command).length >= count) return Promise.resolve(this.calls(command));
    return new Promise((resolve, reject) => {
      const w = { command, count, resolve };
      const timer = setTimeout(() => {
        this.waiters = this.waiters.filter((x) => x !== w);
        reject(new Error(`timed out waiting for ${count} call(s) of ${command}; got ${this.calls(command).length}`));
      }, timeout);
      w.resolve = (v) => { clearTimeout(timer); resolve(v); };
      this.waiters.push(w);
    });
  }

  // Sends an event to the page's listeners; resolves with how many received it.
  emit(event, payload) {
    return this.page.evaluate(([e, p]) => window.__zavStubEmit(e, p), [event, payload === undefined ? null : payload]);
  }

  async onBinding(msg) {
    if (msg.kind === 'action') {
      this.actionLog.push({ name: msg.name, arg: msg.arg });
      return null;
    }
    const args = msg.args && msg.args.__zavBytes ? Uint8Array.from(msg.args.__zavBytes) : msg.args;
    this.log.push({ command: msg.command, args, headers: msg.headers });
    for (const w of this.waiters.slice()) {
      if (w.command === msg.command && this.calls(w.command).length >= w.count) {
        this.waiters = this.waiters.filter((x) => x !== w);
        w.resolve(this.calls(w.command));
      }
    }
    if (!this.answers.has(msg.command)) return { ok: false, error: `command ${msg.command} not found` };
    let value = this.answers.get(msg.command);
    try {
      if (typeof value === 'function') value = await value(args, this);
    } catch (e) {
      return { ok: false, error: e && e.message ? e.message : String(e) };
    }
    if (value && typeof value === 'object' && Object.hasOwn(value, ERROR)) return { ok: false, error: value[ERROR] };
    return { ok: true, value: value === undefined ? null : value };
  }
}

// Registers the shared server and browser for one test file; open() gives each test a fresh
// browser context, closed when the test ends. options.policy maps the program's policy text to
// the one served (for instance to admit a test origin where the program names "shot:", which
// Chromium cannot load); by default the policy is served unchanged.
export function usePages(options = {}) {
  let served = null;
  let browser = null;
  before(async () => {
    const policy = programPolicy();
    served = await startServer(typeof options.policy === 'function' ? options.policy(policy) : policy);
    browser = await launchChromium();
  });
  after(async () => {
    if (browser) await browser.close();
    if (served) await new Promise((r) => served.server.close(r));
  });

  return {
    get origin() { return served.origin; },
    // opts: answers, settings, info, dicts, colorScheme ('dark' | 'light'), noAnimationFrames,
    // viewport, initScripts (functions run at document start before the page's own scripts),
    // clock (true: install playwright's fake clock before loading).
    async open(t, urlPath, opts = {}) {
      const context = await browser.newContext({ viewport: opts.viewport || { width: 1080, height: 760 }, colorScheme: opts.colorScheme || 'dark' });
      if (t && typeof t.after === 'function') t.after(() => context.close());
      const page = await context.newPage();
      const handle = new PageHandle(page, opts);
      page.on('pageerror', (e) => handle.errors.push(e));
      page.on('console', (m) => { if (m.type() === 'error') handle.consoleErrors.push(m.text()); });
      await page.exposeBinding('__zavStub', (_source, msg) => handle.onBinding(msg));
      for (const s of opts.initScripts || []) await page.addInitScript(s);
      if (opts.clock) await page.clock.install();
      // After the fake clock, which brings animation frames of its own.
      if (opts.noAnimationFrames) {
        await page.addInitScript(() => { window.requestAnimationFrame = () => 0; });
      }
      await page.addInitScript({ path: path.join(here, 'stub_bridge.js') });
      await page.goto(served.origin + urlPath);
      return handle;
    },
  };
}
