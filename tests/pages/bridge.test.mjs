// Page tests: the embedded pages in Debian's Chromium against the browser bridge.
// Run as `node tests/pages/bridge.test.mjs` from the project folder, with
// QUOR_BRIDGE_SERVER naming the bridge server program. Exits 77 (skipped) only
// when Chromium or playwright-core is not installed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import http from 'node:http';
import readline from 'node:readline';

const CHROMIUM = '/usr/bin/chromium';
let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch {
  console.log('skipped: playwright-core is not installed (run scripts/setup.sh)');
  process.exit(77);
}
if (!existsSync(CHROMIUM)) {
  console.log(`skipped: ${CHROMIUM} is not installed (run scripts/setup.sh)`);
  process.exit(77);
}
const serverPath = process.env.QUOR_BRIDGE_SERVER;
assert.ok(serverPath, 'QUOR_BRIDGE_SERVER names the bridge server program');

const APP_WINDOWS = ['main', 'dashboard', 'card-preview', 'draft-badges'];
let server;
let origin;
let urls;
let browser;
const pages = {};

// Sends one control line to the server: a script in a window, or an event.
function control(message) {
  server.stdin.write(JSON.stringify(message) + '\n');
}

// Opens a window's page in a browser context of its own, as each desktop window
// has its own view.
async function open(label) {
  const context = await browser.newContext();
  const page = await context.newPage();
  page.on('pageerror', (error) => console.error(`[${label}] ${error.message}`));
  await page.goto(urls[label]);
  return page;
}

before(async () => {
  server = spawn(serverPath, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: server.stdout });
  const first = await new Promise((resolve, reject) => {
    lines.once('line', resolve);
    server.once('exit', (code) => reject(new Error(`the bridge server ended with ${code}`)));
  });
  ({ origin, windows: urls } = JSON.parse(first));
  browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  for (const label of [...APP_WINDOWS, 'stray']) pages[label] = await open(label);
});

after(async () => {
  await browser?.close();
  server?.stdin.end();
});

test('each window loads its page and assets from the embedded table', async () => {
  const titles = { main: 'Quor', dashboard: 'Quor', 'card-preview': '', 'draft-badges': 'Quor Draft Power' };
  for (const label of APP_WINDOWS) {
    assert.equal(await pages[label].title(), titles[label], label);
    assert.equal(await pages[label].evaluate(() => window.__QUOR__.window.label), label);
  }
  await pages.main.waitForFunction(() => document.getElementById('ver-chip').textContent === 'v0.4.2');
  const markWidth = await pages.main.evaluate(() => document.querySelector('header img').naturalWidth);
  assert.ok(markWidth > 0, 'the product mark is served from the table');
  const mark = await pages.dashboard.request.get(new URL('assets/quor-mark.svg', urls.dashboard).href);
  assert.equal(mark.headers()['content-type'], 'image/svg+xml');
  const missing = await pages.dashboard.request.get(new URL('assets/nothing.png', urls.dashboard).href);
  assert.equal(missing.status(), 404);
});

test('invoke resolves with the reply and rejects with the error text', async () => {
  const page = pages.dashboard;
  const args = { chosenId: 12, nested: [1, 'two', null], text: 'Fblthp "the Lost"' };
  assert.deepEqual(await page.evaluate((a) => window.__QUOR__.invoke('echo', a), args), args);
  assert.equal(await page.evaluate(() => window.__QUOR__.invoke('sync_badge_geometry')), null);
  const rejection = (cmd, a) => page.evaluate(([c, x]) => window.__QUOR__.invoke(c, x).then(
    () => 'resolved', (error) => ({ type: typeof error, error })), [cmd, a]);
  assert.deepEqual(await rejection('fail', { message: 'Deck "x" is not valid' }),
    { type: 'string', error: 'Deck "x" is not valid' });
  assert.deepEqual(await rejection('get_versionn'), { type: 'string', error: 'Command get_versionn not found' });
});

// The card preview's page listens to nothing, and may not.
const LISTENING = APP_WINDOWS.filter((label) => label !== 'card-preview');

test('events reach every window that listens, in emission order', async () => {
  for (const label of LISTENING) {
    await pages[label].evaluate(async () => {
      window.__got = [];
      await window.__QUOR__.event.listen('seq-test', (e) => window.__got.push(e.payload.seq));
    });
  }
  const count = 200;
  await pages.dashboard.evaluate((n) => window.__QUOR__.invoke('emit_sequence', { event: 'seq-test', count: n }), count);
  control({ emit: { event: 'seq-test', payload: { seq: count } } });
  for (const label of LISTENING) {
    await pages[label].waitForFunction((n) => window.__got.length === n + 1, count);
    const got = await pages[label].evaluate(() => window.__got);
    assert.deepEqual(got, Array.from({ length: count + 1 }, (_, i) => i), label);
  }
});

test('the overlay page follows its events', async () => {
  control({ emit: { event: 'activity-update', payload: 'draft' } });
  await pages.main.waitForFunction(() => document.getElementById('mode-label').textContent === 'Draft assistant');
});

test('native code runs the page hooks', async () => {
  // Quotes, a backslash and a line separator reach the page as sent: a card image is shown
  // as it is, any other address as the product mark.
  const shown = (src) => pages['card-preview'].waitForFunction(
    (want) => document.getElementById('card-image').getAttribute('src') === want, src);
  const image = 'https://cards.scryfall.io/normal/a"b\\c.png';
  control({ eval: { window: 'card-preview', script: `window.__quorSetCardImage(${JSON.stringify(image)});` } });
  await pages.main.evaluate(() => { previewVisible = true; previewPinned = true; });
  control({ eval: { window: 'main', script: 'window.__quorCardPreviewDismissed?.();' } });
  control({ eval: { window: 'dashboard', script: 'window.__quorNotDefined?.();' } });
  await shown(image);
  await pages.main.waitForFunction(() => !previewVisible && !previewPinned);
  const odd = 'assets/a"b\\c\u2028.png';
  control({ eval: { window: 'card-preview', script: `window.__quorSetCardImage(${JSON.stringify(odd)});` } });
  await shown('assets/quor-mark.svg');
});

test('channels carry progress messages to the calling page', async () => {
  const messages = await pages.main.evaluate(async () => {
    const got = [];
    const channel = new window.__QUOR__.Channel((message) => got.push(message.event));
    await window.__QUOR__.invoke('progress', { onProgress: channel });
    await new Promise((resolve) => { const wait = () => (got.length >= 3 ? resolve() : setTimeout(wait, 10)); wait(); });
    return got;
  });
  assert.deepEqual(messages, ['Started', 'Progress', 'Finished']);
});

test('access rules: window changes refused everywhere, each window only the functions its page calls', async () => {
  const call = (label, cmd, args) => pages[label].evaluate(([c, a]) => window.__QUOR__.invoke(c, a).then(
    (value) => ({ ok: true, value }), (error) => ({ ok: false, error })), [cmd, args ?? {}]);
  const refused = (change, label) => ({ ok: false, error: `framework function ${change} is not allowed in window ${label}` });
  for (const label of APP_WINDOWS) {
    for (const change of ['window.hide', 'window.set_position', 'window.set_size', 'window.set_always_on_top',
      'app.version', 'event.emit', 'event.emit_to', 'process.exit']) {
      const result = await call(label, `framework:${change}`,
        { x: 1, y: 1, width: 10, height: 10, enabled: true, event: 'draft-update', target: 'main', payload: {} });
      assert.deepEqual(result, refused(change, label));
    }
  }
  // A page that sends events: refused, and the overlay never sees them.
  const forged = await pages['card-preview'].evaluate(() => window.__QUOR__.event.emit('draft-update', { forged: true })
    .then(() => 'sent', (error) => error));
  assert.equal(forged, 'framework function event.emit is not allowed in window card-preview');
  for (const label of ['dashboard', 'card-preview', 'draft-badges']) {
    for (const fn of ['updater.check', 'process.restart']) assert.deepEqual(await call(label, `framework:${fn}`), refused(fn, label));
  }
  // Listening only receives: every window may.
  assert.deepEqual(await pages['card-preview'].evaluate(() => window.__QUOR__.event.listen('x', () => {}).then(() => 'ok', (e) => e)),
    'ok');
  const check = await call('main', 'framework:updater.check');
  assert.equal(check.ok, false);
  assert.match(check.error, /^update checks are disabled|^the updater is not part of this build$/,
    'the update check is allowed in the overlay and fails closed');
  assert.deepEqual(await call('stray', 'get_version'), { ok: false, error: 'command get_version is not allowed in window stray' });
  const listen = await pages.stray.evaluate(() => window.__QUOR__.event.listen('x', () => {}).then(() => 'ok', (e) => e));
  assert.equal(listen, 'framework function event.listen is not allowed in window stray');
});

// A raw request to the server, with headers a browser page elsewhere might send.
function post(url, headers, body) {
  return new Promise((resolve, reject) => {
    const request = http.request(url, { method: 'POST', headers }, (response) => {
      let text = '';
      response.on('data', (chunk) => { text += chunk; });
      response.on('end', () => resolve({ status: response.statusCode, text }));
    });
    request.on('error', reject);
    request.end(body);
  });
}

test('requests from anywhere but the application origin are refused', async () => {
  const invokeUrl = new URL('__quor/invoke', urls.main).href;
  const body = JSON.stringify({ cmd: 'echo', args: { a: 1 } });
  const host = new URL(origin).host;
  const allowed = await post(invokeUrl, { Origin: origin, Host: host, 'Content-Type': 'application/json' }, body);
  assert.equal(allowed.status, 200);
  assert.deepEqual(JSON.parse(allowed.text), { ok: true, value: { a: 1 } });
  for (const headers of [{ Origin: 'http://evil.example', Host: host }, { Host: host }]) {
    const refused = await post(invokeUrl, headers, body);
    assert.equal(refused.status, 403, JSON.stringify(headers));
    assert.equal(JSON.parse(refused.text).error, 'request refused: it did not come from an application page');
  }
  const rebound = await post(invokeUrl, { Origin: 'http://evil.example:1', Host: 'evil.example:1' }, body);
  assert.equal(rebound.status, 404, 'a request addressed to another host name is turned away');
  const guessed = await post(invokeUrl.replace(/\/w\/[0-9a-f]+\//, '/w/' + '0'.repeat(32) + '/'), { Origin: origin, Host: host }, body);
  assert.equal(guessed.status, 404, 'a window address that was never handed out');
});
