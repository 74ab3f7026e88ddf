// The overlay page's window controls, hover preview and power detail, the card
// preview page, and hostile text in every view.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { openWindow, afterCheck, fixture, HOSTILE_TEXTS } from './fixture_bridge.mjs';
import { bridge, browser, routes, SHOTS, scryfallAnswers, scryfallAsked, snapshot, overlay, tick, text, texts, cards } from './overlay_harness.mjs';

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
  // The page's own sends are counted where they are made: a request still on its way
  // to the bridge would be missed by its log.
  await page.evaluate(() => {
    window.__sent = [];
    const original = send;
    window.send = (cmd, args) => { window.__sent.push(cmd); return original(cmd, args); };
  });
  await bridge.emit('deck-update', fixture('deck_view'));
  await bridge.emit('activity-update', 'deck');
  // Scripts reach the page after the events sent before them, in order.
  await bridge.evalIn('main', 'window.__eventsTaken = true;');
  await page.waitForFunction(() => window.__eventsTaken === true, null, { polling: 20 });
  await page.evaluate(() => { render(); });
  await frame();
  await frame();
  assert.deepEqual(await page.evaluate(() => window.__sent.splice(0)), [],
    'the same deck and mode again, and an unchanged height, send no window request');
  await page.click('[data-lands-expand]');
  await frame();
  await bridge.waitForCalls('fit_overlay_height', 2);
  const grown = (await sizes()).filter(([cmd]) => cmd === 'fit_overlay_height');
  assert.equal(grown.length, 2);
  assert.ok(grown[1][1].height > appHeight);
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
  await page.evaluate(() => { window.__sent = []; });
  await page.mouse.move(header.x, header.y);
  await page.mouse.down();
  await page.mouse.move(header.x + 5, header.y + 2);
  await page.mouse.move(header.x + 12, header.y - 4);
  await page.mouse.move(header.x + 20, header.y + 10);
  await page.mouse.up();
  // The page has handled the pointer's events once they are dispatched: what it sent is
  // counted where it sends, and the one request is waited for at the bridge.
  assert.deepEqual((await page.evaluate(() => window.__sent.splice(0))).filter((cmd) => cmd === 'move_overlay_by'),
    ['move_overlay_by'], 'one move request at a time');
  await new Promise((resolve) => { const wait = () => (held.length ? resolve() : setTimeout(wait, 10)); wait(); });
  assert.equal(held.length, 1, 'one move request at a time');
  await bridge.reject('move_overlay_by', 'window gone');
  await held.shift().continue();
  // The failed request ends, and the movement made meanwhile goes out as the next one.
  await page.waitForFunction(() => dragRequestInFlight && pendingDragX === 0 && pendingDragY === 0, null, { polling: 20 });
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

test('the Hide tooltip names the tray menu only where a tray host runs', async () => {
  const tray = "Hide until the next game; the tray menu's Show Overlay brings it back";
  const companion = "Hide until the next game; the companion window's Show Overlay brings it back";
  for (const [host, title] of [[true, tray], [false, companion], [null, tray]]) {
    const page = await overlay(snapshot(), { replies: { get_tray_host: host } });
    await page.evaluate(() => window.__QUOR__.invoke('get_version'));  // the tray answer has come before this one
    assert.equal(await page.$eval('#hide-overlay', (button) => button.title), title, String(host));
    assert.equal((await bridge.calls('get_tray_host')).length, 1);
    afterCheck(page);
  }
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
  // The last show may reach the bridge a moment after the page sends it.
  const shownImages = async () => (await previewCalls()).filter(([cmd]) => cmd === 'show_card_preview').map(([, a]) => a.image);
  let shown = await shownImages();
  for (let tries = 0; tries < 250 && !shown.includes('assets/quor-mark.svg'); tries += 1) {
    await new Promise((resolve) => setTimeout(resolve, 20));
    shown = await shownImages();
  }
  assert.ok(shown.includes('https://cards.scryfall.io/normal/front/dfc.jpg'));
  assert.ok(shown.includes('assets/quor-mark.svg'), 'a lookup without a card shows the product mark');

  // A click pins the preview; hovering elsewhere changes nothing; the first click elsewhere only unpins.
  // The page's own sends are counted where they are made, as the bridge may log them out of order.
  await page.evaluate(() => {
    window.__sent = [];
    const original = send;
    window.send = (cmd, args) => { window.__sent.push(cmd); return original(cmd, args); };
  });
  const sent = () => page.evaluate(() => window.__sent.splice(0));
  const warden = await rowOf('Warden of the Inner Sky');
  await page.mouse.click(warden.x, warden.y);
  assert.equal(await page.evaluate(() => previewPinned), true);
  assert.deepEqual((await sent()).filter((cmd) => cmd.endsWith('card_preview')).at(-1), 'show_card_preview');
  await page.mouse.move(2, 300);
  await page.mouse.move(warden.x, warden.y + 40);
  assert.deepEqual(await sent(), [], 'moves and leaves do nothing while pinned');
  const sort = await centre('[data-deck-sort]');
  const sortBefore = await page.evaluate(() => deckSort);
  await page.mouse.click(sort.x, sort.y);
  assert.equal(await page.evaluate(() => [previewPinned, deckSort].join()), `false,${sortBefore}`);
  assert.deepEqual(await sent(), ['hide_card_preview']);
  await page.mouse.click(sort.x, sort.y);
  assert.notEqual(await page.evaluate(() => deckSort), sortBefore);
  // Clicking the pinned row again keeps it pinned; the shell's dismissed notice clears the state without a command.
  await page.mouse.click(warden.x, warden.y);
  await page.mouse.click(warden.x, warden.y);
  assert.equal(await page.evaluate(() => previewPinned), true);
  await sent();
  await bridge.evalIn('main', 'window.__quorCardPreviewDismissed?.();');
  await page.waitForFunction(() => !previewPinned && !previewVisible, null, { polling: 20 });
  assert.deepEqual(await sent(), []);
  afterCheck(page);
});

// Addresses outside the card-image rule: never handed to the preview nor loaded by it.
const NOT_CARD_IMAGES = [
  'javascript:alert(1)',
  'file:///etc/passwd',
  'https://tracker.example.com/pixel.gif',
  'http://cards.scryfall.io/normal/front/a.jpg',
  'https://CARDS.scryfall.io/normal/front/a.jpg',
  'https://cards.scryfall.io.example.com/a.jpg',
  '//cards.scryfall.io/a.jpg',
  'https://cards.scryfall.io/a.jpg" onerror="alert(1)',
  'https://cards.scryfall.io/a\n.jpg',
  'https://cards.scryfall.io/a\u0085.jpg',
  'https://cards.scryfall.io/a\u00A0.jpg',
  'data:image/svg+xml,<svg/>',
];

test('the overlay hands the preview only card images, else the product mark', async () => {
  const page = await overlay(snapshot());
  await page.evaluate(() => {
    window.__shown = [];
    const original = send;
    window.send = (cmd, args) => { if (cmd === 'show_card_preview') window.__shown.push(args.image); return original(cmd, args); };
  });
  const good = 'https://cards.scryfall.io/normal/front/a.jpg?1721426563';
  const cases = [[good, good], ['assets/quor-mark.svg', 'assets/quor-mark.svg'],
    ...NOT_CARD_IMAGES.map((image) => [image, 'assets/quor-mark.svg'])];
  for (const [image, shown] of cases) {
    // Both ways in: an address the card lookup answered, and a row's own image.
    const sent = await page.evaluate((address) => {
      const row = document.createElement('div');
      row.setAttribute('data-img', address);
      showCardPreview(null, { y: 0 }, false, address);
      showCardPreview(row, { y: 0 });
      return window.__shown.splice(0);
    }, image);
    assert.deepEqual(sent, [shown, shown], image);
  }
  // The lookup's own answer goes through the same rule.
  scryfallAnswers.set('Tracked Card', { status: 200, body: JSON.stringify({ image_uris: { normal: 'https://tracker.example.com/t.gif' } }) });
  const looked = await page.evaluate(() => scryfallImage('Tracked Card').then((image) => {
    showCardPreview(null, { y: 0 }, false, image || PRODUCT_MARK);
    return window.__shown.splice(0);
  }));
  assert.deepEqual(looked, ['assets/quor-mark.svg']);
  afterCheck(page);
});

test('the card preview page shows the image the shell hands it', async () => {
  const page = await openWindow(browser, bridge, 'card-preview', { routes, viewport: { width: 244, height: 340 } });
  const cases = ['https://cards.scryfall.io/normal/front/a.jpg', 'assets/quor-mark.svg',
    'https://cards.scryfall.io/normal/front/it\'s-"q"\\.jpg'];  // quotes and a backslash, no white space
  for (const image of cases) {
    await bridge.callHook('card-preview', '__quorSetCardImage', [image]);
    await page.waitForFunction((src) => document.getElementById('card-image').getAttribute('src') === src, image, { polling: 20 });
  }
  // Any other address shows the product mark instead; in between, a card image resets the source.
  for (const image of [...NOT_CARD_IMAGES, 'https://cards.scryfall.io/normal/front/\u2028.jpg']) {
    await bridge.callHook('card-preview', '__quorSetCardImage', [cases[0]]);
    await page.waitForFunction((src) => document.getElementById('card-image').getAttribute('src') === src, cases[0], { polling: 20 });
    await bridge.callHook('card-preview', '__quorSetCardImage', [image]);
    await page.waitForFunction(() => document.getElementById('card-image').getAttribute('src') === 'assets/quor-mark.svg',
      null, { polling: 20 }).catch(() => assert.fail(`the preview page loaded ${JSON.stringify(image)}`));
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
    // An image's error handler runs once its load has ended: every image of the page
    // ended, and one task later, a script that came with a text would have run.
    await page.evaluate(() => Promise.all([...document.images].map((image) => (image.complete ? null
      : new Promise((ended) => { image.addEventListener('load', ended); image.addEventListener('error', ended); }))))
      .then(() => new Promise((resolve) => {
        const channel = new MessageChannel();  // a task, whatever the page's clock
        channel.port1.onmessage = () => resolve();
        channel.port2.postMessage(null);
      })));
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
