// The dashboard's practice, catalog and uploader views under test: one fixture bridge and browser for the
// test file that imports it, the dashboard opened on a standing clock with canned replies, and small readers.
import { before, after, afterEach } from 'node:test';
import { startBridge, launchBrowser, openWindow, fixture } from './fixture_bridge.mjs';

export let bridge;
export let browser;

before(async () => {
  bridge = await startBridge();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await bridge?.close();
});

// The calls of a command once they number `count`: a page may send one without
// waiting for its answer, so the log can trail what the page shows.
export async function callsOnce(cmd, count) {
  for (let tries = 0; tries < 200; tries++) {
    const calls = await bridge.calls(cmd);
    if (calls.length >= count) return calls;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  return bridge.calls(cmd);
}

afterEach(async () => {
  for (const context of browser.contexts()) await context.close();
});

// Card pictures come from a stand-in image host; nothing else may leave the machine.
export const PIXEL = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');
export const CARD_IMAGES = { match: (url) => url.startsWith('https://cards.scryfall.io/'), fulfil: (route) => route.fulfill({ contentType: 'image/png', body: PIXEL }) };

export const card = (id, name, extra = {}) => ({ arena_id: id, pack_index: 0, display_index: 0, name, color: 'W', rarity: 'common',
  image: `https://cards.scryfall.io/${id}.jpg`, score: 50, power: 40, intrinsic_power: 40.2, grade: 'B', review: `${name} is solid.`, ...extra });
export const state = (extra = {}) => ({ set: 'FDN', format: 'PremierDraft', seed: 7, pack_number: 0, pick_number: 0, pool: [],
  current_pack: [101, 102, 103, 103, 104], catalog_revision: 'catalog-rev-0123456789abcdef', done: false, ...extra });
export const START_REPLY = {
  draft: state(),
  suggestions: [card(102, 'Top Card', { grade: 'A' }), card(103, 'Twin Lantern', { review: 'first entry' }),
    card(101, 'Lantern Scout', { power: null, grade: '' }), card(103, 'Twin Lantern', { review: 'second entry' })],
  catalog: { source: 'bundled' },
};
export const UPLOADER_OFF = { enabled: false, configured: false, running: false, executable: 'seventeenlands', error: null };

export async function openDashboard({ catalog = fixture('catalog_status'), view = 'simulator', setup, ...options } = {}) {
  await bridge.reset();
  await setup?.();
  await bridge.reply('get_match_history', fixture('match_history'));
  if (catalog) await bridge.reply('get_catalog', catalog);
  await bridge.reply('get_17lands_status', UPLOADER_OFF);
  const page = await openWindow(browser, bridge, 'dashboard', { clock: 'paused', routes: [CARD_IMAGES], viewport: { width: 1280, height: 900 },
    locale: 'en-US', timezoneId: 'America/New_York', ...options });
  await page.waitForFunction(() => document.getElementById('updated').textContent.startsWith('Updated'));
  await page.click(`nav button[data-target="${view}"]`);
  return page;
}

// Runs the 5 s timer once and waits until the history read it made has been drawn.
export async function tick(page) {
  await page.evaluate(() => { document.getElementById('updated').textContent = 'tick'; });
  await page.clock.runFor(5000);
  await page.waitForFunction(() => document.getElementById('updated').textContent.startsWith('Updated'));
}

export const text = (page, selector) => page.$eval(selector, (element) => element.textContent);
export const byId = (id) => `[id="${id}"]`;
export const options = (page, id) => page.$$eval(`#${id} option`, (list) => list.map((o) => [o.value, o.textContent, o.disabled]));

export async function lastArgs(cmd) {
  const calls = await bridge.calls(cmd);
  return calls.length ? calls[calls.length - 1].args : undefined;
}
