// Main window page logic: the capture buttons and options and the virtualised library grid
// (sub-page "home"), the capture section of the settings sub-page and the hotkey list (sub-page
// "keys"). Everything is registered here, before the start sequence runs, so the inserted
// markup is translated with the rest of the page and the hooks see the first settings.
(() => {
  'use strict';

  const $ = (id) => document.getElementById(id);
  const icon = (name) => window.coreIcons.svg(name);
  const quiet = () => {};

  // A command error code c shows as "sh.err_<c>", or as the text itself when no key exists.
  function errText(e) {
    const code = String(e && typeof e === 'object' && 'message' in e ? e.message : e);
    return core.t('sh.err_' + code, undefined, code);
  }
  const showError = (e) => core.toast(errText(e));

  // Writes a text only when it differs, so unchanged cards and rows cost nothing.
  function setText(el, text) {
    if (el.textContent !== text) el.textContent = text;
  }
  function setTitle(el, text) {
    if (el.getAttribute('title') !== text) el.setAttribute('title', text);
  }
  const appSettings = () => (core.settings && core.settings.app && typeof core.settings.app === 'object' ? core.settings.app : {});
  const saveApp = (key, value) => core.save({ app: { [key]: value } });

  // ------------------------------------------------------------ capture section of "settings"

  const SWITCH_ROWS = ['autoCopy', 'autoSave', 'allScreens'];
  const switchRow = (k) => `
      <div class="core-row">
        <div class="core-row-text">
          <div class="core-row-title" data-i18n="sh.set_${k}"></div>
          <div class="core-row-sub" data-i18n="sh.set_${k}_sub"></div>
        </div>
        <label class="core-switch"><input type="checkbox" data-app="${k}"><span></span></label>
      </div>`;
  const CAPTURE_SECTION = `
    <div class="gv-head">
      <span class="gv-ic sm c-rose"><i data-icon="camera"></i></span>
      <h2 data-i18n="sh.set_shot"></h2>
    </div>
    <div class="gv-panel px-5">${SWITCH_ROWS.map(switchRow).join('')}
      <div class="core-row">
        <div class="core-row-text">
          <div class="core-row-title" data-i18n="sh.set_format"></div>
          <div class="core-row-sub" data-i18n="sh.set_format_sub"></div>
        </div>
        <div class="gv-seg" id="sh-format">
          <button class="gv-seg-item" data-v="png">PNG</button>
          <button class="gv-seg-item" data-v="jpg">JPG</button>
          <button class="gv-seg-item" data-v="webp">WebP</button>
        </div>
      </div>
      <div class="core-row">
        <div class="core-row-text">
          <div class="core-row-title" data-i18n="sh.set_dir"></div>
          <div class="core-row-sub selectable break-all" id="sh-dir-now"></div>
        </div>
        <button class="gv-btn gv-btn-sm" id="sh-dir-def" data-i18n="sh.set_dir_def" hidden></button>
        <button class="gv-btn gv-btn-sm" id="sh-dir-pick" data-i18n="sh.set_dir_pick"></button>
      </div>
    </div>`;

  const section = $('core-settings-app');
  if (section) section.innerHTML = CAPTURE_SECTION;

  // ------------------------------------------------------------ capture buttons and options

  for (const el of document.querySelectorAll('[data-shot]')) {
    el.addEventListener('click', () => core.invoke('shot_start', { kind: el.getAttribute('data-shot') }).catch(quiet));
  }
  for (const el of document.querySelectorAll('[data-flag]')) {
    el.addEventListener('click', () => {
      const k = el.getAttribute('data-flag');
      saveApp(k, !appSettings()[k]).catch(quiet);
    });
  }
  for (const seg of document.querySelectorAll('[data-pick]')) {
    seg.addEventListener('click', (e) => {
      const b = e.target instanceof Element ? e.target.closest('[data-v]') : null;
      if (b && seg.contains(b)) saveApp(seg.getAttribute('data-pick'), b.getAttribute('data-v')).catch(quiet);
    });
  }
  for (const input of document.querySelectorAll('input[data-app]')) {
    input.addEventListener('change', () => {
      const want = input.checked;
      // The switch shows what the settings hold; it flips only when "settings-changed" says so.
      input.checked = !want;
      saveApp(input.getAttribute('data-app'), want).catch(quiet);
    });
  }
  const format = $('sh-format');
  if (format) {
    format.addEventListener('click', (e) => {
      const b = e.target instanceof Element ? e.target.closest('[data-v]') : null;
      if (b) saveApp('format', b.getAttribute('data-v')).catch(quiet);
    });
  }
  const onClick = (id, fn) => { const el = $(id); if (el) el.addEventListener('click', fn); };
  onClick('sh-dir-def', () => saveApp('dir', '').catch(quiet));
  onClick('sh-dir-pick', () => core.invoke('dir_pick').catch(quiet));
  onClick('sh-dir', () => core.invoke('dir_open').catch(quiet));

  function paintOptions(app) {
    for (const el of document.querySelectorAll('[data-flag]')) {
      const on = app[el.getAttribute('data-flag')] === true;
      el.classList.toggle('is-on', on);
      el.setAttribute('aria-pressed', on ? 'true' : 'false');
    }
    for (const seg of document.querySelectorAll('[data-pick]')) {
      const v = app[seg.getAttribute('data-pick')];
      for (const b of seg.querySelectorAll('[data-v]')) b.classList.toggle('is-on', v != null && b.getAttribute('data-v') === String(v));
    }
    for (const input of document.querySelectorAll('input[data-app]')) input.checked = app[input.getAttribute('data-app')] === true;
    if (format) for (const b of format.querySelectorAll('[data-v]')) b.classList.toggle('is-on', b.getAttribute('data-v') === app.format);
    const def = $('sh-dir-def');
    if (def) def.hidden = app.dir == null || app.dir === '';
  }

  // Answers of an older info step never overwrite a newer one.
  let infoSeq = 0;
  function infoStep() {
    const seq = ++infoSeq;
    core.invoke('shot_info').then((r) => {
      if (seq !== infoSeq || !r || typeof r !== 'object') return;
      const now = $('sh-dir-now');
      if (now && typeof r.dir === 'string') setText(now, r.dir);
      showKeys(r.keys);
      const n = Number(r.recovered);
      if (n > 0) core.toast(core.t('sh.recovered', { n }));
    }, quiet);
  }

  core.onSettings((next, prev) => {
    const app = next && next.app && typeof next.app === 'object' ? next.app : {};
    paintOptions(app);
    const prevApp = prev && prev.app && typeof prev.app === 'object' ? prev.app : {};
    if (!prev || prevApp.dir !== app.dir) infoStep();
  });

  core.listen('shot-quiet', (p) => {
    const r = p && typeof p === 'object' ? p : {};
    if (r.error) showError(r.error);
    else core.toast(core.t(r.saved ? 'sh.saved' : 'sh.copied'));
  }).catch(quiet);

  // ------------------------------------------------------------ library grid

  const GAP = 12;
  const MIN_CARD_W = 244;
  const FOOT_H = 48;
  const THUMB_RATIO = 0.6;
  const EXTRA_ROWS = 2;
  const ACTS = [['draw', 'edit', 'sh.draw'], ['copy', 'copy', 'sh.copy'], ['folder', 'folder', 'sh.folder'], ['trash', 'trash', 'sh.trash_do']];

  const grid = $('sh-grid');
  const scroller = document.querySelector('main');
  let items = [];
  let filterKind = '';
  let view = [];
  let geo = { cols: 0, cw: 0, ch: 0, pitch: 0 };
  let gridHeight = '';
  const live = new Map();
  // Spare cards by the id they showed last, oldest first: an id coming back into view gets its
  // own card again, already filled and with its thumbnail loaded.
  const spare = new Map();
  const cardOf = new WeakMap();
  let toDelete = null;
  // Until the first listing answers, the library is unknown, not empty.
  let listed = false;
  // Events that arrive while a listing is on its way are replayed on top of its answer, so an
  // item added or removed meanwhile is neither lost nor brought back.
  let loadSeq = 0;
  let pendingEvents = null;

  const pad2 = (n) => String(n).padStart(2, '0');
  const sameDay = (a, b) => a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();

  function dateText(ms) {
    const d = new Date(Number(ms));
    if (Number.isNaN(d.getTime())) return '';
    const time = `${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
    const now = new Date();
    if (sameDay(d, now)) return `${core.t('sh.today')} ${time}`;
    if (sameDay(d, new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1))) return `${core.t('sh.yesterday')} ${time}`;
    return `${pad2(d.getDate())}/${pad2(d.getMonth() + 1)}/${d.getFullYear()} ${time}`;
  }

  function durationText(ms) {
    const s = Math.round(Number(ms) / 1000) || 0;
    const h = Math.floor(s / 3600);
    const m = Math.floor((s % 3600) / 60);
    return `${h > 0 ? h + ':' : ''}${pad2(m)}:${pad2(s % 60)}`;
  }

  const thumbAddress = (item) => `shot://localhost/${encodeURIComponent(String(item.id))}?v=${encodeURIComponent(String(item.mtime))}`;

  function makeCard() {
    const el = document.createElement('div');
    el.className = 'sh-card';
    el.innerHTML = `<button class="sh-thumb" data-a="open"><img alt="" decoding="async" draggable="false"><span class="sh-dur" hidden>${icon('play')}<span></span></span></button>`
      + `<div class="sh-foot"><div class="sh-meta"><div class="sh-date"></div><div class="sh-size"></div></div>`
      + ACTS.map(([act, ic]) => `<button class="sh-act" data-a="${act}">${icon(ic)}</button>`).join('') + '</div>';
    // The card's shadow, drawn as a picture beside it (see showShade).
    const shade = document.createElement('div');
    shade.className = 'sh-shade';
    const card = {
      el,
      shade,
      thumb: el.querySelector('.sh-thumb'),
      img: el.querySelector('img'),
      dur: el.querySelector('.sh-dur'),
      durText: el.querySelector('.sh-dur > span'),
      date: el.querySelector('.sh-date'),
      size: el.querySelector('.sh-size'),
      draw: el.querySelector('[data-a="draw"]'),
      item: null,
      src: '',
      pos: '',
      width: -1,
    };
    card.img.addEventListener('load', () => {
      if (card.img.getAttribute('src') === card.src) card.img.classList.add('is-in');
    });
    cardOf.set(el, card);
    titleCard(card);
    return card;
  }

  // The thumbnail's tooltip is the file name; its action name goes to assistive technology.
  function titleCard(card) {
    card.thumb.setAttribute('aria-label', core.t('sh.open'));
    for (const [act, , key] of ACTS) setTitle(card.el.querySelector(`[data-a="${act}"]`), core.t(key));
  }

  function fillCard(card, item) {
    card.item = item;
    const src = thumbAddress(item);
    if (src !== card.src) {
      card.src = src;
      card.img.classList.remove('is-in');
      card.img.setAttribute('src', src);
    }
    const name = item.name == null ? '' : String(item.name);
    setText(card.date, dateText(item.mtime));
    setText(card.size, item.w ? `${item.w} × ${item.h}` : name);
    setTitle(card.thumb, name);
    const video = item.kind === 'video';
    card.dur.hidden = !video;
    card.draw.hidden = video;
    if (video) setText(card.durText, item.ms ? durationText(item.ms) : '');
  }

  function takeSpare(id) {
    const key = spare.has(id) ? id : spare.keys().next().value;
    const card = spare.get(key);
    if (card) spare.delete(key);
    return card;
  }

  // The cards' soft shadow is drawn once as a picture (`core.shade`) on an element under each
  // card: painting in software, WebKit blurs every card's box shadow at every scroll step. It
  // follows the theme; cards smaller than the picture keep their box shadow.
  function showShade(cw, ch) {
    const css = getComputedStyle(grid);
    const s = core.shade(grid, css.getPropertyValue('--shadow-soft').trim(), parseFloat(css.getPropertyValue('--radius')) || 0);
    grid.classList.toggle('has-shade', !!s && cw >= s.min && ch >= s.min);
  }
  if (grid) new MutationObserver(() => showShade(geo.cw, geo.ch)).observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme'] });

  function layout() {
    if (!grid || !scroller || core.current !== 'home') return;
    const W = grid.getBoundingClientRect().width;
    if (!W) return;
    const cols = Math.max(1, Math.floor((W + GAP) / (MIN_CARD_W + GAP)));
    const cw = (W - GAP * (cols - 1)) / cols;
    const ch = Math.round(THUMB_RATIO * cw) + FOOT_H;
    const pitch = ch + GAP;
    geo = { cols, cw, ch, pitch };
    showShade(cw, ch);
    const height = `${Math.max(0, Math.ceil(view.length / cols) * pitch - GAP)}px`;
    if (height !== gridHeight) {
      gridHeight = height;
      grid.style.height = height;
    }
    const top = scroller.getBoundingClientRect().top - grid.getBoundingClientRect().top;
    const a = Math.max(0, Math.floor(top / pitch) - EXTRA_ROWS) * cols;
    const b = Math.min(view.length, (Math.ceil((top + scroller.clientHeight) / pitch) + EXTRA_ROWS) * cols);
    const wanted = new Set();
    for (let i = a; i < b; i++) wanted.add(view[i].id);
    for (const [id, card] of live) {
      if (wanted.has(id)) continue;
      card.el.hidden = true;
      card.shade.hidden = true;
      live.delete(id);
      spare.set(id, card);
    }
    for (let i = a; i < b; i++) {
      const item = view[i];
      let card = live.get(item.id);
      if (!card) {
        card = takeSpare(item.id) || makeCard();
        live.set(item.id, card);
        fillCard(card, item);
        card.el.hidden = false;
        card.shade.hidden = false;
        if (!card.el.isConnected) grid.append(card.shade, card.el);
      } else if (card.item !== item) {
        fillCard(card, item);
      }
      const pos = `translate(${(i % cols) * (cw + GAP)}px, ${Math.floor(i / cols) * pitch}px)`;
      if (pos !== card.pos) {
        card.pos = pos;
        card.el.style.transform = pos;
        card.shade.style.transform = pos;
      }
      if (card.width !== cw) {
        card.width = cw;
        card.el.style.width = card.shade.style.width = `${cw}px`;
        card.el.style.height = card.shade.style.height = `${ch}px`;
      }
    }
  }

  let framePending = false;
  function scheduleLayout() {
    if (framePending) return;
    framePending = true;
    requestAnimationFrame(() => {
      framePending = false;
      layout();
    });
  }
  if (scroller) scroller.addEventListener('scroll', scheduleLayout, { passive: true });
  if (grid && typeof ResizeObserver === 'function') new ResizeObserver(scheduleLayout).observe(grid);

  function show() {
    view = filterKind ? items.filter((i) => i.kind === filterKind) : items.slice();
    const count = $('sh-count');
    if (count) setText(count, items.length ? String(view.length) : '');
    const empty = $('sh-empty');
    if (empty) empty.hidden = !listed || items.length !== 0;
    const none = $('sh-none');
    if (none) none.hidden = !(items.length !== 0 && view.length === 0);
    layout();
  }

  const isItem = (v) => v && typeof v === 'object' && v.id != null;
  const byNewest = (x, y) => (Number(y.mtime) - Number(x.mtime)) || (Number(y.id) - Number(x.id));

  function addItem(item) {
    if (!isItem(item)) return;
    items = items.filter((i) => i.id !== item.id);
    items.unshift(item);
    items.sort(byNewest);
  }
  function deleteItem(id) {
    items = items.filter((i) => i.id !== id);
  }

  function load() {
    const seq = ++loadSeq;
    pendingEvents = [];
    core.invoke('lib_list').then((list) => {
      if (seq !== loadSeq) return;
      const events = pendingEvents || [];
      pendingEvents = null;
      if (!Array.isArray(list)) return;
      listed = true;
      const old = new Map(items.map((i) => [i.id, i]));
      items = list.filter(isItem).map((n) => {
        const o = old.get(n.id);
        return o && o.mtime === n.mtime && o.w === n.w && o.ms === n.ms ? o : n;
      });
      for (const ev of events) ev();
      show();
    }, (e) => {
      if (seq !== loadSeq) return;
      pendingEvents = null;
      showError(e);
    });
  }

  function onLibraryEvent(apply) {
    apply();
    if (pendingEvents) pendingEvents.push(apply);
    show();
  }
  core.listen('lib-add', (item) => onLibraryEvent(() => addItem(item))).catch(quiet);
  core.listen('lib-del', (id) => onLibraryEvent(() => deleteItem(id))).catch(quiet);

  const filter = $('sh-filter');
  if (filter) {
    filter.addEventListener('click', (e) => {
      const b = e.target instanceof Element ? e.target.closest('[data-k]') : null;
      if (!b) return;
      filterKind = b.getAttribute('data-k') || '';
      for (const x of filter.querySelectorAll('[data-k]')) x.classList.toggle('is-on', x === b);
      show();
    });
  }

  function act(item, name) {
    core.invoke('lib_act', { id: item.id, act: name }).then(() => {
      if (name === 'copy') core.toast(core.t('sh.copied'));
    }, showError);
  }

  const dialog = $('sh-del');
  if (grid) {
    grid.addEventListener('click', (e) => {
      const b = e.target instanceof Element ? e.target.closest('[data-a]') : null;
      const card = b && cardOf.get(b.closest('.sh-card'));
      if (!card || !card.item) return;
      const name = b.getAttribute('data-a');
      if (name !== 'trash') {
        act(card.item, name);
        return;
      }
      if (!dialog) return;
      toDelete = card.item;
      setText($('sh-del-name'), toDelete.name == null ? '' : String(toDelete.name));
      if (!dialog.open) dialog.showModal();
    });
  }
  if (dialog) {
    onClick('sh-del-no', () => dialog.close());
    dialog.addEventListener('submit', () => {
      // The form's dialog method closes the dialog; the move to the trash follows.
      const item = toDelete;
      toDelete = null;
      if (!item) return;
      core.invoke('lib_act', { id: item.id, act: 'trash' }).then(() => core.toast(core.t('sh.trashed')), showError);
    });
    dialog.addEventListener('close', () => { toDelete = null; });
  }

  core.page('home', {
    onShow() {
      show();
      load();
    },
  });
  window.addEventListener('focus', () => {
    if (core.current === 'home') load();
  });

  Object.defineProperty(window, '__sh', {
    value: Object.freeze({ cards: live, get view() { return view; }, layout }),
    writable: false,
    configurable: false,
  });

  // ------------------------------------------------------------ hotkeys ("keys")

  const KEY_LOOK = {
    region: ['region', 'c-rose'],
    window: ['window', 'c-blue'],
    screen: ['monitor', 'c-violet'],
    record: ['record', 'c-amber'],
  };
  const STATUS_KEY = { ok: 'sh.ks_ok', none: 'sh.ks_none', dup: 'sh.ks_dup', taken: 'sh.ks_taken', bad: 'sh.ks_bad' };
  const PROBLEM = new Set(['dup', 'taken', 'bad']);
  const MODIFIER_KEYS = new Set(['Control', 'Shift', 'Alt', 'Meta', 'OS']);

  let keyList = [];
  const keyRows = new Map();
  let recordingId = null;

  function displayAccel(accel) {
    return String(accel).split('+').map((p) => {
      const part = p.replace(/^(Key|Digit)/, '');
      if (part === 'Super') return 'Win';
      if (part === 'Control') return 'Ctrl';
      return part;
    }).join(' + ');
  }

  function makeKeyRow(id) {
    const [ic, colour] = KEY_LOOK[id] || ['keyboard', 'c-slate'];
    const el = document.createElement('div');
    el.className = 'core-row';
    el.innerHTML = `<span class="gv-ic ${colour}">${icon(ic)}</span>`
      + '<div class="core-row-text"><div class="core-row-title"></div><div class="core-row-sub"></div></div>'
      + `<button class="sh-keybtn"></button><button class="gv-btn-icon">${icon('close')}</button>`;
    const row = {
      el,
      title: el.querySelector('.core-row-title'),
      status: el.querySelector('.core-row-sub'),
      key: el.querySelector('.sh-keybtn'),
      clear: el.querySelector('.gv-btn-icon'),
    };
    row.key.addEventListener('click', () => onKeyButton(id));
    row.clear.addEventListener('click', () => setKey(id, ''));
    keyRows.set(id, row);
    const panel = $('sh-keys');
    if (panel) panel.appendChild(el);
    return row;
  }

  function showKeys(list) {
    if (!Array.isArray(list)) return;
    keyList = list;
    let anyProblem = false;
    for (const entry of list) {
      if (!entry || typeof entry !== 'object' || entry.id == null) continue;
      const id = String(entry.id);
      const row = keyRows.get(id) || makeKeyRow(id);
      const status = Object.hasOwn(STATUS_KEY, entry.status) ? entry.status : 'ok';
      const problem = PROBLEM.has(status);
      anyProblem = anyProblem || problem;
      const accel = entry.accel == null ? '' : String(entry.accel);
      setText(row.title, core.t(`sh.k_${id}`));
      setText(row.status, core.t(STATUS_KEY[status]));
      row.status.classList.toggle('text-bad', problem);
      const waiting = recordingId === id;
      row.key.classList.toggle('is-wait', waiting);
      setText(row.key, waiting ? core.t('sh.k_press') : accel ? displayAccel(accel) : core.t('sh.k_none'));
      row.clear.classList.toggle('invisible', accel === '');
      setTitle(row.clear, core.t('sh.k_clear'));
      for (const label of document.querySelectorAll('.sh-key[data-key]')) {
        if (label.getAttribute('data-key') !== id) continue;
        setText(label, problem ? core.t('sh.k_bad_short') : accel ? displayAccel(accel) : '');
      }
    }
    const warn = $('sh-keywarn');
    if (warn) warn.hidden = !anyProblem;
  }

  function onKeyButton(id) {
    if (recordingId === id) {
      stopRecording();
      return;
    }
    const was = recordingId;
    recordingId = id;
    showKeys(keyList);
    // Moving the recording to another row keeps the hotkeys unregistered.
    if (was === null) core.invoke('key_pause', { on: true }).catch(quiet);
  }

  function stopRecording() {
    if (recordingId === null) return;
    recordingId = null;
    showKeys(keyList);
    core.invoke('key_pause', { on: false }).catch(quiet);
  }

  // key_set registers every hotkey again, so no key_pause with false follows it.
  function setKey(id, accel) {
    recordingId = null;
    showKeys(keyList);
    core.invoke('key_set', { id, accel }).then(showKeys, (e) => {
      showError(e);
      showKeys(keyList);
    });
  }

  // Capture phase: while a hotkey is being recorded this sees every key press before any other
  // handler of the page, the runtime's reload blocking included.
  document.addEventListener('keydown', (e) => {
    if (recordingId === null) return;
    e.preventDefault();
    e.stopPropagation();
    if (e.key === 'Escape') {
      stopRecording();
      return;
    }
    if (MODIFIER_KEYS.has(e.key) || !e.code) return;
    const mods = [];
    if (e.ctrlKey) mods.push('Ctrl');
    if (e.altKey) mods.push('Alt');
    if (e.shiftKey) mods.push('Shift');
    if (e.metaKey) mods.push('Super');
    const fnKey = /^F\d+$/.test(e.code) || e.code === 'PrintScreen';
    if (!fnKey && !e.ctrlKey && !e.altKey && !e.metaKey) {
      // A plain key as a global hotkey would swallow normal typing.
      core.toast(core.t('sh.k_need'));
      return;
    }
    setKey(recordingId, [...mods, e.code].join('+'));
  }, true);

  window.addEventListener('blur', stopRecording);

  onClick('sh-keys-reset', async () => {
    stopRecording();
    for (const entry of keyList.slice()) {
      if (!entry || entry.id == null) continue;
      try {
        await core.invoke('key_set', { id: String(entry.id), accel: entry.default == null ? '' : String(entry.default) });
      } catch {
        return;
      }
    }
  });

  core.listen('keys', showKeys).catch(quiet);

  // ------------------------------------------------------------ language changes

  window.addEventListener('i18n-changed', () => {
    showKeys(keyList);
    for (const card of [...live.values(), ...spare.values()]) {
      titleCard(card);
      if (card.item) fillCard(card, card.item);
    }
  });
})();
