// The floating bar page in Chromium with the stub bridge: the group, texts and buttons of each
// state, one `bar_fit` per render, the recording clock, the ten-second auto-hide and the acts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePages, stubError } from './harness.mjs';

const pages = usePages();

const EN = {
  'core.win.close': 'Close',
  'sh.copy': 'Copy', 'sh.save': 'Save', 'sh.folder': 'Folder', 'sh.draw': 'Draw', 'sh.pin': 'Pin',
  'sh.discard': 'Discard', 'sh.pause': 'Pause', 'sh.resume': 'Resume', 'sh.stop': 'Stop',
  'sh.open': 'Open', 'sh.copy_file': 'Copy file',
  'sh.copied': 'Copied', 'sh.saved': 'Saved', 'sh.recording': 'Recording', 'sh.paused': 'Paused',
  'sh.no_mic': 'microphone unavailable', 'sh.no_sys': 'system audio unavailable',
  'sh.prep': 'Getting ready…', 'sh.saving': 'Saving video…',
  'sh.err_gone': 'The file no longer exists', 'sh.err_small': 'The area is too small to record',
};
const VI = {
  ...Object.fromEntries(Object.keys(EN).map((k) => [k, `vi:${EN[k]}`])),
  'sh.recording': 'Đang quay', 'sh.paused': 'Đang tạm dừng', 'sh.no_mic': 'không mở được micro',
};

// Opens the bar and waits until its start sequence is over, so that later fits come only from
// the states a test sends.
async function openBar(t, opts = {}) {
  const p = await pages.open(t, '/bar.html', {
    settings: { lang: 'en' },
    dicts: { en: EN, vi: VI },
    answers: { bar_state: null, bar_fit: null, bar_act: null, ...(opts.answers || {}) },
    clock: opts.clock,
  });
  await p.waitForCall('bar_state');
  if (opts.clock) await p.page.clock.pauseAt(Date.now() + 60_000);
  return p;
}

// What the bar shows now: the visible group, the texts and which controls are hidden.
function snapshot(p) {
  return p.page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const shown = [...document.querySelectorAll('[data-m]')].filter((g) => !g.hidden).map((g) => g.dataset.m);
    const buttons = {};
    for (const g of document.querySelectorAll('[data-m]')) {
      if (g.hidden) continue;
      for (const b of g.querySelectorAll('[data-a]')) if (!b.hidden) buttons[b.dataset.a] = b.textContent.trim();
    }
    return {
      shown,
      buttons,
      close: !$('b-close').hidden,
      size: $('b-size').textContent, st: $('b-st').textContent,
      time: $('b-time').textContent, rec: $('b-rec').textContent, live: $('b-live').classList.contains('is-on'),
      msg: $('b-msg').textContent, vt: $('b-vt').textContent, vst: $('b-vst').textContent,
    };
  });
}

// Lets calls that the page has already made reach the test before it counts them; a real-time
// pause, since the page's clock may be fake.
const settle = () => new Promise((r) => setTimeout(r, 50));

// Waits in real time until check() holds (or gives up after 5 s) and answers its last value.
async function until(check) {
  const end = Date.now() + 5000;
  while (!check() && Date.now() < end) await new Promise((r) => setTimeout(r, 20));
  return check();
}

// Sends a state and measures the row in the same turn of the page, before anything (a font
// that finishes loading) can change its size.
function emitAndMeasure(p, state) {
  return p.page.evaluate((s) => {
    window.__zavStubEmit('bar', s);
    const r = document.getElementById('bar').getBoundingClientRect();
    return { w: Math.ceil(r.width) + 2, h: Math.ceil(r.height) + 2 };
  }, state);
}

const SHOT = { mode: 'shot', w: 1920, h: 1080, copied: false, saved: false, keep: false };

test('each state shows its group, texts and buttons', async (t) => {
  const p = await openBar(t);
  const cases = [
    {
      state: { ...SHOT, copied: true },
      want: { shown: ['shot'], close: true, size: '1920 × 1080', st: ' · Copied',
        buttons: { copy: 'Copy', save: 'Save', draw: 'Draw', pin: 'Pin', discard: 'Discard' } },
    },
    {
      state: { ...SHOT, copied: true, saved: true },
      want: { shown: ['shot'], st: ' · Copied · Saved',
        buttons: { copy: 'Copy', folder: 'Folder', draw: 'Draw', pin: 'Pin', discard: 'Discard' } },
    },
    { state: { ...SHOT, keep: true }, want: { shown: ['shot'], st: '' } },
    { state: { ...SHOT, error: 'gone' }, want: { st: ' · The file no longer exists' } },
    { state: { ...SHOT, saved: true, error: 'disk full' }, want: { st: ' · Saved · disk full' } },
    {
      state: { mode: 'rec', ms: 61000, paused: false, warn: ['mic'] },
      want: { shown: ['rec'], close: false, time: '01:01', live: true, rec: 'Recording · microphone unavailable',
        buttons: { pause: 'Pause', stop: 'Stop' } },
    },
    {
      state: { mode: 'rec', ms: 61000, paused: true, warn: ['mic', 'sys'] },
      want: { shown: ['rec'], time: '01:01', live: false,
        rec: 'Paused · microphone unavailable · system audio unavailable', buttons: { resume: 'Resume', stop: 'Stop' } },
    },
    { state: { mode: 'rec', ms: 0 }, want: { time: '00:00', rec: 'Recording', live: true } },
    {
      state: { mode: 'video', ms: 3723000, copied: false },
      want: { shown: ['video'], close: true, vt: '1:02:03', vst: ' · Saved',
        buttons: { open: 'Open', copy: 'Copy file', folder: 'Folder', discard: 'Discard' } },
    },
    { state: { mode: 'video', ms: 7000, copied: true }, want: { vt: '00:07', vst: ' · Copied' } },
    { state: { mode: 'prep' }, want: { shown: ['msg'], close: false, msg: 'Getting ready…', buttons: {} } },
    { state: { mode: 'saving' }, want: { shown: ['msg'], close: false, msg: 'Saving video…' } },
    { state: { mode: 'error', error: 'small' }, want: { shown: ['msg'], close: true, msg: 'The area is too small to record' } },
    { state: { mode: 'error', error: 'khong chup duoc' }, want: { msg: 'khong chup duoc' } },
    { state: { mode: 'sh_custom' }, want: { shown: ['msg'], close: true, msg: 'sh.sh_custom' } },
  ];
  for (const c of cases) {
    await p.emit('bar', c.state);
    const got = await snapshot(p);
    for (const [k, v] of Object.entries(c.want)) assert.deepEqual(got[k], v, `${JSON.stringify(c.state)}: ${k}`);
  }

  // A null state leaves the visible group as it was.
  await p.emit('bar', SHOT);
  await p.emit('bar', null);
  assert.deepEqual((await snapshot(p)).shown, ['shot']);
  assert.deepEqual(p.errors, []);
});

test('the state answered by bar_state is shown at start', async (t) => {
  const p = await pages.open(t, '/bar.html', {
    settings: { lang: 'en' }, dicts: { en: EN, vi: VI },
    answers: { bar_state: { ...SHOT, saved: true }, bar_fit: null },
  });
  await p.waitForCall('bar_fit');
  const got = await snapshot(p);
  assert.deepEqual(got.shown, ['shot']);
  assert.equal(got.st, ' · Saved');
  // The texts are the dictionary's, the close button's tooltip too.
  assert.equal(await p.page.getAttribute('#b-close', 'title'), 'Close');
});

test('a state event that overtakes the bar_state answer is kept', async (t) => {
  let release;
  const gate = new Promise((r) => { release = r; });
  const p = await pages.open(t, '/bar.html', {
    settings: { lang: 'en' }, dicts: { en: EN, vi: VI },
    answers: { bar_state: async () => { await gate; return { mode: 'prep' }; }, bar_fit: null },
  });
  await p.waitForCall('bar_state');
  await p.emit('bar', { ...SHOT, copied: true });
  release();
  await settle();
  const got = await snapshot(p);
  assert.deepEqual(got.shown, ['shot'], 'the older answer must not replace the newer event');
  assert.equal(got.st, ' · Copied');
});

test('a failed bar_state leaves every group hidden until the first event', async (t) => {
  const p = await pages.open(t, '/bar.html', {
    settings: { lang: 'en' }, dicts: { en: EN, vi: VI },
    answers: { bar_state: stubError('boom'), bar_fit: null },
  });
  await p.waitForCall('bar_state');
  assert.deepEqual((await snapshot(p)).shown, []);
  await p.emit('bar', { mode: 'prep' });
  assert.deepEqual((await snapshot(p)).shown, ['msg']);
});

test('every render reports the content size plus 2 exactly once', async (t) => {
  const p = await openBar(t, { answers: { bar_act: stubError('gone') } });
  assert.equal(p.calls('bar_fit').length, 0, 'no state, no fit');
  const states = [SHOT, { ...SHOT, copied: true }, { mode: 'rec', ms: 5000, paused: false }, { mode: 'video', ms: 1000 },
    { mode: 'error', error: 'x' }];
  // Every face the states need is loaded first, so that no late font changes a size below.
  for (const s of states) await p.emit('bar', s);
  await p.page.evaluate(() => document.fonts.ready.then(() => null));
  await settle();

  const base = p.calls('bar_fit').length;
  for (let i = 0; i < states.length; i++) {
    const box = await emitAndMeasure(p, states[i]);
    await settle();
    assert.equal(p.calls('bar_fit').length, base + i + 1, `after state ${i}`);
    assert.deepEqual(p.calls('bar_fit')[base + i].args, box);
  }
  await p.emit('bar', null);
  await settle();
  assert.equal(p.calls('bar_fit').length, base + states.length, 'a null state is not fitted');

  // A failed act is fitted again, once.
  await p.emit('bar', SHOT);
  await p.page.click('[data-m="shot"] [data-a="copy"]');
  await p.waitForCall('bar_fit', { count: base + states.length + 2 });
  await settle();
  assert.equal(p.calls('bar_fit').length, base + states.length + 2);
});

test('a font that arrives late and changes the size is fitted again', async (t) => {
  const p = await openBar(t);
  await p.emit('bar', SHOT);
  await p.page.evaluate(() => document.fonts.ready.then(() => null));
  await settle();
  const before = await emitAndMeasure(p, SHOT);
  await settle();
  const base = p.calls('bar_fit').length;
  // Nothing changed: a finished font load alone reports nothing.
  await p.page.evaluate(() => document.fonts.dispatchEvent(new Event('loadingdone')));
  await settle();
  assert.equal(p.calls('bar_fit').length, base);
  // The row grew (as with a wider face): the new size is reported.
  const grown = await p.page.evaluate(() => {
    document.getElementById('b-size').style.paddingLeft = '40px';
    document.fonts.dispatchEvent(new Event('loadingdone'));
    const r = document.getElementById('bar').getBoundingClientRect();
    return { w: Math.ceil(r.width) + 2, h: Math.ceil(r.height) + 2 };
  });
  await settle();
  assert.equal(p.calls('bar_fit').length, base + 1);
  assert.deepEqual(p.calls('bar_fit')[base].args, grown);
  assert.ok(grown.w > before.w);
});

test('the recording clock counts from receipt and stops while paused', async (t) => {
  const p = await openBar(t, { clock: true });
  const time = () => p.page.textContent('#b-time');

  await p.emit('bar', { mode: 'rec', ms: 7000, paused: false });
  assert.equal(await time(), '00:07');
  await p.page.clock.runFor(1000);
  assert.equal(await time(), '00:08');
  await p.page.clock.runFor(250);
  assert.equal(await time(), '00:08');
  await p.page.clock.runFor(750);
  assert.equal(await time(), '00:09', 'counts without new events');

  await p.emit('bar', { mode: 'rec', ms: 3_599_000, paused: false });
  assert.equal(await time(), '59:59');
  await p.page.clock.runFor(1000);
  assert.equal(await time(), '1:00:00');

  await p.emit('bar', { mode: 'rec', ms: 61_000, paused: true });
  assert.equal(await time(), '01:01');
  await p.page.clock.runFor(5000);
  assert.equal(await time(), '01:01', 'paused: the clock stands');

  // A language change relabels the texts and the time runs on from the same receipt.
  await p.emit('bar', { mode: 'rec', ms: 61_000, paused: false, warn: ['mic'] });
  await p.page.clock.runFor(2000);
  await p.emit('settings-changed', { ...p.settings, lang: 'vi' });
  await p.waitForCall('i18n_get', { count: 2 });
  await p.page.clock.runFor(250);
  assert.equal(await p.page.textContent('#b-rec'), 'Đang quay · không mở được micro');
  assert.equal(await time(), '01:03');
  await p.page.clock.runFor(1000);
  assert.equal(await time(), '01:04');
});

test('auto-hide closes only states that need no decision, after 10 s', async (t) => {
  const cases = [
    { state: { ...SHOT, copied: true }, closes: true },
    { state: { ...SHOT, saved: true }, closes: true },
    { state: { mode: 'video', ms: 1000, copied: false }, closes: true },
    { state: { ...SHOT, keep: true }, closes: false },
    { state: { ...SHOT, copied: true, error: 'gone' }, closes: false },
    { state: { mode: 'video', ms: 1000, error: 'gone' }, closes: false },
    { state: { mode: 'rec', ms: 0, paused: false }, closes: false },
    { state: { mode: 'error', error: 'small' }, closes: false },
    { state: { mode: 'prep' }, closes: false },
    { state: { mode: 'saving' }, closes: false },
  ];
  const p = await openBar(t, { clock: true });
  for (const c of cases) {
    const before = p.calls('bar_act').length;
    await p.emit('bar', c.state);
    await p.page.clock.runFor(9_999);
    await settle();
    assert.equal(p.calls('bar_act').length, before, `${JSON.stringify(c.state)} before 10 s`);
    await p.page.clock.runFor(1);
    if (c.closes) {
      await p.waitForCall('bar_act', { count: before + 1 });
      assert.deepEqual(p.calls('bar_act')[before].args, { act: 'close' });
    } else {
      await p.page.clock.runFor(60_000);
      await settle();
      assert.equal(p.calls('bar_act').length, before, `${JSON.stringify(c.state)} must stay`);
    }
  }
  // A new state restarts the ten seconds; a null state stops them.
  const before = p.calls('bar_act').length;
  await p.emit('bar', SHOT);
  await p.page.clock.runFor(6000);
  await p.emit('bar', { ...SHOT, copied: true });
  await p.page.clock.runFor(6000);
  await settle();
  assert.equal(p.calls('bar_act').length, before);
  await p.emit('bar', null);
  await p.page.clock.runFor(20_000);
  await settle();
  assert.equal(p.calls('bar_act').length, before);
});

test('auto-hide counts from the pointer leaving', async (t) => {
  const p = await openBar(t, { clock: true });
  await p.page.mouse.move(-50, -50);
  await p.emit('bar', { ...SHOT, copied: true });
  await p.page.clock.runFor(9000);
  await p.page.mouse.move(20, 20);             // onto the bar at second 9
  await p.page.clock.runFor(6000);
  await settle();
  assert.equal(p.calls('bar_act').length, 0, 'no close while the pointer is over the bar');
  await p.page.mouse.move(-50, -50);           // off again at second 15
  await p.page.clock.runFor(9_999);
  await settle();
  assert.equal(p.calls('bar_act').length, 0, 'not before second 25');
  await p.page.clock.runFor(1);
  await p.waitForCall('bar_act');
  assert.deepEqual(p.calls('bar_act')[0].args, { act: 'close' });

  // A state that arrives while the pointer is over the bar does not start the timer.
  await p.page.mouse.move(20, 20);
  await p.emit('bar', { mode: 'video', ms: 1000 });
  await p.page.clock.runFor(30_000);
  await settle();
  assert.equal(p.calls('bar_act').length, 1);
});

// While set, the page hears no pointer event at all, as a hidden window does.
const deafen = (p) => p.page.evaluate(() => {
  const names = ['mouseenter', 'mouseleave', 'mouseover', 'mouseout', 'mousemove', 'pointerover', 'pointerout',
    'pointerenter', 'pointerleave', 'pointermove'];
  const stop = (e) => e.stopImmediatePropagation();
  for (const n of names) window.addEventListener(n, stop, true);
  window.__hear = () => { for (const n of names) window.removeEventListener(n, stop, true); };
});
const hear = (p) => p.page.evaluate(() => window.__hear());

test('a bar hidden under the pointer hides by itself after it is shown again', async (t) => {
  // The native side answers a hiding act by clearing the state, then hides the window.
  const hiding = new Set(['discard', 'pin', 'draw']);
  const p = await openBar(t, {
    clock: true,
    answers: { bar_act: (args, handle) => { if (hiding.has(args.act)) handle.emit('bar', null); return null; } },
  });
  for (const act of ['discard', 'pin']) {
    const before = p.calls('bar_act').length;
    await p.emit('bar', { ...SHOT, copied: true });
    await p.page.hover(`[data-m="shot"] [data-a="${act}"]`);
    await p.page.click(`[data-m="shot"] [data-a="${act}"]`);
    await p.waitForCall('bar_act', { count: before + 1 });
    // Hidden: the pointer goes elsewhere and the window hears nothing of it.
    await deafen(p);
    await p.page.mouse.move(-50, -50);
    await hear(p);
    // The next shot shows the bar again, the pointer still elsewhere.
    await p.emit('bar', { ...SHOT, copied: true });
    await p.page.clock.runFor(9_999);
    await settle();
    assert.equal(p.calls('bar_act').length, before + 1, `${act}: not before 10 s`);
    await p.page.clock.runFor(1);
    await p.waitForCall('bar_act', { count: before + 2 });
    assert.deepEqual(p.calls('bar_act')[before + 1].args, { act: 'close' }, act);
  }
});

test('only a pointer seen at a new position brings the hover back after a hide', async (t) => {
  const p = await openBar(t, { clock: true });
  await p.page.evaluate(() => {
    document.addEventListener('mousemove', (e) => { window.__last = [e.screenX, e.screenY]; }, true);
  });
  await p.emit('bar', { ...SHOT, copied: true });
  await p.page.mouse.move(30, 20);
  await p.emit('bar', null);
  await deafen(p);
  await p.page.mouse.move(-50, -50);
  await hear(p);
  // The engine replays the last known position to the window shown again: that is not the
  // pointer coming back.
  await p.emit('bar', { ...SHOT, copied: true });
  await p.page.evaluate(() => {
    const [screenX, screenY] = window.__last;
    const root = document.documentElement;
    root.dispatchEvent(new MouseEvent('mouseenter', { screenX, screenY }));
    root.dispatchEvent(new MouseEvent('mousemove', { screenX, screenY, bubbles: true }));
  });
  await p.page.clock.runFor(10_000);
  await p.waitForCall('bar_act');
  assert.deepEqual(p.calls('bar_act')[0].args, { act: 'close' });

  // A real move onto the bar holds it again.
  await p.emit('bar', { ...SHOT, copied: true });
  await p.page.mouse.move(40, 20);
  await p.page.clock.runFor(30_000);
  await settle();
  assert.equal(p.calls('bar_act').length, 1);
});

test('buttons send their acts; a failure is shown and keeps the bar open', async (t) => {
  const p = await openBar(t, { clock: true });
  await p.emit('bar', { ...SHOT, copied: true });
  for (const act of ['copy', 'save', 'draw', 'pin', 'discard']) await p.page.click(`[data-m="shot"] [data-a="${act}"]`);
  await p.page.click('#b-close');
  await p.waitForCall('bar_act', { count: 6 });
  assert.deepEqual(p.calls('bar_act').map((c) => c.args.act), ['copy', 'save', 'draw', 'pin', 'discard', 'close']);

  await p.emit('bar', { mode: 'rec', ms: 0, paused: false });
  await p.page.click('#b-pause');
  await p.page.click('[data-m="rec"] [data-a="stop"]');
  await p.waitForCall('bar_act', { count: 8 });
  assert.deepEqual(p.calls('bar_act').slice(6).map((c) => c.args.act), ['pause', 'stop']);

  // Focus never moves to a button.
  assert.equal(await p.page.evaluate(() => document.activeElement === document.body), true);

  p.answer('bar_act', stubError('gone'));
  // The pointer stays outside, so the ten seconds are running when the failure comes back.
  await p.page.mouse.move(-50, -50);
  await p.emit('bar', { ...SHOT, copied: true });
  await p.page.evaluate(() => document.querySelector('[data-m="shot"] [data-a="copy"]').click());
  await p.waitForCall('bar_act', { count: 9 });
  await p.page.clock.runFor(10);
  assert.equal(await p.page.textContent('#b-st'), ' · The file no longer exists');
  assert.equal(await p.page.textContent('#b-vst'), ' · The file no longer exists');
  await p.page.clock.runFor(30_000);
  await settle();
  assert.equal(p.calls('bar_act').length, 9, 'a failed act stops the auto-hide');
});

test('the grip drags the window natively and never maximises it', async (t) => {
  const p = await openBar(t);
  await p.emit('bar', SHOT);
  const grip = await p.page.$('[data-drag]');
  const box = await grip.boundingBox();
  await p.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await p.page.mouse.down();
  await p.page.mouse.up();
  assert.ok(await until(() => p.actions('startDragging').length === 1));
  await p.page.mouse.dblclick(box.x + box.width / 2, box.y + box.height / 2);
  assert.ok(await until(() => p.actions('startDragging').length === 2), 'the first press of a double click drags');
  await settle();
  assert.equal(p.actions('startDragging').length, 2, 'the second press does not');
  assert.equal(p.actions('toggleMaximize').length, 0);
  assert.equal(p.calls('bar_act').length, 0, 'the grip is no button');
  const blocked = await p.page.evaluate(() => {
    const e = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    document.getElementById('b-size').dispatchEvent(e);
    return e.defaultPrevented;
  });
  assert.equal(blocked, true, 'no context menu on the bar');
});
