// The overlay follows a real draft: the event join and the first pack of a recorded
// Premier Draft are written to the game's log while the program runs, and the
// overlay shows the pack's recommendation.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHost, launchBrowser, openWindow, afterCheck, feedLog, logLines } from './e2e_harness.mjs';

const host = await startHost();
const browser = await launchBrowser();
after(async () => {
  await browser.close();
  assert.equal(await host.stop(), 0, 'the program ends cleanly when its input closes');
  await host.dispose();
});

test('the first pack of a draft in the log shows its recommendation', async () => {
  const page = await openWindow(browser, host, 'main');
  await page.waitForSelector('#main .empty');

  feedLog(host.logPath, 'dsk-event-join.log');
  const packLines = feedLog(host.logPath, 'premier-draft.log', { to: 2 });
  const packIds = JSON.parse(packLines[0].slice(packLines[0].indexOf('{'))).PackCards.split(',').map(Number);

  await page.waitForSelector('.draft-hero .draft-pick-name', { timeout: 30000 });
  assert.equal(await page.textContent('#mode-label'), 'Draft assistant');
  const shown = await page.evaluate(() => ({
    ids: draftView.cards.map((card) => card.arena_id),
    top: draftView.cards[0].name,
    hero: document.querySelector('.draft-pick-name').textContent,
    sub: document.querySelector('.draft-sub').textContent,
  }));
  assert.deepEqual([...shown.ids].sort(), [...packIds].sort(), 'every card of the pack is rated');
  assert.ok(shown.top && shown.hero.startsWith(shown.top), 'the hero names the top card');
  assert.match(shown.sub, /^DSK · PremierDraft · Pack 1 Pick 1 · 0 picks/);
  afterCheck(page);
});
