// Last script of the main page: runs the start sequence in main mode. A failed start is reported
// on the console and the native side is still told the page is ready, so the main window is
// shown even when the page could not start.
(() => {
  'use strict';
  core.start({ main: true }).catch((e) => {
    console.error('boot: start failed', e);
    core.invoke('ui_ready').catch((err) => console.error('boot: ui_ready failed', err));
  });
})();
