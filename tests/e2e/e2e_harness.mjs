// Shared helpers for the end-to-end tests: the real program on the browser desktop
// (quor_e2e_host), its windows opened in Debian's Chromium, and the game's log grown
// from the repository's real log data.
//
//   const host = await startHost();                 // temp data folder, empty log
//   await appendLines(host.logPath, ['...']);        // or feedLog(host.logPath, 'premier-draft.log', {to: 3})
//   const browser = await launchBrowser();
//   const page = await openWindow(browser, host, 'main');
//   await host.windows();  host.calls('fit_overlay_height');  host.tray('hide');  host.close('dashboard');
//   await host.quit();     // or host.stop(): the input closes, the program quits in order
//
// No request leaves the machine: on import, this module re-runs the test inside a
// network namespace of its own with only loopback up (unshare -n; unshare -r -n
// without root), where it can; and every page's requests outside the program's
// origin fail the test unless a route answers them (card images and the card lookup
// are answered locally). Exits with 77 (skipped) when Chromium or playwright-core is
// missing, as the page tests do.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { appendFileSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { gunzipSync } from 'node:zlib';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { launchBrowser, openWindow as openFixtureWindow, afterCheck, APP_WINDOWS, HOSTILE_TEXTS } from '../pages/fixture_bridge.mjs';

export { launchBrowser, afterCheck, APP_WINDOWS, HOSTILE_TEXTS };

// --- a network namespace with only loopback ---------------------------------------
const ISOLATION = 'QUOR_E2E_ISOLATION';
if (!process.env[ISOLATION]) {
  const unshare = process.getuid?.() === 0 ? ['-n'] : ['-r', '-n'];
  const probe = spawnSync('unshare', [...unshare, 'sh', '-c', 'ip link set lo up'], { stdio: 'ignore' });
  if (probe.status === 0) {
    const run = spawnSync('unshare', [...unshare, 'sh', '-c', 'ip link set lo up && exec "$@"', 'sh',
      process.execPath, ...process.execArgv, ...process.argv.slice(1)],
    { stdio: 'inherit', env: { ...process.env, [ISOLATION]: 'namespace' } });
    process.exit(run.status ?? 1);
  }
  console.log('note: no network namespace can be made here; only the pages\' requests are guarded');
  process.env[ISOLATION] = 'none';
}
// 'namespace' when this process runs without a network, 'none' when it could not.
export const isolation = process.env[ISOLATION];
console.log(`# network: ${isolation === 'namespace' ? 'a namespace of its own, loopback only' : 'the machine\'s own'}`);

export const REPO = path.resolve(new URL('../..', import.meta.url).pathname);
export const BUILD = path.resolve(REPO, process.env.QUOR_BUILD_DIR ?? 'build');
export const HOST = process.env.QUOR_E2E_HOST ?? path.join(BUILD, 'tests/e2e/quor_e2e_host');
export const LOG_DATA = path.join(REPO, 'tests/data/log');
export const SHOTS = path.join(BUILD, 'e2e-shots');
const SANITIZER_REPORT = /^==\d+==ERROR: \w+Sanitizer|runtime error:/;

// --- card images and the card lookup, answered locally -----------------------------
// A card-shaped picture for every card image address.
export const CARD_IMAGE = `<svg xmlns="http://www.w3.org/2000/svg" width="488" height="680" viewBox="0 0 488 680">
<rect x="4" y="4" width="480" height="672" rx="24" fill="#2b2f36" stroke="#0d0f12" stroke-width="8"/>
<rect x="32" y="72" width="424" height="300" fill="#5a6b7d"/>
<rect x="32" y="392" width="424" height="250" fill="#d9d4c7"/>
<text x="244" y="52" font-family="sans-serif" font-size="30" fill="#eee" text-anchor="middle">fixture card</text>
</svg>`;
export const cardLookupAnswers = new Map();  // card name -> {status, body}
export const cardLookupsAsked = [];
export const imagesAsked = [];

export const routes = [
  { match: (url) => url.startsWith('https://cards.scryfall.io/'),
    fulfil: (route, url) => {
      imagesAsked.push(url);
      return route.fulfill({ status: 200, contentType: 'image/svg+xml', body: CARD_IMAGE });
    } },
  { match: (url) => url.startsWith('https://api.scryfall.com/'),
    fulfil: (route, url) => {
      const name = new URL(url).searchParams.get('fuzzy') ?? new URL(url).searchParams.get('exact');
      cardLookupsAsked.push(name);
      const answer = cardLookupAnswers.get(name) ?? { status: 404, body: '{"object":"error"}' };
      return route.fulfill({ status: answer.status, contentType: 'application/json', body: answer.body,
        headers: { 'access-control-allow-origin': '*' } });
    } },
];

// --- the program ---------------------------------------------------------------------
// Starts quor_e2e_host on a data folder and a log path; resolves once it serves its
// windows. `dataDir` is the user's profile folder (USERPROFILE and HOME); the
// program's own folder is host.dataFolder inside it. Without `logPath` the log is a
// new empty file in the profile folder. `env` adds to (or, with undefined values,
// removes from) the program's environment. `cardSeed` (default: the DSK cards of
// tests/data/cards) is laid beside an empty card cache, as the game's own card
// database would tell a player's machine the cards' names, costs and types; false
// starts with no card knowledge at all.
export const DSK_CARD_SEED = path.join(REPO, 'tests/data/cards/dsk_card_seed.jsonl.gz');
export async function startHost({ dataDir, logPath, env = {}, cardSeed = DSK_CARD_SEED } = {}) {
  assert.ok(existsSync(HOST), `the end-to-end host is built (${HOST})`);
  const profile = dataDir ?? mkdtempSync(path.join(os.tmpdir(), 'quor-e2e-'));
  mkdirSync(profile, { recursive: true });
  const programFolder = path.join(profile, 'AppData', 'Roaming', 'Quor');
  if (cardSeed) {
    mkdirSync(programFolder, { recursive: true });
    const seed = path.join(programFolder, 'scryfall_arena.jsonl.gz');
    if (!existsSync(seed)) copyFileSync(cardSeed, seed);
  }
  const log = logPath ?? path.join(profile, 'Player.log');
  if (!logPath && !existsSync(log)) writeFileSync(log, '');
  const environment = { ...process.env, USERPROFILE: profile, HOME: profile, QUOR_LOG_PATH: log };
  for (const name of ['MTGA_DASHBOARD_OPEN', 'QUOR_OVERLAY_DEBUG', 'XDG_DATA_HOME', 'XDG_CONFIG_HOME']) delete environment[name];
  for (const [name, value] of Object.entries(env)) {
    if (value === undefined) delete environment[name];
    else environment[name] = String(value);
  }

  const child = spawn(HOST, [], { stdio: ['pipe', 'pipe', 'pipe'], env: environment });
  const stderrLines = [];
  readline.createInterface({ input: child.stderr }).on('line', (line) => {
    stderrLines.push(line);
    if (process.env.QUOR_E2E_VERBOSE) console.error(`[host] ${line}`);
  });
  const ended = new Promise((resolve) => child.once('exit', (code, signal) => resolve(code ?? signal)));
  // However the program stops, a sanitizer's report on its standard error (the asan
  // build's) fails the test; the report can reach us a little after the exit.
  const exited = ended.then(async (code) => {
    if (!child.stderr.closed) {
      await new Promise((resolve) => {
        const timer = setTimeout(resolve, 2000);
        child.stderr.once('close', () => resolve(clearTimeout(timer)));
      });
    }
    const report = stderrLines.findIndex((line) => SANITIZER_REPORT.test(line));
    if (report >= 0) throw new Error(`the program reported:\n${stderrLines.slice(report, report + 30).join('\n')}`);
    return code;
  });
  const waiting = new Map();
  let nextId = 1;
  const first = new Promise((resolve, reject) => {
    const lines = readline.createInterface({ input: child.stdout });
    lines.on('line', (line) => {
      const message = JSON.parse(line);
      if (message.windows && message.origin) return resolve(message);
      const pending = waiting.get(message.id);
      if (!pending) return;
      waiting.delete(message.id);
      if (message.ok) pending.resolve(message.value);
      else pending.reject(new Error(message.error));
    });
    ended.then((code) => {
      const error = new Error(`the end-to-end host ended with ${code}:\n${stderrLines.slice(-20).join('\n')}`);
      reject(error);
      for (const pending of waiting.values()) pending.reject(error);
      waiting.clear();
    });
  });
  const { origin, windows } = await first;

  // Sends a control line; resolves with its value once the program has carried it out.
  const control = (message) => new Promise((resolve, reject) => {
    if (child.exitCode !== null || child.signalCode !== null) return reject(new Error('the end-to-end host has ended'));
    const id = nextId++;
    waiting.set(id, { resolve, reject });
    child.stdin.write(JSON.stringify({ ...message, id }) + '\n');
  });

  const host = {
    origin,
    urls: windows,
    profile,
    dataFolder: programFolder,
    logPath: log,
    stderrLines,
    exited,
    control,
    windows: () => control({ windows: true }),
    evalIn: (window, script) => control({ eval: { window, script } }),
    emit: (event, payload) => control({ emit: { event, payload } }),
    callHook: (window, hook, args) => control({ call: { window, hook, args } }),
    tray: (item) => control({ tray: item }),
    // A click of the user's in a window, as the desktop receives it (a page's script makes none).
    click: (label) => control({ click: label }),
    close: (label) => control({ close: label }),
    move: (window, x, y) => control({ move: { window, x, y } }),
    resize: (window, width, height) => control({ resize: { window, width, height } }),
    // The commands the pages called so far, of one command or of all: [{window, cmd, args, ok}].
    async calls(cmd) {
      const log = await control({ log: true });
      return cmd ? log.filter((entry) => entry.cmd === cmd) : log;
    },
    // Waits until the window state satisfies `test(state)`; answers that state.
    // A timeout names the last state and the window commands the pages called.
    async waitForWindows(test, what = 'the windows reach the expected state', timeoutMs = 20000) {
      let last;
      try {
        return await waitFor(async () => {
          last = await control({ windows: true });
          return test(last) ? last : undefined;
        }, what, timeoutMs);
      } catch (error) {
        const windowCalls = (await control({ log: true })).filter((call) => !call.cmd.startsWith('get_'));
        error.message += `\nlast state: ${JSON.stringify(last)}\nwindow commands: ${JSON.stringify(windowCalls.map((c) => [c.cmd, c.args]))}`;
        throw error;
      }
    },
    // Waits until at least `count` calls of the command are logged; answers them.
    async waitForCalls(cmd, count = 1, timeoutMs = 20000) {
      return waitFor(async () => {
        const found = await this.calls(cmd);
        return found.length >= count ? found : undefined;
      }, `${count} call(s) of ${cmd}`, timeoutMs);
    },
    // Quits as the tray does; resolves with the exit code.
    async quit() {
      await control({ quit: true }).catch(() => {});
      return exited;
    },
    // Closes the program's input (it quits in order); resolves with the exit code.
    stop() {
      if (child.exitCode === null && child.signalCode === null) child.stdin.end();
      return exited;
    },
    // Stops the program and removes a profile folder the harness made.
    async dispose() {
      try {
        await this.stop();
      } finally {
        if (!dataDir) rmSync(profile, { recursive: true, force: true });
      }
    },
  };
  return host;
}

// Waits until the overlay window is `width` wide and as high as the last height the
// page asked for (held to 112..760); answers the window's state.
export function waitForFittedHeight(host, width) {
  return waitFor(async () => {
    const fits = await host.calls('fit_overlay_height');
    const { main } = await host.windows();
    if (!fits.length) return undefined;
    const wanted = Math.min(760, Math.max(112, Math.round(fits.at(-1).args.height)));
    return main.width === width && main.height === wanted ? main : undefined;
  }, `the overlay is ${width} wide and as high as the page last asked`);
}

// Polls `probe` until it answers something other than undefined; fails after the timeout.
export async function waitFor(probe, what, timeoutMs = 20000) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value !== undefined) return value;
    if (Date.now() > until) throw new Error(`timed out waiting: ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// Waits until `probe`, run in the page with `arg`, answers a truthy value, and gives
// that value: a test asserts the state it waits for, never a state read once after a
// wait for something else (the watcher's next pass may not have reached the page yet).
export async function waitForPage(page, what, probe, arg, timeoutMs = 30000) {
  try {
    const handle = await page.waitForFunction(probe, arg, { timeout: timeoutMs });
    return await handle.jsonValue();
  } catch (error) {
    throw new Error(`timed out waiting: ${what} (${String(error.message).split('\n')[0]})`);
  }
}

// Opens a window's page as its desktop view would show it: a context of its own, the
// window's size as the viewport unless one is given, card images and the lookup
// answered locally, any other request outside the program's origin refused and
// recorded (afterCheck(page) asserts none was made and no page error was raised).
export async function openWindow(browser, host, label, options = {}) {
  let viewport = options.viewport;
  if (!viewport) {
    const state = (await host.windows())[label];
    viewport = { width: state.width, height: state.height };
  }
  return openFixtureWindow(browser, host, label, { ...options, viewport, routes: [...(options.routes ?? []), ...routes] });
}

// A tab made before the program serves its windows, as the desktop makes a window's
// view along with the window: a context of its own and a blank page, with the same
// routes as openWindow. `await tab.open(host, label)` sizes it to the window and loads
// the window's page into it; answers the page once its document is read. With
// `routed: false` no request is routed (each routed request goes through this process,
// which a measurement must not count): only inside the network namespace, where
// nothing can leave the machine.
export async function openBlankTab(browser, { routed = true } = {}) {
  assert.ok(routed || isolation === 'namespace', 'requests go unrouted only without a network');
  const program = { origin: null };  // known once the program serves
  const context = await browser.newContext({ viewport: { width: 410, height: 760 } });
  const page = await context.newPage();
  page.strayRequests = [];
  page.pageErrors = [];
  page.on('pageerror', (error) => page.pageErrors.push(error.message));
  if (routed) await context.route('**/*', (route) => {
    const requested = route.request().url();
    if (program.origin && requested.startsWith(program.origin + '/')) return route.continue();
    const handler = routes.find((r) => r.match(requested));
    if (handler) return handler.fulfil(route, requested);
    page.strayRequests.push(requested);
    return route.abort('blockedbyclient');
  });
  return {
    page,
    async open(host, label) {
      program.origin = host.origin;
      await fitViewport(page, host, label);
      // Its bridge is there once the document is read; pictures may load later.
      await page.goto(host.urls[label], { waitUntil: 'domcontentloaded' });
      return page;
    },
  };
}

// Sizes the page's viewport to the window's current size, as the desktop view would
// be after the program resized the window; answers the size.
export async function fitViewport(page, host, label) {
  const state = (await host.windows())[label];
  const size = { width: state.width, height: state.height };
  await page.setViewportSize(size);
  return size;
}

// --- the game's log ---------------------------------------------------------------
// The lines of a log data file (tests/data/log/<name>, ".gz" unpacked), without line feeds.
export function logLines(name) {
  const file = path.isAbsolute(name) ? name : path.join(LOG_DATA, name);
  let bytes = readFileSync(file);
  if (file.endsWith('.gz')) bytes = gunzipSync(bytes);
  const lines = bytes.toString('utf8').split('\n');
  if (lines.at(-1) === '') lines.pop();
  return lines;
}

// Appends whole lines to the log, one write each, as the game writes them.
export function appendLines(logPath, lines) {
  for (const line of lines) appendFileSync(logPath, line + '\n');
}

// Appends lines [from, to) of a log data file (zero-based; `to` defaults to the end).
export function feedLog(logPath, name, { from = 0, to } = {}) {
  const lines = logLines(name).slice(from, to);
  appendLines(logPath, lines);
  return lines;
}

// Saves a screenshot of the page under build/e2e-shots/<name>.png; answers the path.
export async function screenshot(page, name) {
  mkdirSync(SHOTS, { recursive: true });
  const file = path.join(SHOTS, `${name}.png`);
  await page.screenshot({ path: file });
  return file;
}
