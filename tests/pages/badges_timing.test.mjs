// Timing figures of the badge layer, printed for the record and never asserted (see
// page_timing.mjs): how soon the first badges are drawn and where that time goes, how
// long a 15-badge repaint takes, and the page's size. That an unchanged snapshot
// repaints nothing is asserted, as it is behaviour, not speed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBridge, fixture } from './fixture_bridge.mjs';
import { offlineBrowser, openTimed, readyTimes, printReady, printRenders, printSize, checkRequests } from './page_timing.mjs';

let bridge;
let browser;
before(async () => {
  bridge = await startBridge();
  browser = await offlineBrowser();
});
after(async () => {
  await browser?.close();
  await bridge?.close();
});

function pack(shift) {
  return Array.from({ length: 15 }, (_, i) => ({ arena_id: 500 + i, pack_index: 0, display_index: i, name: `Card ${i}`,
    rarity: 'common', score: 50, power: 40, intrinsic_power: 5 + ((i * 7 + shift) % 50), fit_delta: 0, grade: 'B', reasons: [] }));
}

test('badge layer timing: first badges drawn, 15-badge repaints, unchanged snapshots', async () => {
  const snapshot = { ...fixture('snapshot_idle'), activity: 'draft', draft: { ...fixture('draft_view'), pick_label: 'Pack 1 Pick 1', cards: pack(0) } };
  await bridge.reset();
  await bridge.reply('get_snapshot', snapshot);
  await bridge.reply('sync_badge_geometry', { x: 100, y: 50, width: 1000, height: 800 });
  await bridge.reply('cursor_position', { x: -10000, y: -10000 });
  const page = await openTimed(browser, bridge, 'draft-badges', {
    viewport: { width: 1000, height: 800 }, selector: '#badges .badge', command: 'get_snapshot',
  });
  printReady('badge layer', await readyTimes(page));

  // A repaint of the 15 badges (as on a resize), then one with new figures.
  const repaint = await page.evaluate(() => Array.from({ length: 40 }, () => {
    const started = performance.now();
    window.dispatchEvent(new Event('resize'));
    void document.body.offsetHeight;  // style and layout included
    return performance.now() - started;
  }));
  assert.equal(await page.$$eval('#badges .badge', (list) => list.length), 15);
  printRenders('badge layer 15-badge repaint (drawn, styled, laid out)', repaint);

  // Unchanged snapshots: reads go on, nothing is repainted.
  await page.evaluate(() => {
    window.__mutations = 0;
    new MutationObserver((records) => { window.__mutations += records.length; })
      .observe(document.getElementById('badges'), { childList: true, subtree: true, characterData: true, attributes: true });
  });
  for (let i = 0; i < 3; i += 1) await page.evaluate(() => window.__quorBadgeSync());
  assert.equal(await page.evaluate(() => window.__mutations), 0, 'an unchanged snapshot repaints nothing');
  printSize('badges.html', '25 KB');
  checkRequests(page, bridge.origin);
  await page.context().close();
});
