// Shared set-up of the overlay page tests: one fixture bridge and one browser per
// test file, card images and the card lookup answered locally, and an overlay
// page opened on a given snapshot with its timers on Playwright's clock.
import { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { startBridge, launchBrowser, openWindow, fixture } from './fixture_bridge.mjs';

export const PNG = readFileSync(new URL('../../src/pages/assets/favicon.png', import.meta.url));
export const SHOTS = path.join(process.env.QUOR_BUILD_DIR ?? 'build', 'screenshots');

export let bridge;
export let browser;
export const scryfallAnswers = new Map();  // card name -> {status, body}
export const scryfallAsked = [];

// Card images and the card lookup are answered locally; anything else is refused.
export const routes = [
  { match: (url) => url.startsWith('https://cards.scryfall.io/'),
    fulfil: (route) => route.fulfill({ status: 200, contentType: 'image/png', body: PNG }) },
  { match: (url) => url.startsWith('https://api.scryfall.com/cards/named?'),
    fulfil: (route, url) => {
      const name = new URL(url).searchParams.get('fuzzy');
      scryfallAsked.push(name);
      const answer = scryfallAnswers.get(name) ?? { status: 404, body: '{"object":"error"}' };
      return route.fulfill({ status: answer.status, contentType: 'application/json', body: answer.body,
        headers: { 'access-control-allow-origin': '*' } });
    } },
];

before(async () => {
  bridge = await startBridge();
  browser = await launchBrowser();
  mkdirSync(SHOTS, { recursive: true });
});

after(async () => {
  await browser?.close();
  await bridge?.close();
});

export function snapshot(changes = {}) {
  return { ...fixture('snapshot_idle'), ...changes };
}

// Opens the overlay with the snapshot the bridge answers (and the canned `replies` of
// other commands, by name); the page's timers stand
// still until the test moves the clock.
let openPage = null;
export async function overlay(firstSnapshot, { viewport = { width: 410, height: 660 }, replies = {} } = {}) {
  // Every page of the window hears the bridge's events: one overlay at a time.
  await openPage?.context().close();
  await bridge.reset();
  await bridge.reply('get_snapshot', firstSnapshot);
  for (const [cmd, value] of Object.entries(replies)) await bridge.reply(cmd, value);
  const page = await openWindow(browser, bridge, 'main', { clock: 'paused', routes, viewport });
  await page.waitForFunction(() => lastSnapshot !== '', null, { polling: 20 });
  openPage = page;
  return page;
}

export async function tick(page, ms = 750) {
  await page.clock.runFor(ms);
  await page.waitForFunction(() => !syncInFlight, null, { polling: 20 });
}

export const text = (page, selector) => page.$eval(selector, (el) => el.textContent);
export const texts = (page, selector) => page.$$eval(selector, (els) => els.map((el) => el.textContent));

export function cards(n) {
  const base = fixture('draft_view').cards;
  return Array.from({ length: n }, (_, i) => ({ ...base[i % base.length], arena_id: 90000 + i, name: `Card ${i + 1}` }));
}

