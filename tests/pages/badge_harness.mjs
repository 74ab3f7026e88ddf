// The badge layer's test harness: one fixture bridge and browser for the test file that
// imports it, a pinned badge page with its snapshot, geometry and cursor, and readers of
// what the page shows.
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

export const VIEWPORT = { width: 1000, height: 800 };
export const KEY = 'quor.badge-layout.v5.1000x800@1';
export const GEOMETRY = { x: 100, y: 50, width: 1000, height: 800 };
export const COLUMNS = [190, 290, 390, 490, 590];  // the default grid in pixels of a 1000 x 800 page
export const ROWS = [324, 524, 720];

export const card = (id, name, extra = {}) => ({ arena_id: id, pack_index: 0, display_index: 0, name, rarity: 'common', score: 50, power: 40,
  intrinsic_power: 40.2, fit_delta: 0, color_fit: '', gih_wr: null, confidence: '', grade: 'B', reasons: [], source_scores: [],
  consensus_sources: [], consensus_notes: [], ...extra });

// Fifteen cards on display places 0..14 (their ranking order is shuffled).
export function packOf(count, extra = () => ({})) {
  const cards = Array.from({ length: count }, (_, i) => card(500 + i, `Card ${i}`, { display_index: i, ...extra(i) }));
  return cards.reverse();
}

export function draftView(cards, extra = {}) {
  return { ...fixture('draft_view'), pick_label: 'Pack 1 Pick 1', pack_pending: false, cards, ...extra };
}

export async function openBadges({ view = draftView(packOf(15)), activity = 'draft', geometry = GEOMETRY, cursor = { x: -10000, y: -10000 },
  viewport = VIEWPORT, storage = {}, clock = 'paused', init } = {}) {
  await bridge.reset();
  await bridge.reply('get_snapshot', { ...fixture('snapshot_idle'), activity, draft: view });
  await bridge.reply('sync_badge_geometry', geometry);
  await bridge.reply('cursor_position', cursor);
  const page = await openWindow(browser, bridge, 'draft-badges', { clock, viewport, init });
  if (Object.keys(storage).length) {
    await page.evaluate((entries) => { for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value); }, storage);
  }
  await page.evaluate(() => window.__quorBadgeSync());
  return page;
}

// The badges on screen: name from the label, value, tier and centre in page pixels.
export function badges(page) {
  return page.evaluate(() => [...document.querySelectorAll('#badges .badge')].map((badge) => {
    const box = badge.getBoundingClientRect();
    return { label: badge.getAttribute('aria-label'), value: badge.querySelector('.value').textContent,
      tier: [...badge.classList].find((c) => c !== 'badge' && c !== 'hovered'), x: Math.round(box.left + box.width / 2),
      y: Math.round(box.top + box.height / 2) };
  }));
}

export async function hover(page, x, y) {
  await bridge.reply('cursor_position', { x, y });
  await page.evaluate(() => pollHover());
  await page.waitForFunction(() => !hoverInFlight);
}

export const detailShown = (page) => page.$eval('#detail', (box) => !box.hidden && box.style.visibility !== 'hidden');

// Counts changes of the badge container from now on.
export const watchRepaints = (page) => page.evaluate(() => {
  window.__repaints = 0;
  new MutationObserver(() => { window.__repaints++; }).observe(document.getElementById('badges'), { childList: true });
});
export const repaints = (page) => page.evaluate(() => window.__repaints);
