// The program's resident memory after the long real game (11 MB) and the recorded Premier
// Draft: once read from a log that holds them at start-up, and once fed to the log line
// by line while the program runs. The figures are those of the program's own process
// (quor_e2e_host: the real program on the browser desktop); the web pages run in
// Chromium's processes, reported apart. The browser desktop is a test layer that keeps
// every message it passed to the pages, about 10 MiB for each run of the long game; the
// GTK program's own figures come from scripts/measure_program_memory.sh.
//
//   node scripts/measure/memory.mjs   (QUOR_MEASURE_GAME_TIMES=N feeds the game N times, default 1)
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { startHost, launchBrowser, openWindow, appendLines, waitFor, HOST } from '../../tests/e2e/e2e_harness.mjs';
import { longGame, premierDraft } from './logs.mjs';

// The program's process: the host binary run with this profile folder.
function programPid(profile) {
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const environ = readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0');
      if (environ.includes(`USERPROFILE=${profile}`) && readFileSync(`/proc/${entry}/cmdline`, 'utf8').startsWith(HOST)) {
        return Number(entry);
      }
    } catch { /* gone, or not ours */ }
  }
  throw new Error('the program\'s process was not found');
}

const kib = (pid, field) => Number(new RegExp(`${field}:\\s+(\\d+) kB`).exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
const mib = (value) => Math.round(value / 1024 * 10) / 10;
// Proportional and private (written) memory, in MiB: RSS counts every library page the
// process touched, also those other processes share.
function ownMib(pid) {
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  const field = (name) => mib(Number(new RegExp(`${name}:\\s+(\\d+) kB`).exec(rollup)[1]));
  return { pss_mib: field('Pss'), private_dirty_mib: field('Private_Dirty'), shared_clean_mib: field('Shared_Clean') };
}

const pssKib = (pid) => Number(/^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))[1]);

// Memory of the Chromium processes started by this script, in MiB: resident (pages
// shared between them counted in each) and proportional (PSS, shared pages counted once
// over all of them, so that it adds up with the program's own PSS).
function chromiumMib(root = process.pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch { /* gone */ }
  }
  let rss = 0;
  let pss = 0;
  const stack = [root];
  while (stack.length) {
    const pid = stack.pop();
    try {
      if (readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('chromium')) {
        rss += kib(pid, 'VmRSS');
        pss += pssKib(pid);
      }
    } catch { /* gone */ }
    stack.push(...(children.get(pid) ?? []));
  }
  return { rss: mib(rss), pss: mib(pss) };
}

const game = longGame();
const draft = premierDraft();
const browser = await launchBrowser();
const figures = {};
const repeat = Number(process.env.QUOR_MEASURE_GAME_TIMES ?? 1);
for (const how of ['read at start-up', 'fed while running']) {
  const host = await startHost();
  if (how === 'read at start-up') {
    await host.stop();
    writeFileSync(host.logPath, [...game, ...draft].join('\n') + '\n');
    const again = await startHost({ dataDir: host.profile, logPath: host.logPath });
    Object.assign(host, again);
  }
  const pid = programPid(host.profile);
  const page = await openWindow(browser, host, 'main');
  const startRss = kib(pid, 'VmRSS');
  if (how === 'fed while running') {
    for (let time = 0; time < repeat; time++) {
      for (let at = 0; at < game.length; at += 500) appendLines(host.logPath, game.slice(at, at + 500));
      await waitFor(async () => ((await page.evaluate(() => window.__QUOR__.invoke('get_snapshot', {}))).activity === ''
        ? true : undefined), 'the game over', 120000);
      figures[`rss_mib after game ${time + 1}`] = mib(kib(pid, 'VmRSS'));
    }
    for (const line of draft) appendLines(host.logPath, [line]);
  }
  await page.waitForFunction(() => document.getElementById('mode-label')?.textContent === 'Deck build', null,
    { timeout: 120000 });
  await new Promise((resolve) => setTimeout(resolve, 2000));
  const own = ownMib(pid);
  const chromium = chromiumMib();
  figures[how] = {
    rss_mib_at_start: mib(startRss), rss_mib: mib(kib(pid, 'VmRSS')), peak_rss_mib: mib(kib(pid, 'VmHWM')), ...own,
    chromium_rss_mib: chromium.rss, chromium_pss_mib: chromium.pss,
    total_pss_mib: Math.round((own.pss_mib + chromium.pss) * 10) / 10,
  };
  await page.context().close();
  await host.dispose();
}
await browser.close();
console.log(JSON.stringify(figures, null, 1));
