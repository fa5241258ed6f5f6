// The page in headless Chromium (Debian's), driven as a user drives it: the demo page's update
// and version report through the engine in WebAssembly, and the real page's words for what the
// browser refuses, with a stand-in for navigator.requestMIDIAccess installed before the page's
// scripts. Screenshots go to WQJ5_SCREENSHOTS when set.
//   node --test page_test.mjs     (WQJ5_SITE: the built page, default ../../build/web/site)
import {after, before, test} from 'node:test';
import assert from 'node:assert/strict';
import {spawn} from 'node:child_process';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import puppeteer from 'puppeteer-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const site = process.env.WQJ5_SITE || path.join(here, '../../build/web/site');
const shots = process.env.WQJ5_SCREENSHOTS || '';
const ids = {execute: 1, progress: 1002, status: 1003, rescan: 1004, stage: 1006,
             versionCheck: 1007, device: 1008};
let server;
let origin;
let browser;

before(async () => {
  server = spawn('python3', [path.join(here, '../../scripts/serve_web.py'), site, '0']);
  origin = await new Promise((resolve, reject) => {
    server.stdout.on('data', (d) => {
      const m = /http:\/\/localhost:(\d+)\//.exec(String(d));
      if (m) resolve(`http://localhost:${m[1]}`);
    });
    server.on('exit', () => reject(new Error('the server ended')));
  });
  browser = await puppeteer.launch({
    executablePath: process.env.WQJ5_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu'],
  });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.kill();
});

async function open(file, standIn) {
  const page = await browser.newPage();
  await page.setViewport({width: 420, height: 300});
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  if (standIn) await page.evaluateOnNewDocument(standIn);
  await page.goto(`${origin}/${file}`);
  await page.waitForFunction(() => crossOriginIsolated && document.querySelector('#wqj5-window .dialog'));
  return {page, errors};
}

const state = (page) => page.evaluate(() => wqj5Page.state());

async function waitFor(page, done, seconds) {
  const end = Date.now() + seconds * 1000;
  for (;;) {
    const s = await state(page);
    if (done(s)) return s;
    if (Date.now() > end) return s;
    await new Promise((r) => setTimeout(r, 200));
  }
}

async function shoot(page, name) {
  if (shots) await page.screenshot({path: path.join(shots, `${name}.png`)});
}

test('the demo page updates the emulated unit and reports its versions', async () => {
  const {page, errors} = await open('demo.html');
  let s = await waitFor(page, (s) => s[ids.device].text.startsWith('Device found.'), 20);
  assert.equal(s[ids.device].text, 'Device found. \nReady for update.');
  await shoot(page, 'demo-main');
  await page.click(`button[data-id="${ids.execute}"]`);
  s = await waitFor(page, (s) => s[ids.status].text === 'Version update completed.', 120);
  assert.equal(s[ids.status].text, 'Version update completed.');
  assert.equal(Number(s[ids.progress].text), s[ids.progress].max);
  assert.equal(s.boxOpen, false);
  await page.click(`button[data-id="${ids.rescan}"]`);
  await waitFor(page, (s) => !s[ids.versionCheck].disabled, 20);
  await page.click(`button[data-id="${ids.versionCheck}"]`);
  s = await waitFor(page, (s) => s.boxOpen, 60);
  assert.equal(s.boxOpen, true);
  const box = await page.evaluate(() => ({
    title: document.querySelector('#wqj5-box .title').textContent,
    text: document.querySelector('#wqj5-box .text').textContent,
  }));
  assert.match(box.text, /MAIN:\t\t1\.20 -> 1\.20\n/);
  await shoot(page, 'demo-versions');
  assert.deepEqual(errors, []);
  await page.close();
});

test('the page says what to do when the browser refuses MIDI', async () => {
  const cases = [
    ['no Web MIDI', 'delete Navigator.prototype.requestMIDIAccess;', /no Web MIDI/],
    ['SysEx refused',
     'Navigator.prototype.requestMIDIAccess = () => Promise.reject(new DOMException("", "NotAllowedError"));',
     /did not allow MIDI with System Exclusive/],
  ];
  for (const [name, standIn, words] of cases) {
    const {page, errors} = await open('index.html', standIn);
    await page.waitForFunction(() => document.getElementById('wqj5-refused').textContent !== '');
    const text = await page.evaluate(() => document.getElementById('wqj5-refused').textContent);
    assert.match(text, words, name);
    if (name === 'SysEx refused') await shoot(page, 'refused');
    assert.deepEqual(errors, [], name);
    await page.close();
  }
});

test('the page on Web MIDI without the unit says so', async () => {
  const standIn = `Navigator.prototype.requestMIDIAccess = () => Promise.resolve({
    inputs: new Map(), outputs: new Map(), onstatechange: null});`;
  const {page, errors} = await open('index.html', standIn);
  const s = await waitFor(page, (s) => s[ids.device].text !== '', 20);
  assert.equal(s[ids.device].text, 'No device found.');
  assert.deepEqual(errors, []);
  await page.close();
});
