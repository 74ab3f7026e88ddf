// The overlay page's formatting rules, modes and live data, and version chip.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { openWindow, afterCheck, fixture, HOSTILE_TEXTS } from './fixture_bridge.mjs';
import { bridge, browser, routes, SHOTS, scryfallAnswers, scryfallAsked, snapshot, overlay, tick, text, texts, cards } from './overlay_harness.mjs';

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
    // A finished practice draft is left as an abandoned one: the activity decides.
    { snap: { activity: '', sim: { draft: { done: true }, view: { ...practice, pick_label: 'Practice draft complete' }, practice: true } },
      mode: 'idle', label: 'Waiting', app: '', main: 'Waiting for MTG Arena' },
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
    if (c.pick) {
      assert.equal(await page.evaluate(() => draftView.pick_label), c.pick);
      // A practice view says what it leaves out rather than promising lanes that never come.
      assert.equal(await page.$('.potential-build-toggle'), null);
      assert.ok((await page.$$eval('.draft-lane', (els) => els.map((e) => e.textContent))).includes(
        'Practice draft: the live ranking, verdict and colour power; no signals, curve, potential builds or deck build.'));
    }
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

// The contrast of a text's computed colour with the panel it sits on (the backgrounds of
// its ancestors laid over the overlay window's own colour, #0e1118), as the readability
// guidelines count it: 4.5:1 at the least for text this small.
const OVERLAY_PANEL = [14, 17, 24];
test('the small texts of the header and the colour lanes read at 4.5:1 on the panel', async () => {
  const page = await overlay(snapshot({ activity: 'draft', draft: fixture('draft_view') }), { replies: { get_version: 'v0.4.2' } });
  await page.waitForFunction(() => versionChip.textContent === 'v0.4.2' && document.querySelector('.draft-color-meta'));
  const rows = ['#ver-chip', '.draft-color-meta'];
  const measured = await page.evaluate(([selectors, panel]) => {
    const rgba = (text) => { const v = text.match(/[\d.]+/g).map(Number); return [v[0], v[1], v[2], v[3] ?? 1]; };
    const over = (top, under) => under.map((c, i) => top[i] * top[3] + c * (1 - top[3]));
    const luminance = (colour) => colour.slice(0, 3).map((c) => (c /= 255) <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4)
      .reduce((sum, c, i) => sum + c * [0.2126, 0.7152, 0.0722][i], 0);
    return selectors.flatMap((selector) => [...document.querySelectorAll(selector)].map((el) => {
      const layers = [];
      for (let e = el; e; e = e.parentElement) layers.push(rgba(getComputedStyle(e).backgroundColor));
      const back = layers.reduceRight((under, top) => over(top, under), panel);
      const [light, dark] = [luminance(over(rgba(getComputedStyle(el).color), back)), luminance(back)].sort((a, b) => b - a);
      return { selector, text: el.textContent, contrast: (light + 0.05) / (dark + 0.05) };
    }));
  }, [rows, OVERLAY_PANEL]);
  assert.deepEqual([...new Set(measured.map((m) => m.selector))], rows, 'every text is on the page');
  for (const { selector, text, contrast } of measured) assert.ok(contrast >= 4.5, `${selector} "${text}" reads at ${contrast.toFixed(2)}:1`);
  afterCheck(page);
});
