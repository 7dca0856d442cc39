// Page runtime shared by every page: native commands and events through the page bridge,
// translation, the user's look, sub-page switching, notices and the start sequence.
// It reaches the native side only through the bridge global `window.__ZAV__`.
(() => {
  'use strict';

  const TOAST_MS = 1600;
  const READY_TIMER_MS = 150;

  const state = {
    i18n: { lang: 'vi', dict: {}, fallback: {}, languages: [] },
    settings: null,
    info: null,
    current: null,
  };
  const pages = new Map();
  const hooks = [];
  let toastTimer = null;
  let readySent = false;
  // Settings changes run one after the other, so a slow dictionary load never lets an older
  // change reach the hooks after a newer one.
  let settingsQueue = Promise.resolve();

  const darkQuery = typeof window.matchMedia === 'function'
    ? window.matchMedia('(prefers-color-scheme: dark)')
    : null;

  function bridge() {
    const b = window.__ZAV__;
    if (!b || typeof b.invoke !== 'function') throw new Error('page bridge missing');
    return b;
  }

  function invoke(command, args) {
    try {
      return Promise.resolve(bridge().invoke(command, args == null ? {} : args));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  function listen(event, handler) {
    try {
      return Promise.resolve(bridge().listen(event, (e) => handler(e ? e.payload : undefined)));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  // Only the dictionary's own text members count: a key such as "constructor" must not find
  // something inherited from Object.prototype.
  function ownText(table, key) {
    if (!table || typeof table !== 'object' || !Object.hasOwn(table, key)) return undefined;
    const v = table[key];
    return typeof v === 'string' ? v : undefined;
  }

  // Fills "{name}" placeholders; a replacer function keeps "$&" and friends in values literal.
  function fill(text, vars) {
    if (!vars || typeof vars !== 'object') return text;
    return text.replace(/\{(\w+)\}/g, (whole, name) => {
      const v = Object.hasOwn(vars, name) ? vars[name] : undefined;
      return v == null ? whole : String(v);
    });
  }

  function t(key, vars, def) {
    const k = String(key);
    const found = ownText(state.i18n.dict, k) ?? ownText(state.i18n.fallback, k);
    if (found !== undefined) return fill(found, vars);
    if (def != null && String(def) !== '') return fill(String(def), vars);
    return k;
  }

  function hydrate(root) {
    const base = root || document;
    const list = [...base.querySelectorAll('[data-i18n],[data-i18n-title],[data-i18n-placeholder]')];
    if (base.nodeType === Node.ELEMENT_NODE && base.matches('[data-i18n],[data-i18n-title],[data-i18n-placeholder]')) {
      list.unshift(base);
    }
    for (const el of list) {
      const key = el.getAttribute('data-i18n');
      if (key !== null) {
        const icon = [...el.children].find((c) => c instanceof SVGElement && c.classList.contains('ico'));
        el.textContent = t(key, undefined, el.textContent.trim());
        if (icon) el.insertBefore(icon, el.firstChild);
      }
      const title = el.getAttribute('data-i18n-title');
      if (title !== null) el.setAttribute('title', t(title));
      const ph = el.getAttribute('data-i18n-placeholder');
      if (ph !== null) el.setAttribute('placeholder', t(ph));
    }
  }

  function applyLook() {
    const s = state.settings;
    if (!s || typeof s !== 'object') return;
    const root = document.documentElement;
    let theme = s.theme;
    if (theme === 'system') theme = darkQuery && darkQuery.matches ? 'dark' : 'light';
    if (theme != null) root.setAttribute('data-theme', String(theme));
    if (s.accent != null) root.setAttribute('data-accent', String(s.accent));
    root.style.setProperty('--fs', s.font_scale ? String(s.font_scale) : '1');
    if (s.lang != null) root.setAttribute('lang', String(s.lang));
  }

  if (darkQuery) {
    const onScheme = () => { if (state.settings) applyLook(); };
    if (typeof darkQuery.addEventListener === 'function') darkQuery.addEventListener('change', onScheme);
    else if (typeof darkQuery.addListener === 'function') darkQuery.addListener(onScheme);
  }

  function objectOr(v, fallback) {
    return v && typeof v === 'object' && !Array.isArray(v) ? v : fallback;
  }

  async function loadDictionary(lang) {
    const r = objectOr(await invoke('i18n_get', { lang: lang == null ? null : lang }), {});
    state.i18n = {
      lang: typeof r.lang === 'string' ? r.lang : 'vi',
      dict: objectOr(r.dict, {}),
      fallback: objectOr(r.fallback, {}),
      languages: Array.isArray(r.languages) ? r.languages : [],
    };
    hydrate(document);
    window.dispatchEvent(new CustomEvent('i18n-changed', { detail: state.i18n.lang }));
  }

  // One settings change. At start (strict) a failed dictionary load fails the start; on a later
  // event it is reported and the hooks still see the new settings.
  async function settingsChanged(next, strict) {
    const prev = state.settings;
    state.settings = next;
    applyLook();
    const lang = next && typeof next === 'object' ? next.lang : undefined;
    if (!prev || prev.lang !== lang) {
      try {
        await loadDictionary(lang);
      } catch (e) {
        if (strict) throw e;
        console.error('core: i18n_get failed', e);
      }
    }
    for (const hook of hooks.slice()) {
      try {
        const r = hook(next, prev);
        if (r && typeof r.then === 'function') r.then(undefined, (e) => console.error('core: settings hook failed', e));
      } catch (e) {
        console.error('core: settings hook failed', e);
      }
    }
  }

  function queueSettings(next, strict) {
    const run = settingsQueue.then(() => settingsChanged(next, strict));
    settingsQueue = run.catch(() => {});
    return run;
  }

  function go(id) {
    const key = String(id);
    const all = [...document.querySelectorAll('[data-page]')];
    const target = all.find((el) => el.getAttribute('data-page') === key);
    if (!target) return;
    for (const el of all) el.hidden = el !== target;
    for (const el of document.querySelectorAll('[data-nav]')) {
      el.classList.toggle('is-on', el.getAttribute('data-nav') === key);
    }
    state.current = key;
    const handlers = pages.get(key);
    if (handlers && typeof handlers.onShow === 'function') {
      try {
        handlers.onShow();
      } catch (e) {
        console.error('core: onShow failed', e);
      }
    }
  }

  function toast(text) {
    const el = document.getElementById('core-toast');
    if (!el) return;
    el.textContent = text == null ? '' : String(text);
    el.classList.add('is-on');
    if (toastTimer !== null) clearTimeout(toastTimer);
    toastTimer = setTimeout(() => {
      toastTimer = null;
      el.classList.remove('is-on');
    }, TOAST_MS);
  }

  function save(patch) {
    return invoke('settings_set', { patch });
  }

  function sendReady() {
    if (readySent) return;
    readySent = true;
    invoke('ui_ready').catch((e) => console.error('core: ui_ready failed', e));
  }

  function isField(target) {
    return !!(target && typeof target.closest === 'function' && target.closest('input, textarea'));
  }

  function blockReloadAndMenu() {
    document.addEventListener('contextmenu', (e) => {
      if (!isField(e.target)) e.preventDefault();
    });
    // Bubble phase on purpose: the hotkey recorder listens in the capture phase and takes
    // F5 and Ctrl+R before this handler sees them.
    document.addEventListener('keydown', (e) => {
      if (e.key === 'F5' || (e.ctrlKey && (e.key === 'r' || e.key === 'R'))) e.preventDefault();
    });
  }

  function startPageOf(info) {
    const has = (id) => [...document.querySelectorAll('[data-page]')].some((el) => el.getAttribute('data-page') === id);
    if (info && typeof info.startPage === 'string' && info.startPage !== '' && has(info.startPage)) return info.startPage;
    const first = document.querySelector('[data-nav]');
    return first ? first.getAttribute('data-nav') : 'settings';
  }

  async function start(options) {
    const main = !(options && options.main === false);
    if (typeof window.coreIconHydrate === 'function') window.coreIconHydrate(document);
    const [info, settings] = await Promise.all([invoke('core_info'), invoke('settings_get')]);
    state.info = info;
    if (info && typeof info.name === 'string') {
      document.title = info.name;
      const nameEl = document.getElementById('core-app-name');
      if (nameEl) nameEl.textContent = info.name;
    }
    await queueSettings(settings, true);
    watchShades();
    // Only a settings object is a change; anything else the event might carry is ignored.
    await listen('settings-changed', (s) => {
      if (s && typeof s === 'object' && !Array.isArray(s)) queueSettings(s, false).catch(() => {});
    });
    if (!main) return;

    await listen('nav', (id) => go(id));
    for (const el of document.querySelectorAll('[data-nav]')) {
      el.addEventListener('click', (e) => {
        e.preventDefault();
        go(el.getAttribute('data-nav'));
      });
    }
    for (const el of document.querySelectorAll('[data-win]')) {
      el.addEventListener('click', () => {
        invoke('win_action', { action: el.getAttribute('data-win') }).catch((e) => console.error('core: win_action failed', e));
      });
    }
    blockReloadAndMenu();
    go(startPageOf(info));

    // A hidden window's web view may never run animation frames, hence the timer as well.
    if (typeof window.requestAnimationFrame === 'function') window.requestAnimationFrame(sendReady);
    setTimeout(sendReady, READY_TIMER_MS);
  }

  // ---- box shadows as pictures ----

  // Painting in software, WebKit blurs the whole area of a box shadow at every paint, which makes
  // big or many shadowed boxes slow to scroll and zoom. The same shadows drawn once by a canvas
  // (the same Gaussian blur) into a small nine-part picture are only copied at each paint, the
  // edges stretched along the box's straight sides. `text` is a box-shadow value of plain outer
  // shadows, `radius` the box's corner radius; answers { url, slice, reach, min } for
  // `border-image` (min: the smallest box side the picture fits), or null. Given the box's size
  // (w, h), a side shorter than `min` is drawn at its own length, not stretched.
  const shades = new Map();

  function parseShadows(text) {
    const out = [];
    for (const part of String(text).split(/,(?![^(]*\))/)) {
      const color = /(rgba?\([^)]*\)|#[0-9a-f]{3,8}\b|\b[a-z]+\b)/i.exec(part);
      if (!color || /inset/i.test(part)) return null;
      const n = part.replace(color[0], ' ').trim().split(/\s+/).map((v) => parseFloat(v));
      if (n.length < 2 || n.length > 4 || n.some((v) => !Number.isFinite(v))) return null;
      out.push({ x: n[0], y: n[1], blur: n[2] || 0, spread: n[3] || 0, color: color[0] });
    }
    return out.length ? out : null;
  }

  // The corner radius of a shadow spread by s from a box of corner radius r.
  function spreadRadius(r, s) {
    if (r <= 0) return 0;
    if (s <= 0 || r >= s) return Math.max(0, r + s);
    return r + s * (1 + (r / s - 1) ** 3);
  }

  function shade(text, radius = 0, w = Infinity, h = Infinity) {
    const list = parseShadows(text);
    if (!list) return null;
    // How far the shadows reach outside the box, and a box big enough that no side's blur
    // reaches another side, with room for the corners.
    const reach = Math.ceil(Math.max(...list.map((d) => Math.max(Math.abs(d.x), Math.abs(d.y)) + d.blur * 1.5 + Math.max(0, d.spread)))) + 2;
    const core = Math.ceil(radius + Math.max(...list.map((d) => Math.abs(d.spread) + Math.max(Math.abs(d.x), Math.abs(d.y)) + d.blur * 1.5))) + 2;
    const side = reach + core, box = 2 * core + 2;
    const fit = (v) => (v < box ? Math.max(1, Math.round(v)) : box);
    const bw = fit(w), bh = fit(h), nw = bw + 2 * reach, nh = bh + 2 * reach;
    const key = `${text}|${radius}|${bw}|${bh}`;
    if (shades.has(key)) return shades.get(key);
    // Slices top, right, bottom, left: a side drawn at its own length has no middle to stretch.
    const cut = (b, n) => (b === box ? [side, side] : [reach + (b >> 1), n - reach - (b >> 1)]);
    const [l, r] = cut(bw, nw), [t, b] = cut(bh, nh);
    const c = document.createElement('canvas');
    c.width = nw;
    c.height = nh;
    const ctx = c.getContext('2d');
    // The shape itself is drawn out of the picture; only its shadow falls inside.
    const far = Math.max(nw, nh) * 4;
    for (const d of list) {
      ctx.save();
      ctx.shadowColor = d.color;
      ctx.shadowBlur = d.blur;
      ctx.shadowOffsetX = d.x + far;
      ctx.shadowOffsetY = d.y;
      ctx.fillStyle = '#000';
      ctx.beginPath();
      ctx.roundRect(reach - d.spread - far, reach - d.spread, bw + 2 * d.spread, bh + 2 * d.spread, spreadRadius(radius, d.spread));
      ctx.fill();
      ctx.restore();
    }
    // An outer shadow lies only outside the box.
    ctx.globalCompositeOperation = 'destination-out';
    ctx.beginPath();
    ctx.roundRect(reach, reach, bw, bh, radius);
    ctx.fill();
    const out = { url: c.toDataURL(), slice: [t, r, b, l], reach, min: box };
    shades.set(key, out);
    return out;
  }

  // Puts a shade picture on an element as the custom properties the style sheets read
  // (--shade, --shade-slice, --shade-width, --shade-reach); answers the picture or null.
  const shaded = new WeakMap();
  function applyShade(el, text, radius = 0, w = Infinity, h = Infinity) {
    const s = shade(text, radius, w, h);
    if (s && shaded.get(el) !== s) {
      shaded.set(el, s);
      el.style.setProperty('--shade', `url("${s.url}")`);
      el.style.setProperty('--shade-slice', s.slice.join(' '));
      el.style.setProperty('--shade-width', s.slice.map((v) => `${v}px`).join(' '));
      el.style.setProperty('--shade-reach', `${s.reach}px`);
    }
    return s;
  }

  // The shell's boxes that stay on screen while a page scrolls (the navigation, the panels, the
  // hero) get their shadow (`--shade-of`, the value of their box shadow) as a picture of their
  // own size, drawn again when the size or the look changes. A box that clips its content
  // (the navigation scrolls) has the picture drawn by its parent, at the box's place.
  const SHADED = '.core-nav, .gv-panel, .gv-hero';
  function shadeBox(el) {
    const w = el.offsetWidth, h = el.offsetHeight;
    if (!w || !h) return;
    const css = getComputedStyle(el);
    const clips = css.overflowX !== 'visible' || css.overflowY !== 'visible';
    const host = clips ? el.parentElement : el;
    if (!host) return;
    const s = applyShade(host, css.getPropertyValue('--shade-of').trim(), parseFloat(css.borderTopLeftRadius) || 0, w, h);
    if (clips) {
      // Placed once the parent holds it, so the offsets are from the parent.
      host.classList.toggle('core-shade-host', !!s);
      for (const [k, v] of [['x', el.offsetLeft], ['y', el.offsetTop], ['w', w], ['h', h]]) host.style.setProperty(`--shade-${k}`, `${v}px`);
    } else {
      el.style.setProperty('--shade-edge', css.borderTopWidth);
    }
    el.classList.toggle('has-shade', !!s);
  }
  function watchShades() {
    if (typeof ResizeObserver !== 'function') return;
    const boxes = [...document.querySelectorAll(SHADED)];
    const sized = new ResizeObserver((list) => list.forEach((e) => shadeBox(e.target)));
    for (const el of boxes) sized.observe(el);
    new MutationObserver(() => boxes.forEach((el) => {
      el.classList.remove('has-shade');
      shadeBox(el);
    })).observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme', 'data-accent'] });
  }

  const core = {
    shade: applyShade,
    invoke,
    listen,
    t,
    hydrate,
    go,
    toast,
    save,
    start,
    page(id, handlers) { pages.set(String(id), handlers || {}); },
    onSettings(fn) { if (typeof fn === 'function') hooks.push(fn); },
    get i18n() { return state.i18n; },
    get settings() { return state.settings; },
    get info() { return state.info; },
    get current() { return state.current; },
  };
  Object.defineProperty(window, 'core', { value: core, writable: false, configurable: false, enumerable: true });
  window.t = t;
})();
