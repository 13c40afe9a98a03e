// SPDX-License-Identifier: MIT
// Many programs of the student's own: New, Rename, Duplicate and Delete,
// each kept across reloads; the names the downloads take; includes that
// read the student's own files first and say so; a shared link opened as a
// program of its own, and this tab's own link after a reload.
//
//   node programs_test.js SITE BUILD SOURCE
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { choose, firstPause, newRun, runChecks, editorText, setEditorText, workFolder } = require('./browser.js');

const work = workFolder('programs');

async function openIn(context, url) {
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  await page.setViewport({ width: 1366, height: 650 });
  await page.goto(url);
  await page.waitForFunction(() => window.mic1 && window.mic1.state().state === 'waiting', { timeout: 30000 });
  return page;
}

async function reload(page) {
  await page.reload();
  await page.waitForFunction(() => window.mic1 && window.mic1.state().state === 'waiting', { timeout: 30000 });
}

const messages = (page) => page.$eval('#messages', (m) => m.textContent);
const programs = (page) => page.$$eval('#examples optgroup[label="Your programs"] option', (l) => l.map((o) => o.value));
const chosen = (page) => page.$eval('#examples', (s) => s.value);

// Answers the next dialog (a prompt with answer, or true for what it
// suggests; a confirm with true, false for Cancel) and gives back its
// message.
function answerNext(page, answer) {
  return new Promise((resolve) => {
    page.once('dialog', async (dialog) => {
      if (answer === false) await dialog.dismiss();
      else if (answer === true) await dialog.accept(dialog.type() === 'prompt' ? dialog.defaultValue() : undefined);
      else await dialog.accept(answer);
      resolve(dialog.message());
    });
  });
}

async function fromMenu(page, id, answer) {
  await page.click('#program-menu summary');
  const asked = answer === undefined ? null : answerNext(page, answer);
  await page.click('#' + id);
  return asked ? asked : null;
}

async function waitForFile(file) {
  for (let i = 0; i < 400 && !fs.existsSync(file); i++) await new Promise((r) => setTimeout(r, 50));
  assert.ok(fs.existsSync(file), `${path.basename(file)} was not downloaded`);
  await new Promise((r) => setTimeout(r, 200));
  return fs.readFileSync(file);
}

const MAX = '.micro\nmar := a; mbr := b; wr\nwr\n.registers\na = 22\nb = 5\n';

async function checkPrograms({ session }) {
  const context = await session.browser.createBrowserContext();
  try {
    const page = await openIn(context, session.url);
    assert.deepStrictEqual(await page.$$eval(['rename-program', 'delete-program'].map((id) => '#' + id).join(','),
      (l) => l.map((b) => b.disabled)), [true, true], 'an example offers Rename and Delete');
    // New, twice: two programs, both kept.
    for (const name of ['max5', 'other']) {
      await fromMenu(page, 'new-program', name);
      await page.waitForFunction((n) => document.getElementById('examples').value === 'own:' + n, {}, name + '.mic');
      assert.strictEqual(await editorText(page), '');
    }
    await page.select('#examples', 'own:max5.mic');
    await page.waitForFunction(() => document.getElementById('examples').value === 'own:max5.mic');
    await setEditorText(page, MAX);
    await page.keyboard.press('F5');
    await firstPause(page, 'MIC1.D1');
    await reload(page);
    assert.deepStrictEqual([await programs(page), await chosen(page), await editorText(page)],
      [['own:max5.mic', 'own:other.mic', 'new'], 'own:max5.mic', MAX], 'New did not last a reload');
    // The program file downloads as MIC1.Dn with the n asked once.
    const folder = fs.mkdtempSync(path.join(work, 'download.'));
    const cdp = await page.target().createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: folder, browserContextId: context.id });
    const asked = answerNext(page, '5');
    await page.click('#download-program');
    assert.match(await asked, /MIC1\.Dn: which n/);
    const first = await waitForFile(path.join(folder, 'MIC1.D5'));
    fs.unlinkSync(path.join(folder, 'MIC1.D5'));
    let again = 0;
    const count = () => again++;
    page.on('dialog', count);
    await page.click('#download-program');
    assert.ok((await waitForFile(path.join(folder, 'MIC1.D5'))).equals(first));
    page.off('dialog', count);
    assert.strictEqual(again, 0, 'the n was asked again');
    await page.click('#save-source');
    assert.strictEqual((await waitForFile(path.join(folder, 'max5.mic'))).toString(), MAX);
    // Its log is named after the same n, as mic1run 5 names it.
    await page.click('#download-log');
    const log = await waitForFile(path.join(folder, 'MIC1.L5'));
    assert.ok(!fs.existsSync(path.join(folder, 'MIC1.L1')), 'the log was named after MIC1.D1');
    // Compare calls the run's log by that name too: a reference that parts
    // from it at the next cycle names both sides.
    const reference = path.join(folder, 'ref', 'MIC1.L5');
    fs.mkdirSync(path.dirname(reference));
    fs.writeFileSync(reference, Buffer.concat([log, Buffer.from('Not this line\n')]));
    await choose(page, 'open-reference', [reference]);
    await page.keyboard.press('F2');
    await page.waitForFunction(() => /this run's/.test(document.getElementById('compare').textContent), { timeout: 30000 });
    const compared = await page.$eval('#compare', (e) => e.textContent);
    assert.match(compared, /this run's MIC1\.L5/);
    assert.ok(!/MIC1\.L1/.test(compared), `Compare named the run's log MIC1.L1: ${compared}`);
    await page.click('#forget-reference');
    // Rename: the new name everywhere, the old one gone, after a reload too;
    // a taken name is refused.
    await fromMenu(page, 'rename-program', 'other');
    await page.waitForFunction(() => /There is a program other\.mic already/.test(document.getElementById('messages').textContent));
    await fromMenu(page, 'rename-program', 'max6');
    await page.waitForFunction(() => document.getElementById('examples').value === 'own:max6.mic');
    assert.strictEqual(await messages(page), 'max5.mic is now max6.mic.\n');
    await reload(page);
    assert.deepStrictEqual([await programs(page), await chosen(page), await editorText(page)],
      [['own:max6.mic', 'own:other.mic', 'new'], 'own:max6.mic', MAX], 'Rename did not last a reload');
    // Duplicate: a copy under a free name; an example can be duplicated.
    const suggested = await fromMenu(page, 'duplicate-program', true);
    assert.match(suggested, /copy of max6\.mic/);
    await page.waitForFunction(() => document.getElementById('examples').value === 'own:max6-copy.mic');
    assert.strictEqual(await editorText(page), MAX);
    await page.select('#examples', '2');
    await firstPause(page, 'MIC1.D2');
    await fromMenu(page, 'duplicate-program', 'my sum');
    await page.waitForFunction(() => document.getElementById('examples').value === 'own:my sum.mic');
    assert.match(await editorText(page), /^# SPDX/);
    // Delete, after a question; Cancel keeps it.
    await page.select('#examples', 'own:max6-copy.mic');
    await page.waitForFunction(() => document.getElementById('examples').value === 'own:max6-copy.mic');
    await fromMenu(page, 'delete-program', false);
    assert.ok((await programs(page)).includes('own:max6-copy.mic'), 'Cancel deleted');
    await fromMenu(page, 'delete-program', true);
    await page.waitForFunction(() => /max6-copy\.mic was deleted/.test(document.getElementById('messages').textContent));
    await reload(page);
    assert.deepStrictEqual(await programs(page), ['own:max6.mic', 'own:my sum.mic', 'own:other.mic', 'new']);
    assert.deepStrictEqual(page.errors, []);
    await page.close();
  } finally {
    await context.close();
  }
  console.log('ok - New, Rename, Duplicate and Delete, kept across reloads; the downloads take the names');
}

// An .include reads the student's own file of that name first and the page
// says so; without one, the bundled file, and no word. An unedited example
// reads only the bundled files.
async function checkOwnIncludes({ session }) {
  const context = await session.browser.createBrowserContext();
  try {
    const page = await openIn(context, session.url);
    const rows = () => page.$$eval('#listing li', (l) => l.length);
    await fromMenu(page, 'new-program', 'main');
    await page.waitForFunction(() => document.getElementById('examples').value === 'own:main.mic');
    await setEditorText(page, '.include "interpreter.mic"\n.registers\na = 3\n');
    await newRun(page, 'MIC1.D1', () => page.keyboard.press('F5'));
    const bundled = await rows();
    assert.doesNotMatch(await messages(page), /your own/);
    await fromMenu(page, 'new-program', 'interpreter');
    await page.waitForFunction(() => document.getElementById('examples').value === 'own:interpreter.mic');
    await setEditorText(page, '.micro\nmar := a; mbr := a; wr\nwr\n');
    await newRun(page, 'MIC1.D1', () => page.select('#examples', 'own:main.mic'));
    assert.strictEqual(await rows(), 2, 'the own interpreter.mic was not included');
    assert.match(await messages(page), /main\.mic includes your own interpreter\.mic \(from your programs\), not the bundled one/);
    assert.strictEqual(await page.$eval('#messages', (m) => m.dataset.kind), 'note');
    // An own file that no bundled one shares its name with is only named.
    await fromMenu(page, 'new-program', 'helper');
    await page.waitForFunction(() => document.getElementById('examples').value === 'own:helper.mic');
    await setEditorText(page, '.micro\nwr\n');
    await newRun(page, 'MIC1.D1', () => page.select('#examples', 'own:main.mic'));
    await setEditorText(page, '.include "helper.mic"\n');
    await newRun(page, 'MIC1.D1', () => page.keyboard.press('F5'));
    assert.match(await messages(page), /main\.mic includes your own helper\.mic \(from your programs\)\.\n/);
    await setEditorText(page, '.include "interpreter.mic"\n.registers\na = 3\n');
    await newRun(page, 'MIC1.D1', () => page.keyboard.press('F5'));
    // An unedited example is the bundled program, in the bundled words,
    // even with a broken own file of that name; an edited one takes the
    // own file and says so, its errors under the names the student knows.
    const mac1Labels = () => page.$$eval('#mac1-listing li .label', (l) => l.map((e) => e.textContent).filter((t) => t));
    await newRun(page, 'MIC1.D2', () => page.select('#examples', '2'));
    assert.ok(await rows() > 2, 'the example took the own interpreter.mic');
    assert.doesNotMatch(await messages(page), /your own/);
    const sumLabels = await mac1Labels();
    assert.ok(sumLabels.length > 0);
    await newRun(page, 'MIC1.D1', () => page.select('#examples', 'own:interpreter.mic'));
    await setEditorText(page, 'bogus\n.include "interpreter.mic"\n');
    await page.keyboard.press('F5');
    await page.waitForFunction(() => /error/.test(document.getElementById('diagnostics').textContent));
    const selfMessage = await page.$eval('#diagnostics', (d) => d.textContent);
    assert.doesNotMatch(selfMessage, /\/own\//);
    assert.match(selfMessage, /includes itself/);
    assert.doesNotMatch(await messages(page), /includes your own/, 'a file that includes itself was called an own include');
    await newRun(page, 'MIC1.D2', () => page.select('#examples', '2'));
    assert.deepStrictEqual(await mac1Labels(), sumLabels, 'a broken own interpreter.mic took the example\'s labels');
    assert.strictEqual(await page.$eval('#diagnostics', (d) => d.textContent.trim()), '');
    await setEditorText(page, '# mine\n' + await editorText(page));
    await page.keyboard.press('F5');
    await page.waitForFunction(() => /your own/.test(document.getElementById('messages').textContent));
    assert.match(await messages(page), /sum\.mic includes your own interpreter\.mic/);
    const diagnostics = await page.$eval('#diagnostics', (d) => d.textContent);
    assert.match(diagnostics, /^interpreter\.mic:1:1: error: /m);
    assert.deepStrictEqual(await mac1Labels(), sumLabels);
    const reverted = answerNext(page, true);
    await newRun(page, 'MIC1.D2', () => page.click('#revert'));
    await reverted;
    // Deleted: the bundled one again.
    await page.select('#examples', 'own:interpreter.mic');
    await page.waitForFunction(() => document.getElementById('examples').value === 'own:interpreter.mic');
    await newRun(page, 'MIC1.D1', () => fromMenu(page, 'delete-program', true));
    await newRun(page, 'MIC1.D1', () => page.select('#examples', 'own:main.mic'));
    assert.strictEqual(await rows(), bundled);
    assert.doesNotMatch(await messages(page), /your own/);
    await page.close();
  } finally {
    await context.close();
  }
  console.log('ok - includes read the student\'s own file first, and the page says which');
}

// Share, a new line, a reload: no question, the new line stays. The link
// opened where another text has its name: a program of its own beside it,
// and the first tab's reload still comes back to its own program.
async function checkSharedPrograms({ session }) {
  const context = await session.browser.createBrowserContext();
  try {
    const page = await openIn(context, session.url);
    await fromMenu(page, 'new-program', 'mine');
    await page.waitForFunction(() => document.getElementById('examples').value === 'own:mine.mic');
    await setEditorText(page, MAX);
    await page.click('#share');
    await page.waitForFunction(() => location.hash.startsWith('#source='), { timeout: 10000 });
    const link = await page.evaluate(() => location.href);
    await page.click('#editor');
    await page.keyboard.down('Control');
    await page.keyboard.press('End');
    await page.keyboard.up('Control');
    await page.keyboard.type('# later\n');
    let asked = 0;
    page.on('dialog', (dialog) => {
      asked++;
      return dialog.accept();
    });
    await reload(page);
    assert.strictEqual(asked, 0, 'the reload asked to replace the kept text');
    assert.strictEqual(await editorText(page), MAX + '# later\n', 'the reload lost the later edit');
    assert.strictEqual(await page.evaluate(() => location.hash), '');
    // The same link in another tab of this browser: a copy, the edit kept.
    const other = await context.newPage();
    await other.goto(link);
    await other.waitForFunction(() => document.getElementById('examples').value === 'own:mine-2.mic', { timeout: 30000 });
    assert.strictEqual(await editorText(other), MAX);
    assert.strictEqual(await other.evaluate(() => location.hash), '');
    await other.evaluate(() => location.reload());
    await other.waitForFunction(() => window.mic1 && document.getElementById('examples').value === 'own:mine-2.mic', { timeout: 30000 });
    assert.deepStrictEqual(await programs(other), ['own:mine-2.mic', 'own:mine.mic', 'new']);
    assert.strictEqual(asked, 0);
    await other.close();
    // The first tab comes back to what it showed, not the other tab's copy.
    await page.bringToFront();
    await reload(page);
    assert.strictEqual(await chosen(page), 'own:mine.mic', 'the other tab chose what this tab reloads');
    assert.strictEqual(await editorText(page), MAX + '# later\n');
    await page.close();
  } finally {
    await context.close();
  }
  console.log('ok - a shared link opens as a program of its own; this tab\'s own link does not come back on a reload');
}

// A breakpoint set by a click stays on its source line when a line is
// added above it and F5 assembles again (not on its number), and comes back
// after a reload with the program; another program with none kept has none.
async function checkBreakpointsFollowLines({ session }) {
  const context = await session.browser.createBrowserContext();
  try {
    const page = await openIn(context, session.url);
    const marked = () => page.$$eval('#listing li.breakpoint', (l) => l.map((e) => [e.dataset.address, e.querySelector('.statement').textContent]));
    await newRun(page, 'MIC1.D7', () => page.select('#examples', '7'));
    await page.click('#listing li[data-address="3"]');
    assert.deepStrictEqual(await marked(), [['3', 'd := e']]);
    // A line above it, typed: F5 keeps the mark on "d := e", now row 4.
    const lines = (await editorText(page)).split('\n');
    const at = lines.findIndex((line) => line.startsWith('loop:')) + 1;
    await page.evaluate(async (n) => (await import('./js/editor.js')).placeCursor(n, 1), at + 1);
    await page.keyboard.type('        a := a;\n');
    await newRun(page, 'MIC1.D7', () => page.keyboard.press('F5'));
    assert.deepStrictEqual(await marked(), [['4', 'd := e']]);
    assert.deepStrictEqual(await page.evaluate(() => window.mic1.breakpoints()), { micro: [4], mac1: [] });
    await reload(page);
    await firstPause(page, 'MIC1.D7');
    assert.deepStrictEqual(await marked(), [['4', 'd := e']], 'the reload lost the breakpoint');
    // The line removed again: back to row 3.
    await setEditorText(page, lines.join('\n'));
    await newRun(page, 'MIC1.D7', () => page.keyboard.press('F5'));
    assert.deepStrictEqual(await marked(), [['3', 'd := e']]);
    // A Mac-1 word: only the Mac-1 words change, and F5 moves the mark as
    // a reload would.
    const mac1Marked = () => page.$$eval('#mac1-listing li.breakpoint', (l) => l.map((e) => [e.dataset.address, e.querySelector('.statement').textContent]));
    await newRun(page, 'MIC1.D2', () => page.select('#examples', '2'));
    assert.deepStrictEqual(await page.evaluate(() => window.mic1.breakpoints()), { micro: [], mac1: [] },
      'the marks of example 7 came over by number');
    await page.click('#mac1-listing li[data-address="4"]');
    assert.deepStrictEqual(await mac1Marked(), [['4', 'STOD sum']]);
    const sum = (await editorText(page)).split('\n');
    await setEditorText(page, sum.map((line) => (line === '.mac1' ? '.mac1\n        LOCO 0' : line)).join('\n'));
    await newRun(page, 'MIC1.D2', () => page.keyboard.press('F5'));
    assert.deepStrictEqual(await mac1Marked(), [['5', 'STOD sum']], 'F5 left the Mac-1 mark on its number');
    await reload(page);
    await firstPause(page, 'MIC1.D2');
    assert.deepStrictEqual(await mac1Marked(), [['5', 'STOD sum']], 'the reload lost the Mac-1 mark');
    // Another program with none kept starts with none.
    await newRun(page, 'MIC1.D5', () => page.select('#examples', '5'));
    assert.deepStrictEqual(await page.evaluate(() => window.mic1.breakpoints()), { micro: [], mac1: [] },
      'the marks of example 2 came over by number');
    await page.close();
  } finally {
    await context.close();
  }
  console.log('ok - breakpoints follow their source lines through edits and reloads');
}

runChecks(process.argv[2], [checkPrograms, checkOwnIncludes, checkSharedPrograms, checkBreakpointsFollowLines]);
