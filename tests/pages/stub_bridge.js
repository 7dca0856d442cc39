// Stand-in for the native page bridge, injected at document start like the real one. It has the
// real bridge's API (window.__ZAV__) and hands every invoke to the test through the binding
// window.__zavStub, which answers from the test's tables. The test emits events through
// window.__zavStubEmit(event, payload).
(() => {
  'use strict';
  const listeners = new Map();
  const callBinding = window.__zavStub;

  function toWire(args) {
    if (args instanceof Uint8Array) return { __zavBytes: Array.from(args) };
    return args === undefined ? null : args;
  }

  function fromWire(answer) {
    if (answer && typeof answer === 'object' && typeof answer.__zavRaw === 'string') {
      const bin = atob(answer.__zavRaw);
      const out = new Uint8Array(bin.length);
      for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
      return out.buffer;
    }
    return answer;
  }

  function action(name, arg) {
    callBinding({ kind: 'action', name, arg: arg === undefined ? null : arg }).catch(() => {});
  }

  const bridge = {
    invoke(command, args, options) {
      const headers = options && options.headers ? { ...options.headers } : null;
      return callBinding({ kind: 'invoke', command: String(command), args: toWire(args), headers }).then((r) => {
        if (r && r.ok) return fromWire(r.value);
        // The real bridge rejects with the error text itself.
        return Promise.reject(r ? r.error : 'no answer');
      });
    },
    listen(event, handler) {
      const name = String(event);
      if (!listeners.has(name)) listeners.set(name, new Set());
      listeners.get(name).add(handler);
      action('listen', name);
      return Promise.resolve(() => bridge.unlisten(name, handler));
    },
    unlisten(event, handler) {
      const set = listeners.get(String(event));
      if (set) set.delete(handler);
    },
    startDragging() { action('startDragging'); },
    startResizeDragging(edge) { action('startResizeDragging', String(edge)); },
    toggleMaximize() { action('toggleMaximize'); },
  };
  Object.defineProperty(window, '__ZAV__', { value: Object.freeze(bridge), writable: false, configurable: false });

  // The real bridge also serves the framework's drag region: a primary press on an element
  // marked data-drag-region (outside its controls) moves the window, a double press maximises.
  const interactive = 'button, input, select, textarea, a, [contenteditable], [data-no-drag]';
  window.addEventListener('mousedown', (ev) => {
    const el = ev.target instanceof Element ? ev.target : null;
    if (ev.button !== 0 || !el || el.closest(interactive) || !el.closest('[data-drag-region]')) return;
    if (ev.detail === 2) bridge.toggleMaximize(); else bridge.startDragging();
  }, true);

  // Delivers an event as the native side would; answers how many handlers received it.
  Object.defineProperty(window, '__zavStubEmit', {
    value(event, payload) {
      const set = listeners.get(String(event));
      if (!set) return 0;
      let n = 0;
      for (const h of [...set]) {
        n++;
        try {
          h({ event: String(event), payload });
        } catch (e) {
          console.error('stub bridge: listener failed', e);
        }
      }
      return n;
    },
  });
})();
