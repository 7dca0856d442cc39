// Main window page logic: capture buttons, options and the library (home), hotkeys (keys).
// Sub-page handlers and hooks are registered here, before the start sequence runs.
(() => {
  'use strict';
  core.page('home', {});
})();
