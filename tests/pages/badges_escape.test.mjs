// The Escape key ends a badge calibration as Cancel does, and does nothing outside one.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { afterCheck } from './fixture_bridge.mjs';
import { bridge, callsOnce, KEY, openBadges, badges } from './badge_harness.mjs';

test('Escape ends a calibration without saving and tells the shell once', async () => {
  const page = await openBadges({ geometry: null });
  await page.keyboard.press('Escape');  // no calibration: nothing to end
  await bridge.callHook('draft-badges', '__quorStartBadgeCalibration', []);
  await page.waitForFunction(() => calibrationActive);
  const handle = await page.$('.cal-handle[data-kind="x"][data-index="0"]');
  const box = await handle.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(120, 300, { steps: 4 });
  await page.mouse.up();
  assert.equal(await page.evaluate(() => calibration.xSlots[0]), 12, 'the drag moved C1');

  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !calibrationActive && !document.body.classList.contains('calibrating'));
  assert.equal(await page.evaluate((key) => localStorage.getItem(key), KEY), null, 'nothing saved');
  assert.equal((await page.$$('.cal-handle, .cal-guide')).length, 0);
  assert.equal((await badges(page)).length, 0, 'without a geometry the badges go with the calibration');
  const calls = await callsOnce('set_badge_calibration', 1);
  assert.deepEqual(calls.map((c) => c.args), [{ enabled: false }]);
  await page.keyboard.press('Escape');
  await page.evaluate(() => window.__QUOR__.invoke('get_version'));  // anything a key sent is logged before this
  assert.equal((await bridge.calls('set_badge_calibration')).length, 1, 'a second Escape ends nothing');

  // The next calibration starts from the saved (default) grid, not from the dragged one.
  await bridge.callHook('draft-badges', '__quorStartBadgeCalibration', []);
  await page.waitForFunction(() => calibrationActive);
  assert.equal(await page.evaluate(() => calibration.xSlots[0]), 19);
  afterCheck(page);
});
