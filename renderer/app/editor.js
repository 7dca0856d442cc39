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
  // The picture at its full size, off the page: operations draw on it and exports read it, with
  // frequent pixel reads (pixel redaction, crop, export) and no transparency. `#base` shows it
  // and `#live` previews a drag at the view's scale, so that the page never paints more than
  // the view's pixels, nor rescales a whole picture at every paint.
  const pic = document.createElement('canvas');
  pic.width = 8;
  pic.height = 8;
  const pctx = pic.getContext('2d', { willReadFrequently: true, alpha: false });
  const bctx = base.getContext('2d', { alpha: false });
  const lctx = live.getContext('2d');

  let image = null;         // { w, h, data: ImageData over the received buffer }
  const ops = [];
  const redoList = [];
  let savedMark = null;     // the last operation at the most recent successful save
  let item = null;
  let tool = 'arrow', color = PALETTE[0], size = 1, style = 'solid';
  let zoom = 1, fitOn = true;
  let busy = false;
  let drag = null;          // { op, start, pointerId, drawn: points previewed, last: crop box shown }
  let frame = 0;            // pending animation frame (view raster and preview)
  let viewStale = true;     // #base no longer shows the picture at the view's scale
  let previewDue = false;
  let shown = null;         // the box of #live (view pixels) that holds the preview, or null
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
    drawOp(pctx, op);
    showOp(op);
    historyChanged();
  }

  function rebuild() {
    if (!image) return;
    pic.width = image.w;
    pic.height = image.h;
    pctx.putImageData(image.data, 0, 0);
    for (const op of ops) drawOp(pctx, op);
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
    drawOp(pctx, op);
    showOp(op);
    historyChanged();
  }

  // ---- view and zoom ----

  const dpr = () => window.devicePixelRatio || 1;

  // The sheet is the picture at the zoom in whole device pixels; the style centres it on whole
  // device pixels too (`--px`). Centred by halves, whole-pixel pointer positions would land
  // between picture pixels, and a drag would cover one row or column more than it spans.
  function showView() {
    const r = dpr();
    const w = `${Math.round(pic.width * zoom) / r}px`, h = `${Math.round(pic.height * zoom) / r}px`;
    paper.style.width = w;
    paper.style.height = h;
    paper.style.setProperty('--w', w);
    paper.style.setProperty('--h', h);
    paper.style.setProperty('--px', `${1 / r}px`);
    showShade(Math.round(pic.width * zoom) / r, Math.round(pic.height * zoom) / r);
    $('ed-zoom').textContent = `${Math.round(zoom * 100)}%`;
    const [vw, vh] = viewSize();
    if (vw !== base.width || vh !== base.height) {
      viewStale = true;
      scheduleFrame();
    }
  }

  function fit() {
    fitOn = true;
    const r = dpr();
    zoom = Math.max(0.05, Math.min(1, ((stage.clientWidth - 40) * r) / pic.width, ((stage.clientHeight - 40) * r) / pic.height));
    showView();
  }

  function setZoom(z) {
    fitOn = false;
    zoom = Math.min(8, Math.max(0.1, z));
    showView();
  }

  // The view canvases hold the picture at the zoom, never more pixels than the picture has: a
  // larger zoom stretches them, and then the page paints only the part the stage shows.
  function viewSize() {
    const s = Math.min(1, zoom);
    return [Math.max(1, Math.round(pic.width * s)), Math.max(1, Math.round(pic.height * s))];
  }

  function pictureSized() {
    viewStale = true;
    $('ed-size').textContent = `${pic.width} \u00d7 ${pic.height}`;
    if (fitOn) fit(); else showView();
    // Drawn now, not in a coming frame: a window not shown yet may run no frames.
    rasterView();
  }

  // Sizes the view canvases for the zoom and draws the whole picture on #base.
  function rasterView() {
    if (!viewStale) return;
    viewStale = false;
    sizeView();
    paintView(null);
    // Shown one to one, the canvases are copied as they are, without filtering.
    base.style.imageRendering = live.style.imageRendering = zoom <= 1 ? 'pixelated' : '';
  }

  function sizeView() {
    const [w, h] = viewSize();
    if (base.width !== w || base.height !== h) {
      base.width = w;
      base.height = h;
    }
    if (live.width !== w || live.height !== h) {
      // Resizing clears the preview; a drag in progress draws its whole preview again.
      live.width = w;
      live.height = h;
      shown = null;
      if (drag) schedulePreview();
    }
  }

  // Draws the picture on #base within the given picture box (all of it for null).
  function paintView(box) {
    bctx.save();
    if (box) {
      const v = viewBox(box);
      if (!v) {
        bctx.restore();
        return;
      }
      bctx.beginPath();
      bctx.rect(v.x0, v.y0, v.x1 - v.x0, v.y1 - v.y0);
      bctx.clip();
    }
    bctx.imageSmoothingEnabled = true;
    bctx.imageSmoothingQuality = 'medium';
    bctx.drawImage(pic, 0, 0, pic.width, pic.height, 0, 0, base.width, base.height);
    bctx.restore();
  }

  // An added or restored operation: the view repaints what it covers.
  function showOp(op) {
    if (op.t === 'crop') pictureSized();
    else paintView(opBounds(op));
  }

  // The picture box that what `op` draws lies in (from its point `from` on, for strokes), as
  // { x0, y0, x1, y1 }; null when not known without drawing it (all of the view is repainted).
  function opBounds(op, from = 0) {
    const around = (pts, pad) => {
      let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
      for (let i = from; i < pts.length; i++) {
        const p = pts[i];
        x0 = Math.min(x0, p.x); y0 = Math.min(y0, p.y); x1 = Math.max(x1, p.x); y1 = Math.max(y1, p.y);
      }
      return { x0: x0 - pad, y0: y0 - pad, x1: x1 + pad, y1: y1 + pad };
    };
    const boxed = (pad) => ({ x0: op.x - pad, y0: op.y - pad, x1: op.x + op.w + pad, y1: op.y + op.h + pad });
    switch (op.t) {
      case 'pen': return around(op.pts, op.lw / 2 + 2);
      case 'marker': return around(op.pts, op.lw * 2.25 + 2);
      // The head reaches at most lw x 4 + 6 from the end.
      case 'arrow': return around([op.a, op.b], op.lw * 5 + 8);
      case 'rect': return boxed(op.lw / 2 + 2);
      case 'mask': return boxed(2);
      case 'crop': return boxed(Math.max(1, 1.5 / zoom) + 2);
      default: return null;
    }
  }

  // A picture box in whole view pixels, clipped to the view canvases; null when empty. A null
  // box is the whole view.
  function viewBox(b) {
    if (!b) return { x0: 0, y0: 0, x1: live.width, y1: live.height };
    const sx = live.width / pic.width, sy = live.height / pic.height;
    const x0 = Math.max(0, Math.floor(b.x0 * sx) - 1), y0 = Math.max(0, Math.floor(b.y0 * sy) - 1);
    const x1 = Math.min(live.width, Math.ceil(b.x1 * sx) + 1), y1 = Math.min(live.height, Math.ceil(b.y1 * sy) + 1);
    return x1 > x0 && y1 > y0 ? { x0, y0, x1, y1 } : null;
  }

  const union = (a, b) => (!a ? b : !b ? a : {
    x0: Math.min(a.x0, b.x0), y0: Math.min(a.y0, b.y0), x1: Math.max(a.x1, b.x1), y1: Math.max(a.y1, b.y1),
  });

  // ---- the sheet's shadow ----

  // The sheet's shadow is drawn once as a picture (`core.shade`): WebKit painting in software
  // blurs a big box shadow's whole area at each zoom step and at the first view. A sheet too
  // small for the picture keeps the box shadow, cheap there.
  function showShade(w, h) {
    const s = core.shade(paper, getComputedStyle(paper).getPropertyValue('--shadow-sheet').trim(), 0);
    paper.classList.toggle('has-shade', !!s && w >= s.min && h >= s.min);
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
    const unit = unitOf(pic.width, pic.height);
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
    return { x: ((e.clientX - r.left) * pic.width) / r.width, y: ((e.clientY - r.top) * pic.height) / r.height };
  }

  // One animation frame does what is due: the view's raster after a zoom, then the preview.
  function scheduleFrame() {
    if (frame) return;
    frame = requestAnimationFrame(() => {
      frame = 0;
      rasterView();
      if (previewDue) {
        previewDue = false;
        drawPreview();
      }
    });
  }

  function schedulePreview() {
    previewDue = true;
    scheduleFrame();
  }

  function clearPreview() {
    previewDue = false;
    if (shown) lctx.clearRect(shown.x0, shown.y0, shown.x1 - shown.x0, shown.y1 - shown.y0);
    shown = null;
  }

  // Draws on #live only the box that changed since the last frame: the new end of a stroke, or
  // the old and the new box of a shape. Within it the whole operation is drawn again, clipped,
  // so the preview looks as if all of it were redrawn.
  function drawPreview() {
    if (!drag) return;
    const op = drag.op;
    let area, cover;
    if (op.t === 'crop') {
      // The darkening covers the whole view; afterwards only the old and the new box change.
      const box = viewBox(opBounds(op));
      area = shown ? union(drag.last, box) : viewBox(null);
      drag.last = box;
      cover = viewBox(null);
    } else if (op.t === 'pen' || op.t === 'marker') {
      // A quadratic piece lies within its control points: the new piece lies within the last
      // points before this frame and the new ones.
      area = viewBox(opBounds(op, shown ? Math.max(0, drag.drawn - 2) : 0));
      drag.drawn = op.pts.length;
      cover = union(shown, area);
    } else {
      const box = viewBox(opBounds(op));
      area = union(shown, box);
      cover = box;
    }
    shown = cover;
    if (!area) return;
    lctx.save();
    lctx.beginPath();
    lctx.rect(area.x0, area.y0, area.x1 - area.x0, area.y1 - area.y0);
    lctx.clip();
    lctx.clearRect(area.x0, area.y0, area.x1 - area.x0, area.y1 - area.y0);
    if (op.t === 'crop') {
      lctx.fillStyle = 'rgba(0,0,0,.5)';
      lctx.fillRect(0, 0, live.width, live.height);
    }
    lctx.setTransform(live.width / pic.width, 0, 0, live.height / pic.height, 0, 0);
    if (op.t === 'crop') {
      lctx.clearRect(op.x, op.y, op.w, op.h);
      lctx.strokeStyle = '#ffffff';
      lctx.lineWidth = Math.max(1, 1.5 / zoom);
      lctx.strokeRect(op.x, op.y, op.w, op.h);
    } else {
      drawOp(lctx, op, true);
    }
    lctx.restore();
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
      Object.assign(op, boxOf(drag.start, pointOf(e), pic.width, pic.height));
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
    const unit = unitOf(pic.width, pic.height);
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
    else Object.assign(op, boxOf(pt, pt, pic.width, pic.height));
    drag = { op, start: pt, pointerId: e.pointerId, drawn: 0, last: null };
    schedulePreview();
  }

  function onPointerUp(e) {
    if (!drag || e.pointerId !== drag.pointerId) return;
    const op = drag.op;
    cancelDrag();
    if (tooSmall(op)) return;
    if (op.t === 'mask' && style === 'pixel') Object.assign(op, maskCells(pctx, op, cryptoRandom));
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
      const px = pctx.getImageData(0, 0, pic.width, pic.height);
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
    // The sheet's shadow follows the theme.
    new MutationObserver(showView).observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme'] });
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
      get preview() { return drag ? structuredClone(drag.op) : null; },
      ctx: pctx,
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
