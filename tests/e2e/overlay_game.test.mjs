// The overlay during a real match: game lines of a recorded match room written to
// the log while the program runs show the deck tracker; the panel's own controls
// (collapse, drag, reset) and its fitted height reach the window, the place is kept
// for the next start, and the end of the match brings back the waiting view.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { startHost, launchBrowser, openWindow, afterCheck, feedLog, fitViewport, screenshot, cardLookupAnswers, waitForFittedHeight, waitForPage } from './e2e_harness.mjs';

const MATCH = 'tabi-cat-room.log.gz';
const IN_GAME = 400;  // lines into the match: cards drawn and played, the game still on

let host = await startHost();
const profile = host.profile;
const browser = await launchBrowser();
let page;
after(async () => {
  await browser.close();
  await host.dispose();
});

const mainWindow = (test, what) => host.waitForWindows((windows) => test(windows.main), what);
const savedLayout = () => JSON.parse(readFileSync(path.join(host.dataFolder, 'overlay-layout.json'), 'utf8'));


test('game lines show the deck tracker, its window fitted to its height', async () => {
  page = await openWindow(browser, host, 'main');
  await page.waitForSelector('#main .empty');
  feedLog(host.logPath, MATCH, { to: IN_GAME });
  // The draws reach the page on a later pass of the watcher than the game's start.
  await waitForPage(page, 'the deck tracker shows a library count below 60 and the remaining spells', () => {
    const library = Number(document.querySelector('.game-hud .game-library')?.firstChild?.textContent);
    const rows = document.querySelectorAll('.game-card-list .game-card').length;
    return mode === 'deck' && library > 0 && library < 60 && rows > 0;
  });

  await waitForFittedHeight(host, 240);
  await fitViewport(page, host, 'main');
  await screenshot(page, 'overlay-tracker');
  afterCheck(page);
});

test('a hover over a tracked card looks it up for the card preview; a miss shows the mark', async () => {
  const preview = await openWindow(browser, host, 'card-preview');
  const rows = page.locator('.game-card-list .game-card');
  const found = 'https://cards.scryfall.io/normal/front/e2e/tracked.jpg';
  cardLookupAnswers.set(await rows.nth(0).getAttribute('data-name'),
    { status: 200, body: JSON.stringify({ object: 'card', image_uris: { normal: found } }) });
  for (const [index, shows] of [[0, found], [1, new URL('assets/quor-mark.svg', host.urls['card-preview']).href]]) {
    await rows.nth(index).hover();
    await host.waitForWindows((w) => w['card-preview'].visible, 'the card preview window is shown');
    await preview.waitForFunction((address) => {
      const img = document.getElementById('card-image');
      return img.src === address && img.complete && img.naturalWidth > 0;
    }, shows);
  }
  await screenshot(preview, 'card-preview-mark');
  afterCheck(preview);
  await page.mouse.move(5, 5);
  await host.waitForWindows((w) => !w['card-preview'].visible, 'the card preview hides again');
  await preview.context().close();
});

test('collapse and expand reach the window', async () => {
  await page.click('#collapse');
  await mainWindow((main) => main.width === 240 && main.height === 38, 'the collapsed panel is 240 x 38');
  await fitViewport(page, host, 'main');
  await screenshot(page, 'overlay-collapsed');
  const fits = (await host.calls('fit_overlay_height')).length;
  await page.setViewportSize({ width: 240, height: 680 });
  await page.click('#collapse');
  await host.waitForCalls('fit_overlay_height', fits + 1);
  await waitForFittedHeight(host, 240);
});

test('a drag on the header moves the window and keeps its place; the tray\'s reset brings it back', async () => {
  const before = (await host.windows()).main;
  await page.mouse.move(70, 18);  // the title, between the mark and the buttons
  await page.mouse.down();
  for (let step = 1; step <= 5; step++) await page.mouse.move(70 + step * 8, 18 + step * 6);
  await page.mouse.up();
  const moved = await mainWindow((main) => main.x === before.x + 40 && main.y === before.y + 30,
    'the window moved with the pointer by (40, 30)');
  await host.waitForWindows(() => {
    try { return savedLayout().x === moved.main.x && savedLayout().y === moved.main.y; } catch { return false; }
  }, 'the new place is saved');

  await host.tray('reset-position');
  await mainWindow((main) => main.x === 24 && main.y === 80 && main.width === 240 && main.height === 680,
    'reset puts the panel at (24, 80), 240 x 680');
  afterCheck(page);
});

test('Alt+F4 hides the panel and the tray shows it again', async () => {
  await host.close('main');
  await mainWindow((main) => !main.visible, 'the panel is hidden, not closed');
  await host.tray('show');
  await mainWindow((main) => main.visible, 'the tray shows it again');
});

test('the end of the match brings back the waiting view', async () => {
  feedLog(host.logPath, MATCH, { from: IN_GAME });
  await page.waitForFunction(() => document.getElementById('mode-label').textContent === 'Waiting', null, { timeout: 30000 });
  await page.waitForSelector('#main .empty');
});

test('a place the user gave the panel is restored on the next start', async () => {
  // The user moves the panel while it is on screen: a hidden window's place is not kept.
  await host.tray('show');
  await mainWindow((main) => main.visible, 'the tray shows the panel');
  await host.move('main', 300, 200);
  await host.waitForWindows(() => {
    try { return savedLayout().x === 300 && savedLayout().y === 200; } catch { return false; }
  }, 'the moved place is saved');
  assert.equal(await host.stop(), 0, 'the program ends cleanly');

  host = await startHost({ dataDir: profile });
  const { main } = await host.windows();
  assert.deepEqual([main.x, main.y, main.visible], [300, 200, true]);
});
