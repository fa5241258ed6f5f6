// The page in headless Chromium (Debian's), driven as a user drives it: the demo page's update
// and version report through the engine in WebAssembly; the real page's words for what the
// browser refuses, with a stand-in for navigator.requestMIDIAccess installed before the page's
// scripts; and the real page on a stand-in Web MIDI whose WQJ-5 is an emulator inside the test
// page (unit_stand_in.js, page_unit.cpp), given firmware images by its file picker.
// Screenshots go to WQJ5_SCREENSHOTS when set.
//   node --test page_test.mjs
// WQJ5_SITE: the built page (default ../../build/web/site); WQJ5_TEST_SITE: the page with the
// unit (../../build/web/test-site); WQJ5_FIRMWARE_WRITER: the image writer built for Node.
import {after, before, test} from 'node:test';
import assert from 'node:assert/strict';
import {execFileSync, spawn} from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import puppeteer from 'puppeteer-core';
import {overflowingLabels, reportColumns} from './page_checks.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const build = path.join(here, '../../build/web');
const site = process.env.WQJ5_SITE || path.join(build, 'site');
const testSite = process.env.WQJ5_TEST_SITE || path.join(build, 'test-site');
const writer =
    process.env.WQJ5_FIRMWARE_WRITER || path.join(build, 'tests/web/web_firmware_folder.js');
const shots = process.env.WQJ5_SCREENSHOTS || '';
const unitStandIn = fs.readFileSync(path.join(here, 'unit_stand_in.js'), 'utf8');
const ids = {execute: 1, progress: 1002, status: 1003, rescan: 1004, stage: 1006,
             versionCheck: 1007, device: 1008};
const servers = [];
let origin;
let testOrigin;
let browser;
let images;  // folders of image sets: good, standIns, partial (no 148.bin)

function serve(folder, ...options) {
  const server = spawn('python3',
                       [path.join(here, '../../scripts/serve_web.py'), folder, '0', ...options]);
  servers.push(server);
  return new Promise((resolve, reject) => {
    server.stdout.on('data', (d) => {
      const m = /http:\/\/localhost:(\d+)\//.exec(String(d));
      if (m) resolve(`http://localhost:${m[1]}`);
    });
    server.on('exit', () => reject(new Error('the server ended')));
  });
}

function writeImages(folder, ...args) {
  execFileSync(process.execPath, ['--no-experimental-fetch', writer, folder, ...args]);
  return folder;
}

before(async () => {
  origin = await serve(site);
  testOrigin = await serve(testSite);
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'wqj5-page-'));
  images = {
    good: writeImages(path.join(tmp, 'good')),
    standIns: writeImages(path.join(tmp, 'stand-ins'), '--stand-ins'),
    partial: writeImages(path.join(tmp, 'partial')),
    tmp: tmp,
  };
  fs.unlinkSync(path.join(images.partial, '148.bin'));
  browser = await puppeteer.launch({
    executablePath: process.env.WQJ5_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu'],
  });
});

after(async () => {
  if (browser) await browser.close();
  for (const server of servers) server.kill();
  if (images) fs.rmSync(images.tmp, {recursive: true, force: true});
});

async function open(file, standIn, at = origin, userAgent = '') {
  const page = await browser.newPage();
  await page.setViewport({width: 420, height: 300});
  if (userAgent) await page.setUserAgent(userAgent);
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  if (standIn) await page.evaluateOnNewDocument(standIn);
  await page.goto(`${at}/${file}`);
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
  assert.deepEqual(await reportColumns(page), [1], 'the values stand in one column');
  await shoot(page, 'demo-versions');
  assert.deepEqual(await overflowingLabels(page, '#wqj5-window'), []);
  await page.click('#wqj5-box button');
  await page.click('#wqj5-about-open');
  assert.deepEqual(await overflowingLabels(page, '#wqj5-about'), []);
  assert.equal(await page.evaluate(() => document.querySelector('#wqj5-about [data-id="1003"]').value),
               'TAVO WQJ-5 System v1.20 Updater');
  await shoot(page, 'demo-about');
  await page.keyboard.press('Escape');

  // The report for support, as the link downloads it: every section, the update and the version
  // check in the history, the last traces with the blocks by their CRC; the history outlives the
  // tab (the browser's storage), the traces do not (memory).
  const sections = ['Program', 'System', 'MIDI services', 'Ports', 'Units', 'History',
                    'Last traces'];
  let report = await downloadReport(page);
  if (process.env.WQJ5_REPORT_COPY) fs.writeFileSync(process.env.WQJ5_REPORT_COPY, report);
  for (const section of sections) assert.match(report, new RegExp(`^== ${section} ==$`, 'm'));
  assert.match(report, /^a browser: .*Chrom/m);
  assert.match(report, /^ {2}MAIN 1\.20$/m, 'the versions the last version check read');
  assert.match(report, /\s{2}update {2}unit 1 {2}updated\s/);
  assert.match(report, /\s{2}version_check {2}unit 1 {2}reported\s/);
  assert.match(report, /^--- trace 2 ---$/m);
  assert.match(report, / out .* Write.*\(\d+ bytes, CRC-32 [0-9A-F]{8}\)$/m);
  await page.reload();
  await page.waitForFunction(() => document.querySelector('#wqj5-window .dialog'));
  await waitFor(page, (s) => s[ids.device].text.startsWith('Device found.'), 20);
  report = await downloadReport(page);
  assert.match(report, /\s{2}update {2}unit 1 {2}updated\s/, 'the history is kept');
  assert.match(report, /^No trace is kept\.$/m, 'the traces were the closed tab\'s');
  assert.deepEqual(errors, []);
  await page.close();
});

// Clicks "Download report" and returns the file the browser saved.
async function downloadReport(page) {
  const folder = fs.mkdtempSync(path.join(images.tmp, 'download-'));
  const cdp = await page.target().createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: folder});
  await page.click('#wqj5-report');
  for (let i = 0; i < 100; i++) {
    const files = fs.readdirSync(folder).filter((f) => /^wqj5-report-\d{8}-\d{6}\.txt$/.test(f));
    if (files.length === 1) return fs.readFileSync(path.join(folder, files[0]), 'utf8');
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('no report was downloaded');
}

test('however a box is closed, the next one opens', async () => {
  const {page, errors} = await open('demo.html');
  await waitFor(page, (s) => !s[ids.versionCheck].disabled, 20);
  const ways = {
    'OK': () => page.click('#wqj5-box button'),
    'Esc': () => page.keyboard.press('Escape'),
    'the browser': () => page.evaluate(() => document.getElementById('wqj5-box').close()),
  };
  for (const [way, close] of Object.entries(ways)) {
    await page.click(`button[data-id="${ids.versionCheck}"]`);
    const box = await boxShown(page, 60);
    assert.equal(box.title, 'Version Information', way);
    await close();
    const s = await waitFor(page, (s) => !s.boxOpen && !s[ids.versionCheck].disabled, 10);
    assert.equal(s.boxOpen, false, way);
  }
  await page.click(`button[data-id="${ids.versionCheck}"]`);
  assert.equal((await boxShown(page, 60)).title, 'Version Information');
  assert.deepEqual(errors, []);
  await page.close();
});

const firefoxAgent = 'Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0';
// Access that waits until the test answers for the user (wqj5Answer(true) grants it, with no
// ports), with the browser's word on the permission before the request; the page's line as the
// request was made is kept.
const pendingAccess = (permission) => `
  const query = Permissions.prototype.query;
  Permissions.prototype.query = function (d) {
    return d && d.name === 'midi' ? Promise.resolve({state: '${permission}'}) : query.call(this, d);
  };
  Navigator.prototype.requestMIDIAccess = function () {
    globalThis.wqj5LineAtRequest = document.getElementById('wqj5-midi').textContent;
    return new Promise(function (grant, refuse) {
      globalThis.wqj5Answer = function (yes) {
        if (yes) grant({inputs: new Map(), outputs: new Map(), onstatechange: null});
        else refuse(new DOMException('', 'NotAllowedError'));
      };
    });
  };`;

test('the page says what to do at each step of the browser\'s MIDI permission', async () => {
  const refuse = 'Navigator.prototype.requestMIDIAccess = () => ' +
                 'Promise.reject(new DOMException("", "NotAllowedError"));';
  const prompt = /^Allow MIDI access in the browser's prompt to go on\.$/;
  const addOn = /Firefox will ask you to add a site permission add-on/;
  const cases = [
    // name, stand-in, user agent, the line as the request is made, the line while it waits
    // (null: the browser answers at once), the answer, then the refusal's line
    {name: 'no Web MIDI', standIn: 'delete Navigator.prototype.requestMIDIAccess;',
     refused: /no Web MIDI/},
    {name: 'refused', standIn: refuse, refused: /^The browser did not allow MIDI with System Exclusive messages.*set MIDI devices to Allow/},
    {name: 'refused in Firefox', standIn: refuse, agent: firefoxAgent,
     refused: /^Firefox did not allow MIDI with System Exclusive messages.*site permission add-on/},
    {name: 'prompt answered later', standIn: pendingAccess('prompt'), atRequest: prompt,
     waiting: prompt, grant: true},
    {name: 'prompt the browser does not announce', standIn: pendingAccess('unknown'),
     atRequest: /^$/, waiting: prompt, grant: true},
    {name: 'prompt refused', standIn: pendingAccess('prompt'), atRequest: prompt, waiting: prompt,
     grant: false, refused: /did not allow MIDI with System Exclusive/},
    {name: 'Firefox\'s add-on', standIn: pendingAccess('prompt'), agent: firefoxAgent,
     atRequest: addOn, waiting: addOn, grant: true},
  ];
  for (const c of cases) {
    const {page, errors} = await open('index.html', c.standIn, origin, c.agent);
    const line = () => page.evaluate(() => document.getElementById('wqj5-midi').textContent);
    if (c.waiting) {
      await page.waitForFunction(() => globalThis.wqj5Answer !== undefined);
      assert.match(await page.evaluate(() => globalThis.wqj5LineAtRequest), c.atRequest, c.name);
      // Said within a second, and the page waits on with it.
      await new Promise((r) => setTimeout(r, 1000));
      assert.match(await line(), c.waiting, c.name);
      if (c.name === 'prompt answered later') await shoot(page, 'prompt');
      await page.evaluate((yes) => globalThis.wqj5Answer(yes), c.grant);
    }
    if (c.refused) {
      await page.waitForFunction(() => document.getElementById('wqj5-refused').textContent !== '');
      const text = await page.evaluate(() => document.getElementById('wqj5-refused').textContent);
      assert.match(text, c.refused, c.name);
      if (c.name === 'refused') await shoot(page, 'refused');
    } else {
      const s = await waitFor(page, (s) => s[ids.device].text !== '', 20);
      assert.equal(s[ids.device].text, 'No device found.', c.name);
    }
    // The permission's line goes once the browser has answered.
    assert.doesNotMatch(await line(), /prompt|add-on/, c.name);
    assert.deepEqual(errors, [], c.name);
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

// The real page on the stand-in Web MIDI with the emulated unit behind it.
async function openWithUnit(setup = {}) {
  const standIn = `globalThis.wqj5UnitSetup = ${JSON.stringify(setup)};\n${unitStandIn}`;
  const opened = await open('index.html', standIn, testOrigin);
  const s = await waitFor(opened.page, (s) => s[ids.device].text !== '', 20);
  return {...opened, device: s[ids.device].text};
}

// Gives the page the images of `folder` by its file picker (all of them, as a user picks them).
async function choose(page, folder) {
  const names = fs.readdirSync(folder).sort();
  const input = await page.$('#wqj5-files');
  await input.uploadFile(...names.map((n) => path.join(folder, n)));
  const shown = 'Firmware images: ' + names.join(' ');
  await page.waitForFunction((t) => document.getElementById('wqj5-images').textContent === t, {},
                             shown);
}

const sent = (page) => page.evaluate(() => ({...wqj5UnitStandIn.sent,
                                             received: wqj5UnitStandIn.received()}));
const digest = (file) => crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');
const mainDigest = (page) => page.evaluate(() => wqj5UnitStandIn.mainDigest());

async function boxShown(page, seconds) {
  await waitFor(page, (s) => s.boxOpen, seconds);
  const box = await page.evaluate(() => ({
    title: document.querySelector('#wqj5-box .title').textContent,
    text: document.querySelector('#wqj5-box .text').textContent,
    open: document.getElementById('wqj5-box').open,
  }));
  return box;
}
async function closeBox(page) {
  await page.click('#wqj5-box button');
  await waitFor(page, (s) => !s.boxOpen, 5);
}

async function execute(page) {
  await page.click(`button[data-id="${ids.execute}"]`);
  await waitFor(page, (s) => s[ids.status].text.startsWith('Data transmit'), 60);
}
const completed = (page) =>
  waitFor(page, (s) => s[ids.status].text === 'Version update completed.' || s.boxOpen, 180);

test('on Web MIDI the page sends nothing for images it may not write, then writes image 143',
     async () => {
  const {page, errors, device} = await openWithUnit();
  assert.equal(device, 'Device found. \nReady for update.');
  // Refused sets: nothing reaches the unit. The second choice replaces the first entirely.
  for (const [name, folder] of [['stand-ins', images.standIns], ['no 148.bin', images.partial]]) {
    await choose(page, images.good);
    await choose(page, folder);
    await page.click(`button[data-id="${ids.execute}"]`);
    const box = await boxShown(page, 20);
    assert.equal(box.open, true, name);
    if (name === 'stand-ins') await shoot(page, 'refused-images');
    await closeBox(page);
    assert.deepEqual(await sent(page), {unit: 0, through: 0, received: 0}, name);
  }
  // The report says which images were chosen and what is wrong with the set.
  const report = await downloadReport(page);
  const shown = report.slice(report.indexOf('== Firmware images =='), report.indexOf('== History =='));
  assert.match(shown, /^ {2}the images chosen on the page, in \/firmware: a folder, taken$/m);
  assert.match(shown, /^ {2}143\.bin: 1048576 bytes/m);
  assert.match(shown, /^ {2}148\.bin: not found$/m);
  assert.match(shown, /^An update refuses them:$/m);
  await choose(page, images.good);
  await execute(page);
  // Closing the tab during the flash span asks first; staying lets the update go on.
  let asked = '';
  page.once('dialog', async (dialog) => {
    asked = dialog.type();
    await dialog.dismiss();
  });
  await page.close({runBeforeUnload: true});
  await waitFor(page, () => asked !== '', 10);
  assert.equal(asked, 'beforeunload');
  let s = await completed(page);
  assert.equal(s[ids.status].text, 'Version update completed.');
  assert.equal(await mainDigest(page), digest(path.join(images.good, '143.bin')));
  await page.click(`button[data-id="${ids.rescan}"]`);
  await waitFor(page, (s) => !s[ids.versionCheck].disabled, 20);
  await page.click(`button[data-id="${ids.versionCheck}"]`);
  const box = await boxShown(page, 60);
  assert.equal(box.title, 'Version Information');
  assert.match(box.text, /MAIN:\t\t1\.30 -> 1\.30\n/);
  await shoot(page, 'web-midi-versions');
  assert.equal((await sent(page)).through, 0);
  assert.deepEqual(errors, []);
  await page.close();
});

test('on Web MIDI a lost block and a lost reply cost a wait, and the update completes', async () => {
  for (const fault of ['write:noanswer:1:100', 'write:replylost:1:200']) {
    const {page, errors} = await openWithUnit({faults: [fault]});
    await choose(page, images.good);
    await execute(page);
    const s = await completed(page);
    assert.equal(s[ids.status].text, 'Version update completed.', fault);
    assert.equal(await mainDigest(page), digest(path.join(images.good, '143.bin')), fault);
    assert.deepEqual(errors, [], fault);
    await page.close();
  }
});

test('on Web MIDI a hidden page goes on with its update', async () => {
  const {page, errors} = await openWithUnit();
  await choose(page, images.good);
  await execute(page);
  const other = await browser.newPage();
  await other.bringToFront();
  const hidden = await page.evaluate(() => document.visibilityState);
  const s = await completed(page);
  const stillHidden = await page.evaluate(() => document.visibilityState);
  await other.close();
  assert.equal(hidden, 'hidden');
  assert.equal(stillHidden, 'hidden');
  assert.equal(s[ids.status].text, 'Version update completed.');
  assert.deepEqual(errors, []);
  await page.close();
});

test('on Web MIDI a cable pulled during the update ends it with a box, not a success', async () => {
  const {page, errors} = await openWithUnit();
  await choose(page, images.good);
  await execute(page);
  await page.evaluate(() => wqj5UnitStandIn.unplug());
  const s = await completed(page);
  assert.notEqual(s[ids.status].text, 'Version update completed.');
  const box = await boxShown(page, 5);
  assert.equal(box.open, true);
  assert.match(box.text, /^Time out error\(4\)/);
  await shoot(page, 'web-midi-unplugged');
  assert.deepEqual(errors, []);
  await page.close();
});

test('on Web MIDI a port another program holds gets nothing, and the page says what to do',
     async () => {
  const {page, errors} = await openWithUnit({held: true});
  await choose(page, images.good);
  await page.click(`button[data-id="${ids.execute}"]`);
  const box = await boxShown(page, 20);
  assert.match(box.text,
               /^Can't open MIDI Out device\.\n+The unit's MIDI port is in use by another program\./);
  const line = await page.evaluate(() => document.getElementById('wqj5-refused').textContent);
  assert.match(line, /^Another program holds the MIDI port "MIDIOUT2 \(TAVO WQJ-5\)"/);
  assert.deepEqual(await sent(page), {unit: 0, through: 0, received: 0});
  assert.deepEqual(errors, []);
  await page.close();
});

test('on Web MIDI ports under other names are the unit only when they answer as one', async () => {
  const other = {inName: 'WQJ-5 MIDI 2', outName: 'WQJ-5 MIDI 2', manufacturer: ''};
  const plain = {inName: 'USB MIDI Interface', outName: 'USB MIDI Interface', manufacturer: ''};
  const cases = [
    // setup, the device text, identity requests the unit gets before any operation
    [{...other}, 'Device found. \nReady for update.', 1],
    [{...plain, manufacturer: 'TAVO WQJ-5'}, 'Device found. \nReady for update.', 1],
    [{...other, faults: ['identity:wrongmodel']}, 'No device found.', 1],
    [{...plain}, 'No device found.', 0],
  ];
  for (const [setup, text, requests] of cases) {
    const name = JSON.stringify(setup);
    const {page, errors} = await openWithUnit(setup);
    let s = await waitFor(page, (s) => s[ids.device].text === text, 20);
    for (let i = 0; i < 100 && (await sent(page)).received < requests; ++i)
      await new Promise((r) => setTimeout(r, 200));
    await new Promise((r) => setTimeout(r, 2000));  // nothing more follows
    s = await state(page);
    assert.equal(s[ids.device].text, text, name);
    assert.deepEqual(await sent(page), {unit: requests, through: 0, received: requests}, name);
    if (text.startsWith('Device found.') && setup.manufacturer === '') {
      await page.click(`button[data-id="${ids.versionCheck}"]`);
      const box = await boxShown(page, 60);
      assert.match(box.text, /MAIN:\t\t1\.10/, name);
    }
    assert.deepEqual(errors, [], name);
    await page.close();
  }
});

// Chromium's accessibility tree as a list of its nodes.
function axNodes(node, out = []) {
  if (!node) return out;
  out.push(node);
  for (const child of node.children || []) axNodes(child, out);
  return out;
}

test('a screen reader finds every control by its name and role, and each box as an alert',
     async () => {
  const {page, errors} = await openWithUnit();
  const nodes = axNodes(await page.accessibility.snapshot({interestingOnly: false}));
  const named = (role, name) => nodes.filter((n) => n.role === role && n.name === name);
  for (const name of ['Execute', 'Rescan Device', 'Version Check', 'About'])
    assert.equal(named('button', name).length, 1, name);
  const bar = named('progressbar', 'Progress');
  assert.equal(bar.length, 1);
  assert.equal(nodes.filter((n) => n.role === 'status').length >= 1, true);
  assert.equal(await page.$eval(`[data-id="${ids.status}"]`,
                                (el) => el.getAttribute('role') + ' ' + el.getAttribute('aria-live')),
               'status polite');
  assert.equal(await page.$eval('.picture', (el) => el.getAttribute('aria-hidden')), 'true');
  // The box: an alert dialog named by its title, described by its text, with the focus on OK,
  // which goes back to the button pressed once the box has closed.
  await page.focus(`button[data-id="${ids.versionCheck}"]`);
  await page.keyboard.press('Enter');
  const box = await boxShown(page, 60);
  const open = axNodes(await page.accessibility.snapshot({interestingOnly: false}));
  const alert = open.filter((n) => n.role === 'alertdialog');
  assert.equal(alert.length, 1);
  assert.equal(alert[0].name, box.title);
  assert.match(alert[0].description || '', /MAIN:/);
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'OK');
  await page.keyboard.press('Enter');
  await waitFor(page, (s) => !s.boxOpen, 5);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.id), String(ids.versionCheck));
  // The progress bar has its value.
  await choose(page, images.good);
  await execute(page);
  await waitFor(page, (s) => Number(s[ids.progress].text) > 0, 60);
  const during = axNodes(await page.accessibility.snapshot({interestingOnly: false}))
                     .filter((n) => n.role === 'progressbar');
  assert.equal(during.length, 1);
  assert.ok(Number(await page.$eval('progress', (el) => el.getAttribute('aria-valuenow') ??
                                                        el.value)) > 0);
  const s = await completed(page);
  assert.equal(s[ids.status].text, 'Version update completed.');
  assert.deepEqual(errors, []);
  await page.close();
});

test('on a phone and a tablet the window and its boxes fit the screen and take touches',
     async () => {
  for (const [width, height] of [[360, 740], [768, 1024]]) {
    const name = `${width}x${height}`;
    const {page, errors} = await openWithUnit();
    await page.setViewport({width, height, isMobile: true, hasTouch: true});
    await page.reload();
    await page.waitForFunction(() => crossOriginIsolated && document.querySelector('#wqj5-window .dialog'));
    await waitFor(page, (s) => s[ids.device].text !== '', 20);
    // Against the screen's own width: a mobile browser widens its layout to what overflows it
    // and shows the page smaller.
    const fits = () => page.evaluate((width) => {
      const within = (el) => {
        const r = el.getBoundingClientRect();
        return r.left >= 0 && r.right <= width + 0.5;
      };
      return {scrolls: document.scrollingElement.scrollWidth > width || innerWidth > width,
              window: within(document.getElementById('wqj5-window')),
              box: !document.getElementById('wqj5-box').open ||
                   within(document.getElementById('wqj5-box'))};
    }, width);
    assert.deepEqual(await fits(), {scrolls: false, window: true, box: true}, name);
    assert.equal(await page.$eval('#wqj5-folder', (el) => el.closest('label').hidden), true, name);
    await shoot(page, `touch-${name}`);
    await choose(page, images.good);
    await page.tap(`button[data-id="${ids.execute}"]`);
    const s = await completed(page);
    assert.equal(s[ids.status].text, 'Version update completed.', name);
    await page.tap(`button[data-id="${ids.rescan}"]`);
    await waitFor(page, (s) => !s[ids.versionCheck].disabled, 20);
    await page.tap(`button[data-id="${ids.versionCheck}"]`);
    await boxShown(page, 60);
    assert.deepEqual(await fits(), {scrolls: false, window: true, box: true}, name);
    await shoot(page, `touch-${name}-versions`);
    await page.tap('#wqj5-box button');
    await waitFor(page, (s) => !s.boxOpen, 5);
    assert.deepEqual(errors, [], name);
    await page.close();
  }
});

// The owner's choice of ports under names nobody knows: the chooser's lists, chosen by the
// names they show.
async function choosePorts(page, inName, outName) {
  await page.waitForFunction(() => !document.getElementById('wqj5-choose').hidden);
  for (const [id, name] of [['#wqj5-choose-in', inName], ['#wqj5-choose-out', outName]]) {
    const value = await page.$eval(id, (el, name) =>
        Array.from(el.options).find((o) => o.textContent === name).value, name);
    await page.select(id, value);
  }
  await page.click('#wqj5-choose-ask');
}
const chooserAnswer = (page) =>
  page.waitForFunction(() => !document.getElementById('wqj5-choose-ask').disabled &&
                           document.getElementById('wqj5-choose-answer').textContent !==
                               'Asking these ports who they are...', {timeout: 60000})
      .then(() => page.evaluate(() => ({
        answer: document.getElementById('wqj5-choose-answer').textContent,
        shown: !document.getElementById('wqj5-choose').hidden,
      })));

test('ports under names the page has never seen are the unit once the owner chooses them and ' +
     'they answer as one; no other port gets anything', async () => {
  const port = (n) => `TAVO USB Audio Port ${n}`;
  const cases = [
    // name, manufacturer, the pair the owner chooses, its answer, the unit's identity requests,
    // the other pair's messages
    {name: 'a Mac\'s names, with a manufacturer', manufacturer: 'TAVO', choose: 2,
     answer: '', unit: 1, extra: 0},
    {name: 'a Mac\'s names, without one', manufacturer: '', choose: 2, answer: '', unit: 1,
     extra: 0},
    {name: 'the other pair chosen', manufacturer: 'TAVO', choose: 1,
     answer: /^These ports did not answer: nothing more was sent to them/, unit: 0, extra: 3},
  ];
  for (const c of cases) {
    const setup = {inName: port(2), outName: port(2), manufacturer: c.manufacturer,
                   extra: [{inName: port(1), outName: port(1), manufacturer: c.manufacturer}]};
    const {page, errors, device} = await openWithUnit(setup);
    assert.equal(device, 'No device found.', c.name);
    await page.waitForFunction(() => !document.getElementById('wqj5-choose').hidden);
    assert.match(await page.$eval('#wqj5-choose-why', (el) => el.textContent),
                 /^No port carries the unit's names/, c.name);
    assert.deepEqual(await sent(page), {unit: 0, through: 0, extra: 0, received: 0}, c.name);
    if (c.choose === 2 && c.manufacturer) await shoot(page, 'choose-ports');
    await choosePorts(page, port(c.choose), port(c.choose));
    const answered = await chooserAnswer(page);
    assert.match(answered.answer, c.answer instanceof RegExp ? c.answer : /^$/, c.name);
    assert.equal(answered.shown, c.unit === 0, c.name);
    const s = await waitFor(page, (s) => s[ids.device].text.startsWith('Device found.') ===
                                         (c.unit === 1), 20);
    assert.equal(s[ids.device].text.startsWith('Device found.'), c.unit === 1, c.name);
    assert.deepEqual(await sent(page), {unit: c.unit, through: 0, extra: c.extra,
                                        received: c.unit}, c.name);
    if (c.unit === 1) {
      await page.click(`button[data-id="${ids.versionCheck}"]`);
      const box = await boxShown(page, 60);
      assert.match(box.text, /MAIN:\t\t1\.10/, c.name);
      await closeBox(page);
      if (c.manufacturer) {
        // The pair chosen is updated; the other pair and the system's ports get nothing.
        await choose(page, images.good);
        await execute(page);
        const done = await completed(page);
        assert.equal(done[ids.status].text, 'Version update completed.', c.name);
        assert.equal(await mainDigest(page), digest(path.join(images.good, '143.bin')), c.name);
      }
      const after = await sent(page);
      assert.deepEqual([after.extra, after.through], [0, 0], c.name);
      // The choice is kept for the site and offered first when the page opens again.
      await page.reload();
      await page.waitForFunction(() => !document.getElementById('wqj5-choose').hidden);
      const offered = await page.evaluate(() => ['in', 'out'].map((w) => {
        const el = document.getElementById(`wqj5-choose-${w}`);
        return [el.options[1].textContent, el.selectedIndex];
      }));
      assert.deepEqual(offered, [[port(2), 1], [port(2), 1]], c.name);
      assert.deepEqual(await sent(page), {unit: 0, through: 0, extra: 0, received: 0}, c.name);
      await page.evaluate(() => localStorage.clear());
    }
    assert.deepEqual(errors, [], c.name);
    await page.close();
  }
});

// The chooser lists every port, in the program's order: a port with no name, or one named as
// another, neither hides nor stands in for the port the owner picks.
test('the port the owner picks in the chooser is the one asked, whatever the other ports are named',
     async () => {
  const port = 'TAVO USB Audio Port 2';
  const rows = [
    {name: 'a pair with no names before the unit', extra: [{inName: '', outName: ''}]},
    {name: 'a pair of the same names before the unit', extra: [{inName: port, outName: port}]},
    {name: 'both', extra: [{inName: '', outName: ''}, {inName: port, outName: port}]},
  ];
  for (const row of rows) {
    const {page, errors} = await openWithUnit({inName: port, outName: port, manufacturer: '',
                                               extra: row.extra});
    await page.waitForFunction(() => !document.getElementById('wqj5-choose').hidden);
    // The unit's ports are listed last: the last option of their name.
    for (const id of ['#wqj5-choose-in', '#wqj5-choose-out']) {
      const value = await page.$eval(id, (el, name) =>
          Array.from(el.options).filter((o) => o.dataset.name === name).pop().value, port);
      await page.select(id, value);
    }
    await page.click('#wqj5-choose-ask');
    const answered = await chooserAnswer(page);
    assert.equal(answered.answer, '', row.name);
    assert.deepEqual(await sent(page), {unit: 1, through: 0, extra: 0, received: 1}, row.name);
    assert.deepEqual(errors, [], row.name);
    await page.evaluate(() => localStorage.clear());
    await page.close();
  }
});

test('where the browser lists no unit, the page says what to do, in Firefox a restart',
     async () => {
  const noPorts = `Navigator.prototype.requestMIDIAccess = () => Promise.resolve({
    inputs: new Map(), outputs: new Map(), onstatechange: null});`;
  const cases = [
    // name, stand-in, user agent, the line, the chooser's
    ['no port', noPorts, '', /^The browser lists no MIDI port: plug the unit in/, null],
    ['no port in Firefox', noPorts, firefoxAgent, /^Firefox lists no MIDI port.*restart Firefox/,
     null],
    ['other ports in Firefox', null, firefoxAgent, /^$/, /Firefox may not list a device plugged in/],
  ];
  for (const [name, standIn, agent, line, why] of cases) {
    const opened = standIn === null ?
        await open('index.html', `globalThis.wqj5UnitSetup = {late: true};\n${unitStandIn}`,
                   testOrigin, agent) :
        await open('index.html', standIn, origin, agent);
    const {page, errors} = opened;
    await waitFor(page, (s) => s[ids.device].text !== '', 20);
    await page.waitForFunction((chooser) => chooser ?
        !document.getElementById('wqj5-choose').hidden :
        document.getElementById('wqj5-midi').textContent !== '', {}, why !== null);
    assert.match(await page.$eval('#wqj5-midi', (el) => el.textContent), line, name);
    if (why) assert.match(await page.$eval('#wqj5-choose-why', (el) => el.textContent), why, name);
    assert.deepEqual(errors, [], name);
    await page.close();
  }
});

test('a unit plugged in after the page opened is found by Rescan Device', async () => {
  const {page, errors, device} = await openWithUnit({late: true});
  assert.equal(device, 'No device found.');
  await page.evaluate(() => wqj5UnitStandIn.plugIn());
  await page.click(`button[data-id="${ids.rescan}"]`);
  const s = await waitFor(page, (s) => s[ids.device].text.startsWith('Device found.'), 20);
  assert.equal(s[ids.device].text, 'Device found. \nReady for update.');
  assert.equal(await page.$eval('#wqj5-choose', (el) => el.hidden), true);
  assert.deepEqual(errors, []);
  await page.close();
});

test('the latest choice of images wins, and a choice the page cannot use says why', async () => {
  const {page, errors} = await openWithUnit();
  // Each row: the choices made, one after another without waiting (files as [name, size, read],
  // read 'fast', 'slow' or 'fails'; a number of dropped folders after them), and then what the
  // page shows and what its folder holds.
  const full = [[142, 0x20000], [143, 0x100000], [144, 0x100000], [145, 0x20000], [147, 0x25000],
                [148, 0x9B000]];
  const set = (read) => full.map(([id, size]) => [`${id}.bin`, size, read]);
  const one = ['143.bin', 0x100000, 'fast'];
  const cases = [
    ['the latest choice wins over a slower earlier one', [[set('slow')], [[one]]],
     'Firmware images: 143.bin', /^$/, ['143.bin']],
    ['a file that cannot be read leaves no set', [[set('fast')], [[['143.bin', 0x100000, 'fails']]]],
     'No firmware images chosen.', /^143\.bin could not be read \(NotReadableError\)/, []],
    ['unrelated files keep the set chosen before', [[[one]], [[['readme.txt', 5, 'fast'],
                                                                ['146.bin', 0x100000, 'fast']]]],
     'Firmware images: 143.bin', /^Ignored 2 files that are not firmware images .*kept\.$/,
     ['143.bin']],
    ['a dropped folder keeps the set chosen before', [[[one]], [[['images', 0, 'fails']], 1]],
     'Firmware images: 143.bin', /^A folder cannot be dropped here/, ['143.bin']],
    ['other files beside the images are ignored with a word', [[[one, ['notes.txt', 9, 'fast']]]],
     'Firmware images: 143.bin', /^Ignored 1 file that is not a firmware image/, ['143.bin']],
    ['a file of the wrong size is refused unread', [[[['143.bin', 10, 'fast']]]],
     'No firmware images chosen.', /^143\.bin has 10 bytes, not the 1048576/, []],
    ['two files of one name are refused', [[[one, one]]],
     'No firmware images chosen.', /^Two of the files are named 143\.bin/, []],
  ];
  for (const [name, choices, shown, note, folder] of cases) {
    const seen = await page.evaluate(async (choices) => {
      globalThis.reads = 0;
      const fake = ([name, size, read]) => ({
        name: name, size: size,
        arrayBuffer: () => {
          globalThis.reads++;
          if (read === 'fails') return Promise.reject(new DOMException('', 'NotReadableError'));
          const bytes = new ArrayBuffer(size);
          return new Promise((r) => setTimeout(() => r(bytes), read === 'slow' ? 800 : 0));
        },
      });
      for (const [files, folders] of choices) wqj5Page.choose(files.map(fake), folders || 0);
      await new Promise((r) => setTimeout(r, 1500));
      return {
        shown: document.getElementById('wqj5-images').textContent,
        note: document.getElementById('wqj5-images-note').textContent,
        folder: FS.readdir('/firmware').filter((n) => n !== '.' && n !== '..').sort(),
        reads: globalThis.reads,
      };
    }, choices);
    assert.equal(seen.shown, shown, name);
    assert.match(seen.note, note, name);
    assert.deepEqual(seen.folder, folder, name);
    if (name.includes('unread')) assert.equal(seen.reads, 0, name);
  }
  assert.deepEqual(errors, []);
  await page.close();
});

test('the screen is kept on by one lock at most, and none once the flash span has ended',
     async () => {
  const {page, errors} = await open('demo.html');
  // Each row: calls of the page's keep-awake ('on', 'off'), the browser granting the pending
  // request ('grant'), the tab shown again ('shown'); then the requests made and locks held.
  const cases = [
    [['on', 'off', 'grant'], 1, 0],
    [['on', 'off', 'on', 'grant'], 1, 1],
    [['on', 'shown', 'grant'], 1, 1],
    [['on', 'grant', 'off'], 1, 0],
    [['on', 'grant', 'on', 'shown', 'off'], 1, 0],
  ];
  for (const [steps, requests, held] of cases) {
    const seen = await page.evaluate(async (steps) => {
      const pending = [];
      const stats = {requests: 0, held: 0};
      Object.defineProperty(navigator, 'wakeLock', {configurable: true, value: {
        request: () => {
          stats.requests++;
          return new Promise((resolve) => pending.push(() => {
            const sentinel = new EventTarget();
            sentinel.released = false;
            sentinel.release = async () => {
              if (sentinel.released) return;
              sentinel.released = true;
              stats.held--;
              sentinel.dispatchEvent(new Event('release'));
            };
            stats.held++;
            resolve(sentinel);
          }));
        },
      }});
      const tick = () => new Promise((r) => setTimeout(r, 0));
      for (const step of steps) {
        if (step === 'on' || step === 'off') wqj5KeepAwake(step === 'on');
        if (step === 'grant') pending.shift()();
        if (step === 'shown') document.dispatchEvent(new Event('visibilitychange'));
        await tick();
      }
      const out = {requests: stats.requests, held: stats.held};
      // The next row starts with nothing held or asked for.
      wqj5KeepAwake(false);
      while (pending.length) pending.shift()();
      await tick();
      return out;
    }, steps);
    assert.deepEqual([seen.requests, seen.held], [requests, held], steps.join(' '));
  }
  assert.deepEqual(errors, []);
  await page.close();
});

test('two tabs of the page do not write one unit at once', async () => {
  const first = await openWithUnit();
  const second = await openWithUnit();
  // A tab behind another takes no clicks: each is brought to the front for its own.
  await first.page.bringToFront();
  await choose(first.page, images.good);
  await execute(first.page);
  await second.page.bringToFront();
  await choose(second.page, images.good);
  await second.page.click(`button[data-id="${ids.execute}"]`);
  const box = await boxShown(second.page, 20);
  assert.match(box.text, /^The WQJ-5 of copy 1 is in use by another updater/);
  await closeBox(second.page);
  assert.deepEqual(await sent(second.page), {unit: 0, through: 0, received: 0});
  const s = await completed(first.page);
  assert.equal(s[ids.status].text, 'Version update completed.');
  // The lock goes with the operation: the second tab may update now.
  await execute(second.page);
  assert.ok((await sent(second.page)).unit > 0);
  for (const {page, errors} of [first, second]) {
    assert.deepEqual(errors, []);
    await page.close();
  }
});

// A tab asks a pair under other names who it is only under the pair's lock: while another tab
// writes the unit on that pair, the pair gets nothing and the chooser says why.
test('a tab asks nothing of ports another tab is updating the unit through', async () => {
  const setup = {inName: 'WQJ-5 MIDI 1.0 In', outName: 'WQJ-5 MIDI 1.0 Out', manufacturer: 'TAVO'};
  const first = await openWithUnit(setup);
  await first.page.bringToFront();
  const found = await waitFor(first.page, (s) => s[ids.device].text.startsWith('Device found.'), 60);
  assert.ok(found[ids.device].text.startsWith('Device found.'), found[ids.device].text);
  await choose(first.page, images.good);
  await execute(first.page);
  const second = await openWithUnit(setup);
  await second.page.waitForFunction(() => !document.getElementById('wqj5-choose').hidden &&
                                        document.getElementById('wqj5-choose-answer').textContent !== '',
                                    {timeout: 60000});
  assert.match(await second.page.$eval('#wqj5-choose-answer', (el) => el.textContent),
               /^Another updater \(a window, another tab or wqj5\) is using these ports: nothing was sent/);
  assert.deepEqual(await sent(second.page), {unit: 0, through: 0, received: 0});
  const s = await completed(first.page);
  assert.equal(s[ids.status].text, 'Version update completed.');
  for (const {page, errors} of [first, second]) {
    assert.deepEqual(errors, []);
    await page.close();
  }
});

// The origin's tabs share one history: each keeps the records the others added meanwhile; a
// storage that refuses the write is one line on the page, not a record said to be kept.
test('two tabs of the page keep each other\'s history records, and a refused write is said',
     async () => {
  const first = await openWithUnit();
  const second = await openWithUnit();
  await first.page.evaluate(() => localStorage.removeItem('wqj5.history'));
  const records = (page) => page.evaluate(
      () => (localStorage.getItem('wqj5.history') || '').split('\n').filter((l) => l !== ''));
  const versionCheck = async (page) => {
    await page.bringToFront();
    await page.click(`button[data-id="${ids.versionCheck}"]`);
    await boxShown(page, 30);
    await closeBox(page);
  };
  for (const tab of [first, second, first]) await versionCheck(tab.page);
  const kept = await records(second.page);
  assert.equal(kept.length, 3, kept.join('\n'));
  assert.equal(await first.page.evaluate(() => document.getElementById('wqj5-history-note').textContent), '');
  // The storage is full.
  await second.page.evaluate(() => {
    Storage.prototype.setItem = function () {
      throw new DOMException('full', 'QuotaExceededError');
    };
  });
  await versionCheck(second.page);
  const note = await second.page.evaluate(
      () => document.getElementById('wqj5-history-note').textContent);
  assert.match(note, /^The browser did not keep the last operation in this page's history \(QuotaExceededError\)/);
  assert.equal((await records(first.page)).length, 3);
  for (const {page, errors} of [first, second]) {
    assert.deepEqual(errors, []);
    await page.close();
  }
});

test('a page the browser will not isolate loads at most twice, then says why', async () => {
  const plain = await serve(testSite, '--plain');
  // Each row: whether the browser bypasses the page's service worker (a hard reload), and
  // whether the page then runs.
  for (const [bypass, runs] of [[false, true], [true, false]]) {
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    let loads = 0;
    page.on('framenavigated', (frame) => {
      if (frame === page.mainFrame()) loads++;
    });
    await page.setBypassServiceWorker(bypass);
    await page.goto(`${plain}/index.html`);
    await new Promise((r) => setTimeout(r, 5000));
    const seen = await page.evaluate(() => ({
      isolated: crossOriginIsolated,
      line: document.getElementById('wqj5-refused').textContent,
    }));
    assert.ok(loads <= 2, `${loads} loads, bypass ${bypass}`);
    assert.equal(seen.isolated, runs, `bypass ${bypass}`);
    if (!runs) assert.match(seen.line, /^This page cannot run here: .*hard reload/);
    if (bypass) await shoot(page, 'not-isolated');
    await context.close();
  }
});
