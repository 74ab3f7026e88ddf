// The real program follows a real Premier Draft as the game writes it: the event join,
// then the recorded draft's 42 picks (every pack notice twice, then the pick), the end
// of the draft and the deck submissions, appended to the log while the program runs.
// What is expected comes from the log itself and the set's card list, not from the program.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import {
  REPO, startHost, launchBrowser, openWindow, afterCheck, appendLines, logLines, screenshot, waitFor,
} from './e2e_harness.mjs';

// --- what the log says ------------------------------------------------------------
const draftLines = logLines('premier-draft.log');
const jsonOf = (line) => JSON.parse(line.slice(line.indexOf('{')));
const picks = [];  // {label, packIds, notices: [line...], pickLine, pickedId}
for (const line of draftLines.slice(0, 126)) {
  if (line.includes('Draft.Notify')) {
    const notice = jsonOf(line);
    const label = `Pack ${notice.SelfPack} Pick ${notice.SelfPick}`;
    if (picks.at(-1)?.label !== label) picks.push({ label, packIds: notice.PackCards.split(',').map(Number), notices: [] });
    picks.at(-1).notices.push(line);
  } else if (line.includes('EventPlayerDraftMakePick')) {
    const request = JSON.parse(jsonOf(line).request);
    const current = picks.at(-1);
    assert.equal(`Pack ${request.Pack} Pick ${request.Pick}`, current.label, 'a pick follows its own pack');
    current.pickLine = line;
    current.pickedId = request.GrpIds[0];
  }
}
assert.equal(picks.length, 42, 'the recorded draft has three packs of fourteen picks');
assert.ok(picks.every((pick) => pick.notices.length === 2 && pick.pickLine), 'every pack is noticed twice, then picked');
const afterPicks = draftLines.slice(126);  // the deck submissions

// The set's card names by Arena id, from the built-in DSK card list (the basic lands of
// the packs' land slot, 92372 to 92381, are not in it).
const dskNames = new Map(JSON.parse(readFileSync(path.join(REPO, 'data/ratings/archives/DSK.json'), 'utf8'))
  .map((card) => [card.mtga_id, card.name]));
const pickedNames = picks.map((pick) => dskNames.get(pick.pickedId)).filter(Boolean);
assert.equal(pickedNames.length, 41, 'every pick but one basic land is a card of the set\'s list');

// --- the program --------------------------------------------------------------------
const host = await startHost();
const browser = await launchBrowser();
after(async () => {
  await browser.close();
  assert.equal(await host.stop(), 0, 'the program ends cleanly when its input closes');
  await host.dispose();
});

const shownDraft = (page) => page.evaluate(() => ({
  mode: document.getElementById('mode-label').textContent,
  sub: document.querySelector('.draft-sub')?.textContent ?? '',
  hero: document.querySelector('.draft-hero .draft-pick-name')?.textContent ?? '',
  ranked: [...document.querySelectorAll('.draft-row .nm')].map((row) => row.textContent),
}));
const snapshotOf = (page) => page.evaluate(() => window.__QUOR__.invoke('get_snapshot', {}));

// The page shows the pack of `pick` with its recommendation, as the program's snapshot has it.
async function checkPage(page, pick, index) {
  const shown = await waitFor(async () => {
    const now = await shownDraft(page);
    return now.sub.includes(` · ${pick.label} · `) && now.hero ? now : undefined;
  }, `the overlay shows ${pick.label}`, 15000);
  assert.equal(shown.mode, 'Draft assistant');
  assert.match(shown.sub, new RegExp(`^DSK · PremierDraft · ${pick.label} · ${index} picks`), 'picks so far are counted');

  const snapshot = await snapshotOf(page);
  assert.equal(snapshot.activity, 'draft');
  assert.equal(snapshot.draft.pick_label, pick.label);
  assert.equal(snapshot.draft.pool_size, index);
  assert.equal(snapshot.draft.pack_pending, false);
  assert.deepEqual(snapshot.draft.cards.map((card) => card.arena_id).sort(), [...pick.packIds].sort(),
    `${pick.label}: the advice rates exactly the pack`);
  assert.ok(shown.hero.startsWith(snapshot.draft.cards[0].name), `${pick.label}: the hero is the snapshot's top card`);
  assert.deepEqual(shown.ranked, snapshot.draft.cards.slice(1, 1 + shown.ranked.length).map((card) => card.name),
    `${pick.label}: the ranking below it is the snapshot's`);
  if (index === 2) await screenshot(page, 'overlay-during-pick');
}

test('the overlay advises every pick of a real draft and shows the deck build at its end', async () => {
  const page = await openWindow(browser, host, 'main');
  await page.waitForSelector('#main .empty');
  // Every event the page is sent, in order.
  await page.evaluate(async () => {
    window.__e2eEvents = [];
    for (const name of ['draft-update', 'draft-summary-update', 'activity-update']) {
      await window.__QUOR__.event.listen(name, (event) => window.__e2eEvents.push({ name, payload: event.payload }));
    }
  });

  // The log grows pick by pick; at the first pick of each pack, a pick in the middle of it
  // and the last pick, the page is compared with the log and with the program's snapshot.
  const checkpoints = new Set([0, 2, 7, 14, 21, 28, 35, 41]);
  appendLines(host.logPath, logLines('dsk-event-join.log'));
  for (const [index, pick] of picks.entries()) {
    appendLines(host.logPath, pick.notices);
    if (checkpoints.has(index)) await checkPage(page, pick, index);
    appendLines(host.logPath, [pick.pickLine]);
  }

  // The draft ends: its end line, then the deck submissions.
  appendLines(host.logPath, logLines('dsk-draft-complete.log'));
  appendLines(host.logPath, afterPicks);
  // (The page may briefly go back to the last pack when a snapshot it asked for before the
  // draft ended answers after the end's events; the next snapshot puts the build back.)
  const build = await waitFor(() => page.evaluate(() => {
    const rows = [...document.querySelectorAll('.build-option.recommended .build-card-row')];
    const mode = document.getElementById('mode-label').textContent;
    if (mode !== 'Deck build' || !rows.length) return undefined;
    return {
      mode,
      sub: document.querySelector('.draft-sub')?.textContent ?? '',
      note: document.querySelector('.build-option.recommended .build-option-note')?.textContent ?? '',
      rows: rows.map((row) => ({ name: row.dataset.name, qty: Number.parseInt(row.querySelector('.qty').textContent, 10),
        land: row.classList.contains('land') })),
    };
  }), 'the overlay shows the deck build', 15000);
  await screenshot(page, 'overlay-deck-build');
  assert.equal(build.mode, 'Deck build');
  assert.match(build.sub, /^DSK · PremierDraft · 42 picked cards/);
  // The recommended deck is built from the drafted cards: never more copies than were picked.
  const BASICS = new Set(['Plains', 'Island', 'Swamp', 'Mountain', 'Forest']);
  // (A card the program has no name for offline is shown by its Arena id, "#92380".)
  const picked = new Map();
  for (const { pickedId } of picks) {
    const name = dskNames.get(pickedId) ?? `#${pickedId}`;
    picked.set(name, (picked.get(name) ?? 0) + 1);
  }
  for (const row of build.rows) {
    if (BASICS.has(row.name)) continue;
    assert.ok(row.qty <= (picked.get(row.name) ?? 0), `${row.name}: ${row.qty} in the deck, ${picked.get(row.name) ?? 0} drafted`);
  }
  // "23 spells · 17 lands · 9× Swamp · 8× Forest": the basics come on top of the cards listed.
  // The drafted lands are listed with the lands, not among the spells.
  const basics = [...build.note.matchAll(/(\d+)× (Plains|Island|Swamp|Mountain|Forest)/g)].map((m) => Number(m[1]));
  const summary = (await snapshotOf(page)).draft_summary;
  const draftedLands = summary.build_options[0].lands.reduce((sum, land) => sum + land.qty, 0);
  const deckSize = build.rows.reduce((sum, row) => sum + row.qty, 0) + draftedLands + basics.reduce((sum, qty) => sum + qty, 0);
  assert.equal(deckSize, 40, `a forty-card limited deck (${build.note})`);
  assert.equal(summary.pool_size, 42);
  assert.deepEqual(build.rows.map((row) => row.name).sort(),
    summary.build_options[0].cards.map((card) => card.name).sort(), 'the page shows the snapshot\'s recommended deck');

  // Every pack notice gave a draft update rating that pack, whose recommendation is a card
  // of it under its own name; every pick moved the draft on with the card picked.
  const events = await page.evaluate(() => window.__e2eEvents);
  const updates = events.filter((event) => event.name === 'draft-update').map((event) => event.payload);
  for (const pick of picks) {
    const forPack = updates.filter((view) => view.pick_label === pick.label && !view.pack_pending);
    assert.equal(forPack.length, 2, `${pick.label}: one update per notice`);
    for (const view of forPack) {
      assert.deepEqual(view.cards.map((card) => card.arena_id).sort(), [...pick.packIds].sort());
      const top = view.cards[0];
      assert.ok(pick.packIds.includes(top.arena_id), `${pick.label}: the recommendation is a card of the pack`);
      if (dskNames.has(top.arena_id)) assert.equal(top.name, dskNames.get(top.arena_id));
    }
    const moved = updates.filter((view) => view.pick_label === pick.label && view.pack_pending);
    assert.equal(moved.length, 1, `${pick.label}: the pick gives one update`);
    const pickedName = dskNames.get(pick.pickedId);
    if (pickedName) assert.equal(moved[0].last_pick.picked_name, pickedName, `${pick.label}: the card picked`);
    else assert.ok(moved[0].last_pick.picked_name, `${pick.label}: the card picked is named`);
    const rank = moved[0].cards.findIndex((card) => card.arena_id === pick.pickedId) + 1;
    assert.equal(moved[0].last_pick.rank, rank, `${pick.label}: the picked card's place in the advice`);
  }
  const last = events.at(-1);
  assert.deepEqual(last, { name: 'activity-update', payload: 'draft-summary' }, 'the overlay ends on the deck build');
  afterCheck(page);
});
