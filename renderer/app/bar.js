// The floating bar: shows one group of controls for the native side's bar state, sends the
// buttons' acts to `bar_act`, reports its content size through `bar_fit` after every render,
// and closes itself ten seconds after a state that needs no decision. The native side owns the
// state; the page keeps only the last one it received.
(() => {
  'use strict';

  const CLOCK_MS = 250;
  const HIDE_MS = 10000;
  const SEP = ' · ';
  const GROUPS = new Set(['shot', 'rec', 'video']);
  const NO_CLOSE = new Set(['rec', 'prep', 'saving']);

  const $ = (id) => document.getElementById(id);
  const bar = $('bar');
  const root = document.documentElement;
  const groups = [...document.querySelectorAll('[data-m]')];

  let current = null;     // the last state, a copy owned by the page; null for none
  let receivedAt = 0;     // performance.now() when the current state came from the native side
  let clockTimer = null;
  let hideTimer = null;
  // Whether the pointer is over the bar. A window hidden under the pointer never hears it
  // leave, so hiding counts as the pointer leaving; after that only a pointer event at a new
  // position says it is back, since the engine may replay the last known position to a window
  // that is shown again.
  let pointerOver = false;
  let lastPos = '';       // screen position of the last pointer event over the page
  let stalePos = '';      // that position when the bar was hidden, until the pointer moves
  let statesSeen = 0;     // states that arrived as events, so a late `bar_state` answer loses
  let lastFit = null;     // the size last reported through `bar_fit`

  const isState = (s) => s !== null && typeof s === 'object' && !Array.isArray(s);
  const flag = (v) => v === true;
  const errorOf = (s) => (s && s.error != null && String(s.error) !== '' ? String(s.error) : '');

  // A rejected command gives its error text; anything else is turned into one.
  function reasonText(e) {
    if (typeof e === 'string') return e;
    if (e && typeof e.message === 'string') return e.message;
    return String(e);
  }

  // An error code is shown through its dictionary text when there is one, else as it came.
  function errorText(code) {
    return code === '' ? '' : core.t('sh.err_' + code, undefined, code);
  }

  function formatTime(ms) {
    const v = Math.max(0, Number(ms) || 0);
    const s = Math.floor(v / 1000);
    const h = Math.floor(s / 3600);
    const two = (n) => String(n).padStart(2, '0');
    return (h !== 0 ? h + ':' : '') + two(Math.floor(s / 60) % 60) + ':' + two(s % 60);
  }

  function stopClock() {
    if (clockTimer !== null) clearInterval(clockTimer);
    clockTimer = null;
  }

  function stopHide() {
    if (hideTimer !== null) clearTimeout(hideTimer);
    hideTimer = null;
  }

  function showTime() {
    if (!current) return;
    const base = Number(current.ms) || 0;
    const value = flag(current.paused) ? base : base + (performance.now() - receivedAt);
    $('b-time').textContent = formatTime(value);
    // The live dot's pulse: dimmed every other half second of recording time.
    $('b-live').classList.toggle('is-dim', !flag(current.paused) && Math.floor(value / 500) % 2 === 1);
  }

  function pointerSeen(e) {
    const pos = `${e.screenX},${e.screenY}`;
    lastPos = pos;
    if (stalePos !== '' && pos === stalePos) return;
    stalePos = '';
    if (pointerOver) return;
    pointerOver = true;
    stopHide();
  }

  function pointerGone() {
    pointerOver = false;
    stalePos = lastPos;
  }

  function measure() {
    const box = bar.getBoundingClientRect();
    return { w: Math.ceil(box.width) + 2, h: Math.ceil(box.height) + 2 };
  }

  function fit() {
    lastFit = measure();
    core.invoke('bar_fit', lastFit).catch((e) => console.error('bar: bar_fit failed', e));
  }

  // Only a state that needs no decision closes by itself: a video, or a shot that is already
  // copied or saved somewhere. A shot that lives only in memory, an error, a recording and the
  // message modes wait for the user.
  function armHide() {
    stopHide();
    if (!current || pointerOver || errorOf(current) !== '') return;
    const mode = current.mode;
    if (mode === 'video' || (mode === 'shot' && !flag(current.keep))) {
      hideTimer = setTimeout(() => {
        hideTimer = null;
        act('close');
      }, HIDE_MS);
    }
  }

  function fillShot(s) {
    $('b-size').textContent = `${s.w} \u00d7 ${s.h}`;
    const parts = [];
    if (flag(s.copied)) parts.push(core.t('sh.copied'));
    if (flag(s.saved)) parts.push(core.t('sh.saved'));
    if (errorOf(s) !== '') parts.push(errorText(errorOf(s)));
    $('b-st').textContent = parts.length ? SEP + parts.join(SEP) : '';
    $('b-save').hidden = flag(s.saved);
    $('b-folder').hidden = !flag(s.saved);
  }

  function fillRec(s) {
    const paused = flag(s.paused);
    $('b-pause').hidden = paused;
    $('b-resume').hidden = !paused;
    $('b-live').classList.toggle('is-on', !paused);
    const warn = Array.isArray(s.warn) ? s.warn : [];
    const parts = [core.t(paused ? 'sh.paused' : 'sh.recording')];
    for (const code of warn) parts.push(core.t('sh.no_' + code));
    $('b-rec').textContent = parts.join(SEP);
    showTime();
    if (!paused) clockTimer = setInterval(showTime, CLOCK_MS);
  }

  function fillVideo(s) {
    $('b-vt').textContent = formatTime(s.ms);
    $('b-vst').textContent = SEP + core.t(flag(s.copied) ? 'sh.copied' : 'sh.saved');
  }

  function fillMsg(s) {
    $('b-msg').textContent = s.mode === 'error' ? errorText(errorOf(s)) : core.t('sh.' + s.mode);
  }

  // fromNative: the state came from the native side (an event or `bar_state`), so the
  // recording clock restarts from it; a re-render after a language change keeps the stamp.
  function render(state, fromNative) {
    current = isState(state) ? { ...state } : null;
    stopClock();
    if (!current) {
      // The native side hides the bar with this state.
      stopHide();
      pointerGone();
      return;
    }
    if (fromNative) receivedAt = performance.now();
    // A flag from before is kept only while the page still sees the pointer over it.
    if (pointerOver && !root.matches(':hover')) pointerOver = false;
    const mode = String(current.mode);
    const group = GROUPS.has(mode) ? mode : 'msg';
    for (const g of groups) g.hidden = g.getAttribute('data-m') !== group;
    $('b-close').hidden = NO_CLOSE.has(mode);
    if (group === 'shot') fillShot(current);
    else if (group === 'rec') fillRec(current);
    else if (group === 'video') fillVideo(current);
    else fillMsg({ ...current, mode });
    fit();
    armHide();
  }

  // The page changes nothing on success: the native side answers with a new state or hides
  // the window. A failure is shown in the bar and keeps it open.
  function act(name) {
    core.invoke('bar_act', { act: name }).catch((e) => {
      const code = reasonText(e);
      const text = SEP + errorText(code);
      $('b-st').textContent = text;
      $('b-vst').textContent = text;
      if (current) current.error = code;
      stopHide();
      fit();
    });
  }

  bar.addEventListener('click', (e) => {
    const target = e.target instanceof Element ? e.target.closest('[data-a]') : null;
    if (target && bar.contains(target)) act(target.getAttribute('data-a'));
  });
  // Buttons never take the keyboard focus: the bar is not a place to type.
  bar.addEventListener('mousedown', (e) => {
    if (e.target instanceof Element && e.target.closest('button')) e.preventDefault();
  });
  // The grip moves the window: a press hands the drag to the window system through the bridge.
  // Only the first press of a series does, so a double press never reaches the window system
  // as a request to maximise; the bar only moves.
  const grip = bar.querySelector('[data-drag]');
  if (grip) {
    grip.addEventListener('mousedown', (e) => {
      if (e.button !== 0) return;
      e.preventDefault();
      e.stopPropagation();
      const bridge = window.__ZAV__;
      if (e.detail === 1 && bridge && typeof bridge.startDragging === 'function') bridge.startDragging();
    });
  }

  root.addEventListener('mouseenter', pointerSeen);
  document.addEventListener('mousemove', pointerSeen, { passive: true });
  root.addEventListener('mouseleave', () => {
    pointerOver = false;
    armHide();
  });
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') pointerGone();
  });
  document.addEventListener('contextmenu', (e) => e.preventDefault());
  window.addEventListener('i18n-changed', () => {
    if (current) render(current, false);
  });
  // A font face is fetched only once a text needs it, so the first render of a state may be
  // measured with a fallback face; when the real one arrives and the row changes size, the
  // window follows.
  if (document.fonts && typeof document.fonts.addEventListener === 'function') {
    document.fonts.addEventListener('loadingdone', () => {
      if (!current || !lastFit) return;
      const size = measure();
      if (size.w !== lastFit.w || size.h !== lastFit.h) fit();
    });
  }

  core.listen('bar', (state) => {
    statesSeen++;
    render(state, true);
  }).catch((e) => console.error('bar: listen failed', e));

  core.start({ main: false })
    .catch((e) => console.error('bar: start failed', e))
    .then(() => {
      const before = statesSeen;
      return core.invoke('bar_state').then((state) => {
        if (statesSeen === before) render(state, true);
      });
    })
    .catch((e) => console.error('bar: bar_state failed', e));
})();
