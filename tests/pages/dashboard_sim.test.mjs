// The dashboard's practice draft and catalog status against the fixture bridge,
// with the page's timers on a standing clock.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { afterCheck, fixture, openWindow, HOSTILE_TEXTS } from './fixture_bridge.mjs';
import { bridge, browser, callsOnce, PIXEL, CARD_IMAGES, card, state, START_REPLY, UPLOADER_OFF, openDashboard, tick, text, byId, options, lastArgs } from './dashboard_practice_harness.mjs';

test('setup form: the set list, formats and status line of each set', async () => {
  const page = await openDashboard();
  assert.deepEqual(await options(page, 'sim-set'), [
    ['FDN', 'Foundations', false],
    ['LCI', 'The Lost Caverns of Ixalan', false],
    ['DSK', 'Duskmourn — unavailable / update required', true],
    ['SIR', 'Shadows over Innistrad Remastered', false],
  ]);
  assert.equal(await page.$eval('#sim-set', (s) => s.value), 'FDN', 'the first available set');
  const cases = [
    { set: 'FDN', formats: ['PremierDraft', 'QuickDraft'], start: true,
      status: 'bundled · offline/bundled · 281 rated cards · source revision 0123456789abcdef · freshness Unknown' },
    { set: 'LCI', formats: ['QuickDraft', 'TradDraft'], start: true,
      status: 'cache · offline/cache · 90 rated cards · source revision Unknown · freshness Unknown · newer data pending' },
    { set: 'SIR', formats: [], start: false,
      status: 'remote · online · 140 rated cards · source revision short · freshness Unknown' },
  ];
  for (const c of cases) {
    await page.selectOption('#sim-set', c.set);
    assert.deepEqual((await options(page, 'sim-format')).map(([value]) => value), c.formats, c.set);
    assert.equal(await page.$eval('#sim-start', (b) => !b.disabled), c.start, c.set);
    assert.equal(await text(page, '#catalog-status'), c.status, c.set);
  }
  assert.deepEqual([await text(page, '#catalog-refresh'), await page.$eval('#catalog-refresh', (b) => b.disabled)], ['Refresh data', false]);

  // The re-render after each history read keeps the user's choices.
  await page.selectOption('#sim-set', 'LCI');
  await page.selectOption('#sim-format', 'TradDraft');
  await page.fill('#sim-seed', '42');
  await tick(page);
  assert.deepEqual(await page.evaluate(() => ['sim-set', 'sim-format', 'sim-seed'].map((id) => document.getElementById(id).value)),
    ['LCI', 'TradDraft', '42']);

  // A status with a refresh error marks the data as the last good copy.
  const failed = fixture('catalog_status');
  failed.last_error = 'catalog host unreachable';
  await bridge.emit('catalog-update', failed);
  await page.waitForFunction(() => document.getElementById('catalog-status').textContent.endsWith('last good data'));
  assert.equal(await text(page, '#catalog-status'),
    'cache · offline/cache · 90 rated cards · source revision Unknown · freshness Unknown · newer data pending · offline / last good data');

  // With no recommended set there is nothing to start.
  for (const [lastError, status] of [['catalog host unreachable', 'catalog host unreachable'], [null, 'Loading compatible catalog…']]) {
    const none = fixture('catalog_status');
    none.sets.forEach((set) => { set.recommended = false; });
    none.last_error = lastError;
    await bridge.emit('catalog-update', none);
    await page.waitForFunction((want) => document.getElementById('catalog-status').textContent === want, status);
    assert.deepEqual(await options(page, 'sim-set'), []);
    assert.equal(await page.$eval('#sim-start', (b) => b.disabled), true);
  }
  afterCheck(page);
});

test('refresh data: held while refreshing, settled by the 5 s read when no event comes', async () => {
  const page = await openDashboard({ catalog: null, setup: () => bridge.reject('get_catalog', 'catalog service not ready') });
  await bridge.reply('get_catalog', fixture('catalog_status'));
  const button = () => page.evaluate(() => { const b = document.getElementById('catalog-refresh'); return [b.textContent, b.disabled]; });
  // The first read failed: still waiting, with the failure as the status line.
  await page.waitForFunction(() => document.getElementById('catalog-status').textContent === 'catalog service not ready');
  assert.deepEqual(await button(), ['Checking data…', true]);
  assert.deepEqual(await options(page, 'sim-set'), []);
  await page.clock.runFor(5000);
  await page.waitForFunction(() => !document.getElementById('catalog-refresh').disabled);
  assert.deepEqual(await button(), ['Refresh data', false]);

  // A forced refresh answers "refreshing"; the advisor's refresh ends without an event.
  const running = fixture('catalog_status');
  running.refreshing = true;
  await bridge.reply('refresh_catalog', running);
  await page.click('#catalog-refresh');
  await page.waitForFunction(() => document.getElementById('catalog-refresh').disabled);
  assert.deepEqual(await button(), ['Checking data…', true]);
  assert.equal((await bridge.calls('refresh_catalog')).length, 1);
  const reads = (await bridge.calls('get_catalog')).length;
  await page.clock.runFor(5000);
  await page.waitForFunction(() => !document.getElementById('catalog-refresh').disabled);
  assert.equal((await bridge.calls('get_catalog')).length, reads + 1);
  await page.clock.runFor(5000);
  assert.equal((await bridge.calls('get_catalog')).length, reads + 1, 'no catalog read once settled');

  assert.match(await text(page, '#catalog-status'), /^Refreshed · /);

  // The event at the end of a refresh settles it too; a refresh that failed says why.
  await page.click('#catalog-refresh');
  await page.waitForFunction(() => document.getElementById('catalog-refresh').disabled);
  await bridge.emit('catalog-update', { ...fixture('catalog_status'), last_error: 'network unreachable' });
  await page.waitForFunction(() => !document.getElementById('catalog-refresh').disabled);
  assert.match(await text(page, '#catalog-status'), /^Not refreshed: network unreachable · /);
  afterCheck(page);
});

test('a practice draft from the first pack to the completed draft', async () => {
  const page = await openDashboard();
  await bridge.reply('sim_start', START_REPLY);
  // An empty, zero or fractional seed field: 1, 1, then as typed.
  for (const [typed, sent] of [['', 1], ['0', 1], ['2.5', 2.5], ['12', 12]]) {
    await page.fill('#sim-seed', typed);
    await page.click('#sim-start');
    await page.waitForSelector('#sim-abandon');
    assert.deepEqual(await lastArgs('sim_start'), { set: 'FDN', format: 'PremierDraft', seed: sent }, `seed field "${typed}"`);
    if (sent !== 12) {
      await page.click('#sim-abandon');
      await page.waitForSelector('#sim-start');
    }
  }
  assert.equal((await callsOnce('sim_reset', 3)).length, 3);
  assert.equal(await text(page, '#sim-status'), 'FDN · PremierDraft — Pack 1 of 3 · Pick 1 of 15 · seed 7');
  assert.equal(await text(page, '#sim-root .section-note'),
    'Pinned bundled ratings · source revision Unknown · catalog revision 0123456789abcdef');
  const tiles = () => page.$$eval('.sim-card', (list) => list.map((tile) => [tile.dataset.simPick, tile.querySelector('.sim-rank')?.textContent ?? '',
    tile.querySelector('.sim-card-name').textContent, tile.querySelector('.sim-power').textContent, tile.querySelector('.sim-grade').textContent,
    tile.dataset.tip, tile.querySelector('img') ? 'image' : 'placeholder']));
  assert.deepEqual(await tiles(), [
    ['101', '#3', 'Lantern Scout', '?', '', 'Lantern Scout — Lantern Scout is solid.', 'image'],
    ['102', '#1', 'Top Card', '40', 'A', 'Top Card — Top Card is solid.', 'image'],
    ['103', '#4', 'Twin Lantern', '40', 'B', 'Twin Lantern — first entry', 'image'],
    ['103', '#4', 'Twin Lantern', '40', 'B', 'Twin Lantern — first entry', 'image'],
    ['104', '', '#104', '?', '', '#104 — ', 'placeholder'],
  ]);
  assert.deepEqual(await page.$$eval('.sim-rank.top', (list) => list.map((badge) => badge.textContent)), ['#1']);
  assert.deepEqual([await text(page, '#sim-pool h3'), await text(page, '#sim-pool-list')], ['Your pool (0)', 'No picks yet']);

  // The 5 s re-render of a running draft changes nothing.
  const drawn = await page.$eval('#sim-root', (root) => root.innerHTML);
  await tick(page);
  assert.equal(await page.$eval('#sim-root', (root) => root.innerHTML), drawn);

  const picks = [
    { click: 101, reply: { draft: state({ pick_number: 1, pool: [101], current_pack: [102, 104] }), rank: 3, recommended_name: 'Top Card',
      suggestions: [card(104, 'Late Bloomer'), card(102, 'Top Card')] },
    recap: 'Last pick: Lantern Scout — Picked #3 — top was Top Card.', status: 'Pack 1 of 3 · Pick 2 of 15', pool: ['Lantern Scout'] },
    { click: 104, reply: { draft: state({ pack_number: 1, pick_number: 0, pool: [101, 104], current_pack: [102] }), rank: 1, recommended_name: 'Late Bloomer',
      suggestions: [card(102, 'Top Card')] },
    recap: 'Last pick: Late Bloomer — Matched the top recommendation.', status: 'Pack 2 of 3 · Pick 1 of 15', pool: ['Lantern Scout', 'Late Bloomer'] },
    { click: 102, reply: { draft: state({ pack_number: 2, pick_number: 14, pool: [101, 104, 102], current_pack: [102] }), rank: 2, recommended_name: '',
      suggestions: [] },
    recap: 'Last pick: Top Card — Picked #2 — top was —.', status: 'Pack 3 of 3 · Pick 15 of 15', pool: ['Lantern Scout', 'Late Bloomer', 'Top Card'] },
  ];
  for (const p of picks) {
    await bridge.reply('sim_pick', p.reply);
    await page.click(`.sim-card[data-sim-pick="${p.click}"]`);
    await page.waitForFunction((want) => document.getElementById('sim-recap')?.textContent === want, p.recap);
    assert.deepEqual(await lastArgs('sim_pick'), { chosenId: p.click });
    assert.ok((await text(page, '#sim-status')).includes(p.status), p.status);
    assert.deepEqual(await page.$$eval('.sim-pool-chip', (chips) => chips.map((chip) => chip.textContent)), p.pool);
  }
  const pool = Array.from({ length: 45 }, (_, i) => 1000 + i);
  await bridge.reply('sim_pick', { draft: state({ pack_number: 2, pick_number: 15, pool, current_pack: [], done: true }), suggestions: [], rank: 1, recommended_name: 'Top Card' });
  await page.click('.sim-card[data-sim-pick="102"]');
  await page.waitForSelector('#sim-done');
  assert.equal(await text(page, '#sim-done h3'), 'Draft complete');
  assert.equal(await text(page, '#sim-done p'), 'You drafted 45 cards from FDN (PremierDraft).');
  assert.equal(await text(page, '#sim-done #sim-recap'), 'Last pick: #102 — Matched the top recommendation.');
  // The pool just drafted stays in view, named as picked.
  assert.equal(await text(page, '#sim-pool h3'), 'Your pool (45)');
  const doneChips = await page.$$eval('.sim-pool-chip', (chips) => chips.map((chip) => chip.textContent));
  assert.equal(doneChips.length, 45);
  assert.equal(doneChips[0], '#1000');
  const resets = (await bridge.calls('sim_reset')).length;
  await page.click('#sim-again');
  await page.waitForSelector('#sim-start');
  await page.evaluate(() => window.__QUOR__.invoke('get_version'));
  assert.equal((await bridge.calls('sim_reset')).length, resets, 'a new draft after a completed one sends nothing');
  afterCheck(page);
});

test('one pick at a time: clicks wait, dimmed, for the outstanding pick', async () => {
  const page = await openDashboard();
  await bridge.reply('sim_start', START_REPLY);
  await page.click('#sim-start');
  await page.waitForSelector('.sim-card');
  await bridge.reply('sim_pick', { draft: state({ pick_number: 1, pool: [102], current_pack: [101, 104] }), suggestions: [card(101, 'Lantern Scout')],
    rank: 1, recommended_name: 'Top Card' });
  const during = await page.evaluate(() => {
    document.querySelector('.sim-card[data-sim-pick="102"]').click();
    const dimmed = document.getElementById('sim-pack').classList.contains('busy');
    renderSim();  // the periodic re-render while the pick is out
    const keptDimmed = document.getElementById('sim-pack').classList.contains('busy');
    document.querySelector('.sim-card[data-sim-pick="101"]').click();
    document.querySelector('.sim-card[data-sim-pick="102"]').click();
    return { dimmed, keptDimmed };
  });
  assert.deepEqual(during, { dimmed: true, keptDimmed: true });
  await page.waitForFunction(() => document.getElementById('sim-recap'));
  assert.deepEqual((await bridge.calls('sim_pick')).map((call) => call.args), [{ chosenId: 102 }]);
  assert.equal(await page.$eval('#sim-pack', (pack) => pack.classList.contains('busy')), false);
  await page.click('.sim-card[data-sim-pick="101"]');
  await page.waitForFunction(() => document.getElementById('sim-recap').textContent.startsWith('Last pick: Lantern Scout'));
  assert.equal((await bridge.calls('sim_pick')).length, 2, 'the next pick goes out once the first settled');
  afterCheck(page);
});

test('the pack after a pick takes its ranking from the practice view, before or after the reply', async () => {
  // The reply ranks the pack picked from; the program's sim-draft view ranks the new one.
  const names = (page) => page.$$eval('.sim-card', (list) => list.map((tile) => [tile.dataset.simPick,
    tile.querySelector('.sim-rank')?.textContent ?? '', tile.querySelector('.sim-card-name').textContent]));
  const practiceView = (draft, cards) => ({ draft, view: { cards }, practice: true });
  const page = await openDashboard();
  await bridge.reply('sim_start', START_REPLY);
  await page.click('#sim-start');
  await page.waitForSelector('.sim-card');

  const second = state({ pick_number: 1, pool: [102], current_pack: [101, 104] });
  await bridge.emit('sim-draft', practiceView(second, [card(104, 'Late Bloomer'), card(101, 'Lantern Scout')]));
  await bridge.reply('sim_pick', { draft: second, suggestions: START_REPLY.suggestions, rank: 1, recommended_name: 'Top Card' });
  await page.click('.sim-card[data-sim-pick="102"]');
  await page.waitForFunction(() => document.getElementById('sim-recap'));
  assert.deepEqual(await names(page), [['101', '#2', 'Lantern Scout'], ['104', '#1', 'Late Bloomer']], 'the view came first');

  const third = state({ pick_number: 2, pool: [102, 104], current_pack: [101] });
  await bridge.reply('sim_pick', { draft: third, suggestions: [card(104, 'Late Bloomer'), card(101, 'Lantern Scout')], rank: 1, recommended_name: 'Late Bloomer' });
  await page.click('.sim-card[data-sim-pick="104"]');
  await page.waitForFunction(() => document.getElementById('sim-status').textContent.includes('Pick 3 of 15'));
  await bridge.emit('sim-draft', practiceView(state({ pick_number: 9 }), [card(101, 'Stale Name')]));  // another place: not taken
  await bridge.emit('sim-draft', practiceView(third, [card(101, 'Lantern Scout', { power: 12 })]));
  await page.waitForFunction(() => document.querySelector('.sim-card .sim-power').textContent === '12');
  assert.deepEqual(await names(page), [['101', '#1', 'Lantern Scout']], 'the view came after the reply');
  afterCheck(page);
});

test('failed start and pick show the error and keep the draft; abandon resets it', async () => {
  const page = await openDashboard();
  const noCatalog = 'This set/format has no compatible cached catalog. Refresh data while online.';
  await bridge.reject('sim_start', noCatalog);
  await page.click('#sim-start');
  await page.waitForFunction(() => document.querySelector('#sim-root .empty b')?.textContent === 'Couldn\'t start');
  assert.equal(await text(page, '#sim-root .empty'), `Couldn't start${noCatalog}`);
  await tick(page);
  await page.waitForSelector('#sim-start');

  await bridge.reply('sim_start', START_REPLY);
  await page.click('#sim-start');
  await page.waitForSelector('.sim-card');
  const running = await page.$eval('#sim-root', (root) => root.innerHTML);
  await bridge.reject('sim_pick', 'chosen card is not in the current pack');
  await page.click('.sim-card[data-sim-pick="101"]');
  await page.waitForFunction(() => document.querySelector('#sim-root .empty b')?.textContent === 'Pick failed');
  assert.equal(await text(page, '#sim-root .empty'), 'Pick failedchosen card is not in the current pack');
  await tick(page);
  assert.equal(await page.$eval('#sim-root', (root) => root.innerHTML), running, 'the draft is kept');

  await page.click('#sim-abandon');
  await page.waitForSelector('#sim-start');
  assert.equal((await callsOnce('sim_reset', 1)).length, 1);
  afterCheck(page);
});

test('simulator texts from replies show as typed', async () => {
  const catalog = fixture('catalog_status');
  catalog.sets[0].name = HOSTILE_TEXTS[0];
  catalog.sets[0].source = HOSTILE_TEXTS[4];
  const page = await openDashboard({ catalog });
  assert.equal(await text(page, '#sim-set option'), HOSTILE_TEXTS[0]);
  assert.ok((await text(page, '#catalog-status')).startsWith(HOSTILE_TEXTS[4]));
  for (const probe of HOSTILE_TEXTS) {
    await bridge.reject('sim_start', probe);
    await page.click('#sim-start');
    await page.waitForFunction((want) => document.querySelector('#sim-root .empty')?.textContent === `Couldn't start${want}`, probe);
    await tick(page);
    await page.waitForSelector('#sim-start');
  }
  const hostile = structuredClone(START_REPLY);
  hostile.draft.set = HOSTILE_TEXTS[0];
  hostile.draft.format = HOSTILE_TEXTS[3];
  hostile.catalog.source = HOSTILE_TEXTS[1];
  hostile.suggestions = HOSTILE_TEXTS.map((probe, i) => card(101 + i, probe, { review: probe, grade: probe }));
  hostile.draft.current_pack = hostile.suggestions.map((c) => c.arena_id);
  await bridge.reply('sim_start', hostile);
  await page.click('#sim-start');
  await page.waitForSelector('.sim-card');
  assert.deepEqual(await page.$$eval('.sim-card-name', (names) => names.map((name) => name.textContent)), HOSTILE_TEXTS);
  assert.deepEqual(await page.$$eval('.sim-card', (tiles) => tiles.map((tile) => tile.dataset.tip)), HOSTILE_TEXTS.map((probe) => `${probe} — ${probe}`));
  assert.ok((await text(page, '#sim-status')).startsWith(`${HOSTILE_TEXTS[0]} · ${HOSTILE_TEXTS[3]} — `));
  await bridge.reject('sim_pick', HOSTILE_TEXTS[4]);
  await page.click('.sim-card');
  await page.waitForFunction((want) => document.querySelector('#sim-root .empty')?.textContent === `Pick failed${want}`, HOSTILE_TEXTS[4]);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  afterCheck(page);
});
