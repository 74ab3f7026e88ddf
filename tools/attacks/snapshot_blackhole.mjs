// Attack: every request to the card and ratings services goes to a loopback proxy that
// accepts the connection and never answers (every packet "dropped"). Meanwhile the
// recorded draft is fed to the program and the overlay's page asks for the snapshot
// over and over: prints the worst and median wait of `get_snapshot` and how many
// connections the black hole took. Runs on the end-to-end host (the program's App with
// the browser desktop), in a network namespace with only loopback.
//
//   node tools/attacks/snapshot_blackhole.mjs [picks=42] [control]   (ATTACK_VERBOSE=1: the slow waits, when)
//
// With `control` no proxy is set: the requests fail at once (no network), which gives
// the waits of the same run without anything held.
import net from 'node:net';
import { startHost, launchBrowser, openWindow, appendLines, logLines } from '../../tests/e2e/e2e_harness.mjs';

const picksWanted = Number(process.argv[2] ?? 42);
const control = process.argv[3] === 'control';
const held = [];
const hole = net.createServer((socket) => { held.push(socket); socket.on('error', () => {}); });
await new Promise((resolve) => hole.listen(0, '127.0.0.1', resolve));
const proxy = `http://127.0.0.1:${hole.address().port}`;

const host = await startHost({
  cardSeed: false,  // no card known: every pack asks the card service
  env: control ? {} : { https_proxy: proxy, HTTPS_PROXY: proxy, http_proxy: proxy, HTTP_PROXY: proxy, no_proxy: undefined, NO_PROXY: undefined },
});
const browser = await launchBrowser();
const page = await openWindow(browser, host, 'main');
await page.evaluate(() => {
  window.__waits = [];
  window.__marks = [];
  window.__stop = false;
  (async () => {
    while (!window.__stop) {
      const t = performance.now();
      await window.__QUOR__.invoke('get_snapshot', {});
      window.__waits.push(performance.now() - t);
      window.__marks.push([Math.round(t), Math.round(performance.now() - t)]);
      await new Promise((r) => setTimeout(r, 20));
    }
  })();
});
const lines = logLines('premier-draft.log');
await appendLines(host.logPath, logLines('dsk-event-join.log'));
let picks = 0;
for (const line of lines) {
  await appendLines(host.logPath, [line]);
  if (line.includes('EventPlayerDraftMakePick') && ++picks >= picksWanted) break;
  await new Promise((r) => setTimeout(r, 150));
}
await new Promise((r) => setTimeout(r, 3000));
const waits = await page.evaluate(() => { window.__stop = true; return window.__waits; });
const marks = await page.evaluate(() => window.__marks);
if (process.env.ATTACK_VERBOSE) console.log('slow (page time ms, wait ms):', JSON.stringify(marks.filter(([, w]) => w > 120)));
waits.sort((a, b) => a - b);
const snapshot = await page.evaluate(() => window.__QUOR__.invoke('get_snapshot', {}));
console.log(JSON.stringify({
  control, requests: waits.length, worst_ms: Math.round(waits.at(-1)), median_ms: Math.round(waits[waits.length >> 1]),
  p99_ms: Math.round(waits[Math.floor(waits.length * 0.99)]), black_hole_connections: held.length,
  mode: snapshot?.mode ?? snapshot?.state?.mode,
}));
const started = Date.now();
const code = await host.quit();
console.log(JSON.stringify({ quit_exit: code, quit_ms: Date.now() - started }));
await browser.close();
for (const socket of held) socket.destroy();
hole.close();
await host.dispose();
