// The real program records a real match and keeps what the user set up across a
// restart: the recorded match room is written to the log while the program runs, the
// user moves and resizes the overlay and aligns the badge grid; then the program is
// started again on the same data folder and the same log, which it reads again.
// The expected match comes from the log's own lines: Chasparos (seat 1, team 1) against
// Tabi_Cat in the "Play" queue, match 202d2b4e-…, won 1–0 when the opponent conceded,
// completed at 1784749374302 ms.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startHost, afterCheck, feedLog, screenshot, waitFor, waitForPage, routes } from './e2e_harness.mjs';

// Loaded only now: the harness has already skipped the test (exit 77) when it is missing.
const { chromium } = await import('playwright-core');

const MATCH = {
  id: '202d2b4e-725b-4dc9-b663-dbc51bb60ab4', player_name: 'Chasparos', opponent_name: 'Tabi_Cat', event_id: 'Play',
  won: true, games_won: 1, games_lost: 0, reason: 'Concede', completed_at_ms: 1784749374302,
};
// The panel is 240 pixels wide (at scale 1); the user changes its place and its height.
const MOVED = { x: 311, y: 207, width: 240, height: 533 };
const GRID = { columns: 5, xSlots: [12.5, 24, 36.25, 48, 61.5], ySlots: [33, 58.5, 84] };

const profile = mkdtempSync(path.join(os.tmpdir(), 'quor-e2e-restart-'));
const logPath = path.join(profile, 'Player.log');
writeFileSync(logPath, '');
// Each test runs in a network namespace of its own, so a fixed port is free; it keeps the
// pages' origin, and with it their stored data, from one start to the next.
const env = { QUOR_E2E_PORT: 18763 };
// The pages' stored data lives in the data folder, as the desktop's web views keep it.
const webData = path.join(profile, 'webview');

let host;
let browser;  // the pages' web context, its stored data kept in `webData`
after(async () => {
  await browser?.close();
  await host?.stop();
  rmSync(profile, { recursive: true, force: true });
});

const matchesFile = () => JSON.parse(readFileSync(path.join(host.dataFolder, 'matches.json'), 'utf8'));
const historyRows = (page) => page.evaluate(() => [...document.querySelectorAll('#history tbody tr')]
  .map((row) => [...row.cells].map((cell) => cell.textContent)));

// Starts the program and the pages' web context, one for all windows as the desktop has.
async function start() {
  host = await startHost({ dataDir: profile, logPath, env });
  browser = await chromium.launchPersistentContext(webData, {
    executablePath: '/usr/bin/chromium', headless: true, timezoneId: 'UTC', locale: 'en-US',
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update'],
  });
}

// Opens a window's page at the window's size; requests outside the program's origin fail
// the page's afterCheck unless a harness route answers them.
async function open(label) {
  const page = await browser.newPage();
  const state = (await host.windows())[label];
  await page.setViewportSize({ width: state.width, height: state.height });
  page.strayRequests = [];
  page.pageErrors = [];
  page.on('pageerror', (error) => page.pageErrors.push(error.message));
  await page.route('**/*', (route) => {
    const url = route.request().url();
    if (url.startsWith(host.origin + '/')) return route.continue();
    const handler = routes.find((r) => r.match(url));
    if (handler) return handler.fulfil(route, url);
    page.strayRequests.push(url);
    return route.abort('blockedbyclient');
  });
  await page.goto(host.urls[label]);
  await page.evaluate(() => window.__QUOR__.event.listen('page-ready', () => {}));
  return page;
}

// Ends the program and closes its web context (which writes the pages' stored data).
async function stop() {
  await browser.close();
  browser = undefined;
  assert.equal(await host.stop(), 0, 'the program ends cleanly');
}

test('the real match room reaches the dashboard history with its real result', async () => {
  await start();
  const dashboard = await open('dashboard');
  await dashboard.click('button[data-target="matches"]');
  await dashboard.waitForSelector('#history .empty');

  feedLog(logPath, 'tabi-cat-room.log.gz');
  const rows = await waitFor(async () => {
    const now = await historyRows(dashboard);
    return now.length ? now : undefined;
  }, 'the match in the history', 20000);
  assert.deepEqual(rows.map((cells) => cells.slice(0, 5)), [['W', 'Deck', 'Tabi_Cat', 'Play', '1–0']]);
  assert.equal(rows[0][5], 'Jul 22, 07:42 PM', 'played when the log says (21:42:54 at +02:00)');
  await dashboard.click('button[data-target="overview"]').catch(() => {});
  await waitForPage(dashboard, 'one match counted', () => document.getElementById('matches-count')?.textContent === '1');
  await dashboard.click('button[data-target="matches"]');
  await screenshot(dashboard, 'dashboard-after-match');

  const saved = matchesFile();
  assert.equal(saved.length, 1);
  assert.deepEqual(Object.fromEntries(Object.keys(MATCH).map((key) => [key, saved[0][key]])), MATCH);
  assert.equal(saved[0].deck_name, 'Deck', 'the deck of the game (an unnamed deck list)');
  afterCheck(dashboard);
});

test('the user moves and resizes the overlay and aligns the badge grid', async () => {
  // The user moves the overlay while it is on screen: a hidden window's place is not kept.
  await host.tray('show');
  await host.waitForWindows((state) => state.main.visible, 'the tray shows the overlay');
  await host.move('main', MOVED.x, MOVED.y);
  await host.resize('main', MOVED.width, MOVED.height);
  await host.waitForWindows((state) => ['x', 'y', 'width', 'height'].every((key) => state.main[key] === MOVED[key]),
    'the overlay where the user put it');

  // The badge page stores the grid the user dragged into place, as its calibration's Save
  // does. (The calibration itself runs only during a draft, from the overlay's ✣, with the
  // layer on screen: e2e.badges_calibration drives it; this log holds a game.)
  const badges = await open('draft-badges');
  await badges.evaluate((grid) => {
    calibration.xSlots.splice(0, 5, ...grid.xSlots);
    calibration.ySlots.splice(0, 3, ...grid.ySlots);
    writeBadgeLayout();
  }, GRID);
  assert.deepEqual(await badges.evaluate(() => readBadgeLayout()), GRID);
  afterCheck(badges);
  await stop();
});

test('after a restart on the same data folder and log: the match once, the layout and the badge grid', async () => {
  await start();
  const dashboard = await open('dashboard');
  // The log is read again from its start; the match in it is the one already recorded.
  await waitFor(async () => {
    const snapshot = await dashboard.evaluate(() => window.__QUOR__.invoke('get_snapshot', {}));
    return snapshot.activity !== 'syncing' ? true : undefined;
  }, 'the log read again');
  const saved = matchesFile();
  assert.deepEqual(saved.map((record) => record.id), [MATCH.id], 'matches.json holds the match once');
  const history = await dashboard.evaluate(() => window.__QUOR__.invoke('get_match_history', {}));
  assert.deepEqual(history.records.map((record) => record.id), [MATCH.id]);
  await dashboard.click('button[data-target="matches"]');
  const rows = await waitFor(async () => {
    const now = await historyRows(dashboard);
    return now.length ? now : undefined;
  }, 'the history shown again');
  assert.deepEqual(rows.map((cells) => cells.slice(0, 5)), [['W', 'Deck', 'Tabi_Cat', 'Play', '1–0']]);

  const windows = await host.windows();
  assert.deepEqual({ x: windows.main.x, y: windows.main.y, width: windows.main.width, height: windows.main.height }, MOVED,
    'the overlay opens where the user left it');

  const badges = await open('draft-badges');
  assert.deepEqual(await badges.evaluate(() => readBadgeLayout()), GRID, 'the badge grid the user saved');
  afterCheck(dashboard);
  afterCheck(badges);
  await stop();
});
