// Text from outside the program (card, set, deck and event names, opponents) is shown
// isolated, with its direction controls as visible escapes: a name cannot reorder the
// rest of its row, on any page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { afterCheck, fixture, openWindow } from './fixture_bridge.mjs';
import { bridge, browser, overlay, snapshot } from './overlay_harness.mjs';

const CONTROLS = /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/u;
// A right-to-left override in the middle of a name, a name in a right-to-left script,
// and one that tries to close an isolate around it.
const NAMES = ['Ev\u202EQxa', '\u05D0\u05D1\u05D2 Qxb', 'Qx\u2069\u202Bc'];

test('the helper escapes, shows controls and isolates', async () => {
  const page = await overlay(snapshot());
  const cases = [
    ['Plain Name', '<bdi>Plain Name</bdi>'],
    ['A\u202EB', '<bdi>A\\u202EB</bdi>'],
    ['<b>&"\'', '<bdi>&lt;b&gt;&amp;&quot;&#39;</bdi>'],
    ['x\u2066y\u2069z\u200F', '<bdi>x\\u2066y\\u2069z\\u200F</bdi>'],
    [42, '<bdi>42</bdi>'],
    [null, ''],
    [undefined, ''],
  ];
  const got = await page.evaluate((values) => values.map((v) => outsideText(v)), cases.map(([v]) => v));
  cases.forEach(([value, want], i) => assert.equal(got[i], want, JSON.stringify(value)));
  afterCheck(page);
});

test('a name\'s initials are letters or digits, never a direction control', async () => {
  const page = await overlay(snapshot());
  const cases = [
    ['Ogre Slayer', 'OS'],
    ['\u202EOgre Slayer', 'OS'],
    ['\u2067\u200F Plains', 'P'],
    ['\u05D0\u05D1 qx', '\u05D0Q'],
    ['Bear-Trap, The', 'BT'],
    ['\u202E', '?'],
    ['', '?'],
  ];
  const got = await page.evaluate((names) => names.map((name) => nameInitials(name)), cases.map(([name]) => name));
  cases.forEach(([name, want], i) => assert.equal(got[i], want, JSON.stringify(name)));
  afterCheck(page);
});

// Every text node holding one of the names lies inside an isolate, and no direction
// control is left raw in what the page shows.
function checkIsolated(page, marker) {
  return page.evaluate(({ marker, controls }) => {
    const loose = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (node.parentElement.closest('script, style')) continue;
      if (new RegExp(controls, 'u').test(node.data)) loose.push('raw control: ' + JSON.stringify(node.data));
      if (node.data.includes(marker) && !node.parentElement.closest('bdi')) loose.push('not isolated: ' + node.data);
    }
    return loose;
  }, { marker, controls: CONTROLS.source });
}

test('the overlay isolates card, set, event and deck names', async () => {
  const draft = fixture('draft_view');
  draft.set = 'Zq\u202Eset';
  draft.format = 'Fq\u202Eformat';
  draft.cards.forEach((card, i) => { card.name = NAMES[i % NAMES.length] + ' ' + i; });
  const page = await overlay(snapshot({ activity: 'draft', draft }));
  await page.waitForSelector('.nm');
  for (const marker of ['Qx', 'Zq', 'Fq']) assert.deepEqual(await checkIsolated(page, marker), [], marker);
  const shown = await page.$eval('.draft-sub', (e) => e.textContent);
  assert.ok(shown.includes('Zq\\u202Eset'), shown);
  afterCheck(page);

  const deck = fixture('deck_view');
  deck.deck_name = 'Dq\u202E Name';
  deck.cards.forEach((card, i) => { card.name = NAMES[i % NAMES.length] + ' ' + i; });
  const game = await overlay(snapshot({ activity: 'deck', deck }), { viewport: { width: 240, height: 680 } });
  await game.waitForSelector('.game-deck-name');
  for (const marker of ['Qx', 'Dq']) assert.deepEqual(await checkIsolated(game, marker), [], marker);
  assert.equal(await game.$eval('.game-deck-name', (e) => e.textContent), 'Dq\\u202E Name');
  afterCheck(game);
});

test('the dashboard isolates deck names, opponents and events', async () => {
  const history = fixture('match_history');
  history.records.forEach((record, i) => {
    record.opponent_name = NAMES[i % NAMES.length];
    record.deck_name = 'Dq\u202E' + i;
    record.queue_kind = 'Kq\u202E';
  });
  await bridge.reset();
  await bridge.reply('get_match_history', history);
  await bridge.reply('get_catalog', fixture('catalog_status'));
  await bridge.reply('get_17lands_status', { enabled: false, configured: false, running: false, executable: 'x', error: null });
  const page = await openWindow(browser, bridge, 'dashboard', { viewport: { width: 1280, height: 900 } });
  await page.waitForFunction(() => document.getElementById('updated').textContent.startsWith('Updated'));
  for (const marker of ['Qx', 'Dq', 'Kq']) assert.deepEqual(await checkIsolated(page, marker), [], marker);
  afterCheck(page);
  await page.context().close();
});
