// The companion's texts that must be true and readable: the game log's real state,
// words that hold on Linux, practice tiles whose names break only between words,
// a tooltip that never outlives its tile, and pictures that fail to load.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { afterCheck } from './fixture_bridge.mjs';

const SHOTS = path.join(process.env.QUOR_BUILD_DIR ?? 'build', 'screenshots');
import { bridge, openDashboard, START_REPLY, CARD_IMAGES, card, state, text, tick } from './dashboard_practice_harness.mjs';

// Pictures under a "/missing/" path fail as they do offline.
const OFFLINE_PICTURES = { match: (url) => url.includes('/missing/'), fulfil: (route) => route.abort('internetdisconnected') };

const LOG = '/home/player/.local/share/Steam/steamapps/compatdata/2141910/pfx/drive_c/users/steamuser/AppData/LocalLow/Game/Player.log';

test('the status line shows the log watcher\'s state of the game\'s log', async () => {
  const cases = [
    [{ path: LOG, state: 'open' }, 'status open', `Reading the game's log at ${LOG}`],
    [{ path: LOG, state: 'waiting' }, 'status waiting', `Waiting for the game's log at ${LOG}`],
    [{ path: LOG, state: 'unreadable' }, 'status unreadable', `Cannot read the game's log at ${LOG}`],
    // Direction controls in the path are shown as escapes, not obeyed.
    [{ path: '/home/p\u202Egol.\u2066x\u2069\u200E\u200F\u061C\u202A\u202B\u202C\u202D\u2067\u2068/Player.log', state: 'open' },
      'status open', "Reading the game's log at /home/p\\u202Egol.\\u2066x\\u2069\\u200E\\u200F\\u061C\\u202A\\u202B\\u202C\\u202D\\u2067\\u2068/Player.log"],
    // No log found anywhere: where Quor looked and how to name the log.
    [{ path: '', state: 'waiting', hint: 'Quor looked in Steam. Set QUOR_LOG_PATH.' }, 'status waiting',
      "No game log found yet. Quor looked in Steam. Set QUOR_LOG_PATH."],
    [{ path: '', state: '' }, 'status unknown', "Looking for the game's log…"],
    [null, 'status unknown', "Looking for the game's log…"],
  ];
  const page = await openDashboard({ view: 'overview', setup: () => bridge.reply('get_snapshot', { activity: '', log: cases[0][0] }) });
  const shows = ([c, l]) => document.getElementById('log-status').className === c &&
    document.getElementById('log-status').textContent === l;
  for (const [log, className, line] of cases) {
    await bridge.reply('get_snapshot', { activity: '', log });
    // The status is read on the page's 5 s timer; a read that a busy machine lost is made
    // again at the next tick.
    let shown = false;
    for (let round = 0; round < 4 && !shown; round += 1) {
      await tick(page);
      shown = await page.waitForFunction(shows, [className, line], { polling: 20, timeout: 7000 }).then(() => true, () => false);
    }
    assert.ok(shown, `the status line shows "${line}"`);
  }
  const words = await page.$eval('aside', (aside) => aside.textContent);
  assert.ok(!/\bMac\b|menu.bar|Arena log connected/.test(words), `no words of another platform or fixed claims: ${words}`);
  assert.match(words, /stays on this computer/);
  afterCheck(page);
});

test('practice tiles break names between words, keep their own tooltip, and show a name for a failed picture', async () => {
  const long = 'Weavemaster Eternal Loremaster';
  const reply = { ...START_REPLY, suggestions: [card(101, long, { review: 'Strong early.' }), card(102, 'Top Card'),
    card(103, 'Lost Picture', { image: 'https://cards.scryfall.io/missing/103.jpg' }), card(104, 'Fourth')] };
  for (const width of [1280, 1000, 820]) {
    const page = await openDashboard({ viewport: { width, height: 900 }, routes: [OFFLINE_PICTURES, CARD_IMAGES],
      setup: () => bridge.reply('sim_start', reply) });
    await page.click('#sim-start');
    await page.waitForSelector('.sim-card');
    // Every word of a name sits on one line.
    const broken = await page.$$eval('.sim-card-name', (names) => names.flatMap((name) => {
      const range = document.createRange();
      const node = (name.querySelector('bdi') ?? name).firstChild;  // the name sits in its isolate
      const out = [];
      for (const match of node.data.matchAll(/\S+/g)) {
        range.setStart(node, match.index);
        range.setEnd(node, match.index + match[0].length);
        const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
        if (lines.size > 1) out.push(match[0]);
      }
      return out;
    }));
    assert.deepEqual(broken, [], `no word breaks at ${width} px`);
    await page.screenshot({ path: path.join(SHOTS, `size-dashboard-practice-${width}.png`) });
    if (width !== 820) { await page.context().close(); continue; }

    // The failed picture becomes the placeholder with the card's name.
    await page.waitForFunction(() => document.querySelector('[data-sim-pick="103"] .sim-ph.picture-missing') !== null, null, { polling: 20 });
    assert.equal(await text(page, '[data-sim-pick="103"] .sim-ph'), 'Lost Picture');
    assert.equal(await page.$$eval('.sim-card img', (imgs) => imgs.filter((i) => i.complete && i.naturalWidth === 0).length), 0);

    // The tooltip follows the pointer's tile, never takes a click, and goes with a pick.
    const first = await page.$('[data-sim-pick="101"]');
    await first.hover();
    await page.waitForFunction(() => !document.getElementById('sim-tip').hidden, null, { polling: 20 });
    assert.equal(await text(page, '#sim-tip'), `${long} — Strong early.`);
    assert.equal(await page.$eval('#sim-tip', (tip) => getComputedStyle(tip).pointerEvents), 'none');
    await bridge.reply('sim_pick', { draft: state({ pick_number: 1, pool: [101], current_pack: [102, 104] }), rank: 1, recommended_name: long,
      suggestions: [card(104, 'Fourth'), card(102, 'Top Card')] });
    await first.click();
    await page.waitForFunction(() => document.getElementById('sim-recap') !== null, null, { polling: 20 });
    // Hidden, or the tooltip of the new tile under the pointer: never the picked card's.
    const tip = await page.evaluate(() => {
      const shown = document.getElementById('sim-tip');
      const under = document.querySelector('.sim-card:hover');
      return shown.hidden ? 'hidden' : shown.textContent === under?.dataset.tip ? 'current' : `stale: ${shown.textContent}`;
    });
    assert.ok(['hidden', 'current'].includes(tip), tip);
    afterCheck(page);
  }
});
