// Timing figures of the overlay page, printed for the record and never asserted:
// how soon the first snapshot is drawn, how long a 15-card draft view takes to
// render, and the size of the page and of the embedded assets. That an unchanged
// snapshot renders nothing is asserted, as it is behaviour, not speed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { afterCheck, fixture } from './fixture_bridge.mjs';
import { bridge, browser, routes, snapshot, cards } from './overlay_harness.mjs';

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

test('timing: first snapshot drawn, 15-card render, unchanged snapshots', async () => {
  const view = { ...fixture('draft_view'), cards: cards(15) };
  await bridge.reset();
  await bridge.reply('get_snapshot', snapshot({ activity: 'draft', draft: view }));
  const context = await browser.newContext({ viewport: { width: 410, height: 660 } });
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (url.startsWith(bridge.origin + '/')) return route.continue();
    const handler = routes.find((r) => r.match(url));
    if (handler) return handler.fulfil(route, url);
    stray.push(url);
    return route.abort('blockedbyclient');
  });
  const stray = [];
  const page = await context.newPage();
  page.strayRequests = stray;
  page.pageErrors = [];
  page.on('pageerror', (error) => page.pageErrors.push(error.message));
  // The moment the main area first shows the draft, against the navigation's start.
  await page.addInitScript(() => {
    document.addEventListener('DOMContentLoaded', () => {
      const main = document.getElementById('main');
      new MutationObserver((records, observer) => {
        if (main.querySelector('.draft-hero')) {
          window.__firstDraftDrawn = performance.now();
          observer.disconnect();
        }
      }).observe(main, { childList: true });
    });
  });
  const readyTimes = [];
  for (let run = 0; run < 5; run += 1) {
    await page.goto(bridge.urls.main);
    await page.waitForFunction(() => window.__firstDraftDrawn !== undefined, null, { polling: 10 });
    readyTimes.push(await page.evaluate(() => window.__firstDraftDrawn));
  }

  const renderTimes = await page.evaluate((record) => {
    const times = [];
    updateDraftView(record);
    draftRankingOpen = true;
    for (let i = 0; i < 40; i += 1) {
      const start = performance.now();
      updateDraftView(JSON.parse(JSON.stringify(record)));
      render();
      void document.body.offsetHeight;  // include style and layout
      times.push(performance.now() - start);
    }
    return times;
  }, view);
  assert.equal(await page.$$eval('.draft-row', (rows) => rows.length), 14, 'the full ranking was drawn');

  // Unchanged snapshots: reads go on, nothing is drawn.
  await page.evaluate(() => {
    window.__mutations = 0;
    new MutationObserver((records) => { window.__mutations += records.length; }).observe(mainEl, { childList: true, subtree: true });
  });
  const readsBefore = (await bridge.calls('get_snapshot')).length;
  await bridge.waitForCalls('get_snapshot', readsBefore + 3, 10000);
  assert.equal(await page.evaluate(() => window.__mutations), 0, 'an unchanged snapshot renders nothing');

  const pages = new URL('../../src/pages/', import.meta.url).pathname;
  const files = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const full = path.join(dir, name);
      if (statSync(full).isDirectory()) walk(full);
      else if (!/\.(cpp|h|txt)$/.test(name)) files.push(full);
    }
  };
  walk(pages);
  const stored = files.reduce((sum, file) => sum + zlib.brotliCompressSync(readFileSync(file)).length, 0);
  const indexBytes = statSync(path.join(pages, 'index.html')).size;

  console.log(`[timing] overlay ready (first snapshot drawn), ms after navigation start: median ${median(readyTimes).toFixed(1)},` +
    ` runs ${readyTimes.map((t) => t.toFixed(1)).join(' ')}`);
  console.log(`[timing] 15-card draft view rendered (full view, ranking open), ms: median ${median(renderTimes).toFixed(2)},` +
    ` max ${Math.max(...renderTimes).toFixed(2)} over ${renderTimes.length} renders`);
  console.log(`[timing] index.html ${indexBytes} bytes decoded; page assets ${stored} bytes brotli-compressed in ${files.length} files`);
  afterCheck(page);
  await context.close();
});
