// Base settings and about sub-pages of the main window: look, language, system switches, data
// folder, version and quit. The controls are wired once, at the first settings hook call (the
// start sequence), and repainted from every settings change; a control never changes itself, it
// sends a patch of one key and waits for "settings-changed".
(() => {
  'use strict';

  // Display order of the swatches: name, first and second colour of the gradient.
  const BRAND = '#ef4444';
  const ACCENTS = [
    ['auto', BRAND, BRAND],
    ['amber', '#f59e0b', '#b45309'],
    ['indigo', '#6366f1', '#4f46e5'],
    ['teal', '#14b8a6', '#0f766e'],
    ['sapphire', '#3b82f6', '#1d4ed8'],
    ['radiant', '#22c55e', '#15803d'],
    ['arcane', '#a855f7', '#7e22ce'],
    ['dire', '#ef4444', '#b91c1c'],
    ['rose', '#ec4899', '#be185d'],
  ];
  const FONT_STEP = 0.05;

  const $ = (id) => document.getElementById(id);
  const quiet = () => {};
  let built = false;

  // How long the notice waits for a new language's dictionary before it speaks the old one.
  const DICTIONARY_WAIT_MS = 2000;

  // One key per patch; "Saved" only once the native side has taken it, and in the language the
  // change leads to: a new language's dictionary arrives after the answer, with the
  // "settings-changed" that follows it.
  function save(patch) {
    core.save(patch)
      .then((next) => (patch.lang === undefined ? null : dictionaryOf(next && typeof next === 'object' ? next.lang : patch.lang)))
      .then(() => core.toast(core.t('core.set.saved')), quiet);
  }

  function dictionaryOf(lang) {
    if (lang == null || (core.i18n && core.i18n.lang === lang)) return null;
    return new Promise((resolve) => {
      const done = () => {
        window.removeEventListener('i18n-changed', done);
        clearTimeout(timer);
        resolve();
      };
      window.addEventListener('i18n-changed', done);
      const timer = setTimeout(done, DICTIONARY_WAIT_MS);
    });
  }

  function putText(id, value) {
    const el = $(id);
    if (el && value != null) el.textContent = String(value);
  }

  function onChoice(container, fn) {
    if (!container) return;
    container.addEventListener('click', (e) => {
      const b = e.target instanceof Element ? e.target.closest('[data-v]') : null;
      if (b && container.contains(b)) fn(b.getAttribute('data-v'));
    });
  }

  function build() {
    built = true;
    const accents = $('set-accent');
    if (accents) {
      for (const [name, first, second] of ACCENTS) {
        const b = document.createElement('button');
        b.className = name === 'auto' ? 'core-swatch is-auto' : 'core-swatch';
        b.setAttribute('data-v', name);
        b.style.setProperty('--sw', first);
        b.style.setProperty('--sw2', second);
        // Set once: the tooltips keep the language they were made in.
        b.title = core.t(`core.accent.${name}`);
        accents.appendChild(b);
      }
    }
    const langs = $('set-lang');
    if (langs) {
      for (const l of core.i18n.languages) {
        if (!l || typeof l !== 'object' || l.code == null) continue;
        const b = document.createElement('button');
        b.className = 'gv-seg-item';
        b.setAttribute('data-v', String(l.code));
        b.textContent = l.name == null ? String(l.code) : String(l.name);
        langs.appendChild(b);
      }
    }
    const info = core.info || {};
    putText('set-data-dir', info.dataDir);
    putText('about-name', info.name);
    putText('about-version', info.version);

    onChoice($('set-theme'), (v) => save({ theme: v }));
    onChoice(accents, (v) => save({ accent: v }));
    onChoice(langs, (v) => save({ lang: v }));
    for (const b of document.querySelectorAll('[data-font]')) {
      b.addEventListener('click', () => {
        sizeAnchor = { el: b, top: b.getBoundingClientRect().top };
        const s = core.settings || {};
        const current = Number(s.font_scale) || 1;
        const step = Number(b.getAttribute('data-font')) || 0;
        save({ font_scale: Math.round((current + FONT_STEP * step) * 100) / 100 });
      });
    }
    for (const input of document.querySelectorAll('input[data-set]')) {
      input.addEventListener('change', () => {
        const want = input.checked;
        input.checked = !want;
        save({ [input.getAttribute('data-set')]: want });
      });
    }
    const openDir = $('set-open-dir');
    if (openDir) openDir.addEventListener('click', () => core.invoke('open_data_dir').catch(quiet));
    const quit = $('about-quit');
    if (quit) quit.addEventListener('click', () => core.invoke('quit_app').catch(quiet));
  }

  // The text-size button just clicked stays under the pointer, so that clicks in one place step
  // on: the text above it grows or shrinks with the step, and its scroller follows by as much.
  let sizeAnchor = null;

  function keepSizeAnchor() {
    if (!sizeAnchor) return;
    const { el, top } = sizeAnchor;
    sizeAnchor = null;
    for (let box = el.parentElement; box; box = box.parentElement) {
      const overflow = getComputedStyle(box).overflowY;
      if (overflow !== 'auto' && overflow !== 'scroll') continue;
      box.scrollTop += el.getBoundingClientRect().top - top;
      return;
    }
  }

  function markOn(container, value) {
    if (!container) return;
    for (const b of container.querySelectorAll('[data-v]')) b.classList.toggle('is-on', value != null && b.getAttribute('data-v') === String(value));
  }

  function repaint() {
    const s = core.settings;
    if (!s || typeof s !== 'object') return;
    markOn($('set-theme'), s.theme);
    markOn($('set-accent'), s.accent);
    markOn($('set-lang'), s.lang);
    putText('set-accent-name', s.accent == null ? '' : core.t(`core.accent.${s.accent}`));
    const scale = Number(s.font_scale);
    putText('set-font', `${Math.round((Number.isFinite(scale) && scale ? scale : 1) * 100)}%`);
    for (const input of document.querySelectorAll('input[data-set]')) input.checked = s[input.getAttribute('data-set')] === true;
  }

  core.onSettings(() => {
    if (!built) build();
    repaint();
    keepSizeAnchor();
  });
  window.addEventListener('i18n-changed', repaint);
})();
