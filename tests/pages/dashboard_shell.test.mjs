// The dashboard's page shell against the fixture bridge: stored filter, views, the
// refresh cycle, the page without its interface, escaping and timing. A pinned
// clock (2026-01-05 12:01 UTC), locale en-US and the New York time zone, where the
// local day is January 5 and a match at 03:00 UTC still belongs to January 4.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { afterCheck, fixture, openWindow, HOSTILE_TEXTS } from './fixture_bridge.mjs';
import { LOCAL, bridge, browser, openDashboard, text, texts, summary } from './dashboard_harness.mjs';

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
  // The records go straight into the page, and the clicks follow in the same task: this
  // measures the page's drawing, not the transport, and no timed refresh can come between.
  const { clicks, count } = await page.evaluate((records) => {
    allRecords = records;
    const times = ['Ranked', 'Limited', 'Play', 'all', 'Ranked', 'all', 'Limited'].map((filter) => {
      const started = performance.now();
      document.querySelector(`#filter button[data-filter="${filter}"]`).click();
      return performance.now() - started;
    });
    document.querySelector('#filter button[data-filter="all"]').click();
    return { clicks: times, count: document.getElementById('matches-count').textContent };
  }, history.records);
  assert.equal(count, '5000');
  console.log(`[timing] dashboard ready ${ready.toFixed(1)} ms after navigation start (goal ≤ 300 ms); `
    + `render of 5,000 records on a filter click: worst ${Math.max(...clicks).toFixed(1)} ms, `
    + `median ${clicks.sort((a, b) => a - b)[3].toFixed(1)} ms (goal ≤ 50 ms)`);
  const size = readFileSync(new URL('../../src/pages/dashboard.html', import.meta.url)).length;
  console.log(`[size] dashboard.html ${size} bytes (goal ≤ 61,440)`);
  assert.ok(size <= 60 * 1024, 'dashboard.html stays within 60 KB');
  afterCheck(page);
});
