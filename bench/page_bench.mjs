// The page's figures, in headless Chromium on localhost, printed as rows of the benchmark table:
// an update against the emulator at USB MIDI speed on the demo page against the native demo's,
// the same update on Web MIDI with the page hidden against shown, the download a browser takes
// (compressed as a web server sends it) and the time until the window is drawn.
//   node bench/page_bench.mjs   (after scripts/setup.sh plain and web; RUNS, default 3)
import {spawn, execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import {fileURLToPath} from 'node:url';
import {createRequire} from 'node:module';

const root = path.join(path.dirname(fileURLToPath(import.meta.url)), '..');
const require = createRequire(path.join(root, 'tests/web/package.json'));
const puppeteer = require('puppeteer-core');
const web = path.join(root, 'build/web');
const runs = Number(process.env.RUNS || 3);
const completed = 'Version update completed.';

function serve(folder) {
  const server = spawn('python3', [path.join(root, 'scripts/serve_web.py'), folder, '0']);
  return new Promise((resolve) => {
    server.stdout.on('data', (d) => {
      const m = /http:\/\/localhost:(\d+)\//.exec(String(d));
      if (m) resolve({server, origin: `http://localhost:${m[1]}`});
    });
  });
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// The native demo: from its Execute to the status line that says the update completed.
function nativeUpdate() {
  return new Promise((resolve, reject) => {
    const env = {...process.env};
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const demo = spawn(path.join(root, 'build/plain/app/wqj5-demo'), [], {env});
    let started = 0;
    let buffered = '';
    demo.stdout.on('data', (d) => {
      buffered += String(d);
      let at;
      while ((at = buffered.indexOf('\n')) >= 0) {
        const line = buffered.slice(0, at);
        buffered = buffered.slice(at + 1);
        if (line === '== Execute') started = performance.now();
        if (line === `[status] ${completed}` && started) resolve(performance.now() - started);
      }
    });
    demo.on('exit', () => reject(new Error('the demo ended without completing')));
  });
}

// Once the page has found the unit.
function deviceFound(page) {
  return page.waitForFunction(
      () => typeof wqj5Page !== 'undefined' && wqj5Page.state()[1008] !== undefined &&
            wqj5Page.state()[1008].text.startsWith('Device found.'),
      {timeout: 60000})
      .catch(async (e) => {
        throw new Error(`no device found on ${page.url()}: ${
            await page.evaluate(() => JSON.stringify(wqj5Page.state()))}`);
      });
}

// On the page: from the click on Execute to the status line, watched from inside the page.
async function pageUpdate(page) {
  await deviceFound(page);
  return page.evaluate((completed) => new Promise((resolve) => {
    const start = performance.now();
    document.querySelector('button[data-id="1"]').click();
    const timer = setInterval(() => {
      if (wqj5Page.state()[1003].text === completed) {
        clearInterval(timer);
        resolve(performance.now() - start);
      }
    }, 5);
  }), completed);
}

async function main() {
  const site = await serve(path.join(web, 'site'));
  const testSite = await serve(path.join(web, 'test-site'));
  const browser = await puppeteer.launch({executablePath: '/usr/bin/chromium', headless: true,
                                          args: ['--no-sandbox', '--disable-gpu']});
  const rows = [];
  try {
    // Demo page against the native demo, taking turns.
    const native = [];
    const demo = [];
    for (let i = 0; i < runs; ++i) {
      native.push(await nativeUpdate());
      const page = await browser.newPage();
      await page.goto(`${site.origin}/demo.html`);
      demo.push(await pageUpdate(page));
      await page.close();
    }
    rows.push(['update on the demo page, USB MIDI (ms)', median(demo).toFixed(0)]);
    rows.push(['update in the native demo, USB MIDI (ms)', median(native).toFixed(0)]);
    rows.push(['ratio page / native', (median(demo) / median(native)).toFixed(3)]);

    // Web MIDI (the stand-in with the emulated unit), the page shown and hidden.
    const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'wqj5-bench-'));
    execFileSync(process.execPath, ['--no-experimental-fetch',
                                    path.join(web, 'tests/web/web_firmware_folder.js'), tmp]);
    const files = fs.readdirSync(tmp).map((n) => path.join(tmp, n));
    const standIn = fs.readFileSync(path.join(root, 'tests/web/unit_stand_in.js'), 'utf8');
    const times = {shown: [], hidden: []};
    for (let i = 0; i < runs; ++i) {
      for (const how of ['shown', 'hidden']) {
        const page = await browser.newPage();
        await page.evaluateOnNewDocument(standIn);
        await page.goto(`${testSite.origin}/index.html`);
        await deviceFound(page);
        await (await page.$('#wqj5-files')).uploadFile(...files);
        await page.waitForFunction(
            () => document.getElementById('wqj5-images').textContent.startsWith('Firmware'));
        let other = null;
        if (how === 'hidden') {
          other = await browser.newPage();
          await other.bringToFront();
          if ((await page.evaluate(() => document.visibilityState)) !== 'hidden')
            throw new Error('the page is not hidden');
        }
        times[how].push(await pageUpdate(page));
        if (other) await other.close();
        await page.close();
      }
    }
    fs.rmSync(tmp, {recursive: true, force: true});
    rows.push(['update on Web MIDI, page shown (ms)', median(times.shown).toFixed(0)]);
    rows.push(['update on Web MIDI, page hidden (ms)', median(times.hidden).toFixed(0)]);
    rows.push(['ratio hidden / shown', (median(times.hidden) / median(times.shown)).toFixed(3)]);

    // What a browser downloads, gzip as a server compresses it, and the first paint.
    const download = (page, program) => {
      let raw = 0;
      let packed = 0;
      for (const name of [page, 'page.css', 'isolation.js', 'isolation_worker.js',
                          `${program}.js`, `${program}.worker.js`, `${program}.wasm`]) {
        const bytes = fs.readFileSync(path.join(web, 'site', name));
        raw += bytes.length;
        packed += zlib.gzipSync(bytes, {level: 9}).length;
      }
      return [(raw / 1024).toFixed(0), (packed / 1024).toFixed(0)];
    };
    const [raw, packed] = download('index.html', 'wqj5-page');
    rows.push(['page download, as stored (KiB)', raw]);
    rows.push(['page download, gzip -9 (KiB)', packed]);
    const [demoRaw, demoPacked] = download('demo.html', 'wqj5-demo-page');
    rows.push(['demo page download, as stored (KiB)', demoRaw]);
    rows.push(['demo page download, gzip -9 (KiB)', demoPacked]);
    const paint = [];
    const drawn = [];
    for (let i = 0; i < runs; ++i) {
      const context = await browser.createBrowserContext();  // nothing cached
      const page = await context.newPage();
      await page.evaluateOnNewDocument(`Navigator.prototype.requestMIDIAccess = () =>
          Promise.resolve({inputs: new Map(), outputs: new Map()});`);
      await page.goto(`${site.origin}/index.html`);
      await page.waitForFunction(() => document.querySelector('#wqj5-window .dialog'));
      paint.push(await page.evaluate(() => performance.getEntriesByName('first-contentful-paint')[0]
                                              .startTime));
      drawn.push(await page.evaluate(() => performance.now()));
      await context.close();
    }
    rows.push(['first contentful paint, localhost (ms)', median(paint).toFixed(0)]);
    rows.push(['window drawn, localhost (ms, at most)', median(drawn).toFixed(0)]);
  } finally {
    await browser.close();
    site.server.kill();
    testSite.server.kill();
  }
  for (const [measure, figure] of rows) console.log(measure.padEnd(44) + ' ' + figure.padStart(12));
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
