// The pages' polls run only while their window is on screen: a hidden window's page
// reads nothing, and reads once at once when it is shown again, then on its timer. The
// badge layer reads the pointer only while badges are drawn. Each page runs on a
// paused clock that the test moves; what the page asks for is counted as it asks (every
// bridge call goes out through fetch at once), and a hidden window is told to the page
// as the desktop's view tells it: the document's visibility and its change event.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { startBridge, launchBrowser, openWindow, fixture, afterCheck } from './fixture_bridge.mjs';

let bridge;
let browser;
before(async () => {
  bridge = await startBridge();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await bridge?.close();
});
afterEach(async () => {
  for (const context of browser.contexts()) await context.close();
});

// Counts the bridge calls by command as the page makes them, and those whose answer
// the page has not handled yet: an answer counts as handled in the task after its
// body was read, once the page's own steps on it (promise reactions) have run. That
// task is a message, which the paused clock does not hold back.
const COUNT_CALLS = () => {
  window.__calls = {};
  window.__pending = 0;
  const send = window.fetch.bind(window);
  const handled = new MessageChannel();
  handled.port1.onmessage = () => { window.__pending -= 1; };
  window.fetch = (url, options) => {
    try {
      const { cmd } = JSON.parse(options?.body ?? '{}');
      if (cmd) window.__calls[cmd] = (window.__calls[cmd] ?? 0) + 1;
    } catch {}
    window.__pending += 1;
    return send(url, options).then((response) => {
      const read = response.json.bind(response);
      response.json = () => read().finally(() => handled.port2.postMessage(null));
      return response;
    }, (error) => {
      handled.port2.postMessage(null);
      throw error;
    });
  };
};
const calls = (page, cmd) => page.evaluate((name) => window.__calls[name] ?? 0, cmd);
// Every call answered (and so every event subscription in place).
const settled = (page) => page.waitForFunction(() => window.__pending === 0, null, { polling: 20 });
async function tick(page, ms) {
  await page.clock.runFor(ms);
  await settled(page);
}

function setShown(page, shown) {
  return page.evaluate((visible) => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (visible ? 'visible' : 'hidden') });
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => !visible });
    document.dispatchEvent(new Event('visibilitychange'));
  }, shown);
}

const card = (id, i) => ({ arena_id: id, pack_index: 0, display_index: i, name: `Card ${i}`, rarity: 'common', score: 50,
  power: 40, intrinsic_power: 40, fit_delta: 0, grade: 'B', reasons: [] });
const draftSnapshot = () => ({ ...fixture('snapshot_idle'), activity: 'draft',
  draft: { ...fixture('draft_view'), pick_label: 'Pack 1 Pick 1', pack_pending: false, cards: [card(500, 0), card(501, 1)] } });

// A page's reads while shown, hidden and shown again.
async function checkStopsAndResumes(page, cmd, periodMs) {
  await settled(page);
  const shown = await calls(page, cmd);
  for (let i = 0; i < 3; i++) await tick(page, periodMs);
  assert.ok(await calls(page, cmd) >= shown + 3, `${cmd} is read on the timer while shown`);

  await setShown(page, false);
  const hidden = await calls(page, cmd);
  await tick(page, periodMs * 10);
  assert.equal(await calls(page, cmd), hidden, `no ${cmd} while hidden`);

  await setShown(page, true);
  assert.equal(await calls(page, cmd), hidden + 1, `one ${cmd} at once when shown again`);
  await settled(page);
  for (let i = 0; i < 2; i++) await tick(page, periodMs);
  assert.ok(await calls(page, cmd) >= hidden + 3, `${cmd} is read on the timer again`);
}

test('the overlay reads the snapshot only while it is shown', async () => {
  await bridge.reset();
  await bridge.reply('get_snapshot', draftSnapshot());
  const page = await openWindow(browser, bridge, 'main', { clock: 'paused', init: COUNT_CALLS });
  await checkStopsAndResumes(page, 'get_snapshot', 750);
  afterCheck(page);
});

test('the companion reads the match history only while it is shown', async () => {
  await bridge.reset();
  const page = await openWindow(browser, bridge, 'dashboard', { clock: 'paused', init: COUNT_CALLS });
  await checkStopsAndResumes(page, 'get_match_history', 5000);
  afterCheck(page);
});

test('the badge layer reads the snapshot and the game window only while it is shown', async () => {
  for (const cmd of ['get_snapshot', 'sync_badge_geometry']) {
    await bridge.reset();
    await bridge.reply('get_snapshot', draftSnapshot());
    await bridge.reply('sync_badge_geometry', { x: 0, y: 0, width: 1000, height: 800 });
    await bridge.reply('cursor_position', { x: -10000, y: -10000 });
    const page = await openWindow(browser, bridge, 'draft-badges', { clock: 'paused', init: COUNT_CALLS,
      viewport: { width: 1000, height: 800 } });
    await page.waitForSelector('#badges .badge');
    await checkStopsAndResumes(page, cmd, 500);
    afterCheck(page);
    await page.context().close();
  }
});

test('the badge layer reads the pointer only while badges are on screen', async () => {
  await bridge.reset();
  await bridge.reply('get_snapshot', { ...fixture('snapshot_idle'), activity: 'idle', draft: null });
  await bridge.reply('sync_badge_geometry', { x: 0, y: 0, width: 1000, height: 800 });
  await bridge.reply('cursor_position', { x: -10000, y: -10000 });
  const page = await openWindow(browser, bridge, 'draft-badges', { clock: 'paused', init: COUNT_CALLS,
    viewport: { width: 1000, height: 800 } });
  const polling = () => page.evaluate(() => hoverTimer !== null);
  await tick(page, 2000);
  assert.equal(await polling(), false, 'no badges: the pointer is not read');

  // A draft's pack: badges drawn, the pointer read.
  await bridge.reply('get_snapshot', draftSnapshot());
  await bridge.emit('draft-update', draftSnapshot().draft);
  await bridge.emit('activity-update', 'draft');
  await page.waitForSelector('#badges .badge');
  assert.equal(await polling(), true);
  const before = await calls(page, 'cursor_position');
  await tick(page, 900);
  assert.ok(await calls(page, 'cursor_position') > before, 'the pointer is read while badges show');

  await setShown(page, false);
  assert.equal(await polling(), false, 'hidden: the pointer is not read');
  await setShown(page, true);
  assert.equal(await polling(), true);

  // The draft over: the badges go, and so does the pointer's poll.
  await bridge.reply('get_snapshot', { ...fixture('snapshot_idle'), activity: 'idle', draft: null });
  await bridge.emit('activity-update', 'idle');
  await page.waitForFunction(() => document.querySelectorAll('#badges .badge').length === 0, null, { polling: 20 });
  assert.equal(await polling(), false);
  afterCheck(page);
});

// A read answered after an event that ended the draft would put the draft back: the
// badge layer drops an answer that an event overtook.
test('the badge layer drops a snapshot read that an event overtook', async () => {
  await bridge.reset();
  await bridge.reply('get_snapshot', draftSnapshot());
  await bridge.reply('sync_badge_geometry', { x: 0, y: 0, width: 1000, height: 800 });
  await bridge.reply('cursor_position', { x: -10000, y: -10000 });
  const holdSnapshots = () => {
    const send = window.fetch.bind(window);
    const held = [];
    window.__holding = false;
    window.__release = () => {
      window.__holding = false;
      held.splice(0).forEach((go) => go());
    };
    // An answer that comes once the hold is released goes on at once.
    window.fetch = (url, options) => {
      if (!window.__holding || !String(options?.body ?? '').includes('"get_snapshot"')) return send(url, options);
      return send(url, options).then((response) => (window.__holding
        ? new Promise((go) => held.push(() => go(response))) : response));
    };
  };
  const page = await openWindow(browser, bridge, 'draft-badges', { clock: 'paused',
    init: `(${holdSnapshots})(); (${COUNT_CALLS})();`,
    viewport: { width: 1000, height: 800 } });
  await page.waitForSelector('#badges .badge');
  await settled(page);

  // A read under way, answered with the draft by the native side, its answer held.
  const asked = (await bridge.calls('get_snapshot')).length;
  await page.evaluate(() => { window.__holding = true; window.__quorBadgeSync(); });
  while ((await bridge.calls('get_snapshot')).length === asked) await new Promise((wait) => setTimeout(wait, 20));
  await bridge.reply('get_snapshot', { ...fixture('snapshot_idle'), activity: 'idle', draft: null });
  await bridge.emit('draft-update', null);
  await bridge.emit('activity-update', 'idle');
  await page.waitForFunction(() => document.querySelectorAll('#badges .badge').length === 0, null, { polling: 20 });
  await page.evaluate(() => window.__release());
  await settled(page);  // the held answer taken: the page's own handling runs before the count drops
  assert.equal(await page.$$eval('#badges .badge', (badges) => badges.length), 0, 'the ended draft stays off');
  afterCheck(page);
});

// A page sends back the revision of the snapshot it holds; a reply that says it is
// unchanged draws nothing again and slows the reads down, a new revision is drawn.
const namedDraft = (name, revision) => {
  const snapshot = draftSnapshot();
  snapshot.draft.cards = [{ ...card(500, 0), name }, { ...card(501, 1), name: `${name} two` }];
  return { ...snapshot, revision };
};
const lastKnown = async (cmd) => (await bridge.calls(cmd)).at(-1)?.args?.known;

test('the overlay draws a snapshot again only when its revision changed', async () => {
  await bridge.reset();
  await bridge.reply('get_snapshot', namedDraft('Alpha', '7'));
  const page = await openWindow(browser, bridge, 'main', { clock: 'paused', init: COUNT_CALLS });
  await page.waitForFunction(() => document.getElementById('main').textContent.includes('Alpha'), null, { polling: 20 });
  await settled(page);
  await page.evaluate(() => {
    window.__drawn = 0;
    new MutationObserver((records) => { window.__drawn += records.length; })
      .observe(document.getElementById('main'), { childList: true, subtree: true, characterData: true });
  });

  // Unchanged: nothing drawn again, and the reads slow down to one every 3 s.
  await bridge.reply('get_snapshot', { revision: '7', unchanged: true });
  const readsIn = async (ms) => {
    const from = await calls(page, 'get_snapshot');
    for (let at = 0; at < ms; at += 250) await tick(page, 250);
    return await calls(page, 'get_snapshot') - from;
  };
  assert.ok(await readsIn(12000) >= 4, 'still read on the timer');
  const slow = await readsIn(9000);
  assert.ok(slow >= 2 && slow <= 4, `one read in 3 s while unchanged, not ${slow} in 9 s`);
  assert.equal(await lastKnown('get_snapshot'), '7', 'the held revision is sent');
  assert.equal(await page.evaluate(() => window.__drawn), 0, 'nothing drawn again');
  assert.ok(await page.evaluate(() => document.getElementById('main').textContent.includes('Alpha')));

  // Changed: drawn, and read every 750 ms again.
  await bridge.reply('get_snapshot', namedDraft('Beta', '8'));
  await readsIn(3000);
  await page.waitForFunction(() => document.getElementById('main').textContent.includes('Beta'), null, { polling: 20 });
  const fast = await readsIn(3000);
  assert.ok(fast >= 3, `every 750 ms once it changed, not ${fast} in 3 s`);
  assert.equal(await lastKnown('get_snapshot'), '8');
  afterCheck(page);
});

test('the badge layer keeps its badges on an unchanged snapshot and takes a changed one', async () => {
  await bridge.reset();
  await bridge.reply('get_snapshot', namedDraft('Alpha', '3'));
  await bridge.reply('sync_badge_geometry', { x: 0, y: 0, width: 1000, height: 800 });
  await bridge.reply('cursor_position', { x: -10000, y: -10000 });
  const page = await openWindow(browser, bridge, 'draft-badges', { clock: 'paused', init: COUNT_CALLS,
    viewport: { width: 1000, height: 800 } });
  await page.waitForSelector('#badges .badge');
  await settled(page);

  await bridge.reply('get_snapshot', { revision: '3', unchanged: true });
  const geometry = await calls(page, 'sync_badge_geometry');
  for (let i = 0; i < 3; i++) await tick(page, 500);
  assert.equal(await lastKnown('get_snapshot'), '3');
  assert.ok(await calls(page, 'sync_badge_geometry') >= geometry + 3, 'the game window is still read');
  assert.equal(await page.evaluate(() => document.querySelectorAll('#badges .badge').length), 2);

  await bridge.reply('get_snapshot', { ...fixture('snapshot_idle'), activity: 'idle', draft: null, revision: '4' });
  await tick(page, 500);
  await page.waitForFunction(() => document.querySelectorAll('#badges .badge').length === 0, null, { polling: 20 });
  afterCheck(page);
});
