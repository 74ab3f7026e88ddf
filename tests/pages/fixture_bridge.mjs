// Shared helpers for the page tests: the fixture bridge server (bridge_server.cpp),
// Debian's Chromium through playwright-core, JSON fixtures, and a network guard.
//
//   const bridge = await startBridge();          // spawns QUOR_BRIDGE_SERVER
//   await bridge.reply('get_snapshot', snapshot); // canned reply for every later call
//   await bridge.reject('get_snapshot', 'busy');  // the next call fails with 'busy'
//   await bridge.emit('draft-update', view);
//   await bridge.callHook('card-preview', '__quorSetCardImage', [address]);
//   const calls = await bridge.calls('set_overlay_compact');  // [{window, cmd, args}]
//   await bridge.waitForCalls('fit_overlay_height', 1);         // the same, once the page's call has arrived
//   const browser = await launchBrowser();
//   const page = await openWindow(browser, bridge, 'main', { clock: true, routes });
//
// Exits the process with 77 (skipped) when Chromium or playwright-core is missing.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import readline from 'node:readline';

export const CHROMIUM = '/usr/bin/chromium';
export const APP_WINDOWS = ['main', 'dashboard', 'card-preview', 'draft-badges'];

let playwright;
try {
  playwright = await import('playwright-core');
} catch {
  console.log('skipped: playwright-core is not installed (run scripts/setup.sh)');
  process.exit(77);
}
if (!existsSync(CHROMIUM)) {
  console.log(`skipped: ${CHROMIUM} is not installed (run scripts/setup.sh)`);
  process.exit(77);
}

// A JSON fixture of tests/pages/fixtures, parsed afresh on every call so a test may
// change its copy.
export function fixture(name) {
  return JSON.parse(readFileSync(new URL(`fixtures/${name}.json`, import.meta.url), 'utf8'));
}

// Starts the fixture bridge server; resolves once it serves the windows.
export async function startBridge(serverPath = process.env.QUOR_BRIDGE_SERVER) {
  assert.ok(serverPath, 'QUOR_BRIDGE_SERVER names the bridge server program');
  const server = spawn(serverPath, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: server.stdout });
  const waiting = new Map();
  let nextId = 1;
  let ready;
  const first = new Promise((resolve, reject) => {
    ready = resolve;
    server.once('exit', (code) => reject(new Error(`the bridge server ended with ${code}`)));
  });
  lines.on('line', (line) => {
    const message = JSON.parse(line);
    if (message.windows) return ready(message);
    const pending = waiting.get(message.id);
    if (!pending) return;
    waiting.delete(message.id);
    if (message.ok) pending.resolve(message.value);
    else pending.reject(new Error(message.error));
  });
  const { origin, windows } = await first;

  // Sends a control line and waits until the server has carried it out.
  const control = (message) => new Promise((resolve, reject) => {
    const id = nextId++;
    waiting.set(id, { resolve, reject });
    server.stdin.write(JSON.stringify({ ...message, id }) + '\n');
  });

  return {
    origin,
    urls: windows,
    control,
    emit: (event, payload) => control({ emit: { event, payload } }),
    evalIn: (window, script) => control({ eval: { window, script } }),
    callHook: (window, hook, args) => control({ call: { window, hook, args } }),
    reply: (cmd, value) => control({ reply: { cmd, value } }),
    reject: (cmd, error, times = 1) => control({ reject: { cmd, error, times } }),
    reset: () => control({ reset: true }),
    windows: () => control({ windows: true }),
    // The calls made so far, of one command or of all.
    async calls(cmd) {
      const log = await control({ log: true });
      return cmd ? log.filter((entry) => entry.cmd === cmd) : log;
    },
    // Waits until at least `count` calls of the command are logged (a page's call
    // reaches the server a moment after the page makes it); answers them.
    async waitForCalls(cmd, count, timeoutMs = 5000) {
      const until = Date.now() + timeoutMs;
      for (;;) {
        const found = await this.calls(cmd);
        if (found.length >= count || Date.now() > until) return found;
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
    },
    close() {
      server.stdin.end();
      return new Promise((resolve) => (server.exitCode !== null ? resolve() : server.once('exit', resolve)));
    },
  };
}

export function launchBrowser(extraArgs = []) {
  return playwright.chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--font-render-hinting=none', ...extraArgs],
  });
}

// Opens a window's page in a browser context of its own, as each desktop window has
// its own view. Every request outside the bridge's origin must match one of
// `routes` ({match(url) -> bool, fulfil(route, url)}); any other is aborted and
// recorded in page.strayRequests, which afterCheck() asserts empty. Page errors are
// recorded in page.pageErrors. With `clock`, the page's timers run on Playwright's
// clock (page.clock), installed before the page loads. `locale` and `timezoneId` set
// the browser's; `init` is a script run in the page before its own. With `clock:
// 'paused'` the clock stands still at 12:01 from before the page loads: timers fire
// only through page.clock (and performance.now stands still too); with a Date it
// stands still at that moment instead.
export async function openWindow(browser, bridge, label, { clock = false, routes = [], viewport, url, locale, timezoneId, init } = {}) {
  const context = await browser.newContext({ viewport: viewport ?? { width: 410, height: 760 }, locale, timezoneId });
  const page = await context.newPage();
  if (init) await context.addInitScript(init);
  page.strayRequests = [];
  page.pageErrors = [];
  page.on('pageerror', (error) => page.pageErrors.push(error.message));
  await context.route('**/*', (route) => {
    const requested = route.request().url();
    if (requested.startsWith(bridge.origin + '/')) return route.continue();
    const handler = routes.find((r) => r.match(requested));
    if (handler) return handler.fulfil(route, requested);
    page.strayRequests.push(requested);
    return route.abort('blockedbyclient');
  });
  const standing = clock instanceof Date ? clock : clock === 'paused' ? new Date('2026-01-05T12:01:00Z') : null;
  if (clock) await page.clock.install({ time: standing ? new Date(standing.getTime() - 60000) : new Date('2026-01-05T12:00:00Z') });
  if (standing) await page.clock.pauseAt(standing);
  await page.goto(url ?? bridge.urls[label]);
  // Scripts and events reach a page only once its event stream is open.
  await page.evaluate(() => window.__QUOR__?.event.listen('page-ready', () => {}));
  return page;
}

// Fails when a page made a request that no route allowed or raised an error.
export function afterCheck(page) {
  assert.deepEqual(page.strayRequests, [], 'no request left the machine');
  assert.deepEqual(page.pageErrors, [], 'the page raised no error');
}

// Markup and text probes for every text a page takes from outside.
export const HOSTILE_TEXTS = [
  '<img src=x onerror="window.__pwned=1">',
  'Fblthp "the Lost"',
  "Urza's Saga",
  'Salt & Pepper',
  '</script><script>window.__pwned=2</script>',
  'Line\u2028Sep\u2029Para',
];
