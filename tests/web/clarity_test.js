// SPDX-License-Identifier: MIT
// What the page shows and says leaves no doubt: after a refused program
// file no program is listed; the microprogram listing keeps its addresses
// in one column and speaks in the source's labels; a dock showing the
// source and the log at once has a heading for each; F5 on a source with
// no program says so; a shared link says what it opened.
//
//   node clarity_test.js SITE BUILD SOURCE
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const { openPage, settle, firstPause, runChecks, setEditorText } = require('./browser.js');

const [, , source] = process.argv.slice(2).map((p) => path.resolve(p));
const example = (n) => fs.readFileSync(path.join(source, 'examples', 'MIC1.D' + n));
const messages = (page) => page.$eval('#messages', (m) => m.textContent);

// What the aids show: the listings' lines, the note, the machine view.
const aids = (page) => page.evaluate(() => ({
  micro: [...document.querySelectorAll('#listing li')].map((e) => e.textContent),
  mac1: document.getElementById('mac1-part').hidden ? null : [...document.querySelectorAll('#mac1-listing li')].map((e) => e.textContent),
  note: document.getElementById('no-program')?.checkVisibility() ? document.getElementById('no-program').textContent : '',
  machine: document.getElementById('machine').textContent,
}));

async function openFile(page, name, bytes) {
  await page.evaluate((n, b) => window.mic1.open(n, new Uint8Array(b)), name, Array.from(bytes));
}

// Refused files, each after a program that ran: the listings and the
// machine view show no program until a program loads again.
async function checkRefusedFile({ page }) {
  const microprogram = example(7).toString().replace(/Mac-1 program[\s\S]*$/, '');
  const cases = [
    ['a microinstruction read half', 'Microinstructions\n2\n0 0 0 1 x\n'],
    ['the Mac-1 part unreadable', microprogram + 'Mac-1 program\nmany instructions\n'],
  ];
  for (const [what, text] of cases) {
    await page.select('#examples', '2');
    await firstPause(page, 'MIC1.D2');
    await openFile(page, 'MIC1.D7', Buffer.from(text));
    await page.waitForFunction(() => window.mic1.state().state === 'ended' && window.mic1.state().file === 'MIC1.D7');
    const shown = await aids(page);
    assert.deepStrictEqual([shown.micro, shown.mac1], [[], null], `${what}: the reader's half-read program is listed`);
    assert.match(shown.note, /^No program is loaded/, `${what}: no note in the listing`);
    assert.strictEqual(shown.machine, 'No program is loaded.', `${what}: the machine view`);
    // F5 reads the same file again: still nothing to show.
    await page.keyboard.press('F5');
    await settle(page);
    assert.deepStrictEqual((await aids(page)).micro, [], `${what}: listed after F5`);
  }
  await openFile(page, 'MIC1.D7', example(7));
  await firstPause(page, 'MIC1.D7');
  const shown = await aids(page);
  assert.strictEqual(shown.micro.length, 6, 'the good program after a refusal is not listed');
  assert.strictEqual(shown.note, '', 'the note stays with a program loaded');
  assert.match(shown.machine, /^MPC 0, cycle 0/);
  console.log('ok - after a refused program file the listings and the machine view show no program');
}

// The microprogram listing: the addresses in one column however long the
// statements, and a source's labels; a program file alone by numbers.
async function checkMicroListing({ page }) {
  const lines = () => page.$$eval('#listing li', (l) => l.map((e) => e.textContent.replace(/\s+#.*$/, '')));
  const columns = () => page.$eval('#listing', (list) => {
    const inner = list.getBoundingClientRect().left + list.clientLeft + list.clientWidth;
    return [...list.querySelectorAll('li')].slice(0, 40).map((item) => {
      const address = item.querySelector('.address');
      const box = (address || item).getBoundingClientRect();
      return { text: address ? address.textContent : '', left: box.left, inSight: box.right <= inner + 0.5 };
    });
  });
  await page.select('#examples', '1');
  await firstPause(page, 'MIC1.D1');
  const named = await lines();
  assert.deepStrictEqual(named.slice(0, 3), ['fetch: mar := pc; rd', 'pc := pc + 1; rd', 'ir := mbr; if n then goto op1xxx']);
  assert.ok(named.includes('lodd: mar := ir; rd'), 'a label inside the listing is missing');
  for (const viewport of [{ width: 1366, height: 768 }, { width: 1920, height: 1080 }]) {
    await page.setViewport(viewport);
    await new Promise((resolve) => setTimeout(resolve, 200));
    const column = await columns();
    column.forEach((c, address) => {
      assert.strictEqual(c.text, '# ' + address, `${viewport.width}: line ${address} has no address of its own`);
      assert.ok(Math.abs(c.left - column[0].left) < 0.5 && c.inSight,
        `${viewport.width}: the address of line ${address} is out of line (${c.left} against ${column[0].left})`);
    });
  }
  // Not byte for byte the source's program file: a program file alone.
  await openFile(page, 'MIC1.D1', Buffer.concat([Buffer.from('# a copy\n'), example(1)]));
  await page.waitForFunction(() => document.querySelector('#listing li[data-address="2"]')?.textContent.includes('goto 28'));
  await firstPause(page, 'MIC1.D1');
  const numbered = await lines();
  assert.deepStrictEqual(numbered.slice(0, 3), ['mar := pc; rd', 'pc := pc + 1; rd', 'ir := mbr; if n then goto 28']);
  await page.setViewport({ width: 1366, height: 768 });
  console.log('ok - the microprogram listing keeps its addresses in a column and shows a source\'s labels');
}

// Source and log one above the other: no tabs that seem to choose one, a
// heading over each. As tabs: the tabs, no headings.
async function checkDockHeadings({ session }) {
  for (const [viewport, split] of [[{ width: 1920, height: 1080 }, true], [{ width: 1366, height: 768 }, false]]) {
    const page = await openPage(session, viewport);
    try {
      const shown = await page.evaluate(() => Object.fromEntries(['tab-source', 'tab-log', 'source-heading', 'log-heading', 'editor', 'log']
        .map((id) => [id, !!document.getElementById(id)?.checkVisibility() && document.getElementById(id).getBoundingClientRect().height > 0])));
      const texts = await page.evaluate(() => ['source-heading', 'log-heading'].map((id) => document.getElementById(id)?.textContent));
      assert.deepStrictEqual(shown, split
        ? { 'tab-source': false, 'tab-log': false, 'source-heading': true, 'log-heading': true, editor: true, log: true }
        : { 'tab-source': true, 'tab-log': true, 'source-heading': false, 'log-heading': false, editor: true, log: false },
      `${viewport.width} x ${viewport.height}`);
      assert.deepStrictEqual(texts, ['Source', 'Trace log']);
    } finally {
      await page.close();
    }
  }
  console.log('ok - source and log shown at once have a heading each and no tabs');
}

// F5 on a source that holds no program: a message, and the run goes on.
async function checkEmptySource({ page }) {
  for (const text of ['', '# nothing here yet\n.micro\n']) {
    await page.select('#examples', '2');
    await firstPause(page, 'MIC1.D2');
    await page.keyboard.press('F2');
    await settle(page);
    // untitled.mic: a new one, or the one kept from the case before.
    await page.select('#examples', await page.$eval('#examples', (s) => (s.querySelector('option[value="new"]') ? 'new' : 'own:untitled.mic')));
    await page.waitForFunction(() => document.getElementById('examples').value.includes('untitled') || document.getElementById('examples').value === 'new');
    await setEditorText(page, text);
    await page.click('#editor');
    await page.keyboard.press('F5');
    await new Promise((resolve) => setTimeout(resolve, 300));
    const state = await page.evaluate(() => window.mic1.state());
    assert.deepStrictEqual([state.state, state.cycles], ['waiting', 1], `${JSON.stringify(text)}: the program was replaced`);
    assert.match(await messages(page), /^untitled\.mic holds no program: /, `${JSON.stringify(text)}: no message`);
  }
  console.log('ok - F5 on a source with no program says so and runs nothing');
}

// A shared link opened in a fresh page, and pasted into the address of an
// open one: the message area names what was opened.
async function checkSharedLinkMessage({ session }) {
  const text = fs.readFileSync(path.join(source, 'examples', 'src', 'sum.mic'), 'utf8');
  const fragment = '#source=' + zlib.deflateRawSync(Buffer.from(text)).toString('base64url') + '&name=homework.mic';
  const page = await session.browser.newPage();
  try {
    page.errors = [];
    page.on('pageerror', (error) => page.errors.push(error.message));
    await page.goto(session.url + fragment);
    await page.waitForFunction(() => window.mic1 && document.getElementById('examples').value === 'own:homework.mic');
    await firstPause(page, 'MIC1.D1');
    assert.strictEqual(await messages(page), 'Opened the shared program homework.mic.\n', 'opened from the start');
    await page.select('#examples', '3');
    await firstPause(page, 'MIC1.D3');
    await page.evaluate((f) => {
      location.hash = f;
    }, fragment);
    await page.waitForFunction(() => document.getElementById('examples').value === 'own:homework.mic');
    await firstPause(page, 'MIC1.D1');
    assert.strictEqual(await messages(page), 'Opened the shared program homework.mic.\n', 'pasted into the address');
    assert.deepStrictEqual(page.errors, []);
  } finally {
    await page.close();
  }
  console.log('ok - a shared link says what it opened');
}

runChecks(process.argv[2], [checkRefusedFile, checkMicroListing, checkDockHeadings, checkEmptySource, checkSharedLinkMessage]);
