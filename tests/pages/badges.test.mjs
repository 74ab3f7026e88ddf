// The badge layer against the fixture bridge: badge order, grid, tiers, repaints,
// hover detail, and the calibration with its saved grid. The page's timers stand
// still on a pinned clock; the tests drive the polls through the page's own hooks.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { afterCheck, fixture, openWindow, HOSTILE_TEXTS } from './fixture_bridge.mjs';
import { bridge, browser, callsOnce, VIEWPORT, KEY, GEOMETRY, COLUMNS, ROWS, card, packOf, draftView, openBadges, badges, hover, detailShown, watchRepaints, repaints } from './badge_harness.mjs';

test('badges: display order, grid places, at most fifteen', async () => {
  const cards = [
    card(10, 'A common', { display_index: 2 }),
    card(20, 'B rare', { display_index: 0, rarity: 'rare' }),
    card(1, 'C no place', { rarity: 'mythic', display_index: undefined }),
    card(30, 'D uncommon', { display_index: 1, rarity: 'uncommon' }),
    card(40, 'E mythic', { display_index: 1, rarity: 'Mythic' }),
    card(35, 'F mythic', { display_index: 1, rarity: 'mythic' }),
    card(36, 'G odd rarity', { display_index: 1, rarity: 'special' }),
    ...Array.from({ length: 11 }, (_, i) => card(100 + i, `H${i + 3}`, { display_index: i + 3 })),
  ];
  const page = await openBadges({ view: draftView(cards) });
  const shown = await badges(page);
  const names = ['B rare', 'F mythic', 'E mythic', 'D uncommon', 'G odd rarity', 'A common', ...Array.from({ length: 9 }, (_, i) => `H${i + 3}`)];
  assert.deepEqual(shown.map((b) => b.label.replace(/ Quor Power.*/, '')), names);
  assert.deepEqual(shown.map((b) => [b.x, b.y]), names.map((_, i) => [COLUMNS[i % 5], ROWS[Math.floor(i / 5)]]));
  assert.equal(shown[0].label, 'B rare Quor Power 40 of 55');

  // Seven cards: row one and two places of row two; the card without a place comes last.
  await bridge.reply('get_snapshot', { ...fixture('snapshot_idle'), activity: 'draft', draft: draftView(cards.slice(0, 7)) });
  await page.evaluate(() => window.__quorBadgeSync());
  const seven = await badges(page);
  assert.deepEqual(seven.map((b) => [b.x, b.y]), [...COLUMNS.map((x) => [x, ROWS[0]]), [COLUMNS[0], ROWS[1]], [COLUMNS[1], ROWS[1]]]);
  assert.equal(seven[6].label, 'C no place Quor Power 40 of 55');
  afterCheck(page);
});

test('shared formatting cases: escaping in both pages, power and tier in the badge layer', async () => {
  const cases = fixture('formatting_cases');
  const page = await openBadges();
  await bridge.reply('get_match_history', { records: [] });
  const dashboard = await openWindow(browser, bridge, 'dashboard', { clock: 'paused' });
  for (const [label, p] of [['badges', page], ['dashboard', dashboard]]) {
    const got = await p.evaluate((inputs) => inputs.map((input) => esc(input)), cases.esc.map(([input]) => input));
    assert.deepEqual(got, cases.esc.map(([, want]) => want), label);
  }
  const powers = await page.evaluate((list) => list.map((c) => { const p = intrinsicPower(c); return [p, powerTier(p)]; }), cases.power.map(([c]) => c));
  assert.deepEqual(powers, cases.power.map(([, p, t]) => [p, t]));
  // The badge shows the same number and tier, and its shield the tier's colours.
  const cards = cases.power.map(([c], i) => card(700 + i, `P${i}`, { intrinsic_power: null, power: null, ...c, display_index: i })).slice(0, 15);
  await bridge.reply('get_snapshot', { ...fixture('snapshot_idle'), activity: 'draft', draft: draftView(cards) });
  await page.evaluate(() => window.__quorBadgeSync());
  const shown = await badges(page);
  assert.deepEqual(shown.map((b) => [Number(b.value), b.tier]), cases.power.slice(0, 15).map(([, p, t]) => [p, t]));
  const tones = await page.$$eval('#badges svg', (svgs) => svgs.map((svg) => {
    const id = svg.querySelector('path').getAttribute('fill').slice(5, -1);
    return [...document.getElementById(id).querySelectorAll('stop')].map((stop) => stop.getAttribute('stop-color')).join(' ');
  }));
  const TONE = { elite: '#ffcf66 #b94b2e', strong: '#8be0b4 #24786d', playable: '#f0c47b #9a603d', fringe: '#c1cad5 #566170' };
  assert.deepEqual(tones, shown.map((b) => TONE[b.tier]));
  afterCheck(page);
  afterCheck(dashboard);
});

test('fingerprint: only label, pending flag and each card id, score, place and name count', async () => {
  const page = await openBadges();
  const base = draftView([card(1, 'One', { display_index: 0 }), card(2, 'Two', { display_index: 1 })]);
  const variants = [
    ['power and grade change', (v) => { v.cards[0].power = 55; v.cards[0].grade = 'A+'; v.set = 'LCI'; }, false],
    ['score', (v) => { v.cards[1].score = 51; }, true],
    ['display place', (v) => { v.cards[1].display_index = 4; }, true],
    ['name', (v) => { v.cards[0].name = 'Uno'; }, true],
    ['pending', (v) => { v.pack_pending = true; }, true],
    ['order of the cards', (v) => { v.cards.reverse(); }, true],
    ['no card list', (v) => { delete v.cards; }, true],
  ];
  const baseKey = await page.evaluate((v) => draftFingerprint(v), base);
  assert.equal(baseKey, JSON.stringify(['Pack 1 Pick 1', false, [[1, 50, 0, 'One'], [2, 50, 1, 'Two']]]));
  for (const [label, change, differs] of variants) {
    const view = structuredClone(base);
    change(view);
    assert.equal((await page.evaluate((v) => draftFingerprint(v), view)) !== baseKey, differs, label);
  }
  assert.deepEqual(await page.evaluate(() => [draftFingerprint(null), draftFingerprint({ pack_pending: 1 })]), ['', '["",true,[]]']);
  const noLabel = structuredClone(base);
  noLabel.pick_label = '';
  const missing = structuredClone(base);
  delete missing.pick_label;
  assert.equal(await page.evaluate(([a, b]) => draftFingerprint(a) === draftFingerprint(b), [noLabel, missing]), true);
  afterCheck(page);
});

test('repaints: none for an unchanged snapshot or geometry; clears on pending, idle and failures', async () => {
  const view = draftView(packOf(15));
  const page = await openBadges({ view });
  assert.equal((await badges(page)).length, 15);
  await watchRepaints(page);
  const sameView = structuredClone(view);
  sameView.cards[0].power = 12;  // not part of the fingerprint
  await bridge.reply('get_snapshot', { ...fixture('snapshot_idle'), activity: 'draft', draft: sameView });
  for (let i = 0; i < 3; i++) await page.evaluate(() => window.__quorBadgeSync());
  assert.equal(await repaints(page), 0, 'an unchanged snapshot and geometry repaint nothing');
  await bridge.reply('sync_badge_geometry', { ...GEOMETRY, width: 1001 });
  await page.evaluate(() => window.__quorBadgeGeometry());
  assert.equal(await repaints(page), 1, 'a change of width alone repaints');

  // One geometry request at a time, shared by its callers.
  await page.waitForFunction(() => geometrySync === null);
  const before = (await bridge.calls('sync_badge_geometry')).length;
  assert.equal(await page.evaluate(async () => {
    const first = window.__quorBadgeGeometry();
    const second = window.__quorBadgeGeometry();
    await first;
    return first === second;
  }), true);
  assert.equal((await bridge.calls('sync_badge_geometry')).length, before + 1);

  const cases = [
    ['pending pack', async () => bridge.emit('draft-update', { ...view, pack_pending: true }), 0],
    ['next pack', async () => bridge.emit('draft-update', view), 15],
    ['failed geometry read', async () => { await bridge.reject('sync_badge_geometry', 'no window'); await page.evaluate(() => window.__quorBadgeGeometry()); }, 0],
    ['geometry back', async () => page.evaluate(() => window.__quorBadgeGeometry()), 15],
    ['null geometry', async () => { await bridge.reply('sync_badge_geometry', null); await page.evaluate(() => window.__quorBadgeGeometry()); }, 0],
    ['geometry again', async () => { await bridge.reply('sync_badge_geometry', GEOMETRY); await page.evaluate(() => window.__quorBadgeGeometry()); }, 15],
    ['no card list', async () => bridge.emit('draft-update', { ...view, cards: null }), 0],
    ['cards again', async () => bridge.emit('draft-update', view), 15],
    ['idle', async () => bridge.emit('activity-update', 'idle'), 0],
  ];
  for (const [label, act, count] of cases) {
    await page.waitForFunction(() => geometrySync === null);
    await act();
    await page.waitForFunction((n) => document.querySelectorAll('#badges .badge').length === n, count);
    await page.waitForFunction(() => geometrySync === null);
  }
  // Outside a draft the geometry poll asks for nothing and keeps no geometry.
  const calls = (await bridge.calls('sync_badge_geometry')).length;
  assert.equal(await page.evaluate(() => window.__quorBadgeGeometry()), null);
  assert.equal((await bridge.calls('sync_badge_geometry')).length, calls);
  assert.equal(await page.evaluate(() => arenaGeometry), null);
  afterCheck(page);
});

test('hover: within 27 px of a badge centre, and no cursor request without a geometry', async () => {
  const cards = packOf(15, (i) => (i === 0 ? { name: 'Bonehoard Dracosaur', intrinsic_power: 49.5, score: 68.04, fit_delta: -2,
    color_fit: 'off-color', gih_wr: 0.641, confidence: 'High sample', grade: 'A-',
    reasons: ['Bomb in any red deck', 'Missing DATA on late picks', 'Flies over blockers', 'Card advantage every turn'],
    source_scores: [{ source: 'LSV', score: 4.5 }, { source: 'Nizzahon', score: 4 }, { source: 'Frank', score: 4.25 }, { source: 'Extra', score: 1 }],
    consensus_sources: ['LSV'], consensus_notes: ['Reviewers agree it is a bomb.', 'second note'] } : {}));
  const page = await openBadges({ view: draftView(cards) });
  const cases = [
    [GEOMETRY.x + COLUMNS[0] + 27, GEOMETRY.y + ROWS[0], true],
    [GEOMETRY.x + COLUMNS[0] + 27.1, GEOMETRY.y + ROWS[0], false],
    [GEOMETRY.x + COLUMNS[0] + 15, GEOMETRY.y + ROWS[0] + 20, true],  // 25 px on a slant
    [GEOMETRY.x + COLUMNS[0] + 20, GEOMETRY.y + ROWS[0] + 20, false],  // 28.3 px
    [-10000, -10000, false],
  ];
  for (const [x, y, open] of cases) {
    await hover(page, x, y);
    assert.equal(await detailShown(page), open, `${x}, ${y}`);
    assert.deepEqual(await page.$$eval('.badge.hovered', (list) => list.map((b) => b.getAttribute('aria-label'))),
      open ? ['Bonehoard Dracosaur Quor Power 50 of 55'] : []);
  }
  await hover(page, GEOMETRY.x + COLUMNS[0], GEOMETRY.y + ROWS[0]);
  const detail = await page.$eval('#detail', (box) => ({
    head: box.querySelector('.power-detail-head').innerText,
    score: box.querySelector('.power-detail-score').textContent,
    sections: [...box.querySelectorAll('.power-detail-section')].map((s) => s.innerText.split('\n').filter(Boolean)),
  }));
  assert.deepEqual(detail, {
    head: 'Quor Power explanation\nBonehoard Dracosaur',
    score: '49.5/55 A-',
    sections: [
      ['Evidence', '64.1% observed GIH win rate · High sample'],
      ['Draft fit', 'Fit-adjusted rank', '68.0 pts', 'Pool adjustment', '-2.0 pts · off-color'],
      ['Why this card', 'Bomb in any red deck', 'Flies over blockers'],
      ['Sources', 'LSV 4.5/5 · Nizzahon 4.0/5 · Frank 4.3/5', 'Reviewers agree it is a bomb.'],
    ],
  });
  assert.equal(await page.$eval('#detail .power-detail-section p.negative', (p) => p.textContent), 'Pool adjustment -2.0 pts · off-color');

  // A failed cursor read closes it; without a geometry no cursor request goes out.
  await bridge.reject('cursor_position', 'no pointer');
  await page.evaluate(() => pollHover());
  await page.waitForFunction(() => !hoverInFlight);
  assert.equal(await detailShown(page), false);
  await bridge.reply('sync_badge_geometry', null);
  await page.evaluate(() => window.__quorBadgeGeometry());
  const asked = (await bridge.calls('cursor_position')).length;
  await page.evaluate(() => { for (let i = 0; i < 5; i++) pollHover(); });
  assert.equal((await bridge.calls('cursor_position')).length, asked);
  afterCheck(page);
});

test('detail contents for sparse cards', async () => {
  const page = await openBadges();
  const cases = [
    [{ intrinsic_power: null, power: 0, score: null, grade: '' }, '0.0/55 ?', 'n/a pts', null],
    [{ intrinsic_power: null, power: null }, '?/55 B', '50.0 pts', null],
    [{ fit_delta: 1.25, color_fit: '' }, '40.2/55 B', '50.0 pts', 'Pool adjustment +1.3 pts · pool fit'],
    [{ source_scores: [], consensus_sources: ['17Lands', 'Quor Power'], reasons: ['insufficient sample', 'Cheap removal'] }, '40.2/55 B', '50.0 pts', null],
  ];
  for (const [extra, score, rank, adjustment] of cases) {
    const got = await page.evaluate((c) => {
      const box = document.createElement('div');
      box.innerHTML = detailMarkup(c);
      return { score: box.querySelector('.power-detail-score').textContent, rank: box.querySelector('.power-detail-section b').textContent,
        adjustment: box.querySelector('p.positive, p.negative')?.textContent ?? null,
        headings: [...box.querySelectorAll('h3')].map((h) => h.textContent), sources: box.querySelector('.power-detail-source').textContent,
        reasons: [...box.querySelectorAll('li')].map((li) => li.textContent) };
    }, card(1, 'Sparse', extra));
    assert.equal(got.score, score, JSON.stringify(extra));
    assert.equal(got.rank, rank);
    assert.equal(got.adjustment, adjustment);
    if (extra.consensus_sources) {
      assert.deepEqual(got.headings, ['Draft fit', 'Why this card', 'Sources']);
      assert.equal(got.sources, '17Lands + Quor Power');
      assert.deepEqual(got.reasons, ['Cheap removal']);
    } else {
      assert.deepEqual(got.headings, ['Draft fit', 'Sources']);
    }
  }
  // A card with neither power shows 1 on its badge.
  assert.deepEqual(await page.evaluate(() => [intrinsicPower({ intrinsic_power: null, power: null }), intrinsicPower({ power: 0 })]), [1, 1]);
  afterCheck(page);
});

test('detail placement: right of the pack, left of it, or beside the badge', async () => {
  const grid = (xSlots) => JSON.stringify({ columns: 5, xSlots, ySlots: [40.5, 65.5, 90] });
  const cases = [
    { label: 'room on the right', viewport: VIEWPORT, xSlots: [19, 29, 39, 49, 59], badge: 0, left: (w) => 590 + 36 },
    { label: 'pack in the right half', viewport: VIEWPORT, xSlots: [60, 65, 70, 75, 80], badge: 2, left: (w) => 600 - w - 36 },
    { label: 'no room either side', viewport: { width: 500, height: 800 }, xSlots: [10, 30, 50, 70, 90], badge: 0, left: () => 50 + 24 },
    { label: 'no room, held inside', viewport: { width: 500, height: 800 }, xSlots: [10, 30, 50, 70, 90], badge: 3, left: (w) => 500 - w - 8 },
  ];
  for (const c of cases) {
    const key = `quor.badge-layout.v5.${c.viewport.width}x${c.viewport.height}@1`;
    const page = await openBadges({ viewport: c.viewport, storage: { [key]: grid(c.xSlots) } });
    await page.evaluate(() => window.dispatchEvent(new Event('resize')));
    const x = c.xSlots[c.badge] / 100 * c.viewport.width;
    const y = 40.5 / 100 * c.viewport.height;
    await hover(page, GEOMETRY.x + x, GEOMETRY.y + y);
    const box = await page.$eval('#detail', (d) => ({ left: parseFloat(d.style.left), top: parseFloat(d.style.top), w: d.offsetWidth, h: d.offsetHeight }));
    assert.ok(Math.abs(box.left - c.left(box.w)) < 0.01, `${c.label}: left ${box.left}`);
    const top = Math.max(8, Math.min(y - box.h / 2, c.viewport.height - box.h - 8));
    assert.ok(Math.abs(box.top - top) < 0.01, `${c.label}: top ${box.top}`);
    afterCheck(page);
  }
});
