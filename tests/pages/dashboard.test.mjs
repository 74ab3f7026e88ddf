// The dashboard's shell and match statistics against the fixture bridge: a pinned
// clock (2026-01-05 12:01 UTC), locale en-US and the New York time zone, where the
// local day is January 5 and a match at 03:00 UTC still belongs to January 4.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { startBridge, launchBrowser, openWindow, afterCheck, fixture, HOSTILE_TEXTS } from './fixture_bridge.mjs';

const LOCAL = { locale: 'en-US', timezoneId: 'America/New_York' };
let bridge;
let browser;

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
async function openDashboard({ history = fixture('match_history'), viewport = { width: 1280, height: 900 }, ...options } = {}) {
  await bridge.reset();
  await bridge.reply('get_match_history', history);
  await bridge.reply('get_catalog', fixture('catalog_status'));
  await bridge.reply('get_17lands_status', { enabled: false, configured: false, running: false, executable: 'seventeenlands', error: null });
  const page = await openWindow(browser, bridge, 'dashboard', { clock: 'paused', viewport, ...LOCAL, ...options });
  await page.waitForFunction(() => document.getElementById('updated').textContent.startsWith('Updated'));
  return page;
}

const text = (page, selector) => page.$eval(selector, (element) => element.textContent);
const texts = (page, selector) => page.$$eval(selector, (elements) => elements.map((element) => element.textContent));

function summary(page) {
  return page.evaluate(() => ['matches-count', 'wins-count', 'losses-count', 'win-rate', 'record-line', 'win-streak']
    .map((id) => document.getElementById(id).textContent));
}

test('summary, runs section and history follow the filter', async () => {
  const page = await openDashboard();
  const cases = [
    { filter: 'all', summary: ['6', '4', '2', '66.7%', '4–2 record', '2 match win streak'], runs: true, rows: 6 },
    { filter: 'Ranked', summary: ['2', '2', '0', '100.0%', '2–0 record', '2 match win streak'], runs: false, rows: 2 },
    { filter: 'Play', summary: ['1', '0', '1', '0.0%', '0–1 record', 'Build your next streak'], runs: false, rows: 1 },
    { filter: 'Limited', summary: ['3', '2', '1', '66.7%', '2–1 record', '2 match win streak'], runs: true, rows: 3 },
  ];
  const before = (await bridge.calls('get_match_history')).length;
  for (const c of cases) {
    await page.click(`#filter button[data-filter="${c.filter}"]`);
    assert.deepEqual(await summary(page), c.summary, c.filter);
    assert.equal(await page.$eval('#limited-runs', (element) => !element.hidden), c.runs, c.filter);
    assert.equal((await page.$$('#history tbody tr')).length, c.rows, c.filter);
    assert.deepEqual(await texts(page, '#filter button.active'), [c.filter === 'all' ? 'All' : c.filter]);
  }
  assert.equal((await bridge.calls('get_match_history')).length, before, 'a filter click asks for nothing');
  // A click on the control's padding changes nothing.
  await page.click('#filter', { position: { x: 1, y: 1 } });
  assert.deepEqual(await texts(page, '#filter button.active'), ['Limited']);
  afterCheck(page);
});

test('an empty history shows every empty state', async () => {
  const page = await openDashboard({ history: { matches: 0, wins: 0, losses: 0, win_rate: 0 } });
  assert.deepEqual(await summary(page), ['0', '0', '0', '—', 'No matches yet', 'Build your next streak']);
  assert.equal((await page.$$('#chart .track')).length, 14);
  assert.deepEqual(await page.$$eval('#chart .track i', (bars) => bars.map((bar) => bar.style.height)), Array(28).fill('0px'));
  for (const id of ['deck-records', 'deck-records-full']) assert.equal(await text(page, `#${id} .empty b`), 'No deck results yet');
  assert.equal(await text(page, '#history .empty'), 'Your history starts herePlay a match in Arena and the result will be recorded locally.');
  assert.equal(await text(page, '#runs .empty b'), 'No limited runs yet');
  assert.equal(await text(page, '#rank-progress .empty'), 'No rank snapshots yetArena rank updates appear here automatically.');
  afterCheck(page);
});

test('the 14-day chart places matches on local days', async () => {
  const page = await openDashboard();
  const days = await page.$$eval('#chart .day', (columns) => columns.map((column) => ({
    title: column.title,
    label: column.querySelector('span').textContent,
    win: column.querySelector('.win').style.height,
    loss: column.querySelector('.loss').style.height,
  })));
  assert.equal(days.length, 14);
  const labels = ['Dec 23', '', 'Dec 25', '', 'Dec 27', '', 'Dec 29', '', 'Dec 31', '', 'Jan 2', '', 'Jan 4', 'Jan 5'];
  assert.deepEqual(days.map((day) => day.label), labels);
  // Dec 23 (01:00 local) holds one win; Jan 4 a win at 22:00 local and a loss; Jan 5 a win.
  // Dec 22 is out of range and the record without a time is not drawn.
  const busy = { 0: ['1 wins · 0 losses', '55px', '0px'], 12: ['1 wins · 1 losses', '55px', '55px'], 13: ['1 wins · 0 losses', '55px', '0px'] };
  days.forEach((day, i) => {
    assert.deepEqual([day.title, day.win, day.loss], busy[i] ?? ['0 wins · 0 losses', '0px', '0px'], `slot ${i}`);
  });
  afterCheck(page);
});

test('deck lists, runs and history rows', async () => {
  const page = await openDashboard();
  const decks = await page.$$eval('#deck-records-full .deck-record', (rows) => rows.map((row) => [
    row.querySelector('.deck-line span').textContent, row.querySelector('.deck-line b').textContent,
    ...[...row.querySelectorAll('.deck-sub span')].map((span) => span.textContent), row.querySelector('.deck-bar i').style.width]));
  assert.deepEqual(decks, [
    ['Mono Red <Burn>', '50%', '1–1', '2 matches', '50%'],
    ['Esper & Friends', '100%', '2–0', '2 matches', '100%'],
    ['Unknown deck', '0%', '0–1', '1 matches', '0%'],
    ['Azorius Fliers', '100%', '1–0', '1 matches', '100%'],
  ]);
  const rowText = (selector) => page.$$eval(selector, (rows) => rows.map((row) => [...row.cells].map((cell) => cell.textContent)));
  assert.deepEqual(await rowText('#runs tbody tr'), [
    ['Premier Draft1 match', 'Esper & Friends', '1–0', '100%', '2–0', 'Jan 4, 10:00 PM'],
    ['Sealed3 matches', 'Unknown deck', '2–1', '67%', '5–3', 'Dec 22, 07:00 AM'],
  ]);
  assert.deepEqual(await page.$$eval('#runs thead th', (cells) => cells.map((cell) => cell.textContent)),
    ['Queue', 'Deck', 'Run record', 'Win rate', 'Game score', 'Last played']);
  assert.deepEqual(await rowText('#history tbody tr'), [
    ['W', 'Mono Red <Burn>', 'Fblthp', 'Ranked', '2–1', 'Jan 5, 06:00 AM'],
    ['W', 'Esper & Friends', 'Opponent', 'Premier Draft', '2–0', 'Jan 4, 10:00 PM'],
    ['L', 'Mono Red <Burn>', 'Urza', 'Play', '0–1', 'Jan 4, 10:00 AM'],
    ['W', 'Esper & Friends', 'Opponent', 'Premier Draft', '2–1', 'Dec 23, 01:00 AM'],
    ['L', 'Unknown deck', 'Opponent', 'Sealed', '1–2', 'Dec 22, 07:00 AM'],
    ['W', 'Azorius Fliers', 'Opponent', 'Ranked', '2–0', 'Earlier'],
  ]);
  assert.deepEqual(await page.$$eval('#history tbody tr td:nth-child(2)', (cells) => cells.map((cell) => cell.title)),
    ['Mono Red <Burn>', 'Esper & Friends', 'Mono Red <Burn>', 'Esper & Friends', '', 'Azorius Fliers']);
  afterCheck(page);
});

test('rank progress cards and pip charts', async () => {
  const page = await openDashboard();
  const cards = () => page.$$eval('#rank-progress .rank-card', (list) => list.map((card) => ({
    mode: card.querySelector('.rank-mode').textContent,
    rank: card.querySelector('.rank-value').textContent,
    season: card.querySelector('.format')?.textContent ?? null,
    record: card.querySelector('.rank-record').textContent,
    bars: [...card.querySelectorAll('.pips i')].map((bar) => [bar.style.height, bar.title, bar.classList.contains('latest')]),
  })));
  assert.deepEqual(await cards(), [
    { mode: 'Constructed', rank: 'Silver 4 · 2 pips', season: 'Season 84', record: '10–4–2 ranked record',
      bars: [['5px', 'Bronze 4', false], ['22px', 'Silver 4 · 2 pips', true]] },
    { mode: 'Limited', rank: 'Mythic', season: 'Season —', record: '3–1 ranked record', bars: [['5px', 'Mythic', true]] },
  ]);
  const history = fixture('match_history');
  history.ranks = history.ranks.filter((point) => point.mode === 'Limited');
  await bridge.reply('get_match_history', history);
  await bridge.emit('history-update', null);
  await page.waitForFunction(() => document.querySelector('#rank-progress .rank-record').textContent === 'No snapshot yet');
  assert.deepEqual((await cards())[0], { mode: 'Constructed', rank: 'Unranked', season: null, record: 'No snapshot yet', bars: [] });
  afterCheck(page);
});

test('rank text, rank score, event label and dates', async () => {
  const page = await openDashboard();
  const rankCases = [
    [{ class: 'Gold', level: 2, step: 3 }, 'Gold 2 · 3 pips', 60 + 15 + 3],
    [{ class: 'Mythic', level: 0, step: 0 }, 'Mythic', 150 + 25],
    [{ class: 'Platinum', level: 1, step: 1 }, 'Platinum 1 · 1 pip', 90 + 20 + 1],
    [{ class: '', level: 0, step: 0 }, 'Unranked', 25],
    [{ class: 'Wood', level: 4, step: 0 }, 'Wood 4', 5],
    [{ class: 'Diamond', level: 7, step: 2 }, 'Diamond 7 · 2 pips', 122],
    [null, 'Unranked', null],
  ];
  for (const [point, rank, score] of rankCases) {
    const got = await page.evaluate((p) => [rankValue(p), p ? rankScore(p) : null], point);
    assert.deepEqual(got, [rank, score], JSON.stringify(point));
  }
  const labelCases = [
    [{ queue_kind: 'Quick Draft', match_kind: 'Limited', event_id: 'QuickDraft_X' }, 'Quick Draft'],
    [{ queue_kind: '', match_kind: 'Limited', event_id: 'Sealed_X' }, 'Limited'],
    [{ queue_kind: '', match_kind: '', event_id: 'Cube_X' }, 'Cube_X'],
    [{ queue_kind: '', match_kind: '', event_id: '' }, 'Match'],
    [{}, 'Match'],
  ];
  for (const [record, label] of labelCases) assert.equal(await page.evaluate((r) => eventLabel(r), record), label);
  assert.deepEqual(await page.evaluate(() => [dateFor(0), dateFor(undefined), dateFor(Date.UTC(2026, 0, 1, 17, 5))]),
    ['Earlier', 'Earlier', 'Jan 1, 12:05 PM']);
  afterCheck(page);
});

test('more than thirty records: the newest thirty rows and five overview decks', async () => {
  const history = fixture('match_history');
  const start = Date.UTC(2026, 0, 5, 11);
  history.records = Array.from({ length: 40 }, (_, i) => ({ ...history.records[0], id: `g${i}`, opponent_name: `Opponent ${i}`,
    deck_name: `Deck ${i % 7}`, completed_at_ms: start - i * 60000 }));
  const page = await openDashboard({ history });
  const opponents = await page.$$eval('#history tbody tr td:nth-child(3)', (cells) => cells.map((cell) => cell.textContent));
  assert.deepEqual(opponents, Array.from({ length: 30 }, (_, i) => `Opponent ${i}`));
  assert.equal((await page.$$('#deck-records .deck-record')).length, 5);
  assert.equal((await page.$$('#deck-records-full .deck-record')).length, 7);
  // Decks 0..4 have six matches, 5 and 6 five; ties keep the order first met.
  assert.deepEqual(await texts(page, '#deck-records-full .deck-line span'), ['Deck 0', 'Deck 1', 'Deck 2', 'Deck 3', 'Deck 4', 'Deck 5', 'Deck 6']);
  afterCheck(page);
});

test('the stored filter: accepted only exactly, remembered across loads', async () => {
  const page = await openDashboard();
  const cases = [['ranked', 'All', '6'], ['Limited', 'Limited', '3'], ['', 'All', '6'], ['Play', 'Play', '1']];
  for (const [stored, active, count] of cases) {
    await page.evaluate((value) => localStorage.setItem('quor-dash-filter', value), stored);
    await page.reload();
    await page.waitForFunction(() => document.getElementById('updated').textContent.startsWith('Updated'));
    assert.deepEqual(await texts(page, '#filter button.active'), [active], stored);
    assert.equal(await text(page, '#matches-count'), count, stored);
  }
  await page.click('#filter button[data-filter="Ranked"]');
  assert.equal(await page.evaluate(() => localStorage.getItem('quor-dash-filter')), 'Ranked');
  // A storage that refuses writes still lets the filter work.
  await page.evaluate(() => { Storage.prototype.setItem = () => { throw new Error('quota'); }; });
  await page.click('#filter button[data-filter="Play"]');
  assert.equal(await text(page, '#matches-count'), '1');
  afterCheck(page);
});

test('views, version and the refresh cycle', async () => {
  const page = await openDashboard();
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.view')].filter((v) => !v.hidden).map((v) => v.id)), ['overview']);
  assert.deepEqual(await texts(page, 'nav button'),
    ['Overview', 'Match history', 'My decks', 'Rank progress', 'Draft simulator', '17Lands upload']);
  for (const target of ['matches', 'decks', 'ranks', 'simulator', '17lands', 'overview']) {
    await page.click(`nav button[data-target="${target}"] svg`);  // the icon counts as the button
    const shown = await page.evaluate(() => [...document.querySelectorAll('.view')].filter((v) => !v.hidden).map((v) => v.id));
    assert.deepEqual(shown, [target]);
    assert.deepEqual(await page.$$eval('nav button.active', (buttons) => buttons.map((b) => b.dataset.target)), [target]);
  }
  assert.deepEqual([await text(page, '#app-version-chip'), await text(page, '#app-version')], ['v0.4.2', 'v0.4.2']);
  assert.equal(await text(page, '#updated'), 'Updated 07:01 AM');

  // A failed read keeps everything; the timer's next read replaces the note again.
  await bridge.reject('get_match_history', 'engine busy');
  await bridge.emit('history-update', null);
  await page.waitForFunction(() => document.getElementById('updated').textContent === 'Arena history unavailable');
  assert.equal(await text(page, '#matches-count'), '6');
  const history = fixture('match_history');
  history.records = history.records.slice(0, 1);
  await bridge.reply('get_match_history', history);
  const calls = (await bridge.calls('get_match_history')).length;
  await page.clock.runFor(5000);
  await page.waitForFunction(() => document.getElementById('matches-count').textContent === '1');
  assert.equal((await bridge.calls('get_match_history')).length, calls + 1, 'one read per 5 s tick');
  assert.equal(await text(page, '#updated'), 'Updated 07:01 AM');
  afterCheck(page);
});

test('a failed version read keeps the placeholders', async () => {
  await bridge.reset();
  await bridge.reject('get_version', 'no version');
  const page = await openWindow(browser, bridge, 'dashboard', { clock: 'paused', ...LOCAL });
  await page.waitForFunction(() => document.getElementById('updated').textContent === 'Arena history unavailable');
  assert.deepEqual([await text(page, '#app-version-chip'), await text(page, '#app-version')], ['…', 'version…']);
  assert.equal(await text(page, '#matches-count'), '0');
  afterCheck(page);
});

test('without the page interface only the static markup shows', async () => {
  const page = await openDashboard();
  const raw = readFileSync(new URL('../../src/pages/dashboard.html', import.meta.url), 'utf8');
  await page.route(bridge.urls.dashboard, (route) => route.fulfill({ contentType: 'text/html', body: raw }));
  await bridge.reset();
  await page.reload();
  assert.equal(await page.evaluate(() => typeof window.__QUOR__), 'undefined');
  assert.deepEqual(await summary(page), ['0', '0', '0', '—', 'No matches yet', 'Build your first streak']);
  assert.deepEqual([await text(page, '#updated'), await text(page, '#app-version'), await text(page, '[id="17lands-status"]')],
    ['Waiting for history…', 'version…', 'Checking status…']);
  await page.click('nav button[data-target="matches"]');
  assert.equal(await page.$eval('#matches', (view) => view.hidden), true, 'no view switching');
  assert.deepEqual(await bridge.calls(), []);
  afterCheck(page);
});

test('texts from the native side show as typed', async () => {
  const history = fixture('match_history');
  history.records = HOSTILE_TEXTS.map((probe, i) => ({ ...history.records[0], id: `p${i}`, deck_name: probe, opponent_name: probe,
    queue_kind: probe }));
  history.runs = HOSTILE_TEXTS.map((probe) => ({ ...history.runs[0], queue_kind: probe, deck_name: probe }));
  history.ranks = HOSTILE_TEXTS.map((probe, i) => ({ ...history.ranks[0], captured_at_ms: i, class: probe }));
  const page = await openDashboard({ history });
  const cells = await page.$$eval('#history tbody tr', (rows) => rows.map((row) => [1, 2, 3].map((i) => row.cells[i].textContent)));
  assert.deepEqual(cells, HOSTILE_TEXTS.map((probe) => [probe, probe, probe]));
  assert.deepEqual(await page.$$eval('#runs tbody tr', (rows) => rows.map((row) => row.cells[1].title)), HOSTILE_TEXTS);
  assert.deepEqual(await texts(page, '#deck-records-full .deck-line span'), HOSTILE_TEXTS);
  assert.deepEqual(await page.$$eval('.pips i', (bars) => bars.map((bar) => bar.title)), HOSTILE_TEXTS.map((probe) => `${probe} 4 · 2 pips`));
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  afterCheck(page);
});

test('timing: first render after navigation, and a 5,000-record filter click', async () => {
  const init = () => {
    new MutationObserver((_, observer) => {
      const note = document.getElementById('updated');
      if (note && note.textContent.startsWith('Updated')) {
        window.__readyAt = performance.now();
        observer.disconnect();
      }
    }).observe(document, { subtree: true, childList: true, characterData: true });
  };
  const page = await openDashboard({ init, clock: false });
  const ready = await page.evaluate(() => window.__readyAt);

  const history = fixture('match_history');
  const kinds = ['Ranked', 'Play', 'Limited'];
  const start = Date.UTC(2026, 0, 5, 11);
  history.records = Array.from({ length: 5000 }, (_, i) => ({ ...history.records[i % 6], id: `r${i}`, match_kind: kinds[i % 3],
    deck_name: `Deck ${i % 60}`, won: i % 3 !== 1, completed_at_ms: start - i * 3600000 }));
  await bridge.reply('get_match_history', history);
  await bridge.emit('history-update', null);
  await page.waitForFunction(() => document.getElementById('matches-count').textContent === '5000', null, { timeout: 60000 });
  const clicks = await page.evaluate(() => ['Ranked', 'Limited', 'Play', 'all', 'Ranked', 'all', 'Limited'].map((filter) => {
    const started = performance.now();
    document.querySelector(`#filter button[data-filter="${filter}"]`).click();
    return performance.now() - started;
  }));
  console.log(`[timing] dashboard ready ${ready.toFixed(1)} ms after navigation start (goal ≤ 300 ms); `
    + `render of 5,000 records on a filter click: worst ${Math.max(...clicks).toFixed(1)} ms, `
    + `median ${clicks.sort((a, b) => a - b)[3].toFixed(1)} ms (goal ≤ 50 ms)`);
  const size = readFileSync(new URL('../../src/pages/dashboard.html', import.meta.url)).length;
  console.log(`[size] dashboard.html ${size} bytes (goal ≤ 61,440)`);
  assert.ok(size <= 60 * 1024, 'dashboard.html stays within 60 KB');
  afterCheck(page);
});
