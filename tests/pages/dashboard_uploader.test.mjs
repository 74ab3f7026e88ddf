// The dashboard's 17Lands uploader settings against the fixture bridge.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { afterCheck, fixture, openWindow, HOSTILE_TEXTS } from './fixture_bridge.mjs';
import { bridge, browser, callsOnce, PIXEL, CARD_IMAGES, card, state, START_REPLY, UPLOADER_OFF, openDashboard, tick, text, byId, options, lastArgs } from './dashboard_practice_harness.mjs';

test('uploader status texts', async () => {
  const page = await openDashboard({ view: '17lands' });
  assert.deepEqual([await text(page, byId('17lands-status')), await page.$eval(byId('17lands-enabled'), (box) => box.checked)], ['Disabled', false]);
  const cases = [
    [{ enabled: true, running: true, executable: '/opt/17l/seventeenlands', error: null }, 'Uploading through /opt/17l/seventeenlands', false, true],
    [{ enabled: true, running: false, executable: 'seventeenlands', error: null }, 'Enabled; seventeenlands is not running', false, true],
    [{ enabled: false, running: false, executable: 'seventeenlands', error: null }, 'Disabled', false, false],
    [{ enabled: true, running: true, executable: 'seventeenlands', error: 'Enter a valid 17Lands client token.' }, 'Enter a valid 17Lands client token.', true, true],
    [{ enabled: true, running: false, executable: 'x', error: '' }, 'Enabled; x is not running', false, true],
    [{ enabled: false, running: false, executable: 'x', error: HOSTILE_TEXTS[0] }, HOSTILE_TEXTS[0], true, false],
  ];
  for (const [status, want, error, checked] of cases) {
    const got = await page.evaluate((s) => {
      render17landsStatus(s);
      const line = document.getElementById('17lands-status');
      return [line.textContent, line.classList.contains('error'), document.getElementById('17lands-enabled').checked];
    }, status);
    assert.deepEqual(got, [want, error, checked], JSON.stringify(status));
  }
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  afterCheck(page);
});

test('saving uploader settings: the token goes out once and is shown nowhere', async () => {
  const page = await openDashboard({ view: '17lands' });
  const token = '3f1c2d4e-5a6b-4c7d-8e9f-0a1b2c3d4e5f';
  await page.check(byId('17lands-enabled'));
  await page.fill(byId('17lands-token'), `  ${token} `);
  await page.fill(byId('17lands-executable'), ' /opt/17l/seventeenlands ');
  await bridge.reply('set_17lands_config', { enabled: true, configured: true, running: true, executable: '/opt/17l/seventeenlands', error: null });
  const saving = await page.evaluate(() => {
    document.getElementById('17lands-save').click();
    const line = document.getElementById('17lands-status');
    return [line.textContent, document.getElementById('17lands-save').disabled];
  });
  assert.deepEqual(saving, ['Saving…', true]);
  await page.waitForFunction(() => !document.getElementById('17lands-save').disabled);
  assert.deepEqual(await lastArgs('set_17lands_config'), { enabled: true, token, executable: '/opt/17l/seventeenlands' });
  assert.equal(await text(page, byId('17lands-status')), 'Uploading through /opt/17l/seventeenlands');
  assert.equal(await page.$eval(byId('17lands-token'), (field) => field.value), '');
  assert.equal(await page.$eval(byId('17lands-executable'), (field) => field.value), ' /opt/17l/seventeenlands ');
  assert.equal(await page.$eval(byId('17lands-token'), (field) => field.type), 'password');
  const everything = await page.evaluate(() => document.documentElement.outerHTML + document.body.innerText
    + [...document.querySelectorAll('input')].map((input) => input.value).join(' '));
  assert.ok(!everything.includes(token), 'the token is not in the page after the save');
  const withToken = (await bridge.calls()).filter((call) => JSON.stringify(call.args).includes(token));
  assert.deepEqual(withToken.map((call) => call.cmd), ['set_17lands_config']);

  // A refusal keeps what the user typed; blank fields go out as null.
  const refusal = 'A valid 17Lands client token is required when upload is enabled.';
  await bridge.reject('set_17lands_config', refusal);
  await page.fill(byId('17lands-token'), 'not-a-uuid');
  await page.fill(byId('17lands-executable'), '   ');
  await page.click(byId('17lands-save'));
  await page.waitForFunction(() => !document.getElementById('17lands-save').disabled);
  assert.deepEqual(await lastArgs('set_17lands_config'), { enabled: true, token: 'not-a-uuid', executable: null });
  assert.deepEqual(await page.$eval(byId('17lands-status'), (line) => [line.textContent, line.classList.contains('error')]), [refusal, true]);
  assert.equal(await page.$eval(byId('17lands-token'), (field) => field.value), 'not-a-uuid');
  await page.fill(byId('17lands-token'), '');
  await page.uncheck(byId('17lands-enabled'));
  await bridge.reply('set_17lands_config', UPLOADER_OFF);
  await page.click(byId('17lands-save'));
  await page.waitForFunction(() => document.getElementById('17lands-status').textContent === 'Disabled');
  assert.deepEqual(await lastArgs('set_17lands_config'), { enabled: false, token: null, executable: null });
  assert.equal(await page.$eval(byId('17lands-status'), (line) => line.classList.contains('error')), false);
  afterCheck(page);
});

test('uploader status unavailable, and the setup guide opens outside without a referrer', async () => {
  await bridge.reset();
  const guide = [];
  const outside = { match: (url) => url.startsWith('https://www.17lands.com/'),
    fulfil: (route, url) => { guide.push({ url, referer: route.request().headers().referer ?? null }); return route.fulfill({ contentType: 'text/html', body: '<p>guide</p>' }); } };
  await bridge.reject('get_17lands_status', 'uploader state busy');
  const page = await openWindow(browser, bridge, 'dashboard', { clock: 'paused', routes: [outside] });
  await page.waitForFunction(() => document.getElementById('17lands-status').textContent === 'Status unavailable');
  await page.click('nav button[data-target="17lands"]');
  const link = page.locator('.settings-form a');
  assert.deepEqual(await link.evaluate((a) => [a.textContent, a.href, a.target, a.rel]),
    ['17Lands’ setup guide', 'https://www.17lands.com/getting_started', '_blank', 'noopener noreferrer']);
  const [popup] = await Promise.all([page.context().waitForEvent('page'), link.click()]);
  await popup.waitForLoadState();
  assert.deepEqual(guide, [{ url: 'https://www.17lands.com/getting_started', referer: null }]);
  assert.equal(await popup.evaluate(() => window.opener), null);
  assert.equal(page.url(), bridge.urls.dashboard, 'the dashboard stays on its page');
  afterCheck(page);
});
