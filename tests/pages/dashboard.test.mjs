// The dashboard's shell and match statistics against the fixture bridge: a pinned
// clock (2026-01-05 12:01 UTC), locale en-US and the New York time zone, where the
// local day is January 5 and a match at 03:00 UTC still belongs to January 4.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { afterCheck, fixture, openWindow, HOSTILE_TEXTS } from './fixture_bridge.mjs';
import { LOCAL, bridge, browser, openDashboard, text, texts, summary } from './dashboard_harness.mjs';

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
  // Every other day is labelled counting back from today, so no two labels stand side by side.
  const labels = ['', 'Dec 24', '', 'Dec 26', '', 'Dec 28', '', 'Dec 30', '', 'Jan 1', '', 'Jan 3', '', 'Jan 5'];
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

test('a burst of history updates reads the history once more after the read under way', async () => {
  const page = await openDashboard();
  const before = (await bridge.calls('get_match_history')).length;
  const history = fixture('match_history');
  history.records = history.records.slice(0, 2);
  await bridge.reply('get_match_history', history);
  await page.evaluate(() => Promise.all(Array.from({ length: 20 }, () => refresh())));
  await page.waitForFunction(() => historyRead === null && document.getElementById('matches-count').textContent === '2');
  assert.equal((await bridge.calls('get_match_history')).length, before + 2, 'twenty updates, two reads');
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
