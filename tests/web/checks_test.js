// SPDX-License-Identifier: MIT
// Check and Compare in the page, acting as a teacher's student: a test file
// chosen or dropped lists its cases as mic1test prints them, without
// touching the run on the screen; a click on a case restarts the run with
// its values, which F5 keeps until "No case"; a reference log with one
// changed value stops a free run right after the difference and names it
// as mic1diff does.
//
//   node checks_test.js SITE BUILD SOURCE
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');
const { choose, settle, firstPause, pageLog, workFolder, desktop, runChecks, editorText } = require('./browser.js');

const [site, build, source] = process.argv.slice(2).map((p) => path.resolve(p));
const work = workFolder('mic1checks.');
const examples = path.join(source, 'examples');
const { mic1runLog } = desktop(build, work);

// A tool of the build run in a folder: its standard output and status.
function tool(name, args, cwd) {
  const run = spawnSync(path.join(build, name), args, { cwd, encoding: 'utf8' });
  return { stdout: run.stdout, stderr: run.stderr, status: run.status };
}

async function openExample(page, number) {
  const file = path.join(work, 'MIC1.D' + number);
  fs.copyFileSync(path.join(examples, 'MIC1.D' + number), file);
  await choose(page, 'open', [file]);
  await firstPause(page, 'MIC1.D' + number);
  return fs.readFileSync(file);
}

const cases = (page) => page.$$eval('#tests li', (items) => items.map((i) => ({ cls: i.className, text: i.textContent })));
const textOf = (page, id) => page.$eval('#' + id, (e) => e.textContent);
// The words of the start dump in a log, "Memory[20] = 3" and so on.
const startDump = (log) => log.toString().split('Subcycle 1:')[0];

const TESTS = `# multiply: word 22 := word 20 * word 21
expect 23..40 unchanged
test 12 times 5
  set 20 = 12
  set 21 = 5
  expect 22 = 60
test three sevens
  set 20 = 3
  set 21 = 7
  expect 22 = 20
  expect 22 not written
`;

async function checkCases({ page }) {
  await openExample(page, 6);
  // The run on the screen, two subcycles in.
  await page.keyboard.press('F1');
  await settle(page);
  await page.keyboard.press('F1');
  const before = await settle(page);
  const logBefore = await pageLog(page);
  const folder = path.join(work, 'cases');
  fs.mkdirSync(folder);
  fs.writeFileSync(path.join(folder, 'multiply.tests'), TESTS);
  fs.copyFileSync(path.join(examples, 'MIC1.D6'), path.join(folder, 'MIC1.D6'));
  const expected = tool('mic1test', ['multiply.tests', 'MIC1.D6'], folder).stdout.trim().split('\n');

  await choose(page, 'open-tests', [path.join(folder, 'multiply.tests')]);
  await page.waitForFunction(() => document.querySelectorAll('#tests li').length === 2, { timeout: 30000 });
  assert.deepStrictEqual(await cases(page), [
    { cls: 'pass', text: expected[0] },
    { cls: 'fail', text: expected[1] },
  ]);
  assert.match(expected[1], /^FAIL three sevens \(20=3, 21=7\): word 22 is 21, expected 20; word 22 was written in cycle \d+ \(microinstruction \d+\), though the test says not written$/);
  assert.strictEqual(await textOf(page, 'tests-summary'), expected[2]);
  assert.deepStrictEqual(await page.evaluate(() => window.mic1.state()), before, 'the checks moved the run on the screen');
  assert.ok((await pageLog(page)).equals(logBefore), 'the checks wrote to the run\'s log');

  // The failing case: the run starts again with its values.
  await page.click('#tests li:nth-child(2) button');
  await firstPause(page, 'MIC1.D6');
  assert.match(startDump(await pageLog(page)), /Memory\[20\] = 3\n   Memory\[21\] = 7\n/);
  assert.match(await textOf(page, 'case-in-force'), /three sevens/);
  assert.strictEqual(await page.$eval('#tests li[aria-current] button', (b) => b.textContent), expected[1]);
  // F5 keeps the case; its log is mic1run's of mic1test --write's file.
  await page.keyboard.press('F4');
  await settle(page);
  await page.keyboard.press('F5');
  await firstPause(page, 'MIC1.D6');
  await page.keyboard.press('F4');
  await settle(page);
  await page.keyboard.press('F3');
  await settle(page);
  const written = path.join(work, 'case2.D6');
  assert.strictEqual(tool('mic1test', ['--write', '2', '-o', written, 'multiply.tests', 'MIC1.D6'], folder).status, 0);
  assert.ok((await pageLog(page)).equals(mic1runLog(fs.readFileSync(written), '6')), 'the case\'s run differs from mic1run\'s');

  // No case: the program's own values again.
  await page.click('#no-case');
  await firstPause(page, 'MIC1.D6');
  assert.match(startDump(await pageLog(page)), /Memory\[20\] = 123\n   Memory\[21\] = -45\n/);
  assert.match(await textOf(page, 'case-in-force'), /^No case in force/);
  assert.strictEqual(await page.$('#tests li[aria-current]'), null);
  console.log('ok - Check lists the cases as mic1test does, a case runs with its values and F5 keeps them');
}

// A test file dropped on the page is the Check's, and one with an error
// says where, as mic1test does; the program that runs stays.
async function checkDrop({ page }) {
  const wrong = 'test a\n  set 41 = 1\n  expect 22 = 1\n';
  const folder = path.join(work, 'drop');
  fs.mkdirSync(folder);
  fs.writeFileSync(path.join(folder, 'wrong.tests'), wrong);
  fs.copyFileSync(path.join(examples, 'MIC1.D6'), path.join(folder, 'MIC1.D6'));
  const run = tool('mic1test', ['wrong.tests', 'MIC1.D6'], folder);
  assert.strictEqual(run.status, 2);
  const drop = (name, text) => page.evaluate((fileName, content) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([content], fileName));
    document.getElementById('screen').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
  }, name, text);
  await drop('wrong.tests', wrong);
  await page.waitForFunction((text) => document.getElementById('tests-summary').textContent === text,
    { timeout: 30000 }, run.stderr.trimEnd());
  assert.strictEqual((await cases(page)).length, 0);
  await drop('multiply.tests', TESTS);
  await page.waitForFunction(() => document.querySelectorAll('#tests li').length === 2, { timeout: 30000 });
  const state = await page.evaluate(() => window.mic1.state());
  assert.deepStrictEqual([state.file, state.cycles], ['MIC1.D6', 0], 'the drop opened a program');
  assert.strictEqual((await editorText(page)).includes('multiply:'), false, 'the test file went to the editor');
  console.log('ok - a dropped test file is checked, and a wrong one gets mic1test\'s error');
}

// A log of MIC1.D2 with one value changed on line at (1-based).
function changedLog(log, at) {
  const lines = log.toString().split('\n');
  const match = /^( {3}Load register \d+ with )(-?\d+)$/.exec(lines[at - 1]);
  assert.ok(match, 'no register load at line ' + at + ': ' + lines[at - 1]);
  lines[at - 1] = match[1] + (Number(match[2]) + 1);
  return lines.join('\n');
}

async function checkCompare({ page }) {
  const program = await openExample(page, 2);
  const log = mic1runLog(program, '2');
  const folder = path.join(work, 'compare');
  fs.mkdirSync(folder);
  fs.writeFileSync(path.join(folder, 'MIC1.L2'), log);
  fs.writeFileSync(path.join(folder, 'ref.L2'), changedLog(log, 1056));
  const expected = tool('mic1diff', ['ref.L2', 'MIC1.L2'], folder);
  assert.strictEqual(expected.status, 1);
  const cycle = Number(/^cycle (\d+) \(/.exec(expected.stdout)[1]);

  await choose(page, 'open-reference', [path.join(folder, 'ref.L2')]);
  await page.waitForFunction(() => /^So far the log is the same as ref\.L2/.test(document.getElementById('compare').textContent),
    { timeout: 30000 });
  // A free run stops at the pause point right after the difference.
  await page.keyboard.press('F4');
  await page.waitForFunction(() => document.getElementById('compare').textContent.startsWith('cycle'), { timeout: 60000 });
  const stopped = await settle(page);
  assert.strictEqual(stopped.state, 'waiting', 'the free run did not stop');
  assert.ok(stopped.cycles === cycle || stopped.cycles === cycle - 1, `stopped after ${stopped.cycles} cycles, the difference is in ${cycle}`);
  assert.strictEqual(await textOf(page, 'compare'), expected.stdout);
  // The run goes on to its end; the words stay.
  await page.keyboard.press('F4');
  assert.strictEqual((await settle(page)).state, 'waiting');
  await page.keyboard.press('F3');
  assert.strictEqual((await settle(page)).state, 'ended');
  assert.strictEqual(await textOf(page, 'compare'), expected.stdout);

  // The whole log as the reference, chosen after the run ended: the same.
  fs.writeFileSync(path.join(folder, 'same.L2'), log);
  const same = tool('mic1diff', ['same.L2', 'MIC1.L2'], folder);
  assert.strictEqual(same.status, 0);
  await choose(page, 'open-reference', [path.join(folder, 'same.L2')]);
  await page.waitForFunction((text) => document.getElementById('compare').textContent === text, { timeout: 30000 }, same.stdout);
  // F5 compares the new run from its start; its F3 stops it early.
  await page.keyboard.press('F5');
  await firstPause(page, 'MIC1.D2');
  await page.keyboard.press('F2');
  await settle(page);
  await page.keyboard.press('F3');
  await settle(page);
  fs.writeFileSync(path.join(folder, 'MIC1.L2'), await pageLog(page));
  const early = tool('mic1diff', ['same.L2', 'MIC1.L2'], folder);
  assert.match(early.stdout, /^MIC1\.L2 stops in cycle 1 without an end dump/);
  assert.strictEqual(await textOf(page, 'compare'), early.stdout);

  // A file that is no log is refused in mic1diff's words.
  fs.writeFileSync(path.join(folder, 'notes.txt'), 'not a log\n');
  const refused = tool('mic1diff', ['notes.txt', 'MIC1.L2'], folder);
  assert.strictEqual(refused.status, 2);
  await choose(page, 'open-reference', [path.join(folder, 'notes.txt')]);
  await page.waitForFunction((text) => document.getElementById('compare').textContent === text, { timeout: 30000 }, refused.stderr);
  await page.click('#no-reference');
  assert.strictEqual(await textOf(page, 'compare'), '');

  // A reference with a line no log has (nothing before "written to"): its
  // difference in words, and the run goes on to its end.
  const lines = log.toString().split('\n');
  const write = lines.findIndex((line) => /^ +-?\d+ written to memory location \d+$/.test(line));
  assert.ok(write > 0, 'no write in the log');
  lines[write] = lines[write].replace(/^ +-?\d+/, '');
  fs.writeFileSync(path.join(folder, 'crash.L2'), lines.join('\n'));
  fs.writeFileSync(path.join(folder, 'MIC1.L2'), log);
  const hostile = tool('mic1diff', ['crash.L2', 'MIC1.L2'], folder);
  assert.strictEqual(hostile.status, 1, hostile.stderr);
  await page.keyboard.press('F5');
  await firstPause(page, 'MIC1.D2');
  await choose(page, 'open-reference', [path.join(folder, 'crash.L2')]);
  await page.waitForFunction(() => /^So far the log is the same as crash\.L2/.test(document.getElementById('compare').textContent),
    { timeout: 30000 });
  await page.keyboard.press('F4');
  await page.waitForFunction(() => document.getElementById('compare').textContent.startsWith('cycle'), { timeout: 60000 });
  assert.strictEqual((await settle(page)).state, 'waiting', 'the free run did not stop at the difference');
  assert.strictEqual(await textOf(page, 'compare'), hostile.stdout);
  await page.keyboard.press('F4');
  await settle(page);
  await page.keyboard.press('F3');
  assert.strictEqual((await settle(page)).state, 'ended');
  assert.strictEqual(await textOf(page, 'compare'), hostile.stdout);
  await page.click('#no-reference');

  // A reference that stops early: the free run stops there once, and at
  // the run's end the words say how far the run went, as mic1diff's do.
  const early_lines = log.toString().split('\n');
  const fetch = early_lines.findIndex((line, i) => i > 200 && line.startsWith('Subcycle 1: Fetch'));
  fs.writeFileSync(path.join(folder, 'short.L2'), early_lines.slice(0, fetch).join('\n') + '\n');
  const short = tool('mic1diff', ['short.L2', 'MIC1.L2'], folder);
  assert.strictEqual(short.status, 1, short.stderr);
  assert.match(short.stdout, /^short\.L2 stops in cycle \d+ without an end dump \(a fatal error or F3\); MIC1\.L2 goes on to cycle \d+ and its end dump/);
  await page.keyboard.press('F5');
  await firstPause(page, 'MIC1.D2');
  await choose(page, 'open-reference', [path.join(folder, 'short.L2')]);
  await page.keyboard.press('F4');
  await page.waitForFunction(() => document.getElementById('compare').textContent.startsWith('short.L2 stops'), { timeout: 60000 });
  assert.strictEqual((await settle(page)).state, 'waiting', 'the free run did not stop where the reference does');
  await page.keyboard.press('F4');
  const after = await settle(page);
  assert.ok(after.state === 'waiting' || after.state === 'ended', after.state);
  if (after.state === 'waiting') {
    await page.keyboard.press('F3');
    await settle(page);
  }
  assert.strictEqual(await textOf(page, 'compare'), short.stdout);
  await page.click('#no-reference');
  console.log('ok - the log compared with a reference stops a free run where it differs, in mic1diff\'s words');
}

runChecks(site, [checkCases, checkDrop, checkCompare]);
