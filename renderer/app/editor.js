// The annotation editor of an editor window. The picture is the loaded image with a list of
// operations replayed over it; redaction paints over the picture's own pixels, so an exported
// image keeps nothing of what was covered. The page loads the pixels through `ed_load`, reports
// unsaved work through `ed_dirty`, hands pixels back through `ed_export` and closes its window
// only through `ed_close`.
(() => {
  'use strict';

  // ---- drawing model: constants and pure drawing, independent of the page ----

  const PALETTE = Object.freeze(['#ef4444', '#f59e0b', '#22c55e', '#3b82f6', '#a855f7', '#111111', '#ffffff']);
  const STROKES = Object.freeze([3, 6, 12]);
  const TEXT_SIZES = Object.freeze([18, 28, 44]);
  const TOOLS = Object.freeze(['arrow', 'rect', 'pen', 'text', 'number', 'marker', 'mask', 'crop']);
  const SOLID = '#18181b';
  const FONT = '"Be Vietnam Pro", "Segoe UI", sans-serif';

  // Strokes grow on large pictures so that they stay visible when the picture is shown smaller.
  function unitOf(w, h) {
    return Math.max(1, Math.max(w, h) / 1600);
  }

  function fontOf(size) {
    return `600 ${size}px ${FONT}`;
  }

  // Light colours get dark outlines and dark digits; the colour comes from its "#rrggbb" text.
  function isLight(color) {
    const m = /^#([0-9a-f]{6})$/i.exec(String(color));
    if (!m) return false;
    const v = parseInt(m[1], 16);
    const r = (v >> 16) & 255, g = (v >> 8) & 255, b = v & 255;
    return (299 * r + 587 * g + 114 * b) / 1000 > 150;
  }

  // The whole-pixel box covering two points, clipped to a picture of w x h.
  function boxOf(a, b, w, h) {
    const x = Math.max(0, Math.floor(Math.min(a.x, b.x)));
    const y = Math.max(0, Math.floor(Math.min(a.y, b.y)));
    return {
      x, y,
      w: Math.max(0, Math.min(w, Math.ceil(Math.max(a.x, b.x))) - x),
      h: Math.max(0, Math.min(h, Math.ceil(Math.max(a.y, b.y))) - y),
    };
  }

  // An operation too small to be meant is dropped when its drag ends.
  function tooSmall(op) {
    if (op.t === 'arrow') return Math.hypot(op.b.x - op.a.x, op.b.y - op.a.y) < 4;
    if (op.t === 'crop') return op.w < 8 || op.h < 8;
    if (op.t === 'rect' || op.t === 'mask') return op.w < 3 || op.h < 3;
    return false;
  }

  function smoothPath(ctx, pts) {
    ctx.beginPath();
    const p0 = pts[0];
    ctx.moveTo(p0.x, p0.y);
    // A lone point still leaves a dot.
    if (pts.length === 1) ctx.lineTo(p0.x + 0.01, p0.y);
    for (let i = 1; i < pts.length - 1; i++) {
      const p = pts[i], q = pts[i + 1];
      ctx.quadraticCurveTo(p.x, p.y, (p.x + q.x) / 2, (p.y + q.y) / 2);
    }
    if (pts.length >= 2) ctx.lineTo(pts[pts.length - 1].x, pts[pts.length - 1].y);
    ctx.stroke();
  }

  function drawArrow(ctx, op) {
    const { a, b, lw } = op;
    const angle = Math.atan2(b.y - a.y, b.x - a.x);
    const len = Math.hypot(b.x - a.x, b.y - a.y);
    const hd = Math.min(lw * 4 + 6, Math.max(0.6 * len, lw * 2));
    const at = (d, off) => [b.x - d * Math.cos(angle + off), b.y - d * Math.sin(angle + off)];
    ctx.beginPath();
    ctx.moveTo(a.x, a.y);
    ctx.lineTo(...at(0.7 * hd, 0));
    ctx.stroke();
    ctx.beginPath();
    ctx.moveTo(b.x, b.y);
    ctx.lineTo(...at(hd, 0.45));
    ctx.lineTo(...at(0.75 * hd, 0));
    ctx.lineTo(...at(hd, -0.45));
    ctx.closePath();
    ctx.fill();
  }

  function drawText(ctx, op) {
    ctx.font = fontOf(op.fs);
    ctx.textBaseline = 'top';
    ctx.lineJoin = 'round';
    ctx.lineWidth = 0.16 * op.fs;
    ctx.strokeStyle = isLight(op.color) ? 'rgba(0,0,0,.75)' : 'rgba(255,255,255,.9)';
    ctx.fillStyle = op.color;
    String(op.text).split('\n').forEach((line, i) => {
      const y = op.y + op.fs * (0.14 + 1.25 * i);
      ctx.strokeText(line, op.x, y);
      ctx.fillText(line, op.x, y);
    });
  }

  function drawNumber(ctx, op) {
    const r = op.lw * 2 + 11 * op.k;
    ctx.beginPath();
    ctx.arc(op.x, op.y, r, 0, Math.PI * 2);
    ctx.fill();
    ctx.strokeStyle = '#ffffff';
    ctx.lineWidth = 0.14 * r;
    ctx.stroke();
    ctx.font = fontOf((op.n > 99 ? 0.8 : 1.1) * r);
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    ctx.fillStyle = isLight(op.color) ? '#111' : '#fff';
    ctx.fillText(String(op.n), op.x, op.y + 0.06 * r);
  }

  function drawMask(ctx, op) {
    if (!op.cells) {
      ctx.fillStyle = SOLID;
      ctx.fillRect(op.x, op.y, op.w, op.h);
      return;
    }
    op.cells.forEach((c, i) => {
      const col = i % op.cols, row = Math.floor(i / op.cols);
      ctx.fillStyle = c;
      ctx.fillRect(op.x + col * op.b, op.y + row * op.b, Math.min(op.b, op.w - col * op.b), Math.min(op.b, op.h - row * op.b));
    });
  }

  // Crop replaces the canvas by the box's pixels; resizing the canvas clears it.
  function applyCrop(ctx, op) {
    const px = ctx.getImageData(op.x, op.y, op.w, op.h);
    ctx.canvas.width = op.w;
    ctx.canvas.height = op.h;
    ctx.putImageData(px, 0, 0);
  }

  // Draws one operation; `preview` gives the marker its lighter drag look.
  function drawOp(ctx, op, preview = false) {
    if (op.t === 'crop') {
      applyCrop(ctx, op);
      return;
    }
    ctx.save();
    ctx.strokeStyle = op.color;
    ctx.fillStyle = op.color;
    ctx.lineWidth = op.lw;
    ctx.lineCap = 'round';
    ctx.lineJoin = 'round';
    switch (op.t) {
      case 'arrow': drawArrow(ctx, op); break;
      case 'rect': ctx.strokeRect(op.x, op.y, op.w, op.h); break;
      case 'pen': smoothPath(ctx, op.pts); break;
      case 'marker':
        if (!preview) ctx.globalCompositeOperation = 'multiply';
        ctx.globalAlpha = preview ? 0.5 : 0.55;
        ctx.lineWidth = op.lw * 4.5;
        ctx.lineCap = 'butt';
        smoothPath(ctx, op.pts);
        break;
      case 'text': drawText(ctx, op); break;
      case 'number': drawNumber(ctx, op); break;
      case 'mask': drawMask(ctx, op); break;
      default: break;
    }
    ctx.restore();
  }

  // The cells of a pixel-style redaction: block averages of the picture under the box,
  // coarsely quantised and shuffled, so neither detail nor layout of what was covered survives.
  // `random(n)` gives n unsigned 32-bit values.
  function maskCells(ctx, box, random) {
    const b = Math.max(16, Math.ceil(Math.max(box.w, box.h) / 12));
    const cols = Math.ceil(box.w / b), rows = Math.ceil(box.h / b);
    const px = ctx.getImageData(box.x, box.y, box.w, box.h).data;
    const q = (v) => Math.min(248, Math.round(v / 24) * 24 + 4);
    const cells = [];
    for (let row = 0; row < rows; row++) {
      for (let col = 0; col < cols; col++) {
        let r = 0, g = 0, bl = 0, n = 0;
        const x1 = Math.min(box.w, (col + 1) * b), y1 = Math.min(box.h, (row + 1) * b);
        for (let y = row * b; y < y1; y += 2) {
          for (let x = col * b; x < x1; x += 2) {
            const i = (y * box.w + x) * 4;
            r += px[i]; g += px[i + 1]; bl += px[i + 2]; n++;
          }
        }
        cells.push(`rgb(${q(r / n)},${q(g / n)},${q(bl / n)})`);
      }
    }
    const rnd = random(cells.length);
    for (let i = cells.length - 1; i >= 1; i--) {
      const j = rnd[i] % (i + 1);
      [cells[i], cells[j]] = [cells[j], cells[i]];
    }
    return { b, cols, cells };
  }

  const cryptoRandom = (n) => crypto.getRandomValues(new Uint32Array(n));

  // ---- page state ----

  const $ = (id) => document.getElementById(id);
  const base = $('base'), live = $('live'), stage = $('stage'), paper = $('paper'), dlg = $('ed-dlg');
  // Frequent pixel reads (pixel redaction, crop, export) and an opaque picture.
  const bctx = base.getContext('2d', { willReadFrequently: true, alpha: false });
  const lctx = live.getContext('2d');

  let image = null;         // { w, h, data: ImageData over the received buffer }
  const ops = [];
  const redoList = [];
  let savedMark = null;     // the last operation at the most recent successful save
  let item = null;
  let tool = 'arrow', color = PALETTE[0], size = 1, style = 'solid';
  let zoom = 1, fitOn = true;
  let busy = false;
  let drag = null;          // { op, start, pointerId }
  let frame = 0;            // pending preview frame
  let textBox = null;       // { el, x, y, fs, color }
  let reportedDirty = false;
  let startFailure = null;  // why the start failed, or null

  function reasonText(e) {
    if (typeof e === 'string') return e;
    if (e && typeof e.message === 'string') return e.message;
    return String(e);
  }

  // An error code shows its dictionary text when there is one, else the text as it came.
  function errorText(e) {
    const code = reasonText(e);
    return core.t('sh.err_' + code, undefined, code);
  }

  function logFailure(what) {
    return (e) => console.error(`editor: ${what} failed`, e);
  }

  // ---- history and unsaved state ----

  const isDirty = () => (ops.length ? ops[ops.length - 1] : null) !== savedMark;

  function historyChanged() {
    $('undo').disabled = ops.length === 0;
    $('redo').disabled = redoList.length === 0;
    const on = isDirty();
    if (on === reportedDirty) return;
    reportedDirty = on;
    $('ed-dot').hidden = !on;
    core.invoke('ed_dirty', { on }).catch(logFailure('ed_dirty'));
  }

  function addOp(op) {
    Object.freeze(op);
    ops.push(op);
    redoList.length = 0;
    drawOp(bctx, op);
    if (op.t === 'crop') pictureSized();
    historyChanged();
  }

  function rebuild() {
    if (!image) return;
    base.width = image.w;
    base.height = image.h;
    bctx.putImageData(image.data, 0, 0);
    for (const op of ops) drawOp(bctx, op);
    pictureSized();
  }

  function undo() {
    closeText();
    if (!ops.length) return;
    redoList.push(ops.pop());
    rebuild();
    historyChanged();
  }

  function redo() {
    closeText();
    if (!redoList.length) return;
    const op = redoList.pop();
    ops.push(op);
    drawOp(bctx, op);
    if (op.t === 'crop') pictureSized();
    historyChanged();
  }

  // ---- view and zoom ----

  const dpr = () => window.devicePixelRatio || 1;

  function showView() {
    paper.style.width = `${(base.width * zoom) / dpr()}px`;
    paper.style.height = `${(base.height * zoom) / dpr()}px`;
    $('ed-zoom').textContent = `${Math.round(zoom * 100)}%`;
  }

  function fit() {
    fitOn = true;
    const r = dpr();
    zoom = Math.max(0.05, Math.min(1, ((stage.clientWidth - 40) * r) / base.width, ((stage.clientHeight - 40) * r) / base.height));
    showView();
  }

  function setZoom(z) {
    fitOn = false;
    zoom = Math.min(8, Math.max(0.1, z));
    showView();
  }

  function pictureSized() {
    live.width = base.width;
    live.height = base.height;
    $('ed-size').textContent = `${base.width} \u00d7 ${base.height}`;
    if (fitOn) fit(); else showView();
  }

  // ---- tool row ----

  function showTools() {
    for (const b of document.querySelectorAll('[data-tool]')) {
      const on = b.dataset.tool === tool;
      b.classList.toggle('is-on', on);
      b.setAttribute('aria-pressed', on ? 'true' : 'false');
    }
    for (const b of document.querySelectorAll('[data-col]')) b.classList.toggle('is-on', b.dataset.col === color);
    for (const b of document.querySelectorAll('[data-size]')) b.classList.toggle('is-on', Number(b.dataset.size) === size);
    for (const b of document.querySelectorAll('[data-style]')) b.classList.toggle('is-on', b.dataset.style === style);
    $('ed-style').hidden = tool !== 'mask';
    $('ed-look').hidden = tool === 'mask' || tool === 'crop';
    live.style.cursor = tool === 'text' ? 'text' : 'crosshair';
    $('ed-pick').value = color;
  }

  function selectTool(name) {
    if (!TOOLS.includes(name)) return;
    tool = name;
    showTools();
  }

  function buildSwatches() {
    const box = $('ed-cols');
    for (const c of PALETTE) {
      const b = document.createElement('button');
      b.type = 'button';
      b.className = 'ed-col';
      b.dataset.col = c;
      b.style.setProperty('--c', c);
      b.title = c;
      b.addEventListener('click', () => { color = c; showTools(); });
      box.appendChild(b);
    }
  }

  function showName() {
    $('ed-name').textContent = item && item.name != null ? String(item.name) : core.t('ed.unsaved_name');
    $('ed-over').hidden = !item;
  }

  // ---- text box ----

  function openText(pt) {
    const unit = unitOf(base.width, base.height);
    const fs = TEXT_SIZES[size] * unit;
    const k = zoom / dpr();
    const el = document.createElement('textarea');
    el.className = 'ed-text';
    el.spellcheck = false;
    el.setAttribute('spellcheck', 'false');
    Object.assign(el.style, {
      left: `${pt.x * k}px`, top: `${(pt.y - 0.6 * fs) * k}px`, fontSize: `${fs * k}px`, color,
      width: `${2 * fs * k}px`, height: `${1.3 * fs * k}px`,
    });
    textBox = { el, x: pt.x, y: pt.y - 0.6 * fs, fs, color };
    el.addEventListener('input', () => {
      el.style.width = '0px';
      el.style.height = '0px';
      const w = el.scrollWidth, h = el.scrollHeight;
      el.style.width = `${w + 0.8 * fs * k}px`;
      el.style.height = `${h}px`;
    });
    el.addEventListener('keydown', (e) => {
      e.stopPropagation();
      if (e.key === 'Enter' && !e.shiftKey) {
        e.preventDefault();
        closeText();
      } else if (e.key === 'Escape') {
        e.preventDefault();
        el.value = '';
        closeText();
      }
    });
    el.addEventListener('blur', () => closeText());
    paper.appendChild(el);
    el.focus();
  }

  // Commits and removes the open text box, if any.
  function closeText() {
    const box = textBox;
    if (!box) return;
    textBox = null;
    const text = box.el.value.replace(/\s+$/, '');
    box.el.remove();
    if (text !== '') addOp({ t: 'text', color: box.color, lw: 1, fs: box.fs, x: box.x, y: box.y, text });
  }

  // ---- pointer input ----

  function pointOf(e) {
    const r = live.getBoundingClientRect();
    return { x: ((e.clientX - r.left) * base.width) / r.width, y: ((e.clientY - r.top) * base.height) / r.height };
  }

  function schedulePreview() {
    if (frame) return;
    frame = requestAnimationFrame(() => {
      frame = 0;
      drawPreview();
    });
  }

  function clearPreview() {
    if (frame) cancelAnimationFrame(frame);
    frame = 0;
    lctx.clearRect(0, 0, live.width, live.height);
  }

  function drawPreview() {
    lctx.clearRect(0, 0, live.width, live.height);
    if (!drag) return;
    const op = drag.op;
    if (op.t === 'crop') {
      lctx.save();
      lctx.fillStyle = 'rgba(0,0,0,.5)';
      lctx.fillRect(0, 0, live.width, live.height);
      lctx.clearRect(op.x, op.y, op.w, op.h);
      lctx.strokeStyle = '#ffffff';
      lctx.lineWidth = Math.max(1, 1.5 / zoom);
      lctx.strokeRect(op.x, op.y, op.w, op.h);
      lctx.restore();
    } else {
      drawOp(lctx, op, true);
    }
  }

  function dragTo(e) {
    const op = drag.op;
    if (op.t === 'pen' || op.t === 'marker') {
      const list = typeof e.getCoalescedEvents === 'function' ? e.getCoalescedEvents() : [];
      for (const ev of list.length ? list : [e]) {
        const p = pointOf(ev);
        op.pts.push(op.t === 'marker' && ev.shiftKey ? { x: p.x, y: drag.start.y } : p);
      }
    } else if (op.t === 'arrow') {
      op.b = pointOf(e);
    } else {
      Object.assign(op, boxOf(drag.start, pointOf(e), base.width, base.height));
    }
    schedulePreview();
  }

  function cancelDrag() {
    if (!drag) return;
    try { live.releasePointerCapture(drag.pointerId); } catch { /* already released */ }
    drag = null;
    clearPreview();
  }

  function onPointerDown(e) {
    // One drag at a time: a second pointer pressed meanwhile is ignored.
    if (e.button !== 0 || !image || drag) return;
    const pt = pointOf(e);
    if (textBox) {
      closeText();
      return;
    }
    const unit = unitOf(base.width, base.height);
    const op = { t: tool, color, lw: STROKES[size] * unit };
    if (tool === 'text') {
      e.preventDefault();
      openText(pt);
      return;
    }
    if (tool === 'number') {
      addOp({ ...op, x: pt.x, y: pt.y, k: unit, n: ops.filter((o) => o.t === 'number').length + 1 });
      return;
    }
    try { live.setPointerCapture(e.pointerId); } catch { /* the pointer is gone already */ }
    if (tool === 'pen' || tool === 'marker') op.pts = [pt];
    else if (tool === 'arrow') { op.a = pt; op.b = { ...pt }; }
    else Object.assign(op, boxOf(pt, pt, base.width, base.height));
    drag = { op, start: pt, pointerId: e.pointerId };
    schedulePreview();
  }

  function onPointerUp(e) {
    if (!drag || e.pointerId !== drag.pointerId) return;
    const op = drag.op;
    cancelDrag();
    if (tooSmall(op)) return;
    if (op.t === 'mask' && style === 'pixel') Object.assign(op, maskCells(bctx, op, cryptoRandom));
    addOp(op);
  }

  // ---- export and closing ----

  // Exports the picture; resolves true when done.
  async function exportAs(act) {
    closeText();
    if (busy) return false;
    if (!image) {
      // After a failed start there is nothing to export; saying why again beats a silent button.
      if (startFailure !== null) core.toast(errorText(startFailure));
      return false;
    }
    busy = true;
    try {
      const px = bctx.getImageData(0, 0, base.width, base.height);
      // What the export will hold: operations added while it runs are not part of it.
      const mark = ops.length ? ops[ops.length - 1] : null;
      const redacted = act === 'new' && !!item && ops.some((o) => o.t === 'mask');
      const headers = { 'x-w': String(px.width), 'x-h': String(px.height), 'x-act': act };
      const bytes = new Uint8Array(px.data.buffer, px.data.byteOffset, px.data.byteLength);
      const res = await window.__ZAV__.invoke('ed_export', bytes, { headers });
      if (act === 'copy') {
        core.toast(core.t('sh.copied'));
        return true;
      }
      savedMark = mark;
      historyChanged();
      if (res && typeof res === 'object') item = res;
      showName();
      core.toast(core.t(redacted ? 'ed.saved_orig' : 'sh.saved'));
      return true;
    } catch (e) {
      core.toast(errorText(e));
      return false;
    } finally {
      busy = false;
    }
  }

  function closeWindow() {
    core.invoke('ed_close').catch(logFailure('ed_close'));
  }

  function askClose() {
    closeText();
    if (!isDirty()) closeWindow();
    else if (!dlg.open) dlg.showModal();
  }

  // ---- keyboard ----

  const KEY_TOOLS = { a: 'arrow', r: 'rect', p: 'pen', t: 'text', n: 'number', h: 'marker', m: 'mask', c: 'crop' };

  function onKey(e) {
    if (dlg.open) return;
    const raw = typeof e.key === 'string' ? e.key : '';
    const key = raw.length === 1 ? raw.toLowerCase() : raw;
    if (e.ctrlKey && !e.altKey) {
      let act = null;
      if (key === 'z') act = e.shiftKey ? redo : undo;
      else if (key === 'y') act = redo;
      else if (key === 'c') act = () => exportAs('copy');
      else if (key === 's') act = () => exportAs('new');
      else if (key === '0') act = fit;
      else if (key === '1') act = () => setZoom(1);
      if (act) {
        e.preventDefault();
        act();
      }
      return;
    }
    if (key === 'Escape') {
      cancelDrag();
      return;
    }
    if (!e.altKey && !e.metaKey && Object.hasOwn(KEY_TOOLS, key)) selectTool(KEY_TOOLS[key]);
  }

  // ---- start-up ----

  function readImage(buf) {
    // An answer that holds no picture means the editor has nothing to show: as a missing session.
    if (!(buf instanceof ArrayBuffer) || buf.byteLength < 8) throw new Error('gone');
    const view = new DataView(buf);
    const w = view.getUint32(0, true), h = view.getUint32(4, true);
    if (w === 0 || h === 0 || buf.byteLength < 8 + w * h * 4) throw new Error('gone');
    // The pixels are used in place: no copy of a picture that may be tens of megabytes.
    return { w, h, data: new ImageData(new Uint8ClampedArray(buf, 8, w * h * 4), w, h) };
  }

  function wire() {
    for (const b of document.querySelectorAll('[data-tool]')) {
      b.addEventListener('click', () => { closeText(); selectTool(b.dataset.tool); });
    }
    for (const b of document.querySelectorAll('[data-size]')) {
      b.addEventListener('click', () => { size = Number(b.dataset.size); showTools(); });
    }
    for (const b of document.querySelectorAll('[data-style]')) {
      b.addEventListener('click', () => { style = b.dataset.style; showTools(); });
    }
    for (const b of document.querySelectorAll('[data-out]')) {
      b.addEventListener('click', () => { exportAs(b.dataset.out); });
    }
    $('ed-pick').addEventListener('input', (e) => { color = e.target.value; showTools(); });
    $('undo').addEventListener('click', undo);
    $('redo').addEventListener('click', redo);
    $('ed-fit').addEventListener('click', fit);
    $('ed-100').addEventListener('click', () => setZoom(1));
    $('ed-min').addEventListener('click', () => core.invoke('win_action', { action: 'min' }).catch(logFailure('win_action')));
    $('ed-max').addEventListener('click', () => core.invoke('win_action', { action: 'max' }).catch(logFailure('win_action')));
    $('ed-close').addEventListener('click', askClose);
    $('dlg-stay').addEventListener('click', () => dlg.close());
    $('dlg-drop').addEventListener('click', () => { dlg.close(); closeWindow(); });
    $('dlg-save').addEventListener('click', async () => {
      dlg.close();
      if (await exportAs('new')) closeWindow();
    });

    live.addEventListener('pointerdown', onPointerDown);
    live.addEventListener('pointermove', (e) => { if (drag && e.pointerId === drag.pointerId) dragTo(e); });
    live.addEventListener('pointerup', onPointerUp);
    live.addEventListener('pointercancel', (e) => { if (drag && e.pointerId === drag.pointerId) cancelDrag(); });
    stage.addEventListener('wheel', (e) => {
      if (!e.ctrlKey) return;
      e.preventDefault();
      setZoom(e.deltaY < 0 ? zoom * 1.15 : zoom / 1.15);
    }, { passive: false });
    new ResizeObserver(() => { if (fitOn) fit(); }).observe(stage);
    window.addEventListener('keydown', onKey);
    document.addEventListener('contextmenu', (e) => {
      if (!(e.target instanceof Element && e.target.closest('.ed-text'))) e.preventDefault();
    });
    core.listen('ask-close', askClose).catch(logFailure('listen ask-close'));
    // The name of an unsaved shot is a dictionary text and follows the language.
    window.addEventListener('i18n-changed', showName);
    buildSwatches();
  }

  async function load() {
    await core.start({ main: false });
    const font = document.fonts ? document.fonts.load(fontOf(16)).catch(() => null) : null;
    const [buf, info] = await Promise.all([core.invoke('ed_load'), core.invoke('ed_info'), font]);
    const img = readImage(buf);
    item = info && info.item && typeof info.item === 'object' ? info.item : null;
    showName();
    showTools();
    image = img;
    rebuild();
    historyChanged();
  }

  async function boot() {
    wire();
    showTools();
    let failure = null;
    try {
      await load();
    } catch (e) {
      failure = e;
      console.error('editor: start failed', e);
      showName();
    }
    core.invoke('ed_ready').catch(logFailure('ed_ready'));
    if (!failure) {
      fit();
      return;
    }
    startFailure = failure;
    core.toast(errorText(failure));
  }

  // The handle for test automation.
  Object.defineProperty(window, '__ed', {
    value: Object.freeze({
      get ops() { return ops.slice(); },
      ctx: bctx,
      undo,
      redo,
      export: exportAs,
      fit,
      model: Object.freeze({ PALETTE, STROKES, TEXT_SIZES, unitOf, isLight, boxOf, tooSmall, drawOp, maskCells }),
    }),
    enumerable: true,
  });

  boot();
})();
