// Timing figures of the pages, printed by the *_timing tests for the record and never
// asserted (speed is not behaviour; figures on a busy machine vary several-fold).
//
// The pages are measured as the application runs them: no request interception (a
// routed request makes a round trip through the test process, which costs more than
// the page's own work). Instead the browser resolves no name but 127.0.0.1, so no
// request can leave the machine, and every request is recorded and checked.
//
//   const browser = await offlineBrowser();
//   const runs = await readyTimes(browser, bridge, 'main', { selector: '.draft-hero', command: 'get_snapshot' });
//   printReady('overlay', runs);
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import zlib from 'node:zlib';
import { launchBrowser } from './fixture_bridge.mjs';

export const PAGES = new URL('../../src/pages/', import.meta.url).pathname;

export function offlineBrowser() {
  return launchBrowser(['--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1']);
}

export function median(values) {
  const sorted = values.filter((v) => typeof v === 'number').sort((a, b) => a - b);
  return sorted.length ? sorted[Math.floor(sorted.length / 2)] : NaN;
}

// Marks taken in the page, in ms after the navigation's start: the first call of
// `command` sent and answered, the moment `selector` first matches (the page shows
// its data), the next frame after that, and the end of the first web font load.
function installMarks({ selector, command }) {
  const marks = (window.__timing = {});
  const realFetch = window.fetch;
  window.fetch = function timedFetch(address, init) {
    const first = marks.asked === undefined && typeof init?.body === 'string' && init.body.includes(`"cmd":"${command}"`);
    if (first) marks.asked = performance.now();
    const reply = realFetch.apply(this, arguments);
    if (first) reply.then(() => { marks.answered = performance.now(); }, () => {});
    return reply;
  };
  const observer = new MutationObserver(() => {
    if (marks.drawn !== undefined || !document.querySelector(selector)) return;
    marks.drawn = performance.now();
    observer.disconnect();
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => { marks.frame = performance.now(); };
      channel.port2.postMessage(null);
    });
  });
  observer.observe(document, { childList: true, subtree: true });
  document.fonts?.addEventListener('loadingdone', () => { marks.font ??= performance.now(); });
}

// Opens a window's page in a context of its own; page.requests lists every address
// it asked for.
export async function openTimed(browser, bridge, label, { viewport, selector, command, init } = {}) {
  const context = await browser.newContext({ viewport });
  if (init) await context.addInitScript(init);
  if (selector) await context.addInitScript(installMarks, { selector, command });
  const page = await context.newPage();
  page.requests = [];
  page.pageErrors = [];
  page.on('request', (request) => page.requests.push(request.url()));
  page.on('pageerror', (error) => page.pageErrors.push(error.message));
  page.url0 = bridge.urls[label];
  return page;
}

// Loads the page `runs` times (the first load, which warms the browser, is left out)
// and answers each run's figures.
export async function readyTimes(page, { runs = 10 } = {}) {
  const results = [];
  for (let run = 0; run <= runs; run += 1) {
    await page.goto(page.url0);
    await page.waitForFunction(() => window.__timing?.frame !== undefined, null, { polling: 10, timeout: 30000 });
    // The font, if the page uses one: its "loadingdone" comes before the set is ready.
    await page.evaluate(() => document.fonts?.ready.then(() => new Promise((resolve) => {
      const channel = new MessageChannel();  // a task, whatever the page's clock
      channel.port1.onmessage = () => resolve();
      channel.port2.postMessage(null);
    })));
    const figures = await page.evaluate(() => {
      const navigation = performance.getEntriesByType('navigation')[0];
      return { served: navigation.responseStart, parsed: navigation.domInteractive, ...window.__timing };
    });
    if (run > 0) results.push(figures);
  }
  return results;
}

const MARKS = [
  ['served', 'page served'], ['parsed', 'page parsed and its script run'], ['asked', 'first read sent'],
  ['answered', 'answer received'], ['drawn', 'data drawn'], ['frame', 'next frame'], ['font', 'web font loaded'],
];

export function printReady(name, runs) {
  const parts = MARKS.filter(([key]) => runs.some((run) => run[key] !== undefined))
    .map(([key, label]) => `${label} ${median(runs.map((run) => run[key])).toFixed(0)}`);
  console.log(`[timing] ${name} ready (data drawn), ms after navigation start: median ${median(runs.map((r) => r.drawn)).toFixed(1)},` +
    ` runs ${runs.map((r) => r.drawn.toFixed(0)).join(' ')}`);
  console.log(`[timing] ${name} steps, medians in ms: ${parts.join(' · ')}`);
}

export function printRenders(what, times) {
  console.log(`[timing] ${what}, ms: median ${median(times).toFixed(2)}, max ${Math.max(...times).toFixed(2)} over ${times.length} renders`);
}

// A page's size counts its own script and style files beside it (assets/<name>*.js|css).
export function printSize(file, limit, own = file.replace(/\.html$/, '')) {
  const mine = readdirSync(PAGES + 'assets').filter((name) => name.startsWith(own) && /\.(js|css)$/.test(name));
  const bytes = [file, ...mine.map((name) => 'assets/' + name)].reduce((sum, part) => sum + statSync(PAGES + part).size, 0);
  console.log(`[timing] ${file} with ${mine.join(', ')}: ${bytes} bytes decoded (limit ${limit})`);
}

// The page only asked its own server for things.
export function checkRequests(page, origin) {
  assert.deepEqual(page.requests.filter((address) => !address.startsWith(origin + '/')), [], 'no request left the machine');
  assert.deepEqual(page.pageErrors, [], 'the page raised no error');
}

export function brotliSize(file) {
  return zlib.brotliCompressSync(readFileSync(file)).length;
}
