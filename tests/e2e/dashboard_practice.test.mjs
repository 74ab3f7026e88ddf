// An offline practice draft on the built-in catalog, played from the dashboard to its
// end: 45 picks, each on a pack whose every card is named and rated, mirrored in the
// overlay, which follows it through the program's own events.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHost, launchBrowser, openWindow, afterCheck, waitForPage } from './e2e_harness.mjs';

const host = await startHost();
const browser = await launchBrowser();
after(async () => {
  await browser.close();
  assert.equal(await host.stop(), 0, 'the program ends cleanly when its input closes');
  await host.dispose();
});

test('45 picks of a practice draft reach "Draft complete" in the dashboard, which keeps the pool, and the overlay leaves it', async () => {
  const dashboard = await openWindow(browser, host, 'dashboard', { viewport: { width: 1280, height: 900 } });
  const overlay = await openWindow(browser, host, 'main');
  await dashboard.click('nav button[data-target="simulator"]');
  await dashboard.waitForFunction(() => document.getElementById('sim-start')?.disabled === false, null, { timeout: 60000 });
  await waitForPage(dashboard, 'the bundled catalog\'s status', () =>
    /^bundled · offline\/bundled · \d+ rated cards/.test(document.getElementById('catalog-status')?.textContent ?? ''));
  const set = await dashboard.$eval('#sim-set', (select) => select.value);
  const format = await dashboard.$eval('#sim-format', (select) => select.value);

  await dashboard.click('#sim-start');
  await dashboard.waitForSelector('#sim-status', { timeout: 60000 });
  await overlay.waitForFunction(() => document.querySelector('.draft-sub')?.textContent.includes('Pack 1 Pick 1 (practice)'), null, { timeout: 30000 });

  // Each pack is drawn once its every card is named, rated and ranked: the pick's reply
  // and the program's practice view of the new pack may arrive in either order.
  const packDrawn = (before) => dashboard.waitForFunction((before) => {
    if (document.getElementById('sim-done')) return true;
    const status = document.getElementById('sim-status');
    const tiles = [...document.querySelectorAll('.sim-card')];
    return status && status.textContent !== before && !document.querySelector('#sim-pack.busy') && tiles.length > 0
      && tiles.every((tile) => !tile.querySelector('.sim-card-name').textContent.startsWith('#')
        && tile.querySelector('.sim-power').textContent !== '?' && tile.querySelector('.sim-rank'));
  }, before, { timeout: 30000 });
  await packDrawn('');

  for (let pick = 0; pick < 45; pick++) {
    const [pack, number] = [Math.floor(pick / 15) + 1, (pick % 15) + 1];
    // Read the pack and click one of its cards in one step.
    const { status, tiles } = await dashboard.evaluate((pick) => {
      const cards = document.querySelectorAll('.sim-card');
      cards[pick % cards.length].click();
      return { status: document.getElementById('sim-status').textContent, tiles: cards.length };
    }, pick);
    assert.match(status, new RegExp(`^${set} · ${format} — Pack ${pack} of 3 · Pick ${number} of 15 · seed 1$`));
    assert.equal(tiles, 16 - number, `pack ${pack} pick ${number} holds ${16 - number} cards`);
    await packDrawn(status);
    if (pick === 15) {
      await overlay.waitForFunction(() => document.querySelector('.draft-sub')?.textContent.includes('16 picks'), null, { timeout: 30000 });
    }
  }

  await waitForPage(dashboard, '"Draft complete" with the count of cards', (line) =>
    document.querySelector('#sim-done h3')?.textContent === 'Draft complete'
      && document.querySelector('#sim-done p')?.textContent === line, `You drafted 45 cards from ${set} (${format}).`);
  // The pool just drafted stays in the dashboard, every card named.
  assert.equal(await dashboard.$eval('#sim-pool h3', (head) => head.textContent), 'Your pool (45)');
  const chips = await dashboard.$$eval('.sim-pool-chip', (list) => list.map((chip) => chip.textContent));
  assert.equal(chips.length, 45);
  assert.ok(chips.every((name) => !name.startsWith('#')), chips.join(', '));
  // The overlay leaves the finished practice draft as it leaves an abandoned one.
  await overlay.waitForFunction(() => mode === 'idle' && document.querySelector('.draft-sub') === null, null, { timeout: 30000 });
  const picks = await host.calls('sim_pick');
  assert.equal(picks.length, 45);
  assert.ok(picks.every((call) => call.ok && call.window === 'dashboard'));
  afterCheck(dashboard);
  afterCheck(overlay);
});
