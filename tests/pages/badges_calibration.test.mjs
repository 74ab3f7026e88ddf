// The badge layer's calibration and saved grids against the fixture bridge, with
// its escaping and timing. The page's timers stand
// still on a pinned clock; the tests drive the polls through the page's own hooks.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { afterCheck, fixture, openWindow, HOSTILE_TEXTS } from './fixture_bridge.mjs';
import { bridge, browser, callsOnce, VIEWPORT, KEY, GEOMETRY, COLUMNS, ROWS, card, packOf, draftView, openBadges, badges, hover, detailShown, watchRepaints, repaints } from './badge_harness.mjs';

test('saved grids: validation, and one grid per page size and pixel ratio', async () => {
  const page = await openBadges({ geometry: GEOMETRY });
  const valid = (xSlots, ySlots, extra = {}) => ({ columns: 5, xSlots, ySlots, ...extra });
  const X = [19, 29, 39, 49, 59];
  const Y = [40.5, 65.5, 90];
  const cases = [
    [valid(X, Y), true],
    [valid(X, Y, { columns: '5' }), false],
    [valid(X.slice(0, 4), Y), false],
    [valid(X, [40.5, 65.5, 96.5]), false],
    [valid([19, 29, 39, 49, 92], [4, 65.5, 96]), true],
    [valid([19, 29, 29, 49, 59], Y), false],
    [valid(['19', '29', '39.5', '49', '59'], Y), true],
    [valid([3.9, 29, 39, 49, 59], Y), false],
    [valid(X, [40.5, 'x', 90]), false],
    [valid(X, [40.5, '', 90]), false],
    [valid(X, [40.5, null, 90]), false],
    [valid([19, 29, [39], 49, 59], Y), false],
    [valid(X, Y.slice().reverse()), false],
    [null, false],
    ['{"columns":5}', false],
  ];
  for (const [layout, want] of cases) assert.equal(await page.evaluate((l) => validBadgeLayout(l), layout), want, JSON.stringify(layout));

  const placed = async () => (await badges(page)).slice(0, 5).map((b) => b.x);
  const reads = [
    [JSON.stringify(valid(['20', '30', '40', '50', '60'], Y)), [200, 300, 400, 500, 600]],
    ['{not json', COLUMNS],
    [JSON.stringify(valid(X.slice(0, 4), Y)), COLUMNS],
  ];
  for (const [stored, columns] of reads) {
    await page.evaluate(([key, value]) => { localStorage.setItem(key, value); window.dispatchEvent(new Event('resize')); }, [KEY, stored]);
    assert.deepEqual(await placed(), columns, stored);
  }
  assert.deepEqual(await page.evaluate(() => readBadgeLayout().xSlots), [19, 29, 39, 49, 59]);
  // A grid saved for 1000 x 800 at ratio 1 is not used at 1200 x 800.
  await page.evaluate((key) => localStorage.setItem(key, JSON.stringify({ columns: 5, xSlots: [20, 30, 40, 50, 60], ySlots: [40.5, 65.5, 90] })), KEY);
  await page.setViewportSize({ width: 1200, height: 800 });
  await page.waitForFunction(() => layoutKey() === 'quor.badge-layout.v5.1200x800@1');
  assert.deepEqual(await placed(), [228, 348, 468, 588, 708]);
  afterCheck(page);
});

test('calibration: handles, drag bounds, save and cancel', async () => {
  const page = await openBadges({ geometry: null });
  assert.equal((await badges(page)).length, 0, 'no geometry: no badges');
  await bridge.callHook('draft-badges', '__quorStartBadgeCalibration', []);
  await page.waitForFunction(() => document.body.classList.contains('calibrating'));
  assert.equal((await badges(page)).length, 15, 'calibrating shows the badges on the working grid');
  const handles = () => page.evaluate(() => [...document.querySelectorAll('.cal-handle')].map((h) => {
    const box = h.getBoundingClientRect();
    return [h.textContent, Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)];
  }));
  assert.deepEqual(await handles(), [...COLUMNS.map((x, i) => [`C${i + 1}`, x, ROWS[0]]), ...ROWS.map((y, j) => [`R${j + 1}`, 80, y])]);
  assert.equal((await page.$$('.cal-guide.col')).length + (await page.$$('.cal-guide.row')).length, 8);
  // The page's polls go on while it calibrates: an unchanged draft redraws nothing (each
  // redraw is a full-screen frame of the see-through layer).
  await watchRepaints(page);
  for (let i = 0; i < 3; i++) await page.evaluate(() => Promise.all([window.__quorBadgeSync(), window.__quorBadgeGeometry()]));
  assert.equal(await repaints(page), 0, 'the polls redraw nothing during a calibration');
  assert.equal(await page.$eval('.calibration-panel', (p) => p.innerText.split('\n').filter(Boolean).join(' | ')),
    'Align Quor badges | Drag C1–C5 onto the card centers. Drag R1–R3 onto the bottom-center of each card row. Arena stays untouched until you press Save. | Cancel | Save alignment');

  const drag = async (name, x, y) => {
    // The handles are drawn after the calibration's state is set: wait for this one.
    await page.waitForFunction((text) => [...document.querySelectorAll('.cal-handle')].some((h) => h.textContent === text), name);
    const [, hx, hy] = (await handles()).find(([text]) => text === name);
    await page.mouse.move(hx, hy);
    await page.mouse.down();
    await page.mouse.move((hx + x) / 2, (hy + y) / 2);
    await page.mouse.move(x, y);
    await page.mouse.up();
  };
  const slots = () => page.evaluate(() => [calibration.xSlots.map((v) => +v.toFixed(6)), calibration.ySlots.map((v) => +v.toFixed(6))]);
  const drags = [
    ['C1', 0, 300, [[4, 29, 39, 49, 59], Y0()]],
    ['C3', 700, 300, [[4, 29, 48.2, 49, 59], Y0()]],
    ['R3', 500, 799, [[4, 29, 48.2, 49, 59], [40.5, 65.5, 96]]],
    ['C5', 999, 300, [[4, 29, 48.2, 49, 92], [40.5, 65.5, 96]]],
    ['R1', 80, 700, [[4, 29, 48.2, 49, 92], [64.7, 65.5, 96]]],
    ['C2', 255, 10, [[4, 25.5, 48.2, 49, 92], [64.7, 65.5, 96]]],
  ];
  function Y0() { return [40.5, 65.5, 90]; }
  for (const [name, x, y, want] of drags) {
    await drag(name, x, y);
    assert.deepEqual(await slots(), want, name);
  }
  assert.equal((await badges(page))[0].x, 40, 'badges follow the working grid');

  // Starting again discards the unsaved positions.
  await bridge.callHook('draft-badges', '__quorStartBadgeCalibration', []);
  await page.waitForFunction(() => calibration.xSlots[0] === 19);
  await drag('C1', 100, 300);
  await page.click('#calibration-save');
  await page.waitForFunction(() => !document.body.classList.contains('calibrating'));
  assert.deepEqual(JSON.parse(await page.evaluate((key) => localStorage.getItem(key), KEY)),
    { columns: 5, xSlots: [10, 29, 39, 49, 59], ySlots: [40.5, 65.5, 90] });
  assert.equal((await page.$$('.cal-handle, .cal-guide')).length, 0);
  assert.equal((await badges(page)).length, 0, 'without a geometry the badges go with the calibration');
  let calls = await callsOnce('set_badge_calibration', 1);
  assert.deepEqual(calls.map((c) => c.args), [{ enabled: false }]);
  // The shell answers with the stop hook, which finds nothing to end.
  await bridge.callHook('draft-badges', '__quorStopBadgeCalibration', []);
  await page.evaluate(() => window.__QUOR__.invoke('get_version'));  // anything the stop hook sent is logged before this
  assert.equal((await bridge.calls('set_badge_calibration')).length, 1);

  // Cancel after a drag leaves the saved grid; the next calibration starts from it.
  await bridge.callHook('draft-badges', '__quorStartBadgeCalibration', []);
  await page.waitForFunction(() => calibration.xSlots[0] === 10);
  await drag('C2', 300, 300);
  await page.click('#calibration-cancel');
  await page.waitForFunction(() => !document.body.classList.contains('calibrating'));
  assert.deepEqual(JSON.parse(await page.evaluate((key) => localStorage.getItem(key), KEY)).xSlots, [10, 29, 39, 49, 59]);
  calls = await callsOnce('set_badge_calibration', 2);
  assert.equal(calls.length, 2);
  afterCheck(page);
});

test('calibration: a refused write keeps it open; save with no pack stores the loaded grid; the stop hook ends it', async () => {
  const page = await openBadges({ geometry: null, activity: 'idle' });
  await bridge.callHook('draft-badges', '__quorStartBadgeCalibration', []);
  await page.waitForFunction(() => document.body.classList.contains('calibrating'));
  assert.equal((await page.$$('.cal-handle')).length, 0, 'no pack: the panel alone');
  assert.equal(await page.$eval('.calibration-panel', (p) => getComputedStyle(p).display), 'block');
  await page.evaluate(() => {
    window.__setItem = Storage.prototype.setItem;
    Storage.prototype.setItem = () => { throw new Error('quota exceeded'); };
  });
  await page.click('#calibration-save');
  assert.equal(await page.evaluate(() => document.body.classList.contains('calibrating') && calibrationActive), true);
  await page.evaluate(() => window.__QUOR__.invoke('get_version'));
  assert.equal((await bridge.calls('set_badge_calibration')).length, 0);
  await page.evaluate(() => { Storage.prototype.setItem = window.__setItem; });
  await page.click('#calibration-save');
  await page.waitForFunction(() => !calibrationActive);
  assert.deepEqual(JSON.parse(await page.evaluate((key) => localStorage.getItem(key), KEY)),
    { columns: 5, xSlots: [19, 29, 39, 49, 59], ySlots: [40.5, 65.5, 90] });
  assert.equal((await callsOnce('set_badge_calibration', 1)).length, 1);

  // A stop from the shell while calibrating ends it without saving, and tells the shell.
  await page.evaluate((key) => localStorage.removeItem(key), KEY);
  await bridge.callHook('draft-badges', '__quorStartBadgeCalibration', []);
  await page.waitForFunction(() => calibrationActive);
  await bridge.callHook('draft-badges', '__quorStopBadgeCalibration', []);
  await page.waitForFunction(() => !calibrationActive);
  assert.equal(await page.evaluate((key) => localStorage.getItem(key), KEY), null);
  assert.equal((await callsOnce('set_badge_calibration', 2)).length, 2);
  afterCheck(page);
});

// The shell lets the layer take the pointer only once the page says the panel is drawn:
// the word comes after the frame that drew it, once per start, never for a start that
// ended before its frame.
test('calibration: the page says when the panel is drawn', async () => {
  const page = await openBadges({ geometry: null });
  await bridge.callHook('draft-badges', '__quorStartBadgeCalibration', []);
  await page.waitForFunction(() => calibrationActive);
  assert.equal((await bridge.calls('badge_calibration_drawn')).length, 0, 'no word before a frame is drawn');
  await page.clock.runFor(100);
  assert.equal((await callsOnce('badge_calibration_drawn', 1)).length, 1);
  assert.equal(await page.$eval('.calibration-panel', (p) => getComputedStyle(p).display), 'block');

  await page.click('#calibration-cancel');
  await bridge.callHook('draft-badges', '__quorStartBadgeCalibration', []);
  await bridge.callHook('draft-badges', '__quorStopBadgeCalibration', []);
  await page.clock.runFor(100);
  await page.evaluate(() => window.__QUOR__.invoke('get_version'));  // anything sent before is logged
  assert.equal((await bridge.calls('badge_calibration_drawn')).length, 1, 'a start ended before its frame says nothing');
  afterCheck(page);
});

test('badge texts show as typed', async () => {
  const cards = HOSTILE_TEXTS.map((probe, i) => card(900 + i, probe, { display_index: i, reasons: [probe], consensus_notes: [probe],
    source_scores: [{ source: probe, score: 3 }], color_fit: probe, fit_delta: 1, confidence: probe, gih_wr: 0.5, grade: probe }));
  const page = await openBadges({ view: draftView(cards) });
  assert.deepEqual((await badges(page)).map((b) => b.label), HOSTILE_TEXTS.map((probe) => `${probe} Quor Power 40 of 55`));
  for (const [i, probe] of HOSTILE_TEXTS.entries()) {
    await hover(page, GEOMETRY.x + COLUMNS[i % 5], GEOMETRY.y + ROWS[Math.floor(i / 5)]);
    assert.equal(await page.$eval('#detail .power-detail-name', (b) => b.textContent), probe);
    assert.equal(await page.$eval('#detail li', (li) => li.textContent), probe);
  }
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  afterCheck(page);
});

test('timing: first badges after navigation and a 15-badge repaint', async () => {
  const init = () => {
    new MutationObserver((_, observer) => {
      if (document.querySelectorAll('#badges .badge').length) {
        window.__readyAt = performance.now();
        observer.disconnect();
      }
    }).observe(document, { subtree: true, childList: true });
  };
  const page = await openBadges({ clock: false, init });
  await page.waitForFunction(() => window.__readyAt !== undefined);
  const ready = await page.evaluate(() => window.__readyAt);
  const repaint = await page.evaluate(() => Array.from({ length: 40 }, () => {
    const started = performance.now();
    window.dispatchEvent(new Event('resize'));
    return performance.now() - started;
  }).sort((a, b) => a - b));
  assert.equal((await badges(page)).length, 15);
  console.log(`[timing] badge layer ready ${ready.toFixed(1)} ms after navigation start (goal ≤ 300 ms); `
    + `15-badge repaint median ${repaint[20].toFixed(2)} ms, worst ${repaint[39].toFixed(2)} ms (goal ≤ 4 ms)`);
  const size = readFileSync(new URL('../../src/pages/badges.html', import.meta.url)).length;
  console.log(`[size] badges.html ${size} bytes (goal ≤ 25,600)`);
  assert.ok(size <= 25 * 1024, 'badges.html stays within 25 KB');
  afterCheck(page);
});
