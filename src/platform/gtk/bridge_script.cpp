#include "platform/gtk/bridge_script.h"

namespace zav::platform::gtk {

const char* bridge_script() {
    return R"JS((() => {
  if (window.__ZAV__) return;
  const listeners = new Map();
  const native = (msg) => {
    try { window.webkit.messageHandlers.zav.postMessage(JSON.stringify(msg)); } catch (e) { /* no native side */ }
  };
  const errorText = (e) => (typeof e === 'string' ? e : (e && e.message) ? e.message : String(e));

  // A byte answer may come as a message of its own, beside an answer that names its token:
  // whichever of the two comes first waits here for the other.
  // The first side to come makes the token's promise, the second takes it away again.
  const aside = new Map();
  function meet(token) {
    const key = String(token);
    const met = aside.get(key);
    if (met) {
      aside.delete(key);
      return met;
    }
    const made = {};
    made.promise = new Promise((resolve, reject) => { made.resolve = resolve; made.reject = reject; });
    made.promise.catch(() => {});  // bytes that failed before their answer came are not unhandled
    aside.set(key, made);
    return made;
  }
  const takeBytes = (token) => meet(token).promise;
  function bytesArrived(token, bytes) {
    const met = meet(token);
    if (bytes instanceof ArrayBuffer) met.resolve(bytes); else met.reject('khong co tra loi');
  }

  async function invoke(command, args, options) {
    const headers = { 'X-Zav-Bytes': '1' };
    const extra = options && options.headers;
    if (extra) for (const name of Object.keys(extra)) headers[name] = String(extra[name]);
    let body;
    if (args instanceof Uint8Array || args instanceof ArrayBuffer) {
      body = args;
      headers['Content-Type'] = 'application/octet-stream';
    } else {
      body = JSON.stringify(args === undefined ? {} : args);
      headers['Content-Type'] = 'application/json';
    }
    let res;
    try {
      res = await fetch('ipc://localhost/' + encodeURIComponent(String(command)), { method: 'POST', body, headers });
    } catch (e) {
      throw errorText(e);
    }
    if (!res.ok) throw await res.text();
    const type = res.headers.get('Content-Type') || '';
    if (type.indexOf('application/octet-stream') === 0) {
      const token = res.headers.get('X-Zav-Bytes');
      return token ? await takeBytes(token) : await res.arrayBuffer();
    }
    const text = await res.text();
    return text === '' ? null : JSON.parse(text);
  }

  function unlisten(event, handler) {
    const set = listeners.get(event);
    if (set) set.delete(handler);
  }

  function listen(event, handler) {
    if (typeof handler !== 'function') return Promise.reject('handler is not a function');
    if (!listeners.has(event)) listeners.set(event, new Set());
    listeners.get(event).add(handler);
    return Promise.resolve(() => unlisten(event, handler));
  }

  function dispatch(event, payloadText) {
    let payload = null;
    try { payload = JSON.parse(payloadText); } catch (e) { payload = null; }
    const set = listeners.get(event);
    if (!set) return false;
    for (const handler of Array.from(set)) {
      try { handler({ event, payload }); } catch (e) { console.error(e); }
    }
    return true;
  }

  const api = {
    invoke,
    listen,
    unlisten,
    startDragging: () => native({ op: 'drag' }),
    startResizeDragging: (edge) => native({ op: 'resize', edge: String(edge) }),
    toggleMaximize: () => native({ op: 'maximize' }),
  };
  Object.defineProperty(api, '__dispatch', { value: dispatch });
  Object.defineProperty(api, '__bytes', { value: bytesArrived });
  Object.freeze(api);
  Object.defineProperty(window, '__ZAV__', { value: api, writable: false, configurable: false });

  // Elements marked data-drag-region move their frameless window; a double click maximises.
  const interactive = 'button, input, select, textarea, a, [contenteditable], [data-no-drag]';
  const dragTarget = (ev) => {
    const el = ev.target instanceof Element ? ev.target : null;
    if (!el || el.closest(interactive)) return null;
    return el.closest('[data-drag-region]');
  };
  window.addEventListener('mousedown', (ev) => {
    if (ev.button !== 0 || !dragTarget(ev)) return;
    if (ev.detail === 2) api.toggleMaximize(); else api.startDragging();
  }, true);
})();
)JS";
}

const char* edge_resize_script() {
    return R"JS((() => {
  'use strict';
  const EDGE = 6;
  const cursors = { n: 'ns-resize', s: 'ns-resize', e: 'ew-resize', w: 'ew-resize',
                    ne: 'nesw-resize', sw: 'nesw-resize', nw: 'nwse-resize', se: 'nwse-resize' };
  const edgeAt = (x, y) => {
    const vertical = y < EDGE ? 'n' : y >= window.innerHeight - EDGE ? 's' : '';
    const horizontal = x < EDGE ? 'w' : x >= window.innerWidth - EDGE ? 'e' : '';
    return vertical + horizontal;
  };
  let shown = '';
  window.addEventListener('mousemove', (ev) => {
    const edge = ev.buttons ? '' : edgeAt(ev.clientX, ev.clientY);
    if (edge === shown) return;
    shown = edge;
    document.documentElement.style.cursor = edge ? cursors[edge] : '';
  }, true);
  window.addEventListener('mousedown', (ev) => {
    if (ev.button !== 0) return;
    const edge = edgeAt(ev.clientX, ev.clientY);
    if (!edge) return;
    ev.preventDefault();
    ev.stopImmediatePropagation();
    window.__ZAV__.startResizeDragging(edge);
  }, true);
})();
)JS";
}

const char* emit_function_body() {
    return "return (window.__ZAV__ && window.__ZAV__.__dispatch) ? window.__ZAV__.__dispatch(event, payload) : false;";
}

}  // namespace zav::platform::gtk
