// Every page at its default and minimum sizes: no shown card name is cut (beyond the
// ellipsis the design gives names too long for their place), no table header runs
// into the next, and a screenshot of each is kept under the build folder for a person
// to look at.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { openWindow, afterCheck, fixture } from './fixture_bridge.mjs';
import { bridge, browser, routes, SHOTS, snapshot, overlay } from './overlay_harness.mjs';

// The elements of a page that show card, deck or opponent names whose text is cut
// (wider than their box). Ellipsis elements are cut by design only for names longer
// than the fixtures' real ones.
const NAME_SELECTORS = ['.game-card-name', '.game-deck-name', '.nm', '.name-text', '.draft-mini-text b',
  '#history td:nth-child(2)', '#history td:nth-child(3)', '#runs td:nth-child(2)', '.deck-line span', '.sim-card-name'];
function cutNames(page) {
  return page.evaluate((selectors) => [...document.querySelectorAll(selectors.join(','))]
    .filter((e) => e.getClientRects().length > 0 && (e.scrollWidth > e.clientWidth + 0.5 || e.scrollHeight > e.clientHeight + 1))
    .map((e) => `${e.className || e.tagName}: "${e.textContent}" ${e.scrollWidth}x${e.scrollHeight} > ${e.clientWidth}x${e.clientHeight}`), NAME_SELECTORS);
}
// Rows whose mana symbols reach up into the name above them.
const symbolsOverNames = (page) => page.$$eval('.game-card, .build-card-row', (rows) => rows.filter((row) => row.getClientRects().length)
  .filter((row) => {
    const name = row.querySelector('.game-card-name')?.getBoundingClientRect();
    return name && [...row.querySelectorAll('.game-card-mana .mana')].some((m) => m.getBoundingClientRect().top < name.bottom - 0.5);
  }).map((row) => row.dataset.name));
const cutHeaders = (page) => page.$$eval('th', (ths) => ths.filter((th) => th.getClientRects().length > 0 && th.scrollWidth > th.clientWidth)
  .map((th) => `${th.textContent} ${th.scrollWidth} > ${th.clientWidth}`));

const shoot = (page, name) => page.screenshot({ path: path.join(SHOTS, `size-${name}.png`) });

test('the overlay\'s views at their sizes keep every name whole', async () => {
  const views = [
    // name, snapshot, default size, minimum size (the collapsed strip or header)
    ['idle', snapshot(), { width: 240, height: 300 }],
    ['waiting-for-log', snapshot({ activity: 'syncing', log: { path: '/home/player/.local/share/Steam/steamapps/compatdata/2141910/pfx/drive_c/users/steamuser/AppData/LocalLow/Game/Player.log', state: 'waiting' } }), { width: 240, height: 300 }],
    ['draft', snapshot({ activity: 'draft', draft: fixture('draft_view') }), { width: 410, height: 660 }],
    ['summary', snapshot({ activity: 'draft-summary', draft_summary: fixture('draft_summary') }), { width: 410, height: 760 }],
    ['deck', snapshot({ activity: 'deck', deck: fixture('deck_view') }), { width: 240, height: 680 }],
  ];
  for (const [name, snap, viewport] of views) {
    const page = await overlay(snap, { viewport });
    await page.evaluate(() => document.fonts.ready);
    if (name === 'deck') {
      await page.click('[data-lands-expand]');
      await page.click('[data-log-expand]');
    }
    assert.deepEqual(await cutNames(page), [], `${name} at ${viewport.width} px`);
    assert.deepEqual(await symbolsOverNames(page), [], `${name}: mana symbols stay below the names`);
    await shoot(page, `overlay-${name}-${viewport.width}`);
    if (name === 'draft') {
      // The compact strip is the draft view's smallest size: brand, version and pick stay readable.
      await page.setViewportSize({ width: 262, height: 118 });
      await page.click('.draft-collapse');
      await page.waitForFunction(() => document.querySelector('.draft-mini') !== null, null, { polling: 20 });
      const brand = await page.evaluate(() => ['.brand-name', '#ver-chip'].map((s) => {
        const e = document.querySelector(s);
        return e.textContent === '' || e.scrollWidth <= e.clientWidth;
      }));
      assert.deepEqual(brand, [true, true], 'the name and the version chip are not cut in the strip');
      await shoot(page, 'overlay-draft-strip-262');
    }
    if (name === 'idle') {
      await page.click('#collapse');
      await page.setViewportSize({ width: 240, height: 38 });
      await shoot(page, 'overlay-collapsed-240');
    }
    afterCheck(page);
  }
});

async function dashboard(viewport, history) {
  await bridge.reset();
  await bridge.reply('get_match_history', history);
  await bridge.reply('get_catalog', fixture('catalog_status'));
  await bridge.reply('get_17lands_status', { enabled: false, configured: false, running: false, executable: 'seventeenlands', error: null });
  await bridge.reply('get_snapshot', snapshot({ log: { path: '/home/player/Player.log', state: 'open' } }));
  const page = await openWindow(browser, bridge, 'dashboard', { clock: 'paused', viewport, locale: 'en-US', timezoneId: 'America/New_York', routes });
  await page.waitForFunction(() => document.getElementById('updated').textContent.startsWith('Updated'), null, { polling: 20 });
  await page.evaluate(() => document.fonts.ready);
  return page;
}

test('the dashboard at its default and minimum widths keeps names and headers readable', async () => {
  // Real-length names: a two-word deck with its archetype, and a player name with its number.
  const history = fixture('match_history');
  history.records.forEach((record, i) => {
    record.deck_name = ['Golgari Midrange', 'Azorius Fliers', 'Mono Red Aggro'][i % 3];
    record.opponent_name = ['Weatherlight#48213', 'Fblthp#10001', 'Urza'][i % 3];
  });
  for (const run of history.runs ?? []) run.deck_name = 'Dimir Control';
  for (const viewport of [{ width: 1080, height: 720 }, { width: 820, height: 560 }]) {
    const page = await dashboard(viewport, history);
    for (const view of ['overview', 'matches']) {
      await page.click(`nav button[data-target="${view}"]`);
      assert.deepEqual(await cutHeaders(page), [], `${view} headers at ${viewport.width} px`);
      assert.deepEqual(await cutNames(page), [], `${view} names at ${viewport.width} px`);
      const widths = await page.$$eval('#history thead th, #runs thead th', (ths) => ths.filter((th) => th.getClientRects().length)
        .filter((th) => ['Deck', 'Opponent'].includes(th.textContent)).map((th) => th.getBoundingClientRect().width));
      assert.ok(widths.every((w) => w >= 110), `${view}: names get room at ${viewport.width} px (${widths})`);
      await shoot(page, `dashboard-${view}-${viewport.width}`);
    }
    afterCheck(page);
    await page.context().close();
  }
});

test('the card preview at its size', async () => {
  const preview = await openWindow(browser, bridge, 'card-preview', { routes, viewport: { width: 244, height: 340 } });
  await bridge.callHook('card-preview', '__quorSetCardImage', ['https://cards.scryfall.io/normal/front/a.jpg']);
  await preview.waitForFunction(() => document.getElementById('card-image').complete, null, { polling: 20 });
  await shoot(preview, 'card-preview-244');
  afterCheck(preview);
  await preview.context().close();
});
