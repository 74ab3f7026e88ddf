// The real program follows one long real game (the game server's records of match
// f630d9fe-…, 11 MB) written to the log while it runs, and its live deck tracker shows
// the opponent's cards as the log has them.
//
// The recorded game holds no deck submission; the same player's deck submission from the
// recorded match room (tabi-cat-room, four days earlier: the same 60 cards, every card the
// player shows in this game among them) goes where the game sends it, after the room's
// "Playing" line.
//
// What the opponent has shown is worked out here from the records: every game object the
// opponent (seat 2) owns, a card or a token, seen on the battlefield, on the stack, in a
// graveyard or in exile; one card followed across its zone changes (the server gives it a
// new instance id, and says so in an ObjectIdChanged annotation), so a card cast, put into
// play and then into the graveyard counts once. Abilities on the stack are no cards.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import {
  REPO, startHost, launchBrowser, openWindow, afterCheck, appendLines, logLines, screenshot, waitFor,
} from './e2e_harness.mjs';

// --- what the log says --------------------------------------------------------------
const game = logLines('mega-strange-game.log.gz');
const playingAt = game.findIndex((line) => line.includes('MatchGameRoomStateType_Playing'));
const endAt = game.findIndex((line) => line.includes('MatchGameRoomStateType_MatchCompleted'));
const deckLine = logLines('tabi-cat-room.log.gz').find((line) => line.includes('"deckCards"'));
assert.ok(playingAt >= 0 && endAt > playingAt && deckLine);

const PUBLIC_ZONES = new Set(['ZoneType_Battlefield', 'ZoneType_Stack', 'ZoneType_Graveyard', 'ZoneType_Exile']);
const CARD_OBJECTS = new Set(['GameObjectType_Card', 'GameObjectType_Token']);
const objects = new Map();      // instance id -> its latest game object
const renamedFrom = new Map();  // new instance id -> the id it had before
const opponentShown = new Map();  // the first instance id of an opponent's card -> its card id
const userShown = new Set();      // card ids of the user's cards seen in public zones
const firstId = (id) => { while (renamedFrom.has(id)) id = renamedFrom.get(id); return id; };
for (const line of game.slice(0, endAt)) {
  if (!line.includes('gameStateMessage')) continue;
  const record = JSON.parse(line);
  for (const message of record.greToClientEvent?.greToClientMessages ?? []) {
    const state = message.gameStateMessage;
    if (!state) continue;
    for (const annotation of state.annotations ?? []) {
      if (!annotation.type?.includes('AnnotationType_ObjectIdChanged')) continue;
      const detail = (key) => annotation.details?.find((d) => d.key === key)?.valueInt32?.[0];
      if (detail('orig_id') !== undefined && detail('new_id') !== undefined) renamedFrom.set(detail('new_id'), detail('orig_id'));
    }
    for (const object of state.gameObjects ?? []) objects.set(object.instanceId, object);
    for (const zone of state.zones ?? []) {
      if (!PUBLIC_ZONES.has(zone.type)) continue;
      for (const id of zone.objectInstanceIds ?? []) {
        const object = objects.get(id);
        if (!object?.grpId || !CARD_OBJECTS.has(object.type)) continue;
        if (object.ownerSeatId === 1) userShown.add(object.grpId);
        else if (object.ownerSeatId === 2 && !opponentShown.has(firstId(id))) opponentShown.set(firstId(id), object.grpId);
      }
    }
  }
}
const expected = new Map();  // card id -> copies the opponent showed
for (const card of opponentShown.values()) expected.set(card, (expected.get(card) ?? 0) + 1);
const deckIds = new Set(JSON.parse(deckLine).greToClientEvent.greToClientMessages[0].connectResp.deckMessage.deckCards);
assert.ok(userShown.size > 10 && [...userShown].every((card) => deckIds.has(card)),
  'the player shows many cards of the deck, and only cards of it');
assert.ok(![...expected.keys()].some((card) => deckIds.has(card)), 'the two decks share no card');

// Card names of the built-in card lists; a card the program cannot name offline shows as "#<id>".
const idsByName = new Map();
for (const set of ['FIN', 'EOE', 'FDN', 'MKM', 'OTJ', 'LCI', 'BLB', 'SOS', 'MSH', 'TMT', 'DSK', 'TDM', 'TLA', 'HOB']) {
  const file = path.join(REPO, 'data/ratings/archives', `${set}.json`);
  for (const card of JSON.parse(readFileSync(file, 'utf8'))) {
    if (!idsByName.has(card.name)) idsByName.set(card.name, new Set());
    idsByName.get(card.name).add(card.mtga_id);
  }
}
const idsOfShownName = (name) => (/^#\d+$/.test(name) ? new Set([Number(name.slice(1))]) : idsByName.get(name) ?? new Set());

// --- the program ------------------------------------------------------------------------
const host = await startHost();
const browser = await launchBrowser();
after(async () => {
  await browser.close();
  assert.equal(await host.stop(), 0, 'the program ends cleanly when its input closes');
  await host.dispose();
});

const opponentRows = (page) => page.evaluate(() => [...document.querySelectorAll('#main .game-card')].map((row) => ({
  name: row.querySelector('.game-card-name')?.textContent ?? '',
  count: Number((row.querySelector('.game-card-stats')?.textContent ?? '').replace(/^×(\d+).*$/, '$1')),
})));

test('the live deck tracker shows the opponent\'s cards of a long real game as the log has them', async () => {
  const page = await openWindow(browser, host, 'main');
  await page.waitForSelector('#main .empty');

  // The game grows in the log as it is played, in a few hundred writes.
  const lines = [...game.slice(0, playingAt + 1), deckLine, ...game.slice(playingAt + 1, endAt)];
  for (let at = 0; at < lines.length; at += 200) appendLines(host.logPath, lines.slice(at, at + 200));

  // Own deck first: the tracker shows the submitted deck.
  await page.waitForSelector('#main .game-hud [data-opponent-deck]', { timeout: 30000 });
  await page.click('#main .game-hud [data-opponent-deck]');
  const total = [...expected.values()].reduce((sum, count) => sum + count, 0);
  // The tracker catches up with the log while the game is being read.
  const rows = await waitFor(async () => {
    const now = await opponentRows(page);
    return now.reduce((sum, row) => sum + row.count, 0) === total ? now : undefined;
  }, `the tracker counts the ${total} cards the opponent showed`, 40000).catch(async (error) => {
    throw new Error(`${error.message}; shown: ${JSON.stringify(await opponentRows(page))}`);
  });
  await screenshot(page, 'overlay-opponent-cards');

  // Every row is a card of the opponent's, counted as often as the log shows it. A name the
  // card lists here do not hold (a basic land) must stand for the one card left over.
  const shown = new Set();
  const unlisted = [];
  for (const row of rows) {
    const ids = [...idsOfShownName(row.name)].filter((id) => expected.has(id) || deckIds.has(id));
    if (!ids.length) {
      unlisted.push(row);
      continue;
    }
    assert.ok(!ids.some((id) => deckIds.has(id)), `"${row.name}" is the user's own card, not the opponent's`);
    const copies = ids.reduce((sum, id) => sum + (expected.get(id) ?? 0), 0);
    assert.equal(row.count, copies, `"${row.name}": ${copies} shown by the opponent`);
    for (const id of ids) shown.add(id);
  }
  const left = [...expected.keys()].filter((id) => !shown.has(id));
  assert.deepEqual(unlisted.map((row) => row.count).sort(), left.map((id) => expected.get(id)).sort(),
    `the rows ${JSON.stringify(unlisted)} are the cards ${JSON.stringify(left)} left over`);
  assert.ok(unlisted.length <= 1, 'at most one card is named from elsewhere');

  // The snapshot's deck view agrees with the page.
  const snapshot = await page.evaluate(() => window.__QUOR__.invoke('get_snapshot', {}));
  assert.equal(snapshot.activity, 'deck');
  assert.deepEqual(snapshot.deck.opp_cards.map((card) => [card.name, card.count]), rows.map((row) => [row.name, row.count]));
  assert.equal(snapshot.deck.cards.reduce((sum, card) => sum + card.qty, 0), 60, 'the user\'s deck of 60 cards');
  afterCheck(page);
});
