// What the overlay says when things are not as hoped: the game's log is missing or
// unreadable, card pictures cannot be loaded, an image lookup answers late; and texts
// that must stay readable: recent draws and the recommended card with its colour.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openWindow, afterCheck, fixture } from './fixture_bridge.mjs';
import path from 'node:path';
import { bridge, browser, routes, SHOTS, snapshot, overlay, tick, text } from './overlay_harness.mjs';

const LOG = '/home/player/.local/share/Steam/steamapps/compatdata/2141910/pfx/drive_c/users/steamuser/AppData/LocalLow/Game/Player.log';

const BIDI_LOG = '/home/p\u202Egol.\u2066x\u2069\u200E\u200F\u061C\u202A\u202B\u202C\u202D\u2067\u2068/Player.log';
const BIDI_SHOWN = '/home/p\\u202Egol.\\u2066x\\u2069\\u200E\\u200F\\u061C\\u202A\\u202B\\u202C\\u202D\\u2067\\u2068/Player.log';

// Requests for pictures under a "/missing/" path fail as they do offline.
routes.unshift({ match: (url) => url.includes('/missing/'), fulfil: (route) => route.abort('internetdisconnected') });

test('while the log is replayed or missing the panel says which, with the path', async () => {
  const cases = [
    { log: { path: LOG, state: 'waiting' }, label: 'Waiting', main: `Waiting for the game's logat ${LOG}.Quor reads it as soon as the game writes it.` },
    { log: { path: LOG, state: 'unreadable' }, label: 'No log', main: `Cannot read the game's logat ${LOG}.Quor tries again every few seconds.` },
    // Direction controls in the path are shown as escapes, not obeyed.
    { log: { path: BIDI_LOG, state: 'waiting' }, label: 'Waiting', main: `Waiting for the game's logat ${BIDI_SHOWN}.Quor reads it as soon as the game writes it.` },
    // No log found anywhere: where Quor looked and how to name the log.
    { log: { path: '', state: 'waiting', hint: 'Quor looked in Steam. Set QUOR_LOG_PATH.' }, label: 'Waiting',
      main: 'No game log found yetQuor looked in Steam. Set QUOR_LOG_PATH.' },
    { log: { path: LOG, state: 'open' }, label: 'Syncing', main: 'Syncing Arena logLoading the current draft or game…' },
    { log: null, label: 'Syncing', main: 'Syncing Arena logLoading the current draft or game…' },
  ];
  const page = await overlay(snapshot({ activity: 'syncing', log: cases[0].log }), { viewport: { width: 240, height: 300 } });
  for (const c of cases) {
    await bridge.reply('get_snapshot', snapshot({ activity: 'syncing', log: c.log }));
    await tick(page);
    await page.waitForFunction((want) => document.getElementById('main').textContent === want, c.main, { polling: 20 });
    assert.equal(await text(page, '#mode-label'), c.label, c.log?.state);
  }
  // A long path wraps inside the panel rather than running out of it.
  await bridge.reply('get_snapshot', snapshot({ activity: 'syncing', log: cases[0].log }));
  await tick(page);
  await page.waitForFunction(() => document.querySelector('.log-path') !== null, null, { polling: 20 });
  const fits = await page.$eval('#main', (main) => main.scrollWidth <= main.clientWidth);
  assert.ok(fits, 'the path stays inside the panel');
  afterCheck(page);
});

// The end of the log's first read may come while the page is still starting: its
// events reach no listener yet. The page reads the state again once it listens, and
// does not wait for its periodic read (the clock stands still here).
test('the end of the first read that comes before the page listens is drawn once it listens', async () => {
  await bridge.reset();
  await bridge.reply('get_snapshot', snapshot({ activity: 'syncing', log: { path: LOG, state: 'open' } }));
  // The page's own listens wait until the test lets them through.
  const init = () => {
    const held = [];
    const send = window.fetch;
    window.__releaseListens = () => held.splice(0).forEach((go) => go());
    window.fetch = function (url, request) {
      const body = typeof request?.body === 'string' ? request.body : '';
      if (!body.includes('"framework:event.listen"') || body.includes('"page-ready"')) return send.apply(this, arguments);
      return new Promise((resolve) => held.push(resolve)).then(() => send.apply(this, [url, request]));
    };
  };
  const page = await openWindow(browser, bridge, 'main', { clock: 'paused', routes, init, viewport: { width: 410, height: 660 } });
  await page.waitForFunction(() => document.getElementById('mode-label').textContent === 'Syncing', null, { polling: 20 });

  const draft = fixture('draft_view');
  await bridge.reply('get_snapshot', snapshot({ activity: 'draft', draft }));
  await bridge.emit('draft-update', draft);  // heard by no one yet
  await bridge.emit('activity-update', 'draft');
  await page.evaluate(() => window.__releaseListens());
  await page.waitForFunction((label) => document.querySelector('.draft-sub')?.textContent.includes(label),
    draft.pick_label, { polling: 20 });
  afterCheck(page);
  await page.context().close();
});

test('pictures that fail to load become the panel\'s placeholders with the card\'s name', async () => {
  const deck = fixture('deck_view');
  for (const card of deck.cards) {
    card.art_crop = `https://cards.scryfall.io/art_crop/missing/${card.name}.jpg`;
  }
  const view = fixture('draft_view');
  for (const card of view.cards) card.image = `https://cards.scryfall.io/normal/missing/${card.arena_id}.jpg`;
  const cases = [
    ['deck', snapshot({ activity: 'deck', deck }), { width: 240, height: 680 }],
    ['draft', snapshot({ activity: 'draft', draft: view }), { width: 410, height: 660 }],
  ];
  for (const [name, snap, viewport] of cases) {
    const page = await overlay(snap, { viewport });
    // Pictures below the fold load lazily: those that have been tried are all placeholders.
    const settled = () => document.querySelectorAll('.picture-missing').length >= 3 &&
      [...document.querySelectorAll('#main img')].every((img) => !img.getClientRects().length || img.getBoundingClientRect().top >= innerHeight);
    await page.waitForFunction(settled, null, { polling: 20 });
    const placeholders = await page.$$eval('.picture-missing', (els) => els.map((e) => [e.title, e.textContent]));
    for (const [title, shown] of placeholders) {
      assert.ok(title.length > 0, `${name}: the placeholder names its card`);
      assert.match(shown, /^[A-Z0-9?]{1,2}$/, `${name}: initials of ${title}`);
    }
    // A later render draws the placeholders at once, without trying the pictures again.
    if (name === 'deck') {
      await bridge.emit('deck-update', { ...deck, deck_name: 'Rendered Again' });
      await page.waitForFunction(() => document.querySelector('.game-deck-name').textContent === 'Rendered Again', null, { polling: 20 });
    } else {
      await bridge.emit('draft-update', { ...view, pick_verdict: 'Rendered Again' });
      await page.waitForFunction(() => document.querySelector('.draft-kicker').textContent === 'Rendered Again', null, { polling: 20 });
    }
    assert.equal(await page.$$eval('#main img', (imgs) => imgs.filter((img) => img.getAttribute('src').includes('/missing/') &&
      img.getClientRects().length && img.getBoundingClientRect().top < innerHeight).length), 0, `${name}: the failed pictures are not tried again on a render`);
    // ... and draws each as the failure did: the same initials, not the card's colours.
    const redrawn = await page.$$eval('.picture-missing', (els) => els.map((e) => [e.title, e.textContent]));
    for (const placeholder of placeholders) {
      assert.ok(redrawn.some(([title, shown]) => title === placeholder[0] && shown === placeholder[1]),
        `${name}: ${placeholder[0]} keeps its placeholder after a render`);
    }
    afterCheck(page);
  }
});

test('the card preview shows its own frame when the picture fails', async () => {
  const page = await openWindow(browser, bridge, 'card-preview', { routes, viewport: { width: 244, height: 340 } });
  await bridge.callHook('card-preview', '__quorSetCardImage', ['https://cards.scryfall.io/normal/missing/a.jpg']);
  await page.waitForFunction(() => !document.getElementById('card-missing').hidden, null, { polling: 20 });
  assert.equal(await page.$eval('#card-image', (img) => img.hidden), true);
  await page.screenshot({ path: path.join(SHOTS, 'size-card-preview-missing-244.png') });
  // The next card's picture that loads replaces the frame.
  await bridge.callHook('card-preview', '__quorSetCardImage', ['https://cards.scryfall.io/normal/front/b.jpg']);
  await page.waitForFunction(() => document.getElementById('card-missing').hidden && !document.getElementById('card-image').hidden,
    null, { polling: 20 });
  afterCheck(page);
  await page.context().close();
});

test('an image answer that arrives after a re-sort is dropped', async () => {
  // Two cards without pictures: their image is looked up by name when hovered.
  const base = fixture('deck_view');
  const plain = (name, cmc) => ({ ...base.cards[0], name, image: null, art_crop: null, cmc, draw_pct: 10 });
  const deck = (alphaCmc) => ({ ...base, drawn_last: [], opp_cards: [], cards: [plain('Alpha Card', alphaCmc), plain('Beta Card', 2)] });
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  const alphaImage = 'https://cards.scryfall.io/normal/front/alpha.jpg';
  routes.unshift({
    match: (url) => url.includes('fuzzy=Alpha'),
    fulfil: async (route) => {
      await held;
      return route.fulfill({ status: 200, contentType: 'application/json', headers: { 'access-control-allow-origin': '*' },
        body: JSON.stringify({ image_uris: { normal: alphaImage } }) });
    },
  });
  try {
    const page = await overlay(snapshot({ activity: 'deck', deck: deck(1) }), { viewport: { width: 240, height: 680 } });
    const firstRow = await page.$eval('.game-card-list .game-card', (row) => {
      const box = row.getBoundingClientRect();
      return { x: box.x + box.width / 2, y: box.y + box.height / 2, name: row.dataset.name };
    });
    assert.equal(firstRow.name, 'Alpha Card');
    await page.mouse.move(firstRow.x, firstRow.y);
    // The deck is re-sorted while the lookup is out: the row under the pointer is now Beta's.
    await bridge.reply('get_snapshot', snapshot({ activity: 'deck', deck: deck(3) }));
    await tick(page);
    await page.waitForFunction(() => document.querySelector('.game-card-list .game-card').dataset.name === 'Beta Card', null, { polling: 20 });
    release();
    await page.waitForFunction(() => scryfallCache.has('Alpha Card'), null, { polling: 20 });
    // A call made after the answer marks where the page's calls have reached.
    await page.mouse.move(2, 2);
    await bridge.waitForCalls('hide_card_preview', 1);
    const shown = (await bridge.calls('show_card_preview')).map((call) => call.args.image);
    assert.ok(!shown.includes(alphaImage), `Alpha's picture is not shown over Beta Card (${shown})`);
    afterCheck(page);
  } finally {
    routes.shift();
  }
});

test('recent draws give the names the row, and the recommended card keeps its colour symbol whole', async () => {
  const long = 'Overlord of the Balemurk, Unbound Terror of the Deep Marsh';
  const deck = { ...fixture('deck_view'), drawn_last: ['River Herald Scout', 'Plains', long] };
  let page = await overlay(snapshot({ activity: 'deck', deck }), { viewport: { width: 240, height: 680 } });
  await page.click('[data-log-expand]');
  const draws = await page.$$eval('.drawn-card .game-card-name', (els) => els.map((e) => [e.textContent,
    e.scrollWidth <= e.clientWidth && e.scrollHeight <= e.clientHeight + 1, e.clientWidth]));
  assert.deepEqual(draws.map(([name, whole]) => [name, whole]), [['River Herald Scout', true], ['Plains', true], [long, true]],
    'every name is whole; a long one takes a second line');
  assert.ok(draws.every(([, , width]) => width > 150), `names get the row's width (${draws.map(([, , w]) => w)})`);
  afterCheck(page);

  const view = fixture('draft_view');
  view.cards[0].name = long;
  view.cards[0].color = 'WU';
  page = await overlay(snapshot({ activity: 'draft', draft: view }), { viewport: { width: 410, height: 660 } });
  const hero = await page.$eval('.draft-pick-name', (name) => {
    const box = name.getBoundingClientRect();
    const symbols = [...name.querySelectorAll('.mana')].map((m) => m.getBoundingClientRect());
    const text = name.querySelector('.name-text');
    return { inside: symbols.length > 0 && symbols.every((s) => s.left >= box.left && s.right <= box.right + 0.5 && s.top >= box.top - 0.5 && s.bottom <= box.bottom + 0.5),
      ellipsis: text.scrollWidth > text.clientWidth && getComputedStyle(text).textOverflow === 'ellipsis' };
  });
  assert.deepEqual(hero, { inside: true, ellipsis: true }, 'a long name ends in an ellipsis before its whole colour symbols');
  afterCheck(page);
});
