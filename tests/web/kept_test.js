// SPDX-License-Identifier: MIT
// Compare and Check as a student meets them over a session: a reference
// log named as the run's own log is told apart from it in every line, and
// the status line says why a free run stopped where it did, and the test
// file and the reference are kept with their program.
//
//   node kept_test.js SITE BUILD SOURCE
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { choose, settle, firstPause, newRun, workFolder, desktop, runChecks } = require('./browser.js');

const [site, build, source] = process.argv.slice(2).map((p) => path.resolve(p));
const work = workFolder('mic1kept.');
const examples = path.join(source, 'examples');
const { mic1runLog, tool, openExample: openIn } = desktop(build, work);
const openExample = (page, number) => openIn(page, number, examples);

const textOf = (page, id) => page.$eval('#' + id, (e) => e.textContent);
const status = (page) => textOf(page, 'status');
const LOG_STEP = 'Stopped as the log passed another 256 MB: F4 goes on';

// A source of the student's own, opened and at its first pause.
async function openSource(page, name, text) {
  const file = path.join(work, name);
  fs.writeFileSync(file, text);
  await choose(page, 'open', [file]);
  await firstPause(page, 'MIC1.D1');
}

// F4, then stop (Stop clicked, Esc on the picture) while the run is under
// way: true when it stopped so, false when the log's 256 MB came first.
async function freeRunStoppedBy(page, stop) {
  // A quiet machine reaches the log's 256 MB in a few frames: slowed down,
  // the stop comes first; and when it does not, the log's own count says so
  // (a key after that stop is only a key at a wait).
  const logSteps = () => page.evaluate(async () => (await import('./js/engine.js')).logSteps());
  const before = await logSteps();
  await page.emulateCPUThrottling(4);
  await page.click('#key-f4');
  await page.waitForFunction((w) => !document.getElementById('stop').disabled ||
    document.getElementById('status').textContent === w, { timeout: 10000, polling: 'mutation' }, LOG_STEP);
  await stop();
  await page.emulateCPUThrottling(null);
  await settle(page);
  const words = await status(page);
  if (words === LOG_STEP || (await logSteps()) !== before) return false;
  return true;
}

// A reference saved as MIC1.L2, the run's own log's name, with one value
// changed: the page's words are mic1diff's for two names, each side named.
async function checkSameName({ page }) {
  const log = mic1runLog(await openExample(page, 2), '2').toString().split('\n');
  const at = log.findIndex((line, i) => i > 1000 && /^ {3}Load register \d+ with -?\d+$/.test(line));
  log[at] = log[at].replace(/-?\d+$/, (n) => String(Number(n) + 1));
  const folder = path.join(work, 'same');
  fs.mkdirSync(folder);
  fs.writeFileSync(path.join(folder, 'ref.L2'), log.join('\n'));
  fs.writeFileSync(path.join(folder, 'MIC1.L2'), mic1runLog(fs.readFileSync(path.join(work, 'MIC1.D2')), '2'));
  const cli = tool('mic1diff', ['ref.L2', 'MIC1.L2'], folder);
  assert.strictEqual(cli.status, 1);
  const expected = cli.stdout.replaceAll('MIC1.L2', "this run's MIC1.L2").replaceAll('ref.L2', 'the reference MIC1.L2');
  fs.renameSync(path.join(folder, 'ref.L2'), path.join(folder, 'MIC1.L2'));

  await choose(page, 'open-reference', [path.join(folder, 'MIC1.L2')]);
  await page.waitForFunction(() => document.getElementById('compare').textContent ===
    'So far the log is the same as the reference MIC1.L2.', { timeout: 30000 });
  await page.keyboard.press('F4');
  await page.waitForFunction(() => document.getElementById('compare').textContent.startsWith('cycle'), { timeout: 60000 });
  await settle(page);
  assert.strictEqual(await status(page), "Stopped at Compare's first difference (the Check tab says where): F4 goes on");
  const words = await textOf(page, 'compare');
  assert.strictEqual(words, expected);
  const lines = words.trimEnd().split('\n');
  assert.match(lines[1], /^ {2}the reference MIC1\.L2:\d+: /);
  assert.match(lines[2], /^ {2}this run's MIC1\.L2:\d+: /);
  await page.click('#no-reference');
  console.log('ok - a reference named as the run\'s log is told apart from it in Compare\'s words');
}

// Each stop of a free run in the status line's words: Stop, Esc, the log's
// size, a fault, the end; a step key's wait stays a plain wait.
async function checkStopReasons({ page }) {
  await openSource(page, 'endless.mic', '.micro\nloop: a := a + 1; goto loop\n.mac1\n        HALT\n');
  const stops = [
    ['Stopped by Stop: F4 goes on', () => page.click('#stop')],
    ['Stopped by Esc: F4 goes on', async () => {
      await page.focus('#screen');
      await page.keyboard.press('Escape');
    }],
  ];
  for (const [words, stop] of stops) {
    let stopped = false;
    for (let attempt = 0; attempt < 5 && !stopped; attempt++) stopped = await freeRunStoppedBy(page, stop);
    assert.ok(stopped, `${words}: the log's 256 MB came first every time`);
    assert.strictEqual(await status(page), words);
  }
  // Left alone, the run stops at the log's next 256 MB.
  await page.keyboard.press('F4');
  await page.waitForFunction((w) => document.getElementById('status').textContent === w, { timeout: 60000 }, LOG_STEP);
  // A step after it is a plain wait again.
  await page.keyboard.press('F2');
  await settle(page);
  assert.strictEqual(await status(page), 'Waiting for a key');
  await page.keyboard.press('F3');
  assert.strictEqual((await settle(page)).state, 'ended');
  assert.strictEqual(await status(page), 'Ended (exit status 0)');

  await openSource(page, 'fault.mic', '.micro\nmar := a; rd\nrd\nnop\n.registers\na = 41\n');
  await page.keyboard.press('F4');
  assert.strictEqual((await settle(page)).state, 'ended');
  assert.strictEqual(await status(page), 'Ended by a fault (exit status 1)');
  console.log('ok - the status line says why a free run stopped: Stop, Esc, the log\'s size, Compare, a fault');
}

const TESTS = `# multiply: word 22 := word 20 * word 21
test 12 times 5
  set 20 = 12
  set 21 = 5
  expect 22 = 60
test three sevens
  set 20 = 3
  set 21 = 7
  expect 22 = 20
`;

async function reload(page) {
  await page.reload();
  await page.waitForFunction(() => window.mic1 && window.mic1.state().state === 'waiting', { timeout: 30000 });
}

const caseCount = (page) => page.$$eval('#tests li', (items) => items.length);
const shown = (page, id) => page.$eval('#' + id, (e) => !e.hidden);

// Check's test file and Compare's reference come back after a reload with
// their program, stay with it when another program is chosen, and go for
// good with their forget buttons.
async function checkKeptFiles({ page }) {
  await newRun(page, 'MIC1.D6', () => page.select('#examples', '6'));
  const folder = path.join(work, 'kept');
  fs.mkdirSync(folder);
  fs.writeFileSync(path.join(folder, 'multiply.tests'), TESTS);
  const log = mic1runLog(fs.readFileSync(path.join(examples, 'MIC1.D6')), '6').toString().split('\n');
  fs.writeFileSync(path.join(folder, 'multiply.L6'), log.slice(0, 3000).join('\n') + '\n');
  await choose(page, 'open-tests', [path.join(folder, 'multiply.tests')]);
  await page.waitForFunction(() => document.querySelectorAll('#tests li').length === 2, { timeout: 30000 });
  const cases = await textOf(page, 'tests');
  await choose(page, 'open-reference', [path.join(folder, 'multiply.L6')]);
  const soFar = 'So far the log is the same as multiply.L6.';
  await page.waitForFunction((w) => document.getElementById('compare').textContent === w, { timeout: 30000 }, soFar);

  await reload(page);
  assert.strictEqual(await page.$eval('#examples', (s) => s.value), '6');
  await page.waitForFunction(() => document.querySelectorAll('#tests li').length === 2, { timeout: 30000 });
  assert.strictEqual(await textOf(page, 'tests'), cases);
  await page.waitForFunction((w) => document.getElementById('compare').textContent === w, { timeout: 30000 }, soFar);
  assert.ok(await shown(page, 'forget-tests') && await shown(page, 'forget-reference'), 'no forget buttons');

  // Another program has neither; back on this one, both are there again.
  await newRun(page, 'MIC1.D2', () => page.select('#examples', '2'));
  await page.keyboard.press('F2');
  await settle(page);
  assert.strictEqual(await caseCount(page), 0, 'the test file of multiply ran on another program');
  assert.strictEqual(await textOf(page, 'compare'), '', 'the reference of multiply compared another program');
  assert.ok(!(await shown(page, 'forget-tests')) && !(await shown(page, 'forget-reference')));
  await newRun(page, 'MIC1.D6', () => page.select('#examples', '6'));
  await page.waitForFunction(() => document.querySelectorAll('#tests li').length === 2, { timeout: 30000 });
  await page.waitForFunction((w) => document.getElementById('compare').textContent === w, { timeout: 30000 }, soFar);

  // Forgotten, they stay away after a reload.
  await page.click('#forget-tests');
  await page.click('#forget-reference');
  assert.strictEqual(await caseCount(page), 0);
  assert.strictEqual(await textOf(page, 'compare'), '');
  await reload(page);
  await page.keyboard.press('F2');
  await settle(page);
  assert.strictEqual(await caseCount(page), 0, 'the forgotten test file came back');
  assert.strictEqual(await textOf(page, 'compare'), '', 'the forgotten reference came back');
  assert.ok(!(await shown(page, 'forget-tests')) && !(await shown(page, 'forget-reference')));
  console.log('ok - the test file and the reference are kept with their program across reloads, and forgotten on request');
}

runChecks(site, [checkSameName, checkStopReasons, checkKeptFiles]);
