// Timing figures of the overlay page, printed for the record and never asserted
// (see page_timing.mjs): how soon the first snapshot is drawn and where that time
// goes, how long a 15-card draft update takes to render, and the sizes of the page
// and of the embedded assets. What is asserted is behaviour: an unchanged snapshot
// or an unchanged draft update renders nothing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, statSync } from 'node:fs';
import path from 'node:path';
import { startBridge, fixture } from './fixture_bridge.mjs';
import { PAGES, offlineBrowser, openTimed, readyTimes, printReady, printRenders, printSize, checkRequests, brotliSize }
  from './page_timing.mjs';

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

// A pack of 15 cards whose images the page's own server answers. Two packs of
// the same pick differ in every name and figure, as when the ratings come in.
function pack(tag) {
  const base = fixture('draft_view');
  const cards = Array.from({ length: 15 }, (_, i) => ({
    ...base.cards[i % base.cards.length], arena_id: 90000 + i, name: `Card ${tag}${i + 1}`,
    image: `assets/favicon.png?card=${tag}${i}`, gih_wr: 0.5 + ((i * 7) % 10) / 100 + (tag === 'A' ? 0 : 0.005),
    intrinsic_power: 20 + ((i * 11 + (tag === 'A' ? 0 : 5)) % 35),
  }));
  return { ...base, cards };
}

const countMutations = (page) => page.evaluate(() => {
  window.__mutations = 0;
  new MutationObserver((records) => { window.__mutations += records.length; })
    .observe(document.getElementById('main'), { childList: true, subtree: true, attributes: true, characterData: true });
});

test('overlay timing: first snapshot drawn, 15-card renders, unchanged data', async () => {
  const packA = pack('A');
  const packB = pack('B');
  await bridge.reset();
  await bridge.reply('get_snapshot', { ...fixture('snapshot_idle'), activity: 'draft', draft: packA });
  const page = await openTimed(browser, bridge, 'main', {
    viewport: { width: 410, height: 660 }, selector: '#main .draft-hero', command: 'get_snapshot',
  });
  printReady('overlay', await readyTimes(page));

  // The full view with the whole ranking open; then the page's own draft-update
  // handler, run as the bridge runs it when the event arrives.
  await page.click('[data-draft-ranking]');
  await bridge.emit('draft-update', packB);  // drawn once the page listens to the event
  await page.waitForFunction(() => document.querySelector('.draft-hero .draft-pick-name')?.firstChild.textContent === 'Card B1');
  assert.equal(await page.$$eval('.draft-row', (rows) => rows.length), 14, 'the whole ranking is drawn');
  // The update is drawn in a task of its own after the handler: the time runs until that
  // task is over.
  const renderTimes = await page.evaluate(async ([a, b]) => {
    const update = (payload) => window.__QUOR_RECEIVE__({ kind: 'event', event: 'draft-update', payload });
    const afterQueuedTasks = () => new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = resolve;
      channel.port2.postMessage(null);
    });
    const times = [];
    for (let i = 0; i < 40; i += 1) {
      const payload = JSON.parse(JSON.stringify(i % 2 ? b : a));
      const start = performance.now();
      update(payload);
      await afterQueuedTasks();
      void document.body.offsetHeight;  // style and layout included
      times.push(performance.now() - start);
    }
    return times;
  }, [packA, packB]);
  assert.equal(await page.$$eval('.draft-row', (rows) => rows.length), 14, 'the ranking stayed open');
  assert.equal(await page.$eval('.draft-hero .draft-pick-name', (el) => el.firstChild.textContent), 'Card B1');
  printRenders('overlay 15-card draft-update rendered (full view, ranking open)', renderTimes);

  // A burst of updates, as a game's turn or a draft fed at once brings them: the first,
  // which the player waits for, is drawn at once, in the task that brought it; the rest
  // are drawn once, with the last of them.
  const shownPick = (name) => page.waitForFunction((pick) =>
    document.querySelector('.draft-hero .draft-pick-name')?.firstChild.textContent === pick, name);
  await page.evaluate((a) => window.__QUOR_RECEIVE__({ kind: 'event', event: 'draft-update', payload: a }), packA);
  await shownPick('Card A1');
  await page.waitForFunction(() => !burstOpen && !renderQueued);  // the updates before have all been taken in
  const drawnAtOnce = await page.evaluate(([a, b]) => {
    window.__panelWrites = 0;
    const show = window.showMain;
    window.showMain = (html) => {
      window.__panelWrites += 1;
      show(html);
    };
    let first = null;
    for (let i = 0; i < 11; i += 1) {
      window.__QUOR_RECEIVE__({ kind: 'event', event: 'draft-update', payload: JSON.parse(JSON.stringify(i % 2 ? a : b)) });
      if (i === 0) first = document.querySelector('.draft-hero .draft-pick-name')?.firstChild.textContent;
    }
    return first;
  }, [packA, packB]);
  assert.equal(drawnAtOnce, 'Card B1', 'the first update of a burst is drawn at once');
  await page.waitForFunction(() => !renderQueued);
  assert.equal(await page.evaluate(() => window.__panelWrites), 2, 'the rest of the burst is drawn once');
  await shownPick('Card B1');

  // The same update again: nothing in the panel changes.
  await countMutations(page);
  const unchangedTimes = await page.evaluate((a) => {
    const times = [];
    for (let i = 0; i < 20; i += 1) {
      const start = performance.now();
      window.__QUOR_RECEIVE__({ kind: 'event', event: 'draft-update', payload: JSON.parse(JSON.stringify(a)) });
      void document.body.offsetHeight;
      times.push(performance.now() - start);
    }
    return times;
  }, packB);
  assert.equal(await page.evaluate(() => window.__mutations), 0, 'an unchanged draft update renders nothing');
  printRenders('overlay unchanged draft-update', unchangedTimes);

  // Unchanged snapshots: reads go on, nothing is drawn.
  await bridge.reply('get_snapshot', { ...fixture('snapshot_idle'), activity: 'draft', draft: packA });
  await page.evaluate(() => window.__quorSync());
  await page.waitForFunction(() => !syncInFlight);
  await countMutations(page);
  const readsBefore = (await bridge.calls('get_snapshot')).length;
  await bridge.waitForCalls('get_snapshot', readsBefore + 3, 10000);
  assert.ok((await bridge.calls('get_snapshot')).length >= readsBefore + 3, 'the page went on reading');
  assert.equal(await page.evaluate(() => window.__mutations), 0, 'an unchanged snapshot renders nothing');

  const files = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const full = path.join(dir, name);
      if (statSync(full).isDirectory()) walk(full);
      else if (!/\.(cpp|h|txt)$/.test(name)) files.push(full);
    }
  };
  walk(PAGES);
  const stored = files.reduce((sum, file) => sum + brotliSize(file), 0);
  printSize('index.html', '120 KB', 'overlay');
  console.log(`[timing] page assets ${stored} bytes brotli-compressed in ${files.length} files (limit 350 KB)`);
  checkRequests(page, bridge.origin);
  await page.context().close();
});
