// The real program follows the recorded Premier Draft through restarts, each case with
// the draft cut at several points: the game restarted while the program runs (the game
// moves Player.log to Player-prev.log and starts a new log), the game restarted before
// the program started, the program restarted, a Quick Draft whose status reply lists the
// cards already picked, the draft resumed after another event, and a long log with the
// draft's start far back. In each: the pool is the picks made before the pack shown, the
// pack shown is the one just written, and the finished draft builds from all 42 cards,
// or says plainly how many are missing.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startHost, launchBrowser, openWindow, afterCheck, appendLines, logLines, waitFor } from './e2e_harness.mjs';

// --- what the log says ------------------------------------------------------------
const draftLines = logLines('premier-draft.log');
const JOIN = logLines('dsk-event-join.log');
const DRAFT_END = logLines('dsk-draft-complete.log');
const jsonOf = (line) => JSON.parse(line.slice(line.indexOf('{')));
const picks = [];  // {label, pack, pick, packIds, notices, pickLine, pickedId}
for (const line of draftLines.slice(0, 126)) {
  if (line.includes('Draft.Notify')) {
    const notice = jsonOf(line);
    const label = `Pack ${notice.SelfPack} Pick ${notice.SelfPick}`;
    if (picks.at(-1)?.label !== label) {
      picks.push({ label, pack: notice.SelfPack - 1, pick: notice.SelfPick - 1,
        packIds: notice.PackCards.split(',').map(Number), notices: [] });
    }
    picks.at(-1).notices.push(line);
  } else if (line.includes('EventPlayerDraftMakePick')) {
    picks.at(-1).pickLine = line;
    picks.at(-1).pickedId = JSON.parse(jsonOf(line).request).GrpIds[0];
  }
}
assert.equal(picks.length, 42);
const DECK_LINES = draftLines.slice(126);
// The lines of picks [from, to): each pack's notices and its pick.
const picksLines = (from, to = picks.length) => picks.slice(from, to).flatMap((p) => [...p.notices, p.pickLine]);
// A line of the game's own that is no draft line, as a new log begins with.
const LOG_START = '[UnityCrossThreadLogger]Client.SceneChange {"fromSceneName":"Login","toSceneName":"Home"}';

// A Quick Draft of the same cards, as the bot draft writes it: a status reply listing the
// pack and every card picked so far, and the pick request.
const QUICK = 'QuickDraft_DSK_20260722';
const quickStatus = (index) => JSON.stringify({ CurrentModule: 'BotDraft', Payload: JSON.stringify({
  Result: 'Success', EventName: QUICK, DraftStatus: 'PickNext', PackNumber: picks[index].pack,
  PickNumber: picks[index].pick, DraftPack: picks[index].packIds.map(String), PackStyles: [],
  PickedCards: picks.slice(0, index).map((p) => String(p.pickedId)), PickedStyles: [] }) });
const quickPick = (index) => `[UnityCrossThreadLogger]==> BotDraftDraftPick ${JSON.stringify({ id: `q${index}`,
  request: JSON.stringify({ EventName: QUICK, PickInfo: { EventName: QUICK, CardId: null,
    CardIds: [String(picks[index].pickedId)], PackNumber: picks[index].pack, PickNumber: picks[index].pick } }) })}`;
const quickJoin = `[UnityCrossThreadLogger]==> EventJoin ${JSON.stringify({ id: 'qj', request: JSON.stringify({ EventName: QUICK }) })}`;
const sealedJoin = `[UnityCrossThreadLogger]==> EventJoin ${JSON.stringify({ id: 'sj', request: JSON.stringify({ EventName: 'Sealed_DSK_20260722' }) })}`;

// --- the program --------------------------------------------------------------------
const browser = await launchBrowser();
const profiles = [];
after(async () => {
  await browser.close();
  for (const profile of profiles) rmSync(profile, { recursive: true, force: true });
});

// A profile folder with the game's logs: Player.log and, when given, Player-prev.log.
function gameFolder({ current = [], previous } = {}) {
  const profile = mkdtempSync(path.join(os.tmpdir(), 'quor-e2e-restarts-'));
  profiles.push(profile);
  const logPath = path.join(profile, 'Player.log');
  writeFileSync(logPath, current.map((line) => line + '\n').join(''));
  if (previous) writeFileSync(path.join(profile, 'Player-prev.log'), previous.map((line) => line + '\n').join(''));
  return { profile, logPath, previousPath: path.join(profile, 'Player-prev.log') };
}

// Runs the program on the folder's logs with the overlay's page open, then stops it.
async function withProgram(folder, use) {
  const host = await startHost({ dataDir: folder.profile, logPath: folder.logPath });
  const page = await openWindow(browser, host, 'main');
  try {
    await use(host, page);
    afterCheck(page);
  } finally {
    await page.context().close();
    assert.equal(await host.stop(), 0, 'the program ends cleanly');
  }
}

const snapshotOf = (page) => page.evaluate(() => window.__QUOR__.invoke('get_snapshot', {}));

// The program shows the pack of pick `index` (just written) with the pool the player has
// then: every pick before it, or `missing` of them said to be missing.
async function expectPack(page, index, { missing = 0, set = 'DSK', what = '' } = {}) {
  const pick = picks[index];
  const draft = await waitFor(async () => {
    const now = (await snapshotOf(page)).draft;
    return now?.pick_label === pick.label && !now.pack_pending ? now : undefined;
  }, `${what}: the overlay shows ${pick.label}`, 20000);
  assert.deepEqual(draft.cards.map((card) => card.arena_id).sort(), [...pick.packIds].sort(), `${what}: the pack just written`);
  assert.equal(draft.pool_size, index - missing, `${what}: the pool at ${pick.label}`);
  assert.equal(draft.missing_picks, missing, `${what}: the picks said to be missing at ${pick.label}`);
  assert.equal(draft.set, set, `${what}: the set`);
  const shownMissing = await page.evaluate(() => document.querySelector('.draft-missing')?.textContent ?? '');
  if (missing) assert.match(shownMissing, new RegExp(`^${missing} picks? before Quor started (are|is) missing$`), what);
  else assert.equal(shownMissing, '', `${what}: nothing said missing`);
}

// The draft ends; the build is made from all 42 cards, or says from how many.
async function expectBuild(page, { missing = 0, event = 'DSK · PremierDraft', what = '' } = {}) {
  const summary = await waitFor(async () => {
    const snapshot = await snapshotOf(page);
    return snapshot.activity === 'draft-summary' && snapshot.draft_summary ? snapshot.draft_summary : undefined;
  }, `${what}: the deck build`, 20000);
  assert.equal(summary.pool_size, 42 - missing, `${what}: the build's pool`);
  assert.equal(summary.missing_picks, missing, `${what}: the picks missing from the build`);
  const sub = await waitFor(() => page.evaluate(() => (document.getElementById('mode-label')?.textContent === 'Deck build'
    ? document.querySelector('.draft-sub')?.textContent : undefined)), `${what}: the build on the page`);
  assert.ok(sub.startsWith(`${event} · ${missing ? `${42 - missing} of 42` : '42'} picked cards`),
    `${what}: the build says from how many cards it is made (${sub})`);
}

// From the pack of pick `index` (its notices written) to the draft's end.
function finishDraft(logPath, index) {
  appendLines(logPath, [picks[index].pickLine, ...picksLines(index + 1), ...DRAFT_END, ...DECK_LINES]);
}

for (const cut of [7, 20, 30]) {
  test(`the game restarts before ${picks[cut].label} while the program runs`, async () => {
    const folder = gameFolder({ current: [LOG_START] });
    await withProgram(folder, async (host, page) => {
      appendLines(folder.logPath, [...JOIN, ...picksLines(0, cut - 1), ...picks[cut - 1].notices]);
      await expectPack(page, cut - 1, { what: 'before the restart' });
      appendLines(folder.logPath, [picks[cut - 1].pickLine]);
      await waitFor(async () => ((await snapshotOf(page)).draft?.pack_pending ? true : undefined), 'the pick read');
      // The game restarts: its log moves aside, and the new one goes on with the next pack.
      renameSync(folder.logPath, folder.previousPath);
      writeFileSync(folder.logPath, `${LOG_START}\n`);
      appendLines(folder.logPath, picks[cut].notices);
      await expectPack(page, cut, { what: 'after the restart' });
      finishDraft(folder.logPath, cut);
      await expectBuild(page, { what: 'after the restart' });
    });
  });
}

for (const cut of [1, 20, 41]) {
  test(`the game restarted at ${picks[cut].label}, then the program started`, async () => {
    const folder = gameFolder({
      previous: [LOG_START, ...JOIN, ...picksLines(0, cut)],
      current: [LOG_START, ...picks[cut].notices],
    });
    await withProgram(folder, async (host, page) => {
      await expectPack(page, cut, { what: 'the earlier picks from the previous log' });
      finishDraft(folder.logPath, cut);
      await expectBuild(page, { what: 'the earlier picks from the previous log' });
    });
  });
}

test('the program restarted twice after a game restart at Pack 3 Pick 2', async () => {
  const cut = 29;
  const folder = gameFolder({
    previous: [LOG_START, ...JOIN, ...picksLines(0, 25)],
    current: [LOG_START, ...picksLines(25, cut), ...picks[cut].notices],
  });
  await withProgram(folder, (host, page) => expectPack(page, cut, { what: 'first start' }));
  appendLines(folder.logPath, [picks[cut].pickLine, ...picks[cut + 1].notices]);
  await withProgram(folder, async (host, page) => {
    await expectPack(page, cut + 1, { what: 'second start' });
    finishDraft(folder.logPath, cut + 1);
    await expectBuild(page, { what: 'second start' });
  });
});

test('the previous log holds another draft: the missing picks are said, never made up', async () => {
  const cut = 20;
  const other = picksLines(0, 3).map((line) => line.replaceAll('22d4d8a4-7965-4a5c-8707-9b43274d7272', 'another-draft'));
  const folder = gameFolder({
    previous: [LOG_START, ...JOIN, ...other],
    current: [LOG_START, ...picks[cut].notices],
  });
  await withProgram(folder, async (host, page) => {
    // Nothing in the log names the draft's event: its set is not known either.
    await expectPack(page, cut, { missing: cut, set: '', what: 'another draft before' });
    finishDraft(folder.logPath, cut);
    await expectBuild(page, { missing: cut, event: ' · Unknown', what: 'another draft before' });
  });
});

for (const cut of [4, 23]) {
  test(`a Quick Draft whose status reply at ${picks[cut].label} lists the cards picked`, async () => {
    // The program starts with only the reply in the log: the pool is the cards it lists.
    const folder = gameFolder({ current: [LOG_START, quickStatus(cut)] });
    await withProgram(folder, async (host, page) => {
      await expectPack(page, cut, { what: 'the status reply' });
      const snapshot = await snapshotOf(page);
      assert.equal(snapshot.draft.format, 'QuickDraft');
      appendLines(folder.logPath, [quickPick(cut), quickStatus(cut + 1)]);
      await expectPack(page, cut + 1, { what: 'the next status reply' });
    });
  });
}

for (const cut of [20, 35]) {
  test(`the draft resumed at ${picks[cut].label} after a Quick Draft joined for three picks`, async () => {
    const folder = gameFolder({ current: [LOG_START] });
    await withProgram(folder, async (host, page) => {
      appendLines(folder.logPath, [...JOIN, ...picksLines(0, cut)]);
      appendLines(folder.logPath, [quickJoin]);
      for (let i = 0; i < 3; ++i) appendLines(folder.logPath, [quickStatus(i), quickPick(i)]);
      appendLines(folder.logPath, [quickStatus(3)]);
      await expectPack(page, 3, { what: 'the Quick Draft' });
      appendLines(folder.logPath, picks[cut].notices);
      await expectPack(page, cut, { what: 'the draft resumed' });
      const snapshot = await snapshotOf(page);
      assert.equal(snapshot.draft.format, 'PremierDraft');
      finishDraft(folder.logPath, cut);
      await expectBuild(page, { what: 'the draft resumed' });
    });
  });
}

test('a Sealed event joined after an abandoned draft takes its pack off the overlay', async () => {
  const folder = gameFolder({ current: [LOG_START] });
  await withProgram(folder, async (host, page) => {
    appendLines(folder.logPath, [...JOIN, ...picksLines(0, 5), ...picks[5].notices]);
    await expectPack(page, 5, { what: 'the draft' });
    appendLines(folder.logPath, [picks[5].pickLine, sealedJoin]);
    await waitFor(async () => ((await snapshotOf(page)).activity === '' ? true : undefined), 'the overlay leaves the draft');
  });
});

for (const cut of [6, 30]) {
  test(`a long log whose draft began far back, the program started at ${picks[cut].label}`, async () => {
    // More than a megabyte of other lines (no game among them) after pick 5.
    const filler = Array.from({ length: 12000 }, (_, i) => `[UnityCrossThreadLogger]{"transactionId":"${i}","payload":"${'x'.repeat(80)}"}`);
    const folder = gameFolder({
      current: [LOG_START, ...JOIN, ...picksLines(0, 5), ...filler, ...picksLines(5, cut), ...picks[cut].notices],
    });
    await withProgram(folder, async (host, page) => {
      await expectPack(page, cut, { what: 'the long log' });
      assert.equal((await snapshotOf(page)).draft.format, 'PremierDraft', 'the join line was read');
      finishDraft(folder.logPath, cut);
      await expectBuild(page, { what: 'the long log' });
    });
  });
}
