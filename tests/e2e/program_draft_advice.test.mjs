// The real program advises the recorded DSK Premier Draft with a cached 17Lands reply for
// the set in its rating library folder (the demo's reply: real DSK figures), as a player
// online would have it: the advice must follow the observed win rates. What is expected
// comes from the log and the reply itself, not from the program.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { REPO, startHost, launchBrowser, openWindow, afterCheck, appendLines, logLines, waitFor } from './e2e_harness.mjs';

// --- what the log and the reply say ---------------------------------------------------
const draftLines = logLines('premier-draft.log');
const jsonOf = (line) => JSON.parse(line.slice(line.indexOf('{')));
const packs = new Map();  // pick label -> the pack's Arena ids
for (const line of draftLines.slice(0, 126)) {
  if (!line.includes('Draft.Notify')) continue;
  const notice = jsonOf(line);
  packs.set(`Pack ${notice.SelfPack} Pick ${notice.SelfPick}`, notice.PackCards.split(',').map(Number));
}
assert.equal(packs.size, 42, 'the recorded draft has three packs of fourteen picks');

const replyText = readFileSync(path.join(REPO, 'data/demo/ratings_DSK_PremierDraft.json'), 'utf8');
const reply = new Map(JSON.parse(replyText).map((record) => [record.mtga_id, record]));
const gih = (id) => reply.get(id)?.ever_drawn_win_rate ?? undefined;
const isLand = (id) => (reply.get(id)?.types ?? []).some((type) => /\bLand\b/.test(type));
const BASICS = new Set(['Plains', 'Island', 'Swamp', 'Mountain', 'Forest']);

// --- the program, with the reply cached in its rating library folder --------------------
const profile = mkdtempSync(path.join(os.tmpdir(), 'quor-e2e-advice-'));
const library = path.join(profile, 'Library', 'Application Support', 'Quor');
mkdirSync(library, { recursive: true });
writeFileSync(path.join(library, 'ratings_DSK_PremierDraft.json'), replyText);  // written now: a fresh reply
const host = await startHost({ dataDir: profile });
const browser = await launchBrowser();
after(async () => {
  await browser.close();
  assert.equal(await host.stop(), 0, 'the program ends cleanly when its input closes');
  rmSync(profile, { recursive: true, force: true });
});

test('observed win rates rank every pack of a real draft', async () => {
  const page = await openWindow(browser, host, 'main');
  await page.waitForSelector('#main .empty');
  await page.evaluate(async () => {
    window.__e2eViews = [];
    await window.__QUOR__.event.listen('draft-update', (event) => window.__e2eViews.push(event.payload));
  });

  appendLines(host.logPath, logLines('dsk-event-join.log'));
  appendLines(host.logPath, draftLines.slice(0, 126));
  const views = await waitFor(async () => {
    const all = await page.evaluate(() => window.__e2eViews);
    const byLabel = new Map();
    for (const view of all) {
      if (!view.pack_pending && packs.has(view.pick_label) && !byLabel.has(view.pick_label)) byLabel.set(view.pick_label, view);
    }
    return byLabel.size === packs.size ? byLabel : undefined;
  }, 'an advised view of every pack', 120000);

  let provisional = 0;
  let bestFirst = 0;
  const misses = [];
  for (const [label, ids] of packs) {
    const view = views.get(label);
    assert.deepEqual(view.cards.map((card) => card.arena_id).sort(), [...ids].sort(), `${label}: the advice rates the pack`);
    if (view.pick_verdict === 'Provisional only') provisional += 1;
    if (view.cards.slice(0, 2).every((card) => card.evidence_observed && card.evidence_source.startsWith('17Lands'))) {
      assert.doesNotMatch(view.pick_comparison, /Power/, `${label}: cards ranked on win rates are not said to be ranked on Quor Power`);
    }

    const top = view.cards[0];
    const best = Math.max(...ids.map((id) => gih(id) ?? -1));
    if (gih(top.arena_id) === best) bestFirst += 1;
    else misses.push(`${label}: ${top.name} (${gih(top.arena_id)}) over ${best}`);

    const ratedSpell = ids.some((id) => gih(id) !== undefined && !isLand(id));
    assert.ok(!(BASICS.has(top.name) && ratedSpell), `${label}: a basic land (${top.name}) is not put first over rated cards`);
    for (const card of view.cards) {
      if (BASICS.has(card.name)) {
        assert.ok(!card.reasons.some((reason) => reason.startsWith('cheap spell')), `${label}: ${card.name} is no spell`);
      }
    }
  }
  console.log(`# "Provisional only" in ${provisional} of 42 packs; the best-GIH card first in ${bestFirst} of 42`);
  assert.ok(provisional <= 4, `at most 4 of 42 verdicts are "Provisional only" (${provisional})`);
  assert.ok(bestFirst >= 24, `the pack's best-GIH card is first in at least 24 of 42 packs (${bestFirst}):\n${misses.join('\n')}`);

  const first = views.get('Pack 1 Pick 1').cards[0];
  assert.ok(gih(first.arena_id) >= 0.60, `P1p1's top card has a GIH win rate of 60% or more (${first.name}: ${gih(first.arena_id)})`);
  assert.ok(first.reasons.some((reason) => reason.includes('GIH WR')), 'its reasons give its GIH win rate');
  afterCheck(page);
});
