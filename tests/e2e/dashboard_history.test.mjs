// The open dashboard follows the game's log: a real match and a rank record written
// while the program runs reach it through `history-update` alone (the page's clock
// stands still, so its 5 s re-read never fires). Then every view is photographed at
// two window widths under build/e2e-shots/.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { startHost, launchBrowser, openWindow, afterCheck, feedLog, appendLines, logLines, SHOTS, waitForPage } from './e2e_harness.mjs';

// The real rank record of mega-strange-game.log.gz. The game left out its limited
// class, without which the reader takes no rank point, so one is added.
const RANK_LINE = logLines('mega-strange-game.log.gz').find((line) => line.includes('"constructedSeasonOrdinal"'))
  .replace('"limitedLevel"', '"limitedClass":"Bronze","limitedLevel"');

// The day after the recorded match (2026-07-22 19:42 UTC), so the chart holds it.
const STANDING_CLOCK = new Date('2026-07-23T15:00:00Z');
const VIEWS = ['overview', 'matches', 'decks', 'ranks', 'simulator', '17lands'];

const host = await startHost();
const browser = await launchBrowser();
after(async () => {
  await browser.close();
  assert.equal(await host.stop(), 0, 'the program ends cleanly when its input closes');
  await host.dispose();
});

const openDashboard = (width) => openWindow(browser, host, 'dashboard', {
  viewport: { width, height: 900 }, clock: STANDING_CLOCK, locale: 'en-US', timezoneId: 'UTC' });
const historyReads = async () => (await host.calls('get_match_history')).length;
const cellTexts = (page, selector) => page.$$eval(selector, (cells) => cells.map((cell) => cell.textContent));

let dashboard;

test('a match and a rank record appended to the log reach the open dashboard', async () => {
  dashboard = await openDashboard(1280);
  await dashboard.waitForFunction(() => document.getElementById('updated').textContent.startsWith('Updated'));
  assert.equal(await dashboard.textContent('#history .empty b'), 'Your history starts here');
  const readsBefore = await historyReads();

  feedLog(host.logPath, 'tabi-cat-room.log.gz');
  await dashboard.waitForFunction(() => document.getElementById('matches-count').textContent === '1', null, { timeout: 60000 });
  assert.ok(await historyReads() > readsBefore, 'the event made the page read the history again');
  await waitForPage(dashboard, 'the totals of one won match', (expected) => JSON.stringify(
    ['wins-count', 'losses-count', 'win-rate', 'record-line', 'win-streak'].map((id) => document.getElementById(id).textContent))
    === JSON.stringify(expected), ['1', '0', '100.0%', '1–0 record', '1 match win streak']);
  const row = await cellTexts(dashboard, '#history tbody tr:first-child td');
  assert.deepEqual(row.slice(0, 5), ['W', 'Deck', 'Tabi_Cat', 'Play', '1–0']);
  assert.equal(row[5], 'Jul 22, 07:42 PM');
  const bars = await dashboard.$$eval('#chart .win', (list) => list.map((bar) => bar.getBoundingClientRect().height));
  assert.equal(bars.filter((height) => height > 0).length, 1, 'the match stands in the chart');

  appendLines(host.logPath, [RANK_LINE]);
  const cards = await waitForPage(dashboard, 'both rank cards', () => {
    const texts = [...document.querySelectorAll('#rank-progress .rank-card')].map((card) => card.textContent);
    return texts.length >= 2 && texts[0].startsWith('ConstructedPlatinum') && texts;
  }, undefined, 60000);
  assert.match(cards[0], /^ConstructedPlatinum 4 · 3 pipsSeason 9161–52 ranked record/);
  assert.match(cards[1], /^LimitedBronze 4Season 910–3 ranked record/);
  afterCheck(dashboard);
});

test('screenshots of the six views at 1280 and 900 px', async () => {
  // A practice draft one pick in, so the simulator view shows a pack and a recap.
  await dashboard.click('nav button[data-target="simulator"]');
  await dashboard.waitForFunction(() => document.getElementById('sim-start')?.disabled === false, null, { timeout: 60000 });
  await dashboard.click('#sim-start');
  await dashboard.click('.sim-card >> nth=2', { timeout: 60000 });
  await dashboard.waitForSelector('.sim-recap', { timeout: 60000 });

  for (const width of [1280, 900]) {
    await dashboard.setViewportSize({ width, height: 900 });
    for (const view of VIEWS) {
      await dashboard.click(`nav button[data-target="${view}"]`);
      await dashboard.evaluate(() => document.fonts.ready);
      await dashboard.screenshot({ path: path.join(SHOTS, `dashboard-${view}-${width}.png`), fullPage: true });
      // Nothing of the view is cut off at its right edge.
      const overflow = await dashboard.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
      assert.ok(overflow <= 0, `the ${view} view fits ${width} px (overflow ${overflow} px)`);
    }
  }
  afterCheck(dashboard);
});
