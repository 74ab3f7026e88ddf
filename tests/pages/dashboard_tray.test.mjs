// Where the session has no tray host, the companion's sidebar offers the tray menu's
// Show Overlay and Quit; where one runs, it offers nothing of the kind.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { afterCheck, fixture, openWindow } from './fixture_bridge.mjs';
import { bridge, browser, LOCAL } from './dashboard_harness.mjs';

async function openWithTray(host) {
  await bridge.reset();
  await bridge.reply('get_match_history', fixture('match_history'));
  await bridge.reply('get_catalog', fixture('catalog_status'));
  await bridge.reply('get_17lands_status', { enabled: false, configured: false, running: false, executable: 'seventeenlands', error: null });
  if (host === 'fails') await bridge.reject('get_tray_host', 'no answer');
  else await bridge.reply('get_tray_host', host);
  const page = await openWindow(browser, bridge, 'dashboard', { clock: 'paused', viewport: { width: 1280, height: 900 }, ...LOCAL });
  await page.waitForFunction(() => document.getElementById('updated').textContent.startsWith('Updated'));
  await page.evaluate(() => window.__QUOR__.invoke('get_version'));  // the tray answer has come before this one
  return page;
}

const offered = (page) => page.$eval('#tray-stand-in', (block) => !block.hidden && getComputedStyle(block).display !== 'none');

test('no tray host: Show Overlay and Quit in the sidebar run the tray items', async () => {
  const page = await openWithTray(false);
  assert.equal(await offered(page), true);
  assert.deepEqual(await page.$$eval('#tray-stand-in button', (buttons) => buttons.map((b) => b.textContent)), ['Show Overlay', 'Quit']);
  await page.click('#tray-stand-in button[data-tray-item="show"]');
  await page.click('#tray-stand-in button[data-tray-item="quit"]');
  await page.evaluate(() => window.__QUOR__.invoke('get_version'));
  assert.deepEqual((await bridge.calls('run_tray_item')).map((call) => [call.window, call.args]),
    [['dashboard', { item: 'show' }], ['dashboard', { item: 'quit' }]]);
  // A close the program refuses (the overlay is hidden) says why, for a while.
  const refusal = () => page.$eval('#close-refused', (line) => (line.hidden ? '' : line.textContent));
  assert.equal(await refusal(), '');
  await page.evaluate(() => window.__quorCloseRefused());
  assert.equal(await refusal(), 'Kept open: the overlay is hidden, and this window is the way back to it.');
  await page.clock.runFor(8000);
  assert.equal(await refusal(), '');
  afterCheck(page);
});

test('a tray host, or no answer: nothing offered', async () => {
  for (const host of [true, 'fails']) {
    const page = await openWithTray(host);
    assert.equal(await offered(page), false, String(host));
    assert.equal((await bridge.calls('run_tray_item')).length, 0);
    afterCheck(page);
  }
});
