// Start-up to the overlay ready on a 32 MiB log: the log holds one game of 32 MiB (the
// long real game, its state messages repeated) followed by a draft under way at its
// second pick, so the first read goes over all of it. Times from starting the program to
// (1) its windows served, (2) its first read of the log done (the snapshot no longer
// "syncing") and (3) the overlay page showing the draft's pack. The browser is started
// beforehand and not counted. So is the overlay's tab (a browser context and a blank
// page), made just before the program starts: the real program makes its web view along
// with its window, and the renderer a browser starts for a new tab is the browser's cost,
// not the program's. The overlay page is loaded into that tab as soon as the windows are
// served. The tab routes no request (the harness's routes answer each one through this
// script, a few hundred ms for the card images of a pack on a busy machine): this runs
// in a network namespace with only loopback, so nothing leaves the machine, and the
// card images simply fail to load. The first read and the pack are watched side by
// side, both timed in the page (which reads the same clock as this script): the pack
// when the page first shows it, seen by an observer the page starts with, whenever the
// script then asks.
//
//   node scripts/measure/startup.mjs [--runs N]   (default 3)
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startHost, launchBrowser, openBlankTab, waitFor, isolation } from '../../tests/e2e/e2e_harness.mjs';
import { longGame, premierDraft } from './logs.mjs';

const runsArg = process.argv.indexOf('--runs');
const runs = runsArg > 0 ? Number(process.argv[runsArg + 1]) : 3;
const TARGET = 32 * 1024 * 1024;

const game = longGame();
const end = game.findIndex((line) => line.includes('MatchGameRoomStateType_MatchCompleted'));
const states = game.slice(0, end).filter((line) => line.includes('gameStateMessage'));
const tail = [game[end], ...premierDraft(1)];
const parts = [...game.slice(0, end)];
let bytes = parts.reduce((sum, line) => sum + Buffer.byteLength(line) + 1, 0);
const tailBytes = tail.reduce((sum, line) => sum + Buffer.byteLength(line) + 1, 0);
for (let i = 0; bytes + tailBytes < TARGET; i = (i + 1) % states.length) {
  parts.push(states[i]);
  bytes += Buffer.byteLength(states[i]) + 1;
}
const text = [...parts, ...tail].join('\n') + '\n';

const browser = await launchBrowser();
const results = [];
for (let run = 0; run < runs; run++) {
  const profile = mkdtempSync(path.join(os.tmpdir(), 'quor-startup-'));
  const logPath = path.join(profile, 'Player.log');
  writeFileSync(logPath, text);
  const tab = await openBlankTab(browser, { routed: isolation !== 'namespace' });
  await tab.page.addInitScript(() => {
    new MutationObserver((changes, observer) => {
      if (!document.querySelector('.draft-sub')?.textContent.includes('Pack 1 Pick 2')) return;
      window.__packShownAt = Date.now();
      observer.disconnect();
    }).observe(document, { subtree: true, childList: true, characterData: true });
  });
  const started = Date.now();
  const host = await startHost({ dataDir: profile, logPath });
  const served = Date.now() - started;
  const page = await tab.open(host, 'main');
  const [readAt, drawnAt] = await Promise.all([
    waitFor(() => page.evaluate(async () => ((await window.__QUOR__.invoke('get_snapshot', {})).activity
      !== 'syncing' ? Date.now() : undefined)), 'the first read done', 120000),
    page.waitForFunction(() => window.__packShownAt, null, { timeout: 120000, polling: 20 })
      .then((handle) => handle.jsonValue()),
  ]);
  const replayed = readAt - started;
  const ready = drawnAt - started;
  results.push({ served_ms: served, log_read_ms: replayed, overlay_ready_ms: ready });
  await page.context().close();
  await host.stop();
  rmSync(profile, { recursive: true, force: true });
}
await browser.close();
console.log(JSON.stringify({ log_bytes: Buffer.byteLength(text), runs: results }, null, 1));
