// What the overlay shows after the program reads a log written before it started
// (the replay): a table of real logs and the view each one leaves on screen.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startHost, launchBrowser, openWindow, afterCheck, logLines, screenshot, waitForPage } from './e2e_harness.mjs';

const DRAFT = 'premier-draft.log';
const join = () => logLines('dsk-event-join.log');
const draft = (to) => logLines(DRAFT).slice(0, to);
const packIds = (line) => JSON.parse(line.slice(line.indexOf('{'))).PackCards.split(',').map(Number).sort();

// Once the replay is over the snapshot no longer says "syncing".
const replayDone = (page) => page.waitForFunction(() => lastSnapshot !== '' && JSON.parse(lastSnapshot).activity !== 'syncing',
  null, { timeout: 30000 });

const CASES = [
  {
    name: 'a log not there yet keeps the panel waiting for it, with its path, until it appears',
    log: null,
    async check(page, host) {
      await waitForPage(page, 'the panel says it waits for the log, with its path', () =>
        mode === 'syncing' && document.querySelector('#main .empty strong')?.textContent === "Waiting for the game's log");
      assert.equal(await page.textContent('#main .log-path'), host.logPath);
      await screenshot(page, 'overlay-syncing');
      writeFileSync(host.logPath, '');
      await replayDone(page);
      await waitForPage(page, 'the panel waits for the game', () =>
        document.querySelector('#main .empty strong')?.textContent === 'Waiting for MTG Arena');
    },
  },
  {
    name: 'a draft under way shows its current pack',
    log: () => [...join(), ...draft(8)],
    async check(page) {
      await waitForPage(page, 'the third pick\'s pack with its cards', (ids) =>
        /Pack 1 Pick 3 · 2 picks/.test(document.querySelector('.draft-sub')?.textContent ?? '')
          && JSON.stringify(draftView.cards.map((card) => card.arena_id).sort()) === JSON.stringify(ids)
          && document.querySelector('.draft-hero .draft-pick-name') !== null, packIds(draft(8)[6]));
    },
  },
  {
    name: 'a finished draft shows the deck build',
    log: () => [...join(), ...draft(126), ...logLines('dsk-draft-complete.log')],
    async check(page) {
      await page.waitForFunction(() => document.getElementById('mode-label').textContent === 'Deck build', null, { timeout: 30000 });
      await page.waitForSelector('.build-card-row');
    },
  },
  {
    name: 'a game under way shows the deck tracker',
    log: () => logLines('tabi-cat-room.log.gz').slice(0, 400),
    async check(page) {
      await waitForPage(page, 'the deck tracker', () => mode === 'deck' && document.querySelector('.game-hud .game-library') !== null);
    },
  },
  {
    name: 'a finished match leaves the panel waiting',
    log: () => logLines('tabi-cat-room.log.gz'),
    async check(page) {
      await replayDone(page);
      await waitForPage(page, 'the panel idle, waiting for the game', () =>
        mode === 'idle' && document.querySelector('#main .empty strong')?.textContent === 'Waiting for MTG Arena');
    },
  },
];

const browser = await launchBrowser();
after(() => browser.close());

for (const { name, log, check } of CASES) {
  test(name, async () => {
    const profile = mkdtempSync(path.join(os.tmpdir(), 'quor-e2e-'));
    if (log) writeFileSync(path.join(profile, 'Player.log'), log().join('\n') + '\n');
    const host = await startHost({ dataDir: profile, logPath: path.join(profile, 'Player.log') });
    try {
      const page = await openWindow(browser, host, 'main');
      await check(page, host);
      afterCheck(page);
      await page.context().close();
    } finally {
      await host.stop();
      rmSync(profile, { recursive: true, force: true });
    }
  });
}
