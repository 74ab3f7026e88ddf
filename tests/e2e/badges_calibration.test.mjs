// The badge layer's calibration on the real program: during a live draft the
// overlay's calibrate button brings the 15 badges of the pack onto the layer, which
// takes the pointer while it is aligned; a dragged column is saved for the screen
// size and the layer lets the pointer through again.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { startHost, launchBrowser, openWindow, afterCheck, feedLog, appendLines, logLines, SHOTS } from './e2e_harness.mjs';

// The first pack of the recorded Premier Draft holds 14 cards; the layer shows up to
// 15, so one card of the draft's next pack is added to it.
const [FIRST_PACK] = logLines('premier-draft.log');
const PACK_LINE = FIRST_PACK.replace('92367"', '92367,92267"');

const host = await startHost();
const browser = await launchBrowser();
after(async () => {
  await browser.close();
  assert.equal(await host.stop(), 0, 'the program ends cleanly when its input closes');
  await host.dispose();
});

const badgeLayer = () => host.windows().then((windows) => windows['draft-badges']);
// Read in one step: the layer redraws its handles with every repaint.
const handleCentre = (page, kind, index) => page.evaluate(([kind, index]) => {
  const box = document.querySelector(`.cal-handle[data-kind="${kind}"][data-index="${index}"]`).getBoundingClientRect();
  return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
}, [kind, index]);

test('the calibrate button brings 15 badges, Save stores the grid and restores click-through', async () => {
  const overlay = await openWindow(browser, host, 'main');
  const badges = await openWindow(browser, host, 'draft-badges');
  const { width, height } = await badgeLayer();
  const layoutKey = `quor.badge-layout.v5.${width}x${height}@1`;

  feedLog(host.logPath, 'dsk-event-join.log');
  appendLines(host.logPath, [PACK_LINE]);
  await overlay.waitForSelector('#calibrate-badges:not([hidden])', { timeout: 30000 });
  await host.waitForWindows((windows) => windows['draft-badges'].visible, 'the badge layer shows during the draft');
  assert.equal((await badgeLayer()).click_through, true, 'the layer lets the pointer through');
  assert.equal(await badges.locator('#badges .badge').count(), 0, 'no badges without the game\'s geometry');

  await host.click('main');
  await overlay.click('#calibrate-badges');
  await badges.waitForFunction(() => document.body.classList.contains('calibrating')
    && document.querySelectorAll('#badges .badge').length === 15, null, { timeout: 30000 });
  await host.waitForWindows((windows) => windows['draft-badges'].click_through === false, 'click-through off while calibrating');
  assert.equal(await badges.locator('.cal-handle').count(), 8);
  await badges.screenshot({ path: path.join(SHOTS, 'badges-calibrating.png') });

  // C1 from 19% to 10% of the width; the badges of the first column follow it.
  const from = await handleCentre(badges, 'x', 0);
  await badges.mouse.move(from.x, from.y);
  await badges.mouse.down();
  await badges.mouse.move(width * 0.10, from.y, { steps: 5 });
  await badges.mouse.up();
  assert.ok(Math.abs((await handleCentre(badges, 'x', 0)).x - width * 0.10) < 2, 'C1 follows the pointer');

  await badges.click('#calibration-save');
  await host.waitForWindows((windows) => windows['draft-badges'].click_through === true, 'click-through on after Save');
  const saved = JSON.parse(await badges.evaluate((key) => localStorage.getItem(key), layoutKey));
  assert.equal(saved.columns, 5);
  assert.ok(Math.abs(saved.xSlots[0] - 10) < 0.2, `C1 saved near 10% (${saved.xSlots[0]})`);
  assert.deepEqual(saved.xSlots.slice(1), [29, 39, 49, 59]);
  assert.deepEqual(saved.ySlots, [40.5, 65.5, 90]);
  assert.equal(await badges.locator('#badges .badge').count(), 0, 'the badges leave with the calibration');

  // The next calibration starts from the saved grid; Cancel leaves it as it was.
  await host.click('main');
  await overlay.click('#calibrate-badges');
  await badges.waitForFunction(() => document.querySelectorAll('.cal-handle').length === 8, null, { timeout: 30000 });
  assert.ok(Math.abs((await handleCentre(badges, 'x', 0)).x - width * saved.xSlots[0] / 100) < 2);
  await badges.click('#calibration-cancel');
  await host.waitForWindows((windows) => windows['draft-badges'].click_through === true, 'click-through on after Cancel');

  const calls = (await host.calls('set_badge_calibration')).map((call) => [call.window, call.args.enabled]);
  assert.deepEqual(calls, [['main', true], ['draft-badges', false], ['main', true], ['draft-badges', false]]);
  afterCheck(overlay);
  afterCheck(badges);
});
