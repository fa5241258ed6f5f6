// The page's Web MIDI transport through a real browser's Web MIDI: Firefox ESR, headless, with its
// own test ports (preference midi.testing), whose control output echoes a SysEx message on the
// control input. Messages of the update's sizes go out and come back byte for byte: a block
// (2359 bytes) and the longest read reply (4699 bytes, 4096 bytes of flash), and the shortest messages.
//   node --test firefox_test.mjs   (WQJ5_TEST_SITE: the test page, ../../build/web/test-site)
import {after, before, test} from 'node:test';
import assert from 'node:assert/strict';
import {spawn} from 'node:child_process';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import puppeteer from 'puppeteer-core';
import {overflowingLabels, reportColumns} from './page_checks.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const testSite = process.env.WQJ5_TEST_SITE || path.join(here, '../../build/web/test-site');
const site = process.env.WQJ5_SITE || path.join(here, '../../build/web/site');
const shots = process.env.WQJ5_SCREENSHOTS || '';
let demoServer;
let demoOrigin;
const firefox = process.env.WQJ5_FIREFOX || '/usr/bin/firefox-esr';
let server;
let origin;
let browser;

function serve(folder) {
  const served = spawn('python3', [path.join(here, '../../scripts/serve_web.py'), folder, '0']);
  const at = new Promise((resolve, reject) => {
    served.stdout.on('data', (d) => {
      const m = /http:\/\/localhost:(\d+)\//.exec(String(d));
      if (m) resolve(`http://localhost:${m[1]}`);
    });
    served.on('exit', () => reject(new Error('the server ended')));
  });
  return [served, at];
}

before(async () => {
  let at;
  [server, at] = serve(testSite);
  origin = await at;
  [demoServer, at] = serve(site);
  demoOrigin = await at;
  browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: firefox,
    headless: true,
    extraPrefsFirefox: {
      'dom.webmidi.enabled': true,
      'midi.testing': true,
      'midi.prompt.testing': true,
      'media.navigator.permission.disabled': true,
    },
  });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.kill();
  if (demoServer) demoServer.kill();
});

test('SysEx of the update\'s sizes goes through Firefox\'s Web MIDI unchanged', async () => {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`${origin}/index.html`);
  // The page asked for MIDI with SysEx, was granted it and found no unit among the test ports.
  await page.waitForFunction(
      () => typeof wqj5Page !== 'undefined' && wqj5Page.state()[1008] !== undefined &&
            wqj5Page.state()[1008].text !== '',
      {timeout: 30000});
  assert.equal(await page.evaluate(() => crossOriginIsolated), true);
  assert.equal(await page.evaluate(() => wqj5Page.state()[1008].text), 'No device found.');
  assert.equal(await page.evaluate(() => document.getElementById('wqj5-refused').textContent), '');
  for (const size of [3, 6, 2359, 4699]) {
    const code = await page.evaluate((size) => new Promise((resolve) => {
      globalThis.wqj5EchoDone = resolve;
      _wqj5_test_echo(size);
    }), size);
    assert.equal(code, 0, `${size} bytes: code ${code}`);
  }
  assert.deepEqual(errors, []);
  await page.close();
});

test('in Firefox the window\'s labels fit, an update completes and the version report keeps its ' +
     'columns', async () => {
  const page = await browser.newPage();
  await page.setViewport({width: 420, height: 300});
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`${demoOrigin}/demo.html`);
  await page.waitForFunction(
      () => typeof wqj5Page !== 'undefined' && wqj5Page.state()[1007] !== undefined &&
            !wqj5Page.state()[1007].disabled,
      {timeout: 30000});
  assert.deepEqual(await overflowingLabels(page, '#wqj5-window'), []);
  if (shots) await page.screenshot({path: path.join(shots, 'firefox-main.png')});
  await page.click('button[data-id="1"]');
  await page.waitForFunction(() => wqj5Page.state()[1003].text === 'Version update completed.' ||
                                   wqj5Page.state().boxOpen, {timeout: 180000});
  assert.equal(await page.evaluate(() => wqj5Page.state()[1003].text), 'Version update completed.');
  await page.click('button[data-id="1004"]');
  await page.waitForFunction(() => !wqj5Page.state()[1007].disabled, {timeout: 30000});
  await page.click('button[data-id="1007"]');
  await page.waitForFunction(() => wqj5Page.state().boxOpen, {timeout: 60000});
  assert.deepEqual(await reportColumns(page), [1]);
  if (shots) await page.screenshot({path: path.join(shots, 'firefox-versions.png')});
  assert.deepEqual(errors, []);
  await page.close();
});
