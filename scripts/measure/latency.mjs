// How long a line appended to the game's log takes to show on the overlay: the real
// program (quor_e2e_host) and its overlay page in Chromium, fed the recorded Premier
// Draft one line at a time. For every pack notice the time runs from the write to the
// moment the page shows that pack; for every pick, to the moment it shows the pick
// taken ("Loading the next pack"). Both ends read the same wall clock.
//
//   node scripts/measure/latency.mjs [--gap MS]   (pause between lines, default 700)
import { startHost, launchBrowser, openWindow, appendLines, logLines, waitFor } from '../../tests/e2e/e2e_harness.mjs';

const gapArg = process.argv.indexOf('--gap');
const gapMs = gapArg > 0 ? Number(process.argv[gapArg + 1]) : 700;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const host = await startHost();
const browser = await launchBrowser();
try {
  const page = await openWindow(browser, host, 'main');
  await page.waitForSelector('#main .empty');
  // The page notes the wall-clock time of every change of its content.
  await page.evaluate(() => {
    window.__shown = [];
    const main = document.getElementById('main');
    new MutationObserver(() => window.__shown.push({ at: Date.now(), text: main.textContent })).observe(main,
      { childList: true, subtree: true, characterData: true });
  });
  appendLines(host.logPath, logLines('dsk-event-join.log'));

  const samples = { notice: [], pick: [] };
  const lines = logLines('premier-draft.log').slice(0, 126);
  let previousLabel = '';
  for (const line of lines) {
    const body = JSON.parse(line.slice(line.indexOf('{')));
    let kind, expect;
    if (line.includes('Draft.Notify')) {
      const label = `Pack ${body.SelfPack} Pick ${body.SelfPick}`;
      if (label === previousLabel) {  // the notice's repetition changes nothing on screen
        appendLines(host.logPath, [line]);
        continue;
      }
      previousLabel = label;
      kind = 'notice';
      expect = (text) => text.includes(` · ${label} · `);
    } else {
      kind = 'pick';
      expect = (text) => text.includes('Loading the next pack');
    }
    await sleep(gapMs * Math.random());  // no lock-step with any timer of the program
    const from = await page.evaluate(() => window.__shown.length);
    const written = Date.now();
    appendLines(host.logPath, [line]);
    const shown = await waitFor(async () => {
      const changes = await page.evaluate((start) => window.__shown.slice(start), from);
      return changes.find((change) => expect(change.text));
    }, `the page shows the ${kind}`, 10000);
    samples[kind].push(shown.at - written);
  }

  const stats = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    const at = (q) => sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
    return { count: sorted.length, median: at(0.5), p95: at(0.95), min: sorted[0], max: sorted.at(-1) };
  };
  const all = [...samples.notice, ...samples.pick];
  console.log(JSON.stringify({ notice: stats(samples.notice), pick: stats(samples.pick), all: stats(all) }, null, 1));
} finally {
  await browser.close();
  await host.dispose();
}
