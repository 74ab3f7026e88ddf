// The overlay's update notice in Chromium on the browser bridge, with the real
// access rules: a scripted updater drives every state of the notice and its timers
// on Playwright's clock (long waits jump ahead, firing each due timer once); then the real updater against a loopback update host, up
// to the restart request.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBridge, launchBrowser } from './fixture_bridge.mjs';

const CHECK = 'framework:updater.check';
const DOWNLOAD = 'framework:updater.download';
const INSTALL = 'framework:updater.install';
const RESTART = 'framework:process.restart';
const FIRST_CHECK_MS = 5000;
const PERIOD_MS = 6 * 60 * 60 * 1000;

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

// The overlay page with its timers on a paused clock.
async function openOverlay(on = bridge) {
  const context = await browser.newContext({ viewport: { width: 410, height: 760 } });
  const page = await context.newPage();
  page.pageErrors = [];
  page.on('pageerror', (error) => page.pageErrors.push(error.message));
  await context.route('**/*', (route) =>
    route.request().url().startsWith(on.origin + '/') ? route.continue() : route.abort('blockedbyclient'));
  await page.clock.install({ time: new Date('2026-01-05T12:00:00Z') });
  await page.clock.pauseAt(new Date('2026-01-05T12:00:01Z'));
  await page.goto(on.urls.main);
  return page;
}

function notice(page) {
  return page.evaluate(() => {
    const box = document.getElementById('update-notice');
    const button = document.getElementById('update-install');
    return {
      visible: box.classList.contains('visible') && getComputedStyle(box).display !== 'none',
      text: document.getElementById('update-notice-text').textContent,
      button: button.hidden ? null : { face: button.textContent, enabled: !button.disabled },
    };
  });
}

// Waits (in real time: the page's calls go over the network) until the notice
// matches `expected`, and answers it.
async function noticeBecomes(page, expected, timeoutMs = 15000) {
  const until = Date.now() + timeoutMs;
  let seen;
  for (;;) {
    seen = await notice(page);
    try {
      assert.deepEqual(seen, { ...seen, ...expected });
      return seen;
    } catch (error) {
      if (Date.now() > until) throw error;
    }
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// Waits (in real time) until the page has taken the answer of its last check, so a
// timer moved on afterwards meets no check still under way.
async function checkSettled(page) {
  const until = Date.now() + 15000;
  while ((await page.evaluate(() => updaterCheckRunning)) && Date.now() < until) {
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

async function callsOf(cmd, count, on = bridge) {
  const until = Date.now() + 15000;
  for (;;) {
    const log = (await on.control({ log: true })).filter((entry) => entry.cmd === cmd);
    if (log.length >= count || Date.now() > until) return log;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

const found = (extra = {}) => ({ value: { handle: 7, currentVersion: '0.4.2', version: '0.4.3', ...extra } });
const started = (contentLength) => (contentLength === undefined ? { event: 'Started' } : { event: 'Started', contentLength });
const progress = (chunkLength) => ({ event: 'Progress', chunkLength });
const FINISHED = { event: 'Finished' };

test('no update offered: the notice never shows, and checks run 5 s and every 6 h after load', async () => {
  await bridge.reset();
  await bridge.reply(CHECK, { value: null });
  const page = await openOverlay();
  await page.clock.runFor(FIRST_CHECK_MS - 1);
  assert.equal((await callsOf(CHECK, 0)).length, 0, 'no check before 5 s');
  await page.clock.runFor(1);
  assert.equal((await callsOf(CHECK, 1)).length, 1);
  await checkSettled(page);
  // The period counts from the load, not from the first check.
  await page.clock.fastForward(PERIOD_MS - FIRST_CHECK_MS - 1);
  assert.equal((await callsOf(CHECK, 1)).length, 1);
  await page.clock.runFor(1);
  assert.equal((await callsOf(CHECK, 2)).length, 2);
  await checkSettled(page);
  await page.clock.fastForward(PERIOD_MS);
  assert.equal((await callsOf(CHECK, 3)).length, 3);
  assert.deepEqual(await notice(page), { visible: false, text: '', button: null });
  assert.deepEqual(page.pageErrors, []);
});

test('a found update downloads with its percentage, then installs and restarts', async () => {
  await bridge.reset();
  await bridge.reply(CHECK, found());
  await bridge.reply(DOWNLOAD, { events: [started(200), progress(50)], hold: true });
  const page = await openOverlay();
  await page.clock.runFor(FIRST_CHECK_MS);
  await noticeBecomes(page, { visible: true, text: 'Downloading Quor 0.4.3… 25%', button: null });
  const [download] = await callsOf(DOWNLOAD, 1);
  assert.equal(download.args.handle, 7);
  assert.match(download.args.onEvent, /^__QUOR_CHANNEL__:\d+$/);

  await bridge.control({ answer: { cmd: DOWNLOAD, value: 11 } });
  await noticeBecomes(page, { visible: true, text: 'Quor 0.4.3 is ready to install.',
                              button: { face: 'Restart to update', enabled: true } });
  // A ready package is never replaced: no further check.
  await page.clock.fastForward(PERIOD_MS);
  await page.clock.fastForward(PERIOD_MS);
  assert.equal((await callsOf(CHECK, 1)).length, 1);

  await bridge.reply(INSTALL, { value: null, hold: true });
  await bridge.reject(RESTART, 'cannot restart');
  await page.click('#update-install');
  await noticeBecomes(page, { text: 'Quor 0.4.3 is ready to install.', button: { face: 'Restart to update', enabled: false } });
  const [install] = await callsOf(INSTALL, 1);
  assert.deepEqual(install.args, { handle: 7, package: 11 });
  await bridge.control({ answer: { cmd: INSTALL, value: null } });
  await noticeBecomes(page, { text: 'Update installed. Restart Quor to finish.', button: { face: 'Restart Quor', enabled: true } });
  assert.equal((await callsOf(RESTART, 1)).length, 1);

  // Pressed again: only the restart is asked for.
  await page.click('#update-install');
  assert.equal((await callsOf(RESTART, 2)).length, 2);
  await noticeBecomes(page, { text: 'Update installed. Restarting Quor…', button: { face: 'Restart Quor', enabled: false } });
  assert.equal((await callsOf(INSTALL, 1)).length, 1);
  assert.deepEqual(page.pageErrors, []);
});

test('an unannounced size shows no percentage, and a missing version reads "the latest version"', async () => {
  await bridge.reset();
  await bridge.reply(CHECK, { value: { handle: 3 } });
  await bridge.reply(DOWNLOAD, { events: [started(), progress(10), progress(20)], hold: true });
  const page = await openOverlay();
  await page.clock.runFor(FIRST_CHECK_MS);
  await noticeBecomes(page, { visible: true, text: 'Downloading Quor the latest version…', button: null });
  assert.equal((await callsOf(DOWNLOAD, 1)).length, 1);
  await noticeBecomes(page, { visible: true, text: 'Downloading Quor the latest version…', button: null });
  await bridge.control({ answer: { cmd: DOWNLOAD, value: 4 } });
  await noticeBecomes(page, { text: 'Quor the latest version is ready to install.', button: { face: 'Restart to update', enabled: true } });
});

test('failed checks and downloads hide the notice; the next timed check starts afresh', async () => {
  await bridge.reset();
  await bridge.reject(CHECK, 'offline');
  const page = await openOverlay();
  await page.clock.runFor(FIRST_CHECK_MS);
  await callsOf(CHECK, 1);
  await checkSettled(page);
  assert.equal((await notice(page)).visible, false);

  await bridge.reply(CHECK, found());
  await bridge.reply(DOWNLOAD, { events: [started(100), progress(30)], hold: true });
  await page.clock.fastForward(PERIOD_MS - FIRST_CHECK_MS);
  await noticeBecomes(page, { visible: true, text: 'Downloading Quor 0.4.3… 30%' });
  // While the download runs, the timer starts no second check.
  await page.clock.fastForward(PERIOD_MS);
  assert.equal((await callsOf(CHECK, 2)).length, 2);
  await bridge.control({ answer: { cmd: DOWNLOAD, error: 'the package signature does not verify' } });
  await noticeBecomes(page, { visible: false });

  await bridge.reply(DOWNLOAD, { events: [started(10), progress(10), FINISHED], value: 5 });
  await page.clock.fastForward(PERIOD_MS);
  await noticeBecomes(page, { visible: true, text: 'Quor 0.4.3 is ready to install.' });
  assert.equal((await callsOf(CHECK, 3)).length, 3);
  assert.equal((await notice(page)).text.includes('signature'), false, 'error texts are never shown');
});

test('a failed install says so and is tried again on the next press', async () => {
  await bridge.reset();
  await bridge.reply(CHECK, found());
  await bridge.reply(DOWNLOAD, { events: [started(1), progress(1), FINISHED], value: 2 });
  await bridge.reject(INSTALL, 'cannot write');
  const page = await openOverlay();
  await page.clock.runFor(FIRST_CHECK_MS);
  await noticeBecomes(page, { text: 'Quor 0.4.3 is ready to install.' });
  await page.click('#update-install');
  await noticeBecomes(page, { text: 'Update could not be installed. Try again later.',
                              button: { face: 'Restart to update', enabled: true } });
  assert.equal((await callsOf(RESTART, 0)).length, 0);

  await bridge.reply(INSTALL, { value: null });
  await page.click('#update-install');
  await noticeBecomes(page, { text: 'Update installed. Restarting Quor…', button: { face: 'Restart Quor', enabled: false } });
  assert.equal((await callsOf(INSTALL, 2)).length, 2);
  assert.equal((await callsOf(RESTART, 1)).length, 1);
});

test('the real updater against a loopback update host, up to the restart request', async () => {
  process.env.QUOR_BRIDGE_LOOPBACK_UPDATE = '1';
  const loopback = await startBridge();
  delete process.env.QUOR_BRIDGE_LOOPBACK_UPDATE;
  try {
    const page = await openOverlay(loopback);
    await page.clock.runFor(FIRST_CHECK_MS);
    await noticeBecomes(page, { visible: true, text: 'Quor 0.4.3 is ready to install.',
                                button: { face: 'Restart to update', enabled: true } }, 20000);
    assert.equal(await loopback.control({ program: true }), 'old build', 'nothing is installed before the press');
    await page.click('#update-install');
    await noticeBecomes(page, { text: 'Update installed. Restarting Quor…', button: { face: 'Restart Quor', enabled: false } }, 20000);
    assert.equal((await callsOf(RESTART, 1, loopback)).length, 1);
    assert.equal(await loopback.control({ program: true }), 'new build');
    assert.deepEqual(page.pageErrors, []);
  } finally {
    await loopback.close();
  }
});
