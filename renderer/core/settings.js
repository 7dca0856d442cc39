// Base settings and about sub-pages of the main window. Filled in on the first settings hook
// call, which the start sequence makes.
(() => {
  'use strict';
  core.onSettings(() => {
    const info = core.info || {};
    const put = (id, text) => {
      const el = document.getElementById(id);
      if (el && text != null) el.textContent = String(text);
    };
    put('set-data-dir', info.dataDir);
    put('about-name', info.name);
    put('about-version', info.version);
  });
})();
