// Timing figures of the dashboard, printed for the record and never asserted (see
// page_timing.mjs): how soon the first history reply is drawn and where that time
// goes, how long a filter click over 5,000 records (the stored maximum) takes to
// draw, style and lay out, and the page's size.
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

function history(count) {
  const base = fixture('match_history');
  const kinds = ['Ranked', 'Play', 'Limited'];
  const start = Date.UTC(2026, 0, 5, 11);
  base.records = Array.from({ length: count }, (_, i) => ({ ...base.records[i % base.records.length], id: `r${i}`,
    match_kind: kinds[i % 3], deck_name: `Deck ${i % 60}`, won: i % 3 !== 1, completed_at_ms: start - i * 3600000 }));
  return base;
}

test('dashboard timing: first history drawn, 5,000-record filter clicks', async () => {
  await bridge.reset();
  await bridge.reply('get_match_history', fixture('match_history'));
  await bridge.reply('get_catalog', fixture('catalog_status'));
  await bridge.reply('get_17lands_status', { enabled: false, configured: false, running: false, executable: 'seventeenlands', error: null });
  const page = await openTimed(browser, bridge, 'dashboard', {
    viewport: { width: 1280, height: 900 }, selector: '#chart .day', command: 'get_match_history',
  });
  printReady('dashboard', await readyTimes(page));

  await bridge.reply('get_match_history', history(5000));
  await page.evaluate(() => refresh());
  await page.waitForFunction(() => document.getElementById('matches-count').textContent === '5000');
  const clicks = await page.evaluate(() => {
    const times = [];
    for (let round = 0; round < 5; round += 1) {
      for (const filter of ['Ranked', 'Limited', 'Play', 'all']) {
        const started = performance.now();
        document.querySelector(`#filter button[data-filter="${filter}"]`).click();
        void document.body.offsetHeight;  // style and layout included
        times.push(performance.now() - started);
      }
    }
    return times;
  });
  assert.equal(await page.$eval('#matches-count', (el) => el.textContent), '5000');
  printRenders('dashboard filter click over 5,000 records (drawn, styled, laid out)', clicks);

  // A refresh that brings the same history: what the page redraws.
  await page.evaluate(() => {
    window.__mutations = 0;
    new MutationObserver((records) => { window.__mutations += records.length; })
      .observe(document.querySelector('main') ?? document.body, { childList: true, subtree: true, characterData: true, attributes: true });
  });
  const refreshTimes = [];
  for (let i = 0; i < 5; i += 1) {
    refreshTimes.push(await page.evaluate(async () => {
      const started = performance.now();
      await refresh();
      void document.body.offsetHeight;
      return performance.now() - started;
    }));
  }
  const mutations = await page.evaluate(() => window.__mutations);
  printRenders(`dashboard refresh with an unchanged 5,000-record history (reply included; ${mutations} changes recorded)`, refreshTimes);
  printSize('dashboard.html', '60 KB');
  checkRequests(page, bridge.origin);
  await page.context().close();
});
