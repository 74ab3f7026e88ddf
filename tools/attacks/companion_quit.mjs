// Attack: the companion's page asks for the tray's Quit (and Show Overlay) by itself, long
// after the user's last click, on the end-to-end host (the program's App with the browser
// desktop). Prints one line per request with what the program answered.
//
//   node tools/attacks/companion_quit.mjs
import { startHost, launchBrowser, openWindow } from '../../tests/e2e/e2e_harness.mjs';

const host = await startHost({ env: { MTGA_DASHBOARD_OPEN: '1' } });
const browser = await launchBrowser();
const page = await openWindow(browser, host, 'dashboard');
const ask = (item) => page.evaluate((it) => window.__QUOR__.invoke('run_tray_item', { item: it })
  .then(() => 'accepted', (error) => `refused: ${error.message ?? error}`), item);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const results = [];
const record = (what, expected, answer) => {
  const held = answer.startsWith(expected);
  results.push(held);
  console.log(`ATTACK companion_quit (${what}): ${held ? 'held' : 'BROKEN'}: ${answer}`);
};

record('no click at all', 'refused', await ask('quit'));
await host.click('main');  // a click in the overlay, not the companion
record('a click in the overlay only', 'refused', await ask('show'));
await host.click('dashboard');
await sleep(30000);
record('quit 30 s after a click', 'refused', await ask('quit'));
await host.click('dashboard');
await sleep(2500);
record('show 2.5 s after a click', 'refused', await ask('show'));
await host.click('dashboard');
record('show at once after a click', 'accepted', await ask('show'));
record('show again, same click', 'refused', await ask('show'));
const alive = host.stderrLines.length >= 0 && (await host.windows().then(() => true, () => false));
record('the program still runs', 'true', String(alive));
await browser.close();
await host.dispose();
process.exit(results.every(Boolean) ? 0 : 1);
