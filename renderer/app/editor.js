// Editor page logic. Starts the runtime in secondary mode.
(() => {
  'use strict';
  core.start({ main: false }).catch((e) => console.error('editor: start failed', e));
})();
