// Screenshots of every overlay mode, the popover and the strip, kept under the
// build folder for a person to look at.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { openWindow, afterCheck, fixture, HOSTILE_TEXTS } from './fixture_bridge.mjs';
import { bridge, browser, routes, SHOTS, scryfallAnswers, scryfallAsked, snapshot, overlay, tick, text, texts, cards } from './overlay_harness.mjs';

test('screenshots of every mode, the popover and the strip', async () => {
  const shots = [
    ['idle', snapshot(), { width: 240, height: 300 }],
    ['syncing', snapshot({ activity: 'syncing' }), { width: 240, height: 300 }],
    ['draft', snapshot({ activity: 'draft', draft: fixture('draft_view') }), { width: 410, height: 660 }],
    ['summary', snapshot({ activity: 'draft-summary', draft_summary: fixture('draft_summary') }), { width: 410, height: 760 }],
    ['deck', snapshot({ activity: 'deck', deck: fixture('deck_view') }), { width: 240, height: 680 }],
  ];
  for (const [name, snap, viewport] of shots) {
    const page = await overlay(snap, { viewport });
    await page.evaluate(() => document.fonts.ready);
    if (name === 'draft') {
      await page.click('.potential-build-toggle');
      const badge = await page.$eval('.draft-row .power-badge', (e) => { const b = e.getBoundingClientRect(); return { x: b.x + 5, y: b.y + 5 }; });
      await page.mouse.move(badge.x, badge.y);
      await page.screenshot({ path: path.join(SHOTS, 'draft-popover.png') });
      await page.mouse.move(2, 2);
      await page.screenshot({ path: path.join(SHOTS, 'draft.png'), fullPage: false });
      await page.evaluate(() => { mainEl.scrollTop = 10000; });
      await page.screenshot({ path: path.join(SHOTS, 'draft-bottom.png') });
      await page.setViewportSize({ width: 262, height: 118 });
      await page.click('.draft-collapse');
      await page.screenshot({ path: path.join(SHOTS, 'draft-strip.png') });
    } else if (name === 'deck') {
      await page.click('[data-lands-expand]');
      await page.screenshot({ path: path.join(SHOTS, 'deck.png') });
      await page.click('[data-opponent-deck]');
      await page.screenshot({ path: path.join(SHOTS, 'deck-opponent.png') });
    } else {
      await page.screenshot({ path: path.join(SHOTS, `${name}.png`) });
    }
    if (name === 'idle') {
      await page.click('#collapse');
      await page.setViewportSize({ width: 240, height: 38 });
      await page.screenshot({ path: path.join(SHOTS, 'collapsed.png') });
    }
    afterCheck(page);
  }
});
