// The overlay follows a real draft while the program runs: the recorded Premier
// Draft's event join, packs and picks are written to the game's log line by line, and
// the overlay, its window and the card preview follow them. Screenshots of each view
// go to build/e2e-shots/.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHost, launchBrowser, openWindow, afterCheck, feedLog, fitViewport, screenshot, waitForFittedHeight, waitForPage } from './e2e_harness.mjs';

const DRAFT = 'premier-draft.log';
const LAST_PICK_LINE = 126;  // the draft's lines end here; deck submissions follow

const host = await startHost();
const browser = await launchBrowser();
let page;
after(async () => {
  await browser.close();
  assert.equal(await host.stop(), 0, 'the program ends cleanly when its input closes');
  await host.dispose();
});

const packIdsOf = (line) => JSON.parse(line.slice(line.indexOf('{'))).PackCards.split(',').map(Number).sort();
const mainWindow = (test, what) => host.waitForWindows((windows) => test(windows.main), what);

test('the first pack of a draft in the log shows its recommendation', async () => {
  page = await openWindow(browser, host, 'main');
  await page.waitForSelector('#main .empty');
  await screenshot(page, 'overlay-idle');

  feedLog(host.logPath, 'dsk-event-join.log');
  const packLines = feedLog(host.logPath, DRAFT, { to: 2 });

  await waitForPage(page, 'the first pack, every card rated, the hero naming the top card', (packIds) => {
    const hero = document.querySelector('.draft-hero .draft-pick-name')?.textContent ?? '';
    const sub = document.querySelector('.draft-sub')?.textContent ?? '';
    const cards = (typeof draftView === 'object' && draftView?.cards) || [];
    const ids = cards.map((card) => card.arena_id).sort();
    return document.getElementById('mode-label').textContent === 'Draft assistant'
      && JSON.stringify(ids) === JSON.stringify(packIds)
      && cards[0]?.name && hero.startsWith(cards[0].name)
      && /^DSK · PremierDraft · Pack 1 Pick 1 · 0 picks/.test(sub);
  }, packIdsOf(packLines[0]));
  await mainWindow((main) => main.width === 410 && main.height === 660, 'the full draft view is 410 x 660');
  await fitViewport(page, host, 'main');
  await screenshot(page, 'overlay-draft');
  afterCheck(page);
});

test('a hover over a ranked card shows it in the card preview; a power badge shows its popover', async () => {
  const preview = await openWindow(browser, host, 'card-preview');
  const row = page.locator('.draft-row').first();
  const image = await row.getAttribute('data-img');
  assert.match(image, /^https:\/\/cards\.scryfall\.io\//, 'the ranked card has an image address');
  await row.hover();
  const windows = await host.waitForWindows((w) => w['card-preview'].visible, 'the card preview window is shown');
  assert.equal(windows['card-preview'].x, windows.main.x + windows.main.width + 12, 'the preview sits beside the panel');
  await preview.waitForFunction((address) => {
    const img = document.getElementById('card-image');
    return img.getAttribute('src') === address && img.complete && img.naturalWidth > 0;
  }, image);
  await screenshot(preview, 'card-preview');
  afterCheck(preview);

  await page.locator('.draft-hero .power-badge').hover();
  await page.waitForSelector('#power-detail.visible');
  await screenshot(page, 'overlay-power-popover');

  await page.mouse.move(5, 5);  // onto the header, off every card
  await host.waitForWindows((w) => !w['card-preview'].visible, 'the card preview hides again');
  await preview.context().close();
});

test('the compact strip and the full view reach the window', async () => {
  await page.click('.draft-collapse');
  await mainWindow((main) => main.width === 262 && main.height === 118, 'the strip is 262 x 118');
  await fitViewport(page, host, 'main');
  await page.waitForSelector('.draft-mini');
  await screenshot(page, 'overlay-draft-strip');
  await page.click('.draft-mini');
  await mainWindow((main) => main.width === 410 && main.height === 660, 'the full view is 410 x 660 again');
  await fitViewport(page, host, 'main');
  await page.waitForSelector('.draft-hero');
});

test('the reset button brings a moved panel back to its place, at the draft view\'s size', async () => {
  await host.move('main', 700, 400);
  await page.click('#reset-position');
  await mainWindow((main) => main.x === 24 && main.y === 80 && main.width === 410 && main.height === 660 && main.visible,
    'the panel is back at (24, 80), 410 x 660');
});

test('a pick shows "Loading the next pack" until the next pack arrives', async () => {
  feedLog(host.logPath, DRAFT, { from: 2, to: 3 });
  await page.waitForFunction(() => document.querySelector('#main .empty strong')?.textContent === 'Loading the next pack',
    null, { timeout: 30000 });
  await screenshot(page, 'overlay-pack-pending');

  const next = feedLog(host.logPath, DRAFT, { from: 3, to: 5 });
  await waitForPage(page, 'the second pack with its cards', (packIds) =>
    /Pack 1 Pick 2 · 1 picks/.test(document.querySelector('.draft-sub')?.textContent ?? '')
      && JSON.stringify(draftView.cards.map((card) => card.arena_id).sort()) === JSON.stringify(packIds), packIdsOf(next[0]));
  afterCheck(page);
});

test('the end of the draft shows the deck build, its window fitted to its height', async () => {
  feedLog(host.logPath, DRAFT, { from: 5, to: LAST_PICK_LINE });
  feedLog(host.logPath, 'dsk-draft-complete.log');
  await page.waitForFunction(() => document.getElementById('mode-label').textContent === 'Deck build', null, { timeout: 30000 });
  await page.waitForSelector('.build-card-row');

  await waitForFittedHeight(host, 410);
  await fitViewport(page, host, 'main');
  await screenshot(page, 'overlay-deck-build');
  afterCheck(page);
});
