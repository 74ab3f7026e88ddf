// The fixture bridge itself: canned replies and rejections per command, the call
// log, hook arguments through the native script escaper, and the embedded Mana font.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBridge, launchBrowser, openWindow, afterCheck, fixture } from './fixture_bridge.mjs';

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

test('canned replies, one-off rejections and the call log', async () => {
  // The card preview page makes no calls of its own, so the log holds only the test's.
  const page = await openWindow(browser, bridge, 'card-preview');
  await bridge.reset();
  const invoke = (cmd, args) => page.evaluate(([c, a]) => window.__QUOR__.invoke(c, a).then(
    (value) => ({ value }), (error) => ({ error })), [cmd, args ?? {}]);

  const snapshot = fixture('snapshot_idle');
  snapshot.deck = fixture('deck_view');
  await bridge.reply('get_snapshot', snapshot);
  await bridge.reject('get_snapshot', 'engine busy', 2);
  const cases = [
    { cmd: 'get_snapshot', want: { error: 'engine busy' } },
    { cmd: 'get_snapshot', want: { error: 'engine busy' } },
    { cmd: 'get_snapshot', want: { value: snapshot } },
    { cmd: 'get_version', want: { value: 'v0.4.2' }, note: 'uncanned commands keep their stand-in answer' },
    { cmd: 'set_overlay_compact', args: { compact: true }, want: { value: null } },
    { cmd: 'no_such_command', want: { error: 'Command no_such_command not found' } },
  ];
  for (const c of cases) assert.deepEqual(await invoke(c.cmd, c.args), c.want, c.note ?? c.cmd);

  const log = await bridge.calls();
  assert.deepEqual(log.map((entry) => entry.cmd), cases.map((c) => c.cmd));
  assert.deepEqual(await bridge.calls('set_overlay_compact'),
    [{ window: 'card-preview', cmd: 'set_overlay_compact', args: { compact: true } }]);
  await bridge.reset();
  assert.deepEqual(await invoke('get_snapshot'), { value: fixture('snapshot_idle') }, 'reset drops the canned reply');
  afterCheck(page);
});

test('hook arguments reach the page exactly as sent', async () => {
  const page = await openWindow(browser, bridge, 'main');
  await page.evaluate(() => { window.__quorProbe = (...args) => { window.__probed = args; }; });
  const texts = ['https://cards.example/a"b\\c.jpg', 'line\u2028sep\u2029para', "it's </script><b>", ''];
  await bridge.callHook('main', '__quorProbe', texts);
  await page.waitForFunction(() => Array.isArray(window.__probed));
  assert.deepEqual(await page.evaluate(() => window.__probed), texts);
});

test('the Mana font is served from the embedded table and draws its symbols', async () => {
  const page = await openWindow(browser, bridge, 'main');
  const result = await page.evaluate(async () => {
    const face = new FontFace('ManaProbe', 'url(assets/mana/mana.woff2)');
    await face.load();
    document.fonts.add(face);
    const canvas = document.createElement('canvas').getContext('2d');
    const width = (font) => { canvas.font = font; return canvas.measureText('\ue600\ue601\ue604\ue904').width; };
    return { status: face.status, mana: width('20px ManaProbe'), fallback: width('20px monospace') };
  });
  assert.equal(result.status, 'loaded');
  assert.notEqual(result.mana, result.fallback, 'the private-use glyphs come from the font');
  afterCheck(page);
});
