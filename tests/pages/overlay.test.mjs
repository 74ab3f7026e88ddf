// The overlay panel (index.html) and the card preview page in Chromium, against the
// fixture bridge: formatting rules, modes and live data, the draft view, the deck
// build, the deck tracker, window controls, the hover preview and power detail, and
// hostile text. Timers run on Playwright's clock unless a test measures time.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { startBridge, launchBrowser, openWindow, afterCheck, fixture, HOSTILE_TEXTS } from './fixture_bridge.mjs';

const PNG = readFileSync(new URL('../../src/pages/assets/favicon.png', import.meta.url));
const SHOTS = path.join(process.env.QUOR_BUILD_DIR ?? 'build', 'screenshots');

let bridge;
let browser;
const scryfallAnswers = new Map();  // card name -> {status, body}
const scryfallAsked = [];

// Card images and the card lookup are answered locally; anything else is refused.
const routes = [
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

function snapshot(changes = {}) {
  return { ...fixture('snapshot_idle'), ...changes };
}

// Opens the overlay with the snapshot the bridge answers; the page's timers stand
// still until the test moves the clock.
let openPage = null;
async function overlay(firstSnapshot, { viewport = { width: 410, height: 660 } } = {}) {
  // Every page of the window hears the bridge's events: one overlay at a time.
  await openPage?.context().close();
  await bridge.reset();
  await bridge.reply('get_snapshot', firstSnapshot);
  const page = await openWindow(browser, bridge, 'main', { clock: true, routes, viewport });
  await page.waitForFunction(() => lastSnapshot !== '', null, { polling: 20 });
  openPage = page;
  return page;
}

async function tick(page, ms = 750) {
  await page.clock.runFor(ms);
  await page.waitForFunction(() => !syncInFlight, null, { polling: 20 });
}

const text = (page, selector) => page.$eval(selector, (el) => el.textContent);
const texts = (page, selector) => page.$$eval(selector, (els) => els.map((el) => el.textContent));

test('formatting rules', async () => {
  const page = await overlay(snapshot());
  const cases = [
    ['esc(null)', ''], ['esc(0)', '0'], [`esc("a<b & 'c'")`, 'a&lt;b &amp; &#39;c&#39;'], ['esc(\'"x"\')', '&quot;x&quot;'],
    ['pct(null)', 'n/a'], ['pct(undefined)', 'n/a'], ['pct(0)', '0.0%'], ['pct(0.5)', '50.0%'], ['pct(0.5734)', '57.3%'],
    ['wrClass(0.57)', 't-strong'], ['wrClass(0.5699)', 't-solid'], ['wrClass(0.545)', 't-solid'], ['wrClass(0.52)', 't-play'],
    ['wrClass(0.5199)', 't-weak'], ['wrClass(0)', 't-weak'], ['wrClass(null)', 't-weak'],
    ['manaCodes("wubrg").join(" ")', 'W U B R G'], ['manaCodes("GGW").join(" ")', 'G W'], ['manaCodes("", "C").join(" ")', 'C'],
    ['manaCodes("X", "C").join(" ")', ''], ['manaCodes(null, "C").join(" ")', 'C'],
    ['manaFontClass("w")', 'mana--w'], ['manaFontClass(" p ")', 'mana--p'], ['manaFontClass("10")', 'mana--n10'],
    ['manaFontClass("20")', 'mana--n20'], ['manaFontClass("21")', ''], ['manaFontClass("W/U")', 'mana--wu'],
    ['manaFontClass("U/W")', 'mana--wu'], ['manaFontClass("w/g")', 'mana--gw'], ['manaFontClass("2/W")', 'mana--2w'],
    ['manaFontClass("C/G")', 'mana--cg'], ['manaFontClass("W/P")', ''], ['manaFontClass("W/U/P")', ''], ['manaFontClass("")', ''],
    ['manaFontClass("Q")', ''],
    ['basicColor("Forest")', 'G'], ['basicColor("Plains")', 'W'], ['basicColor("Hidden Volcano")', 'C'],
    ['intrinsicPower({})', 1], ['intrinsicPower({intrinsic_power: 0.4})', 1], ['intrinsicPower({intrinsic_power: 37.5})', 38],
    ['intrinsicPower({intrinsic_power: 60})', 55], ['intrinsicPower({intrinsic_power: 49.5})', 50],
    ['intrinsicPower({intrinsic_power: 44.49})', 44], ['intrinsicPower({intrinsic_power: null, power: 0})', 1],
    ['intrinsicPower({power: 48})', 48], ['intrinsicPower({intrinsic_power: "x", power: 30})', 1],
    ['roundHalfAwayFromZero(-2.5)', -3], ['roundHalfAwayFromZero(2.5)', 3], ['roundHalfUp(-2.5)', -2], ['oneDecimal(2.04)', '2.0'],
    ['oneDecimal(-0.6)', '-0.6'], ['oneDecimal(3.14159)', '3.1'],
    ['manaBandStyle("", "C")', ' style="--mana-band: linear-gradient(180deg, #8f9aa5, #8f9aa5)"'], ['manaBandStyle("")', ''],
    ['manaBandStyle("UW")', ' style="--mana-band: linear-gradient(180deg, #4d8dbf, #e8ddbd)"'],
    ['opponentArchetype("GW")', 'Selesnya'], ['opponentArchetype("wug")', 'Bant'], ['opponentArchetype("RRB")', 'Rakdos'],
    ['opponentArchetype("WUBRG")', 'WUBRG multicolor'], ['opponentArchetype("")', 'Unknown'], ['opponentArchetype("X")', 'Unknown'],
    ['colorPowerSignal({card_count: 1.5, share_pct: 40}, "W")', 'small sample'],
    ['colorPowerSignal({color: "W", card_count: 3, share_pct: 24}, "WU")', 'strong lane'],
    ['colorPowerSignal({color: "R", card_count: 3, share_pct: 24}, "WU")', 'pivot watch'],
    ['colorPowerSignal({color: "R", card_count: 3, share_pct: 16}, "WU")', 'contested'],
    ['colorPowerSignal({color: "R", card_count: 3, share_pct: 20}, "WU")', 'steady'],
    ['colorPowerSignal({color: "R", card_count: "3", share_pct: 30}, "")', 'small sample'],
  ];
  const results = await page.evaluate((exprs) => exprs.map((e) => (0, eval)(e)), cases.map(([expr]) => expr));
  cases.forEach(([expr, want], i) => assert.deepEqual(results[i], want, expr));

  // Markup helpers, read back through the DOM.
  const markup = await page.evaluate(() => {
    const parse = (html) => { const d = document.createElement('div'); d.innerHTML = html; return d; };
    const symbols = (html) => [...parse(html).querySelectorAll('.mana')].map((m) => `${m.className}|${m.title}|${m.textContent}`);
    return {
      w: symbols(manaSymbol('w')),
      n21: symbols(manaSymbol('21')),
      dfc: parse(manaCostLine('{2}{R} // {R}')).innerHTML.replace(/ (title|aria-label)="[^"]*"/g, ''),
      hybrid: symbols(manaCostLine('{G/U}{G/U}')),
      emptyCostG: parse(manaCostLine('', 'G')).innerHTML.replace(/ (title|aria-label)="[^"]*"/g, ''),
      emptyCost: manaCostLine('', ''),
      frontOnly: parse(manaCostLine('{3} // ')).innerHTML.replace(/ (title|aria-label)="[^"]*"/g, ''),
      colors: symbols(manaSymbols('UC')),
      badge: (() => { const b = parse(powerBadge({ arena_id: 87131, intrinsic_power: 47 }, true)).firstChild;
        return [b.className, b.title, b.dataset.powerId, b.textContent]; })(),
      chips: [{ fit_delta: 0 }, {}, { fit_delta: 2.04, color_fit: 'on-color' }, { fit_delta: -0.6 }].map((card) => {
        const chip = parse(fitChip(card)).firstChild;
        return chip ? [chip.className, chip.textContent, chip.title] : null;
      }),
    };
  });
  assert.deepEqual(markup.w, ['mana mana--w|W mana|']);
  assert.deepEqual(markup.n21, ['mana mana--text|21 mana|21']);
  assert.equal(markup.dfc, '<span class="mana-cost"><span class="mana mana--n2"></span><span class="mana mana--r"></span>' +
    '<span class="mana-face-sep">//</span><span class="mana mana--r"></span></span>');
  assert.deepEqual(markup.hybrid, ['mana mana--gu|G/U mana|', 'mana mana--gu|G/U mana|']);
  assert.equal(markup.emptyCostG, '<span class="mana-line mana-compact"><span class="mana mana--g"></span></span>');
  assert.equal(markup.emptyCost, '');
  assert.equal(markup.frontOnly, '<span class="mana-cost"><span class="mana mana--n3"></span></span>');
  assert.deepEqual(markup.colors, ['mana mana--u|Blue mana|', 'mana mana--c|Colorless mana|']);
  assert.deepEqual(markup.badge, ['power-badge strong hero', 'Quor Power 47 of 55', '87131', '47']);
  assert.deepEqual(markup.chips, [null, null, ['fit up', '+2.0', 'Pool-fit adjustment +2.0 pts — on-color'],
    ['fit down', '-0.6', 'Pool-fit adjustment -0.6 pts — color fit']]);

  // The font's glyphs are drawn: a symbol is wider than an empty box would be and
  // the font face has loaded from the embedded table.
  await page.evaluate(() => { mainEl.innerHTML = manaSymbols('WUBRGC'); });
  const loaded = await page.evaluate(async () => { await document.fonts.load('12px Mana', '\ue600'); return document.fonts.check('12px Mana', '\ue600'); });
  assert.equal(loaded, true);
  afterCheck(page);
});

test('modes follow events and snapshots; the last to arrive wins', async () => {
  const page = await overlay(snapshot());
  const state = () => page.evaluate(() => ({
    mode, label: modeLabel.textContent, labelClass: modeLabel.className, app: appEl.className,
    hide: !hideButton.hidden, calibrate: !calibrateButton.hidden, main: mainEl.querySelector('.empty strong')?.textContent ?? null,
  }));
  assert.deepEqual(await state(), { mode: 'idle', label: 'Waiting', labelClass: 'mode idle', app: '', hide: false, calibrate: false,
    main: 'Waiting for MTG Arena' });

  const view = fixture('draft_view');
  const deck = fixture('deck_view');
  const practice = { ...fixture('draft_view'), pick_label: 'Pack 1 Pick 1 (practice)' };
  const cases = [
    { snap: { activity: 'syncing' }, mode: 'syncing', label: 'Syncing', app: '', main: 'Syncing Arena log' },
    { snap: { activity: '', deck }, mode: 'deck', label: '', app: 'deck-mode', hide: true },
    { snap: { activity: '', draft: view }, mode: 'draft', label: 'Draft assistant', app: 'draft-mode', hide: true, calibrate: true },
    { snap: { activity: 'draft-summary' }, mode: 'draft-summary', label: 'Deck build', app: 'summary-mode', hide: true,
      main: 'Draft complete' },
    { snap: { activity: 'deck', draft: view, sim: { draft: {}, view: practice, practice: true } }, mode: 'draft',
      label: 'Draft assistant', app: 'draft-mode', hide: true, calibrate: true, pick: 'Pack 1 Pick 1 (practice)' },
    { snap: { activity: 'deck', sim: { view: practice, practice: false } }, mode: 'deck', label: '', app: 'deck-mode', hide: true },
    { snap: { activity: '' }, mode: 'idle', label: 'Waiting', app: '', main: 'Waiting for MTG Arena' },
  ];
  for (const c of cases) {
    await bridge.reply('get_snapshot', snapshot(c.snap));
    await tick(page);
    const got = await state();
    assert.equal(got.mode, c.mode, JSON.stringify(c.snap).slice(0, 80));
    assert.equal(got.label, c.label);
    assert.equal(got.app, c.app);
    assert.equal(got.hide, c.hide ?? false);
    assert.equal(got.calibrate, c.calibrate ?? false);
    if (c.main) assert.equal(got.main, c.main);
    if (c.pick) assert.equal(await page.evaluate(() => draftView.pick_label), c.pick);
  }

  // An unchanged snapshot renders nothing, even after an event changed the page.
  await page.evaluate(() => {
    window.__mutations = 0;
    new MutationObserver((records) => { window.__mutations += records.length; }).observe(mainEl, { childList: true, subtree: true });
  });
  await bridge.emit('activity-update', 'syncing');
  await page.waitForFunction(() => mode === 'syncing', null, { polling: 20 });
  const before = await page.evaluate(() => window.__mutations);
  const reads = (await bridge.calls('get_snapshot')).length;
  await tick(page);
  await tick(page);
  assert.equal(await page.evaluate(() => window.__mutations), before, 'no re-render for an unchanged snapshot');
  assert.equal((await bridge.calls('get_snapshot')).length, reads + 2);
  assert.equal(await page.evaluate(() => mode), 'syncing');

  // Unknown activities are ignored; a rejected read leaves the page as it was and the next tick works.
  await bridge.emit('activity-update', 'lobby');
  await bridge.reject('get_snapshot', 'engine busy');
  await bridge.reply('get_snapshot', snapshot({ activity: '', deck }));
  await tick(page);
  assert.equal(await page.evaluate(() => mode), 'syncing');
  await tick(page);
  assert.equal(await page.evaluate(() => mode), 'deck');

  // Events: a draft-update in deck mode is stored, not shown; a non-practice sim-draft only clears the practice view.
  await bridge.emit('draft-update', { ...view, pick_label: 'Pack 2 Pick 9' });
  await page.waitForFunction(() => draftView?.pick_label === 'Pack 2 Pick 9', null, { polling: 20 });
  assert.equal(await page.evaluate(() => mode), 'deck');
  assert.equal(await page.$('.draft-hero'), null);
  await bridge.emit('sim-draft', { view: practice, practice: false });
  await bridge.emit('activity-update', 'draft');
  await page.waitForFunction(() => mode === 'draft', null, { polling: 20 });
  assert.match(await text(page, '.draft-sub'), /Pack 2 Pick 9/);
  await bridge.emit('draft-summary-update', fixture('draft_summary'));
  await page.waitForFunction(() => mode === 'draft-summary', null, { polling: 20 });
  await bridge.emit('deck-update', deck);
  await page.waitForFunction(() => mode === 'deck' && deckView !== null, null, { polling: 20 });

  // A snapshot answered after a newer event overwrites it; the next changed read repairs it.
  const oldSnapshot = snapshot({ activity: 'deck', deck });
  await bridge.reply('get_snapshot', oldSnapshot);
  await tick(page);
  let held;
  await page.route((url) => url.pathname.endsWith('/__quor/invoke'), (route) => {
    if (JSON.parse(route.request().postData()).cmd === 'get_snapshot' && !held) { held = route; return undefined; }
    return route.continue();
  });
  await bridge.reply('get_snapshot', snapshot({ activity: 'deck', deck, user_hidden: true }));
  await page.clock.runFor(750);
  await new Promise((resolve) => { const wait = () => (held ? resolve() : setTimeout(wait, 10)); wait(); });
  const newer = { ...deck, deck_name: 'Newer deck' };
  await bridge.emit('deck-update', newer);
  await page.waitForFunction(() => deckView.deck_name === 'Newer deck', null, { polling: 20 });
  await held.continue();
  await page.waitForFunction(() => !syncInFlight && deckView.deck_name === 'WU Flyers', null, { polling: 20 });
  await bridge.reply('get_snapshot', snapshot({ activity: 'deck', deck: newer }));
  await tick(page);
  assert.equal(await text(page, '.game-deck-name'), 'Newer deck');
  afterCheck(page);
});

test('version chip', async () => {
  const page = await overlay(snapshot());
  const cases = [
    ['v0.4.2', 'v0.4.2'],
    ['v0.4.2 (g1a2b3c4)', 'v0.4.2 (g1a2b3c4) · 1a2b3c4'],
    ['v1.0.0-beta.1 (gABCDEF0)', 'v1.0.0 · ABCDEF0'],
    ['v2', 'v2'],
  ];
  for (const [reply, chip] of cases) {
    const got = await page.evaluate((r) => { showVersion(r); return [versionChip.textContent, versionChip.title]; }, reply);
    assert.deepEqual(got, [chip, reply]);
  }
  const width = await page.evaluate(() => { showVersion('v0.4.2-a-very-long-build-name (g1234567)'); return versionChip.getBoundingClientRect().width; });
  assert.ok(width <= 84, 'a long version is cut');
});

function cards(n) {
  const base = fixture('draft_view').cards;
  return Array.from({ length: n }, (_, i) => ({ ...base[i % base.length], arena_id: 90000 + i, name: `Card ${i + 1}` }));
}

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
  assert.deepEqual((await bridge.calls('set_draft_detail')).map((c) => c.args), [{ open: false }, { open: true }]);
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
    'Hidden Volcano|0|art_crop', 'Warden of the Inner Sky|1|art_crop', 'Oteclan Landmark // Oteclan Levitator|1|',
    'River Herald Scout|2|art_crop', 'Abuelo, Ancestral Echo|3|art_crop']);
  assert.equal(await text(page, '.build-option-cuts'), 'Suggested cuts: Echo of Dusk');
  assert.deepEqual(await texts(page, '.section-head'), ['Suggested basics mana base', 'Drafted lands included']);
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
  assert.match(await text(page, '.build-options-head'), /low confidence — showing a third alternative/);
  assert.equal((await texts(page, '.build-option-note'))[1], 'Close lane — compare the alternatives before locking colors.');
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

test('window controls: sizes per mode, collapse, height fitting, drag and focus', async () => {
  const page = await overlay(snapshot(), { viewport: { width: 240, height: 680 } });
  const sizes = async () => (await bridge.calls()).filter((c) => ['set_overlay_compact', 'set_draft_detail', 'fit_overlay_height',
    'move_overlay_by', 'reset_overlay_position', 'set_badge_calibration', 'set_overlay_hidden'].includes(c.cmd)).map((c) => [c.cmd, c.args]);
  const fresh = async () => { await bridge.reset(); await bridge.reply('get_snapshot', await page.evaluate(() => JSON.parse(lastSnapshot))); };
  const frame = () => page.clock.runFor(20);

  // Idle: a mode change sends no size; expanding there gives the resting size.
  await fresh();
  await bridge.emit('activity-update', 'idle');
  await page.click('#collapse');
  assert.equal(await page.evaluate(() => appEl.classList.contains('compact')), true);
  assert.deepEqual([await text(page, '#collapse'), await page.$eval('#collapse', (e) => e.title)], ['⌄', 'Expand panel']);
  await bridge.emit('activity-update', 'draft');
  await page.waitForFunction(() => mode === 'draft', null, { polling: 20 });
  await page.click('#collapse');
  await bridge.waitForCalls('set_draft_detail', 1);
  assert.deepEqual(await sizes(), [['set_overlay_compact', { compact: true }], ['set_overlay_compact', { compact: true }],
    ['set_draft_detail', { open: true }]], 'collapsed stays collapsed across modes; expanding in draft opens full detail');

  // Deck mode: the window follows the content's height, measured once per frame.
  await fresh();
  await bridge.emit('deck-update', fixture('deck_view'));
  await page.waitForFunction(() => mode === 'deck', null, { polling: 20 });
  await frame();
  await bridge.waitForCalls('fit_overlay_height', 1);
  const fitted = (await sizes()).filter(([cmd]) => cmd === 'fit_overlay_height');
  assert.equal(fitted.length, 1);
  const appHeight = await page.evaluate(() => Math.ceil(appEl.getBoundingClientRect().height));
  assert.deepEqual(fitted[0][1], { height: appHeight });
  assert.deepEqual((await sizes())[0], ['set_overlay_compact', { compact: false }]);
  await bridge.emit('deck-update', fixture('deck_view'));
  await page.waitForFunction(() => deckHeightFrame !== 0, null, { polling: 20 });
  await frame();
  await bridge.waitForCalls('fit_overlay_height', 2);
  assert.equal((await sizes()).filter(([cmd]) => cmd === 'fit_overlay_height').length, 2,
    'a repeated deck-update forgets the last height and sends it again');
  await page.evaluate(() => { render(); });
  await frame();
  await new Promise((resolve) => setTimeout(resolve, 300));
  await bridge.waitForCalls('fit_overlay_height', 2);
  assert.equal((await sizes()).filter(([cmd]) => cmd === 'fit_overlay_height').length, 2, 'an unchanged height is not sent again');
  await page.click('[data-lands-expand]');
  await frame();
  await bridge.waitForCalls('fit_overlay_height', 3);
  const grown = (await sizes()).filter(([cmd]) => cmd === 'fit_overlay_height');
  assert.equal(grown.length, 3);
  assert.ok(grown[2][1].height > appHeight);
  await page.click('[data-lands-expand]');
  await frame();

  // Header buttons, and a drag: secondary button and buttons start nothing; moves sent while one is outstanding are summed.
  await fresh();
  await page.click('#hide-overlay');
  await page.click('#reset-position').catch(() => {});
  await bridge.emit('activity-update', 'draft');
  await page.waitForFunction(() => mode === 'draft', null, { polling: 20 });
  await page.click('#calibrate-badges');
  await page.click('#reset-position');
  const header = await page.$eval('#header', (e) => { const b = e.getBoundingClientRect(); return { x: b.x + 60, y: b.y + 15 }; });
  await page.mouse.move(header.x, header.y);
  await page.mouse.down({ button: 'right' });
  await page.mouse.move(header.x + 30, header.y + 30);
  await page.mouse.up({ button: 'right' });
  let held = [];
  await page.route((url) => url.pathname.endsWith('/__quor/invoke'), (route) => {
    if (JSON.parse(route.request().postData()).cmd === 'move_overlay_by') { held.push(route); return undefined; }
    return route.continue();
  });
  await page.mouse.move(header.x, header.y);
  await page.mouse.down();
  await page.mouse.move(header.x + 5, header.y + 2);
  await page.mouse.move(header.x + 12, header.y - 4);
  await page.mouse.move(header.x + 20, header.y + 10);
  await page.mouse.up();
  await new Promise((resolve) => setTimeout(resolve, 200));
  assert.equal(held.length, 1, 'one move request at a time');
  await bridge.reject('move_overlay_by', 'window gone');
  await held.shift().continue();
  await page.waitForFunction(() => !dragRequestInFlight || true, null, { polling: 20 });
  await new Promise((resolve) => { const wait = () => (held.length ? resolve() : setTimeout(wait, 10)); wait(); });
  await held.shift().continue();
  await page.waitForFunction(() => !dragRequestInFlight, null, { polling: 20 });
  await page.unroute((url) => url.pathname.endsWith('/__quor/invoke'));
  await bridge.waitForCalls('reset_overlay_position', 1);
  const moves = (await sizes()).filter(([cmd]) => cmd === 'move_overlay_by').map(([, a]) => a);
  assert.deepEqual(moves, [{ dx: 5, dy: 2 }, { dx: 15, dy: 8 }], 'the total sent equals the pointer movement, after a failure too');
  assert.deepEqual((await sizes()).filter(([cmd]) => !['move_overlay_by', 'set_draft_detail', 'fit_overlay_height'].includes(cmd)), [
    ['set_overlay_hidden', { hidden: true }], ['set_badge_calibration', { enabled: true }], ['reset_overlay_position', {}]]);

  // Keyboard: control keys keep the focus, any other key drops it.
  for (const [key, keeps] of [['Tab', true], ['Enter', true], ['ArrowDown', true], ['a', false], ['Escape', false]]) {
    await page.evaluate(() => collapseButton.focus());
    await page.evaluate((k) => document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true })), key);
    assert.equal(await page.evaluate(() => document.activeElement === collapseButton), keeps, key);
  }
  afterCheck(page);
});

test('hover preview, card lookup and power detail', async () => {
  const view = fixture('draft_view');
  const page = await overlay(snapshot({ activity: 'draft', draft: view }));
  const previewCalls = async () => (await bridge.calls()).filter((c) => c.cmd.endsWith('card_preview')).map((c) => [c.cmd, c.args]);
  const centre = (el) => page.$eval(el, (e) => { const b = e.getBoundingClientRect(); return { x: b.x + b.width / 2, y: b.y + b.height / 2 }; });
  await bridge.reset();
  await bridge.reply('get_snapshot', await page.evaluate(() => JSON.parse(lastSnapshot)));

  // A ranking row with an image, then one without: the image, then the product mark; leaving hides.
  await page.click('.draft-ranking-toggle');
  await bridge.reset();
  const rows = await page.$$('.draft-row');
  const withImage = await rows[0].boundingBox();
  await page.mouse.move(withImage.x + 40, withImage.y + 5);
  const noImage = await rows[5].boundingBox();
  await page.mouse.move(noImage.x + 40, noImage.y + 5);
  await page.mouse.move(2, 2);
  await bridge.waitForCalls('hide_card_preview', 1);
  const calls = await previewCalls();
  const first = calls.find(([cmd, a]) => cmd === 'show_card_preview' && a.image === view.cards[1].image);
  assert.ok(first, 'the row with an image shows its image');
  assert.ok(Math.abs(first[1].y - (withImage.y + 5 - 40)) <= 1, 'y is the pointer position less 40');
  assert.ok(calls.some(([cmd, a]) => cmd === 'show_card_preview' && a.image === 'assets/quor-mark.svg'));
  assert.ok(calls.some(([cmd]) => cmd === 'move_card_preview'));
  assert.equal(await page.evaluate(() => previewVisible), false, 'leaving the rows hides the preview');

  // The power popover for a badge: values of the card under it.
  await page.evaluate(() => { draftView.cards[1].reasons = ['Insufficient sample data', 'Bomb in any red deck', 'Missing data for sample', 'Flies', 'Third'];
    draftView.cards[1].source_scores = [{ source: 'A', score: 4.25 }, { source: 'B', score: 3 }, { source: 'C', score: 1 }, { source: 'D', score: 2 }];
    draftView.cards[1].consensus_notes = ['Agreed']; });
  const badge = await centre('.draft-row .power-badge');
  await page.mouse.move(badge.x, badge.y);
  assert.equal(await page.$eval('#power-detail', (e) => e.classList.contains('visible')), true);
  assert.deepEqual(await page.$$eval('#power-detail .power-detail-section', (els) => els.map((e) => e.textContent)), [
    'Evidence64.1% observed GIH win rate · 17Lands · 41k games',
    'Draft fitFit-adjusted rank 68.0 ptsPool adjustment -2.0 pts · off-color',
    'Why this cardBomb in any red deckFlies',
    'SourcesA 4.3/5 · B 3.0/5 · C 1.0/5Agreed']);
  assert.equal(await text(page, '.power-detail-score'), '51.5/55A');
  const box = await page.$eval('#power-detail', (e) => e.getBoundingClientRect().toJSON());
  assert.ok(box.left >= 6 && box.right <= 410 - 6 + 0.5 && box.bottom <= 660 - 6 + 0.5, 'the popover stays inside the panel');
  await page.mouse.move(2, 2);
  assert.equal(await page.$eval('#power-detail', (e) => e.classList.contains('visible')), false);

  // Deck rows without an image ask the card service once per name; a failed lookup is cached too.
  await bridge.emit('deck-update', { ...fixture('deck_view'), drawn_last: [] });
  await page.waitForFunction(() => mode === 'deck', null, { polling: 20 });
  scryfallAnswers.set('Oteclan Landmark // Oteclan Levitator', { status: 200,
    body: JSON.stringify({ card_faces: [{ image_uris: { normal: 'https://cards.scryfall.io/normal/front/dfc.jpg' } }] }) });
  scryfallAsked.length = 0;
  await bridge.reset();
  const rowOf = (name) => page.$$eval('.game-card', (els, n) => {
    const el = els.find((e) => e.dataset.name === n); const b = el.getBoundingClientRect(); return { x: b.x + 60, y: b.y + b.height / 2 };
  }, name);
  for (const name of ['Oteclan Landmark // Oteclan Levitator', 'Island']) {
    const at = await rowOf(name);
    if (name === 'Island') await page.click('[data-lands-expand]');
    const spot = name === 'Island' ? await rowOf(name) : at;
    await page.mouse.move(spot.x, spot.y);
    await page.waitForFunction(async (n) => scryfallCache.has(n), name, { polling: 20 });
    await page.mouse.move(spot.x + 3, spot.y);
    await page.mouse.move(2, 300);
  }
  assert.deepEqual(scryfallAsked, ['Oteclan Landmark // Oteclan Levitator', 'Island'], 'each name is asked once');
  const shown = (await previewCalls()).filter(([cmd]) => cmd === 'show_card_preview').map(([, a]) => a.image);
  assert.ok(shown.includes('https://cards.scryfall.io/normal/front/dfc.jpg'));
  assert.ok(shown.includes('assets/quor-mark.svg'), 'a lookup without a card shows the product mark');

  // A click pins the preview; hovering elsewhere changes nothing; the first click elsewhere only unpins.
  await bridge.reset();
  const warden = await rowOf('Warden of the Inner Sky');
  await page.mouse.click(warden.x, warden.y);
  assert.equal(await page.evaluate(() => previewPinned), true);
  await bridge.waitForCalls('show_card_preview', 1);
  const pinnedCalls = await previewCalls();
  assert.equal(pinnedCalls.at(-1)[0], 'show_card_preview');
  await page.mouse.move(2, 300);
  await page.mouse.move(warden.x, warden.y + 40);
  await page.evaluate(() => window.__QUOR__.invoke('get_version'));
  await bridge.waitForCalls('get_version', 1);
  assert.equal((await previewCalls()).length, pinnedCalls.length, 'moves and leaves do nothing while pinned');
  const sort = await centre('[data-deck-sort]');
  const sortBefore = await page.evaluate(() => deckSort);
  await page.mouse.click(sort.x, sort.y);
  assert.equal(await page.evaluate(() => [previewPinned, deckSort].join()), `false,${sortBefore}`);
  await page.mouse.click(sort.x, sort.y);
  assert.notEqual(await page.evaluate(() => deckSort), sortBefore);
  // The shell's dismissed notice clears the page's state without a command.
  const showsBefore = (await bridge.calls('show_card_preview')).length;
  await page.mouse.click(warden.x, warden.y);
  await bridge.waitForCalls('show_card_preview', showsBefore + 1);
  const count = (await previewCalls()).length;
  await bridge.evalIn('main', 'window.__quorCardPreviewDismissed?.();');
  await page.waitForFunction(() => !previewPinned && !previewVisible, null, { polling: 20 });
  await page.evaluate(() => window.__QUOR__.invoke('get_version'));
  await bridge.waitForCalls('get_version', 2);
  assert.equal((await previewCalls()).length, count);
  afterCheck(page);
});

test('the card preview page shows the image the shell hands it', async () => {
  const page = await openWindow(browser, bridge, 'card-preview', { routes, viewport: { width: 244, height: 340 } });
  const cases = ['https://cards.scryfall.io/normal/front/a.jpg', 'assets/quor-mark.svg',
    'https://cards.scryfall.io/normal/front/it\'s "q"\\\u2028.jpg'];
  for (const image of cases) {
    await bridge.callHook('card-preview', '__quorSetCardImage', [image]);
    await page.waitForFunction((src) => document.getElementById('card-image').getAttribute('src') === src, image, { polling: 20 });
  }
  await bridge.callHook('card-preview', '__quorSetCardImage', ['assets/quor-mark.svg']);
  await page.waitForFunction(() => document.getElementById('card-image').complete, null, { polling: 20 });
  assert.ok(await page.$eval('#card-image', (e) => e.naturalWidth > 0), 'the mark comes from the embedded table');
  await page.screenshot({ path: path.join(SHOTS, 'card-preview.png'), omitBackground: true });
  afterCheck(page);
});

test('hostile texts show as typed and run nothing', async () => {
  const page = await overlay(snapshot());
  for (const hostile of HOSTILE_TEXTS) {
    const view = fixture('draft_view');
    const poison = (record, keys) => { for (const key of keys) record[key] = hostile; };
    poison(view, ['set', 'format', 'pick_label', 'pool_note', 'synergy_note', 'pick_verdict', 'pick_comparison', 'catalog_source',
      'catalog_status', 'catalog_freshness', 'curve_note']);
    view.rating_sources = [hostile];
    view.signals = [{ color: hostile, strength: hostile, note: hostile }];
    view.last_pick = { picked_name: hostile, rank: hostile, recommended_name: hostile, note: hostile };
    view.potential_builds = [{ ...view.potential_builds[0], colors: hostile, archetype: hostile, health: hostile, warnings: [hostile],
      current_playables: [hostile], duplicate_explanations: [hostile] }];
    for (const card of view.cards) {
      poison(card, ['name', 'rarity', 'image', 'grade', 'review', 'confidence', 'color_fit', 'arena_id']);
      card.mechanics = [hostile];
      card.reasons = [hostile];
    }
    const summary = fixture('draft_summary');
    poison(summary, ['set', 'format']);
    for (const option of summary.build_options) {
      poison(option, ['colors', 'archetype', 'health']);
      option.warnings = [hostile];
      option.basic_lands = [{ name: hostile, qty: hostile }];
      option.cards = option.cards.map((card) => ({ ...card, name: hostile, image: hostile, art_crop: hostile, mana_cost: `{${hostile}}` }));
      option.cuts = [{ name: hostile }];
    }
    summary.cards = summary.cards.map((card) => ({ ...card, name: hostile, image: hostile }));
    const deck = fixture('deck_view');
    poison(deck, ['deck_name', 'match_kind', 'opp_colors']);
    deck.drawn_last = [hostile];
    deck.cards = deck.cards.map((card) => ({ ...card, name: hostile, rarity: hostile, image: hostile, art_crop: hostile, mana_cost: `{${hostile}}` }));
    deck.opp_cards = deck.opp_cards.map((card) => ({ ...card, name: hostile, image: hostile, mana_cost: hostile }));

    const rendered = await page.evaluate(({ v, s, d }) => {
      const out = [];
      const before = document.querySelectorAll('img, script, b, iframe').length;
      updateDraftView(v); draftRankingOpen = true; potentialBuildsOpen = true; setMode('draft'); out.push(mainEl.innerHTML);
      const counts = [mainEl.querySelectorAll('script').length];
      draftSummary = s; setMode('draft-summary'); out.push(mainEl.innerHTML); counts.push(mainEl.querySelectorAll('script').length);
      deckView = d; setMode('deck'); landsOpen = true; logOpen = true; renderDeck(); out.push(mainEl.innerHTML);
      counts.push(mainEl.querySelectorAll('script').length);
      deckViewMode = 'opponent'; renderDeck(); out.push(mainEl.innerHTML); deckViewMode = 'mine'; renderDeck();
      return { out, counts, before, pwned: window.__pwned ?? null, text: [...document.querySelectorAll('.nm, .game-deck-name, .draft-pick-name')].map((e) => e.textContent) };
    }, { v: view, s: summary, d: deck });
    await page.waitForTimeout(50);
    assert.equal(await page.evaluate(() => window.__pwned ?? null), null, `no script ran for ${hostile}`);
    assert.deepEqual(rendered.counts, [0, 0, 0]);
    for (const html of rendered.out) {
      assert.ok(!html.includes('<img src=x'), 'no element appears from a text');
      assert.ok(!html.includes('</script><script>'), 'no script element appears');
    }
    const names = await texts(page, '.game-deck-name');
    assert.deepEqual(names, [hostile === '' ? 'Deck' : hostile], 'the text shows as typed');
  }
  // Images with hostile addresses were requested, if at all, only as addresses on the page's own origin.
  assert.deepEqual(page.strayRequests, []);
  afterCheck(page);
});

test('screenshots of every mode, the popover and the strip', async () => {
  const shots = [
    ['idle', snapshot(), { width: 240, height: 300 }],
    ['syncing', snapshot({ activity: 'syncing' }), { width: 240, height: 300 }],
    ['draft', snapshot({ activity: 'draft', draft: fixture('draft_view') }), { width: 410, height: 660 }],
    ['summary', snapshot({ activity: 'draft-summary', draft_summary: fixture('draft_summary') }), { width: 410, height: 760 }],
    ['deck', snapshot({ activity: 'deck', deck: fixture('deck_view') }), { width: 240, height: 680 }],
  ];
  for (const [name, snap, viewport] of shots) {
    const page = await overlay(snap, { viewport });
    await page.evaluate(() => document.fonts.ready);
    if (name === 'draft') {
      await page.click('.potential-build-toggle');
      const badge = await page.$eval('.draft-row .power-badge', (e) => { const b = e.getBoundingClientRect(); return { x: b.x + 5, y: b.y + 5 }; });
      await page.mouse.move(badge.x, badge.y);
      await page.screenshot({ path: path.join(SHOTS, 'draft-popover.png') });
      await page.mouse.move(2, 2);
      await page.screenshot({ path: path.join(SHOTS, 'draft.png'), fullPage: false });
      await page.evaluate(() => { mainEl.scrollTop = 10000; });
      await page.screenshot({ path: path.join(SHOTS, 'draft-bottom.png') });
      await page.setViewportSize({ width: 262, height: 118 });
      await page.click('.draft-collapse');
      await page.screenshot({ path: path.join(SHOTS, 'draft-strip.png') });
    } else if (name === 'deck') {
      await page.click('[data-lands-expand]');
      await page.screenshot({ path: path.join(SHOTS, 'deck.png') });
      await page.click('[data-opponent-deck]');
      await page.screenshot({ path: path.join(SHOTS, 'deck-opponent.png') });
    } else {
      await page.screenshot({ path: path.join(SHOTS, `${name}.png`) });
    }
    if (name === 'idle') {
      await page.click('#collapse');
      await page.setViewportSize({ width: 240, height: 38 });
      await page.screenshot({ path: path.join(SHOTS, 'collapsed.png') });
    }
    afterCheck(page);
  }
});
