// The overlay page's draft view, deck build summary and deck tracker.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { openWindow, afterCheck, fixture, HOSTILE_TEXTS } from './fixture_bridge.mjs';
import { bridge, browser, routes, SHOTS, scryfallAnswers, scryfallAsked, snapshot, overlay, tick, text, texts, cards } from './overlay_harness.mjs';

test('draft view: forms, ranking and builds', async () => {
  const page = await overlay(snapshot({ activity: 'draft', draft: fixture('draft_view') }));
  const show = (view) => page.evaluate((v) => { updateDraftView(v); render(); }, view);
  const click = (selector) => page.click(selector);
  const base = fixture('draft_view');

  // Ranking head, rows and toggle by pack size.
  const sizes = [
    { n: 0, head: null, rows: [], toggle: null },
    { n: 1, head: 'top 1 of 1', rows: [], toggle: null },
    { n: 6, head: 'top 6 of 6', rows: ['2', '3', '4', '5', '6'], toggle: null },
    { n: 7, head: 'top 6 of 7', rows: ['2', '3', '4', '5', '6'], toggle: 'Show all 7 cards' },
  ];
  for (const c of sizes) {
    await show({ ...base, pick_label: `Pack 1 Pick ${c.n + 1}`, cards: cards(c.n) });
    assert.equal(await page.$('.draft-hero') !== null, c.n > 0, `hero with ${c.n} cards`);
    assert.deepEqual(await page.$$eval('.section-head span', (els) => els.map((e) => e.textContent)), c.head ? [c.head] : []);
    assert.deepEqual(await texts(page, '.draft-row .rank'), c.rows);
    assert.equal(await page.$eval('.draft-ranking-toggle', (e) => e.textContent).catch(() => null), c.toggle);
    assert.equal(await page.$('.draft-lane') !== null, true, 'the plan shows with any pack');
  }
  await click('.draft-ranking-toggle');
  assert.deepEqual(await texts(page, '.draft-row .rank'), ['2', '3', '4', '5', '6', '7']);
  assert.equal(await text(page, '.section-head span'), '7 cards');
  assert.equal(await text(page, '.draft-ranking-toggle'), 'Show top choices only');
  await click('.potential-build-toggle');
  assert.equal(await page.$eval('.potential-build-toggle', (e) => e.getAttribute('aria-expanded')), 'true');
  // The same pick again keeps both open; a new pick folds them.
  await show({ ...base, pick_label: 'Pack 1 Pick 8', cards: cards(7) });
  assert.equal(await page.evaluate(() => [draftRankingOpen, potentialBuildsOpen].join()), 'true,true');
  await show({ ...base, pick_label: 'Pack 1 Pick 9', cards: cards(7) });
  assert.equal(await page.evaluate(() => [draftRankingOpen, potentialBuildsOpen].join()), 'false,false');

  // Texts of the full view.
  await show({ ...base, pick_label: 'Pack 1 Pick 10' });
  assert.equal(await text(page, '.draft-sub'), 'LCI · PremierDraft · Pack 1 Pick 10 · 3 picks ·  poolCollapse');
  assert.equal(await text(page, '.draft-kicker'), 'Preferred pick');
  assert.deepEqual(await texts(page, '.draft-lane'), ['Draft plan: Leaning WU; keep a second color flexible.',
    'Next need: Flyers to pair with your blink cards.']);
  assert.deepEqual(await texts(page, '.draft-provenance > div'), [
    'Catalog: bundled · offline/bundled · source revision 2f1a0b9c8d7e6f5a · freshness Unknown',
    'Ratings: 17Lands PremierDraft + Quor Power']);
  assert.equal(await text(page, '.draft-last-pick'),
    'Last pick · #2 Warden of the Inner Sky — Close alternative; top recommendation was Hulking Raptor.');
  assert.deepEqual(await texts(page, '.draft-color-meta'),
    ['28% · strong lane', '24% · strong lane', '16% · contested', '20% · steady', '12% · small sample']);
  assert.equal(await text(page, '.draft-color-power-head small'), '14.0 weighted cards · 20% is even');
  assert.deepEqual(await page.$$eval('.draft-color-bar i', (els) => els.map((e) => e.style.width)), ['70%', '60%', '40%', '50%', '30%']);
  assert.deepEqual(await texts(page, '.review'), ['Bomb in any red deck', 'Solid white common.']);
  assert.deepEqual(await page.$$eval('.draft-curve-bars i', (els) => els.map((e) => `${e.style.height} ${e.className} ${e.title}`)),
    ['2px  0 mana: 0', '16px  1 mana: 1', '16px  2 mana: 1', '16px  3 mana: 1', '2px late 4 mana: 0', '2px late 5+ mana: 0']);
  assert.deepEqual(await page.$$eval('.draft-row', (els) => els.slice(0, 2).map((e) => e.className)),
    ['draft-row mana-card rarity-mythic', 'draft-row mana-card rarity-common']);
  assert.equal(await text(page, '.draft-row .wr'), '64.1%');
  // The number that ranks the pack is shown for the pick and every row, with the pick's own
  // pool fit: its power 47 sits above a row's 52 −2.0 because its rank score is higher.
  assert.equal(await text(page, '.draft-confidence'), '17Lands · 41k games · rank score 71.4 · pool fit +2.0');
  assert.deepEqual(await texts(page, '.draft-row .rank-score'), ['68.0', '55.1', '52.3', '48.0', '46.2']);
  assert.equal(await page.$eval('.draft-row .rank-score', (e) => e.title), 'Rank score 68.0, pool fit -2.0 — the pack is ordered by it');

  // Fallbacks of a sparse record.
  await show({ ...base, pick_label: 'Pack 1 Pick 11', pool_colors: '', pool_note: '', synergy_note: '', pick_verdict: '',
    signals: [], curve: [], color_power: null, source_revision: '', catalog_status: '', catalog_offline: true,
    catalog_source: '', ratings_age_hours: 5, last_pick: null, potential_builds: 'none' });
  assert.match(await text(page, '.draft-sub'), / · open poolCollapse$/);
  assert.equal(await text(page, '.draft-kicker'), 'Recommended pick');
  assert.deepEqual(await texts(page, '.draft-lane'), ['Draft plan: Stay open and prioritize the strongest card.']);
  assert.equal(await page.$('.draft-insights'), null);
  assert.equal(await page.$('.draft-color-power'), null);
  assert.deepEqual(await texts(page, '.draft-provenance > div'), [
    'Catalog: Unknown · offline · source revision Unknown · freshness Unknown',
    'Ratings: 17Lands PremierDraft + Quor Power · updated 5h ago']);
  await click('.potential-build-toggle');
  assert.deepEqual(await texts(page, '.potential-build-note'),
    ['Lanes worth keeping open — not a final deck.', 'No provisional lane data yet; keep ranking the pack.']);
  // A set without any signed catalog says so once, not four unknowns.
  await show({ ...base, pick_label: 'Pack 1 Pick 11', source_revision: '', catalog_source: 'Unknown',
    catalog_status: 'unavailable', catalog_freshness: 'Unknown', catalog_offline: true });
  assert.equal(await text(page, '.draft-provenance > div'), 'Catalog: no signed catalog for this set');

  // Potential builds: two lanes at most, needs and their absence.
  const lane = base.potential_builds[0];
  await show({ ...base, pick_label: 'Pack 1 Pick 11', potential_builds: [lane,
    { ...lane, colors: '', archetype: '', health: '', spell_count: undefined, current_playables: ['Plain name'],
      missing_creatures: 0, missing_early_bodies: 0, missing_removal: 0, missing_card_advantage: 0, missing_finishers: 0,
      warnings: ['Few flyers'], duplicate_explanations: ['a', 'b', 'c'] }, lane] });
  assert.deepEqual(await texts(page, '.potential-build-lane-head'), ['WUMidrange', 'Open lane']);
  assert.deepEqual(await texts(page, '.potential-build-missing'), [
    'Still need: creatures 9 · early bodies 3 · removal 2 · card advantage 1 · finishers 1', 'Covered core needs', 'Warning: Few flyers']);
  assert.deepEqual(await texts(page, '.potential-build-health'), ['Promising · 3 playable spells', 'Provisional · 0 playable spells']);
  assert.deepEqual(await texts(page, '.potential-build-playables'), ['Now playable: Warden of the Inner Sky', 'Now playable: Plain name']);
  assert.deepEqual(await texts(page, '.potential-build-duplicates'), ['Duplicate notes: a · b']);

  // Compact strip, pending pack and the detail toggle (sizes go to the shell).
  await bridge.reset();
  await bridge.reply('get_snapshot', await page.evaluate(() => JSON.parse(lastSnapshot)));
  await click('.draft-collapse');
  assert.equal(await text(page, '.draft-mini b'), 'Abuelo, Ancestral Echo');
  assert.equal(await text(page, '.draft-mini-text > span'), 'Preferred pick · Pack 1 Pick 11');
  assert.equal(await text(page, '.mini-power'), '47');
  await show({ ...base, pick_label: 'Pack 1 Pick 11', pick_verdict: '', cards: [{ ...base.cards[0], review: '', reasons: [] }] });
  assert.equal(await text(page, '.draft-mini-text > span'), 'Pack 1 Pick 11 · Pack 1 Pick 11');
  assert.equal(await text(page, '.draft-mini-reason'), 'See the evidence behind this pick.');
  await show({ ...base, pick_label: 'Pack 1 Pick 11', cards: [] });
  assert.equal(await text(page, '#main .empty'), 'Waiting for this pack’s ratings…');
  await show({ ...base, pick_label: 'Pack 1 Pick 11', pack_pending: true });
  assert.equal(await text(page, '#main .empty strong'), 'Loading the next pack');
  await show({ ...base, pick_label: 'Pack 1 Pick 11' });
  await click('.draft-mini');
  assert.ok(await page.$('.draft-hero'));
  assert.deepEqual((await bridge.waitForCalls('set_draft_detail', 2)).map((c) => c.args), [{ open: false }, { open: true }]);
  afterCheck(page);
});

test('deck build summary', async () => {
  const summary = fixture('draft_summary');
  const page = await overlay(snapshot({ activity: 'draft-summary', draft_summary: summary }));
  const show = (record) => page.evaluate((s) => { draftSummary = s; render(); }, record);
  assert.equal(await text(page, '.draft-sub'), 'LCI · PremierDraft · 42 picked cards');
  assert.deepEqual(await texts(page, '.build-option-label'), ['Recommended deck', 'Alternative 1']);
  assert.deepEqual(await texts(page, '.build-option-confidence'), ['Confidence 68%', '23 spells']);
  assert.deepEqual(await texts(page, '.build-option-power'), ['Power 912 · 39.7 avg', 'Power 860 · 37.4 avg']);
  assert.equal(await text(page, '.build-options-head small'), '68% confidence');
  assert.deepEqual(await texts(page, '.build-option-stat'),
    ['curve 0/1/2/3/4/5+ · 0 · 4 · 6 · 5 · 4 · 4', '4 creatures', 'curve 0/1/2/3/4/5+ · 0 · 5 · 7 · 5 · 3 · 3', '3 creatures']);
  assert.deepEqual(await texts(page, '.build-option-note'), [
    '23 spells · 17 lands · 9× Plains · 8× Island', 'Best balance of card quality, color fit, and curve.',
    '23 spells · 17 lands · 10× Plains · 7× Swamp', 'Viable lane from the cards you drafted; compare it with the recommendation.']);
  assert.deepEqual(await page.$$eval('.recommended .build-card-row', (rows) => rows.map((r) =>
    `${r.querySelector('.game-card-name').textContent}|${r.querySelector('.build-card-cmc').textContent}|${r.dataset.img.split('/')[3] ?? ''}`)), [
    'Warden of the Inner Sky|1|art_crop', 'Oteclan Landmark // Oteclan Levitator|1|',
    'River Herald Scout|2|art_crop', 'Abuelo, Ancestral Echo|3|art_crop', 'Hidden Volcano|0|art_crop']);
  assert.equal(await text(page, '.build-option-cuts'), 'Suggested cuts: Echo of Dusk');
  // The build's drafted lands are listed once, after its spells, not again in a section of their own.
  assert.deepEqual(await texts(page, '.section-head'), ['Suggested basics mana base']);
  assert.deepEqual(await texts(page, '.mana-plan > span'), ['9× Plains', '8× Island']);

  // Option count and confidence rules.
  const option = summary.build_options[1];
  const many = Array.from({ length: 5 }, () => option);
  const optionCases = [[undefined, 5, 3], [0, 5, 3], [3, 5, 4], [2, 1, 1]];
  for (const [limit, count, shown] of optionCases) {
    await show({ ...summary, alternative_limit: limit, build_options: many.slice(0, count) });
    assert.equal((await page.$$('.build-option')).length, shown, `limit ${limit} with ${count}`);
  }
  await show({ ...summary, confidence: 64 });
  assert.match(await text(page, '.build-options-head'), /low confidence — showing an alternative/);
  assert.equal((await texts(page, '.build-option-note'))[1], 'Close lane — compare the alternatives before locking colors.');
  await show({ ...summary, confidence: 64, alternative_limit: 3, build_options: many.slice(0, 4) });
  assert.match(await text(page, '.build-options-head'), /low confidence — showing a third alternative/);
  // One deck shown: no alternative is promised, whatever the confidence.
  await show({ ...summary, confidence: 52, alternative_limit: 0, build_options: [summary.build_options[0]] });
  assert.equal(await text(page, '.build-options-head span'), 'Recommended deck builds');
  assert.equal((await texts(page, '.build-option-note'))[1], 'Best balance of card quality, color fit, and curve.');
  await show({ ...summary, build_options: [{ ...option, colors: '', health: '', archetype: '', warnings: [], curve: [],
    power_average: 3.14159, cuts: Array.from({ length: 7 }, (_, i) => ({ name: `Cut ${i}` })),
    cards: [{ name: 'Dual Beast', is_land: true, is_creature: true, qty: 1, cmc: 2.5, colors: 'G' }] }] });
  assert.match(await text(page, '.build-option-colors'), /Colorless$/);
  assert.equal(await page.$eval('.build-option-colors .mana', (e) => e.className), 'mana mana--c');
  assert.equal(await text(page, '.build-option-health'), 'Balanced');
  assert.deepEqual(await texts(page, '.build-option-stat'), ['curve 0/1/2/3/4/5+ · —', '0 creatures']);
  assert.match(await text(page, '.build-option-power'), /· 3.1 avg$/);
  assert.equal(await text(page, '.build-card-cmc'), '2.5');
  assert.equal(await text(page, '.build-option-cuts'), 'Suggested cuts: Cut 0 · Cut 1 · Cut 2 · Cut 3 · Cut 4');
  // A cut of a card whose other copies stay in the deck names the copies it means.
  const deckCard = (id, qty) => ({ arena_id: id, name: `Card ${id}`, qty, cmc: 2, colors: 'W' });
  await show({ ...summary, build_options: [{ ...option, cards: [deckCard(1, 2), deckCard(2, 1), deckCard(11, 1), deckCard(12, 1)],
    cuts: [deckCard(1, 1), deckCard(2, 2), deckCard(3, 1), deckCard(4, 2), { ...deckCard(11, 1), name: 'Card 11' }] }] });
  assert.equal(await text(page, '.build-option-cuts'),
    'Suggested cuts: Card 1 (3rd copy) · Card 2 (copies 2–3) · Card 3 · Card 4 (2 copies) · Card 11 (2nd copy)');

  // Without build options: the deck core and its lists.
  await show({ ...summary, build_options: [], cards: [summary.cards[4], { ...summary.cards[1], score: 120 }, { ...summary.cards[2], score: -5 }] });
  assert.equal(await text(page, '.build-kicker'), 'Recommended deck core');
  assert.equal(await text(page, '.build-title'), ' limited build');
  assert.deepEqual(await texts(page, '.build-stat'), ['23spells', '17lands', '40cards']);
  assert.deepEqual(await texts(page, '.section-head'), ['Suggested basics mana base', 'Recommended spells best on-color core',
    'Drafted lands included', 'Other drafted spells 1 alternatives / likely cuts']);
  assert.deepEqual(await page.$$eval('.card-row .odds', (els) => els.map((e) => e.textContent)), ['120', '-5', '40', '30']);
  assert.deepEqual(await page.$$eval('.card-row .draw-bar i', (els) => els.map((e) => e.style.width)), ['100%', '0%', '40%', '30%']);
  await show({ ...summary, build_options: [], colors: '', cards: [summary.cards[4]], basic_lands: [] });
  assert.equal(await text(page, '.build-title'), 'Flexible limited build');
  assert.equal(await text(page, '.section .empty'), 'No rated spells were found.');
  await show(null);
  assert.equal(await text(page, '#main .empty strong'), 'Draft complete');
  afterCheck(page);
});

test('deck tracker', async () => {
  const deck = fixture('deck_view');
  const page = await overlay(snapshot({ activity: 'deck', deck }), { viewport: { width: 240, height: 680 } });
  const show = (record) => page.evaluate((d) => { deckView = d; renderDeck(); }, record);
  const names = () => texts(page, '.game-card-list .game-card-name');
  assert.equal(await text(page, '.game-kicker'), 'Limited');
  assert.equal(await text(page, '.game-library'), '30left');
  assert.equal(await text(page, '.game-summary span'), '2 lands in hand · 1 untapped');
  assert.deepEqual(await names(), ['Oteclan Landmark // Oteclan Levitator', 'Warden of the Inner Sky', 'River Herald Scout',
    'Abuelo, Ancestral Echo', 'Bonehoard Dracosaur']);
  assert.deepEqual(await page.$$eval('.game-card.just-drawn .game-card-name', (els) => els.map((e) => e.textContent)), ['River Herald Scout']);
  assert.equal(await text(page, '.game-land-odds'), '40%/64%/79%');
  assert.equal(await page.$eval('.land-agg', (e) => e.textContent.includes('12 in deck') && e.textContent.includes('W6 · U6')), true);
  assert.equal(await page.$eval('.game-card-stats', (e) => e.title), '1 of 1 copies remaining; 3% chance to draw next');

  // Controls: sort, lands, recent draws, opponent view.
  await page.click('[data-deck-sort]');
  assert.equal(await text(page, '.game-sort'), 'DRAW % ↓');
  assert.equal(await page.$eval('.game-sort', (e) => e.title), 'Sort cards by mana value');
  await page.click('[data-lands-expand]');
  assert.equal(await page.$eval('.land-list', (e) => e.className), 'land-list open');
  await page.click('[data-log-expand]');
  assert.deepEqual(await page.$$eval('.land-list.open', (els) => els.length), 2);
  await page.click('[data-opponent-deck]');
  assert.equal(await text(page, '.game-deck-name'), 'Mono-Black');
  assert.equal(await text(page, '.game-library'), '2seen');
  assert.deepEqual(await page.$$eval('.opp-curve-bars i', (els) => els.map((e) => e.style.height)),
    ['2px', '2px', '18px', '2px', '2px', '2px', '2px']);
  // The choices outlive a new deck view.
  await show({ ...deck, opp_cards: [], opp_curve: [0, 2, 4, 0, 1, 0, 0] });
  assert.equal(await text(page, '.game-card-list .empty'), 'No public cards revealed yet.');
  assert.deepEqual(await page.$$eval('.opp-curve-bars i', (els) => els.map((e) => `${e.style.height} ${e.title}`)),
    ['2px 0 mana: 0', '9px 1 mana: 2', '18px 2 mana: 4', '2px 3 mana: 0', '5px 4 mana: 1', '2px 5 mana: 0', '2px 6+ mana: 0']);
  await page.click('[data-opponent-deck]');
  assert.equal(await page.$('.game-footer'), null, 'no opponent button without revealed cards');
  assert.equal(await text(page, '.game-sort'), 'DRAW % ↓', 'the sort order outlives the opponent view');

  // Sorting and figures from a table of spells.
  const spell = (name, cmc, pct) => ({ name, colors: 'G', mana_cost: '{G}', rarity: 'common', qty: 1, remaining: 1, image: null,
    art_crop: null, cmc, is_land: false, draw_pct: pct });
  await page.evaluate(() => { deckSort = 'mana'; });
  await show({ ...deck, drawn_last: [], cards: [spell('Zeta', 2, 10), spell('Alpha', 2, 10), spell('Beta', 2, 20), spell('Gamma', 1, 5),
    spell('Delta', 3, 33.333), spell('Eps', 3, 150), spell('Neg', 4, -2), spell('Gone', 1, 0)].map((c) => (c.name === 'Gone' ? { ...c, remaining: 0 } : c)) });
  assert.deepEqual(await names(), ['Gamma', 'Beta', 'Alpha', 'Zeta', 'Eps', 'Delta', 'Neg']);
  assert.deepEqual(await texts(page, '.game-card-stats small'), ['5%', '20%', '10%', '10%', '100%', '33%', '0%']);
  assert.equal(await page.$('.land-agg[data-lands-expand]'), null, 'no lands row without lands');
  await page.click('[data-deck-sort]');
  assert.deepEqual(await names(), ['Eps', 'Delta', 'Beta', 'Alpha', 'Zeta', 'Gamma', 'Neg']);

  // Land odds, breakdown and two printings of the last draw.
  const land = (name, remaining) => ({ name, colors: '', mana_cost: '', rarity: 'common', qty: remaining, remaining, image: null,
    art_crop: null, cmc: 0, is_land: true, draw_pct: 1 });
  const landCases = [
    { odds: undefined, pct: 41.7, lands: [land('Plains', 7), land('Forest', 5), land('Hidden Volcano', 2)], want: '42%/0%/0%', sub: 'W7 · G5', n: 14 },
    { odds: [null, 60, 70], pct: 41.7, lands: [land('Hidden Volcano', 2)], want: '0%/60%/70%', sub: '—', n: 2 },
  ];
  for (const c of landCases) {
    await show({ ...deck, land_odds: c.odds, draw_land_pct: c.pct, cards: c.lands, drawn_last: [] });
    assert.equal(await text(page, '.game-land-odds'), c.want);
    assert.equal(await text(page, '.land-agg-sub'), c.sub);
    assert.match(await text(page, '.land-agg'), new RegExp(`Lands ${c.n} in deck`));
    assert.equal(await text(page, '.game-card-list .empty'), 'No spells remaining.');
  }
  await show({ ...deck, drawn_last: ['Twin'], cards: [spell('Twin', 1, 3), { ...spell('Twin', 1, 3), rarity: 'mythic' }, spell('Other', 2, 3)] });
  assert.equal((await page.$$('.game-card.just-drawn')).length, 2);
  await show(null);
  assert.equal(await text(page, '#main .empty strong'), 'Match detected');
  afterCheck(page);
});
