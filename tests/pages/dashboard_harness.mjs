// The dashboard's shell and statistics under test: one fixture bridge and browser for the test file that
// imports it, the dashboard on the pinned clock in en-US and New York time, and small readers.
import { before, after, afterEach } from 'node:test';
import { startBridge, launchBrowser, openWindow, fixture } from './fixture_bridge.mjs';

export const LOCAL = { locale: 'en-US', timezoneId: 'America/New_York' };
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

// Every page listens to the bridge's events: close each test's pages after it.
afterEach(async () => {
  for (const context of browser.contexts()) await context.close();
});

// A fresh script of replies, then the dashboard on the pinned clock.
export async function openDashboard({ history = fixture('match_history'), viewport = { width: 1280, height: 900 }, ...options } = {}) {
  await bridge.reset();
  await bridge.reply('get_match_history', history);
  await bridge.reply('get_catalog', fixture('catalog_status'));
  await bridge.reply('get_17lands_status', { enabled: false, configured: false, running: false, executable: 'seventeenlands', error: null });
  const page = await openWindow(browser, bridge, 'dashboard', { clock: 'paused', viewport, ...LOCAL, ...options });
  await page.waitForFunction(() => document.getElementById('updated').textContent.startsWith('Updated'));
  return page;
}

export const text = (page, selector) => page.$eval(selector, (element) => element.textContent);
export const texts = (page, selector) => page.$$eval(selector, (elements) => elements.map((element) => element.textContent));

export function summary(page) {
  return page.evaluate(() => ['matches-count', 'wins-count', 'losses-count', 'win-rate', 'record-line', 'win-streak']
    .map((id) => document.getElementById(id).textContent));
}
