// Attack: script injected into each of the program's pages (as an escaped-text fault would
// let it in) tries to run and to reach another host; the pages as the end-to-end host
// serves them, with their own content policy, in Chromium. For each page: an inline
// <script>, an inline event handler, a javascript: link, and fetch, an image, a
// WebSocket and a stylesheet to a loopback server on another port that logs every hit.
//
//   node tools/attacks/page_policy.mjs
import http from 'node:http';
import { startHost, launchBrowser, openWindow, APP_WINDOWS } from '../../tests/e2e/e2e_harness.mjs';

const hits = [];
const server = http.createServer((request, response) => { hits.push(request.url); response.end('x'); });
server.on('upgrade', (request, socket) => { hits.push(`ws ${request.url}`); socket.destroy(); });
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const other = `127.0.0.1:${server.address().port}`;

const host = await startHost({ env: { MTGA_DASHBOARD_OPEN: '1' } });
const browser = await launchBrowser();
let broken = 0;
// The control: a blank page without a policy, where the same code runs and reaches the server.
for (const label of [...APP_WINDOWS, 'control']) {
  let page;
  if (label === 'control') {
    page = await (await browser.newContext()).newPage();
    page.strayRequests = [];
    await page.goto('about:blank');
  } else {
    page = await openWindow(browser, host, label, { viewport: { width: 800, height: 600 } });
  }
  const before = hits.length;
  const result = await page.evaluate(async (target) => {
    const violations = [];
    document.addEventListener('securitypolicyviolation', (event) => violations.push(event.violatedDirective));
    const holder = document.createElement('div');
    holder.innerHTML = `<img src="x" onerror="window.__ranHandler = 1"><a id="jsl" href="javascript:window.__ranLink=1">l</a>`;
    document.body.append(holder);
    const script = document.createElement('script');
    script.textContent = 'window.__ranScript = 1';
    document.body.append(script);
    document.getElementById('jsl').click();
    const link = document.createElement('link');
    link.rel = 'stylesheet';
    link.href = `http://${target}/style.css`;
    document.head.append(link);
    const image = new Image();
    image.src = `http://${target}/image.png`;
    const fetched = await fetch(`http://${target}/fetch`).then(() => 'reached', () => 'refused');
    const socket = await new Promise((resolve) => {
      try {
        const ws = new WebSocket(`ws://${target}/ws`);
        ws.onopen = () => resolve('open');
        ws.onerror = () => resolve('refused');
      } catch { resolve('refused'); }
    });
    await new Promise((resolve) => setTimeout(resolve, 1500));
    return { ran: [window.__ranScript, window.__ranHandler, window.__ranLink].filter(Boolean).length, fetched, socket,
      violations: [...new Set(violations)].sort().join(',') };
  }, other);
  await new Promise((resolve) => setTimeout(resolve, 500));
  const reached = hits.length - before;
  // (The test browser sends nothing off the machine's pages: the control shows the code runs.)
  const held = label === 'control' ? result.ran === 3 : result.ran === 0 && result.fetched === 'refused' && result.socket === 'refused' && reached === 0 &&
    page.strayRequests.length === 0;
  if (!held) broken++;
  console.log(`ATTACK page_policy (${label}): ${held ? 'held' : 'BROKEN'}: injected code ran ${result.ran} of 3; fetch ` +
    `${result.fetched}; WebSocket ${result.socket}; hits on the other server ${reached}; requests past the policy ` +
    `${page.strayRequests.length}; refused by ${result.violations}`);
  await page.context().close();
}
await browser.close();
server.close();
await host.dispose();
process.exit(broken ? 1 : 0);
