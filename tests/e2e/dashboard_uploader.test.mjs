// The 17Lands upload settings on the real program: a saved token starts the helper
// program named in the settings (a stand-in script here) against the game's log; a
// bad token is refused and leaves the settings file as it was; the overlay page may
// not change the settings; quitting stops the helper.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startHost, launchBrowser, openWindow, afterCheck, waitFor } from './e2e_harness.mjs';

const TOKEN = '3f1c2a4e-8b7d-4c61-9a2e-5d0b7e6f1a23';
const TOKEN_REQUIRED = 'A valid 17Lands client token is required when upload is enabled.';

// Stands in for the uploader: notes how it was started (all but the token), then
// waits to be stopped.
const helperFolder = mkdtempSync(path.join(os.tmpdir(), 'quor-e2e-helper-'));
const HELPER = path.join(helperFolder, 'fake-seventeenlands');
const STARTED = path.join(helperFolder, 'started.json');
writeFileSync(HELPER, `#!/bin/sh
printf '{"pid": %s, "argc": %s, "token_flag": "%s", "token_length": %s, "log_flag": "%s", "log": "%s"}' \\
  "$$" "$#" "$1" "\${#2}" "$3" "$4" > "${STARTED}.part" && mv "${STARTED}.part" "${STARTED}"
exec sleep 600
`);
chmodSync(HELPER, 0o755);

const host = await startHost();
const browser = await launchBrowser();
const settingsFile = path.join(host.dataFolder, '17lands.json');
after(async () => {
  await browser.close();
  await host.stop();
  await host.dispose();
  rmSync(helperFolder, { recursive: true, force: true });
});

const dashboard = await openWindow(browser, host, 'dashboard', { viewport: { width: 1280, height: 900 } });
await dashboard.click('nav button[data-target="17lands"]');
const statusLine = () => dashboard.$eval('[id="17lands-status"]', (line) => ({ text: line.textContent, error: line.classList.contains('error') }));
const field = (id) => dashboard.locator(`[id="${id}"]`);

async function save({ enabled, token = '', executable = '' }) {
  await field('17lands-enabled').setChecked(enabled);
  await field('17lands-token').fill(token);
  await field('17lands-executable').fill(executable);
  await field('17lands-save').click();
  await dashboard.waitForFunction(() => {
    const button = document.getElementById('17lands-save');
    return !button.disabled && document.getElementById('17lands-status').textContent !== 'Saving…';
  }, null, { timeout: 30000 });
  return statusLine();
}

test('a saved token starts the helper program against the game log', async () => {
  await dashboard.waitForFunction(() => document.getElementById('17lands-status').textContent === 'Disabled', null, { timeout: 30000 });
  assert.deepEqual(await save({ enabled: true, token: `  ${TOKEN} `, executable: HELPER }),
    { text: `Uploading through ${HELPER}`, error: false });
  const started = await waitFor(() => (existsSync(STARTED) ? JSON.parse(readFileSync(STARTED, 'utf8')) : undefined), 'the helper starts');
  assert.deepEqual({ ...started, pid: undefined },
    { pid: undefined, argc: 4, token_flag: '--token', token_length: TOKEN.length, log_flag: '--log_file', log: host.logPath });

  // The token is kept, but nowhere in view or in clear on disk.
  assert.equal(await field('17lands-token').inputValue(), '');
  assert.ok(!(await dashboard.content()).includes(TOKEN), 'the page does not hold the token');
  assert.ok(!readFileSync(settingsFile, 'utf8').includes(TOKEN), 'the settings file does not hold the token in clear');
  assert.ok(!host.stderrLines.some((line) => line.includes(TOKEN)), 'no program line carries the token');
  afterCheck(dashboard);
});

test('a bad token is refused with its text and the settings file is left as it was', async () => {
  const before = readFileSync(settingsFile);
  assert.deepEqual(await save({ enabled: true, token: 'not-a-client-token', executable: HELPER }), { text: TOKEN_REQUIRED, error: true });
  assert.equal(await field('17lands-token').inputValue(), 'not-a-client-token', 'the field keeps what was typed');
  assert.deepEqual(readFileSync(settingsFile), before);
  const status = await dashboard.evaluate(() => window.__QUOR__.invoke('get_17lands_status'));
  assert.deepEqual(status, { enabled: true, configured: true, running: true, executable: HELPER, error: null }, 'the helper runs on');
  afterCheck(dashboard);
});

test('the overlay page may not change the uploader settings', async () => {
  const before = readFileSync(settingsFile);
  const overlay = await openWindow(browser, host, 'main');
  const answer = await overlay.evaluate((helper) => window.__QUOR__.invoke('set_17lands_config', { enabled: false, token: null, executable: helper })
    .then(() => 'accepted', (error) => String(error)), HELPER);
  assert.equal(answer, 'The 17Lands uploader settings can only be changed from the companion window.');
  assert.deepEqual(readFileSync(settingsFile), before);
  const calls = await host.calls('set_17lands_config');
  assert.deepEqual(calls.map((call) => [call.window, call.ok]), [['dashboard', true], ['dashboard', false], ['main', false]]);
  afterCheck(overlay);
});

test('quitting the program stops the helper', async () => {
  const { pid } = JSON.parse(readFileSync(STARTED, 'utf8'));
  assert.equal(await host.quit(), 0);
  await waitFor(() => { try { process.kill(pid, 0); return undefined; } catch { return true; } }, 'the helper ends');
});
