// SPDX-License-Identifier: MIT
// Check and Compare in the page, acting as a teacher's student: a test file
// chosen or dropped lists its cases as mic1test prints them, without
// touching the run on the screen; a click on a case restarts the run with
// its values, which F5 keeps until "No case"; Check, run at a wait and
// during a free run in the page's one instance of the compiled program,
// leaves that run's log, profile and step back as they are without it; a
// reference log with one changed value stops a free run right after the
// difference and names it as mic1diff does.
//
//   node checks_test.js SITE BUILD SOURCE
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { choose, settle, firstPause, newRun, openPage, pageLog, workFolder, desktop, runChecks, editorText, setEditorText } =
  require('./browser.js');

const [site, build, source] = process.argv.slice(2).map((p) => path.resolve(p));
const work = workFolder('mic1checks.');
const examples = path.join(source, 'examples');
const { mic1runLog, assemble, tool, openExample: openIn } = desktop(build, work);
const openExample = (page, number) => openIn(page, number, examples);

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
  // A NUL and a byte of no UTF-8 in a case's name: the line is mic1test's,
  // '?' for each, not cut at the NUL.
  const odd = Buffer.from('test a\0b \xc3\n  set 20 = 12\n  set 21 = 5\n  expect 22 = 60\n', 'latin1');
  fs.writeFileSync(path.join(folder, 'odd.tests'), odd);
  const oddLine = tool('mic1test', ['odd.tests', 'MIC1.D6'], folder).stdout.split('\n')[0];
  assert.match(oddLine, /^PASS a\?b \? \(\d+ cycles\)$/);
  await page.evaluate((bytes) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(bytes)], 'odd.tests'));
    document.getElementById('screen').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
  }, [...odd]);
  await page.waitForFunction((line) => {
    const items = document.querySelectorAll('#tests li');
    return items.length === 1 && items[0].textContent === line;
  }, { timeout: 30000 }, oddLine).catch(async () => assert.fail(`the odd name's line: ${JSON.stringify(await cases(page))}`));
  // The program keeps the test file it had, as the checks after this expect.
  await drop('multiply.tests', TESTS);
  await page.waitForFunction(() => document.querySelectorAll('#tests li').length === 2, { timeout: 30000 });
  console.log('ok - a dropped test file is checked, and a wrong one gets mic1test\'s error');
}

// The countdown's cases, on its own program; and one that loops until Stop,
// on a microprogram of its own.
const COUNTDOWN_TESTS = `test as it is
  expect 20 = 0
  expect 21 = 15
test three rounds
  set 20 = 3
  expect 21 = 3
`;
const LOOP_TESTS = `test forever
  micro loop.D1
  max-cycles 999999999999
  expect 20 = 0
`;

// Counts the page's calls of the compiled program's factory, before its
// scripts run.
function countInstances() {
  let made = 0;
  let factory;
  Object.defineProperty(window, 'createMic1', {
    configurable: true,
    get: () => factory && ((...args) => {
      made++;
      return factory(...args);
    }),
    set: (f) => {
      factory = f;
    },
  });
  window.instancesMade = () => made;
}

// Check at a wait and during a free run: the run on the screen goes on as
// it does without Check, in its log, its profile (the counts and the
// timeline) and its step back, and the page has one instance of the
// compiled program.
async function checkRunUntouched({ page: shared, session }) {
  const page = await openPage(session, undefined, countInstances);
  try {
    await runUntouched(page);
  } finally {
    await page.close();
    await shared.bringToFront();
  }
  console.log('ok - Check at a wait and during a free run leaves the run, its log, profile and step back as they are');
}

async function runUntouched(page) {
  const folder = path.join(work, 'untouched');
  fs.mkdirSync(folder);
  fs.writeFileSync(path.join(folder, 'countdown.tests'), COUNTDOWN_TESTS);
  fs.writeFileSync(path.join(folder, 'loop.tests'), LOOP_TESTS);
  fs.writeFileSync(path.join(folder, 'loop.D1'), assemble('.micro\nloop: goto loop\n'));
  const summary = () => textOf(page, 'tests-summary');
  // What the run shows: where it is, its log (by its digest), its counts,
  // its timeline (the profile's tab in view, which Check's takes).
  const seen = () => page.evaluate(async () => {
    document.getElementById('tab-profile').click();
    window.mic1.timeline.draw();
    const log = window.mic1.log();
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', log));
    return {
      state: window.mic1.state(),
      log: [log.length, Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('')],
      profile: window.mic1.profile(),
      column: [...document.querySelectorAll('#listing li .count')].map((c) => c.textContent),
      timeline: window.mic1.timeline.length(),
    };
  });
  // The calls of Check made while the run was on its way (free).
  const watchSlices = () => page.evaluate(async () => {
    const { core } = await import('./js/core.js');
    const { runState } = await import('./js/engine.js');
    const advance = core.check_advance;
    window.slicesWhileRunning = 0;
    core.check_advance = (...args) => {
      if (runState().state === 'running') window.slicesWhileRunning++;
      return advance(...args);
    };
  });

  const pass = async (checking) => {
    const views = [];
    await newRun(page, 'MIC1.D5', () => page.select('#examples', '5'));
    for (let i = 0; i < 3; i++) {
      await page.keyboard.press('F2');
      await settle(page);
    }
    views.push(await seen());
    if (checking) {
      await choose(page, 'open-tests', [path.join(folder, 'countdown.tests')]);
      await page.waitForFunction(() => / passed, \d+ failed$/.test(document.getElementById('tests-summary').textContent),
        { timeout: 60000 });
      assert.strictEqual((await cases(page)).length, 2);
      assert.deepStrictEqual(await seen(), views[0], 'Check at a wait changed the run');
    }
    await page.evaluate(() => window.mic1.back());
    await settle(page);
    views.push(await seen());
    if (checking) {
      await choose(page, 'open-tests', [path.join(folder, 'loop.tests'), path.join(folder, 'loop.D1')]);
      await page.waitForFunction(() => document.getElementById('tests-summary').textContent.startsWith('Checking'),
        { timeout: 10000 });
    }
    // Slowed down, the free run hands the page many turns, each of which
    // gives Check a slice.
    await page.emulateCPUThrottling(4);
    await page.keyboard.press('F4');
    await page.waitForFunction(() => {
      const s = window.mic1.state();
      return s.state === 'waiting' && s.cycles > 1000;
    }, { timeout: 60000 });
    await page.emulateCPUThrottling(null);
    if (checking) {
      assert.match(await summary(), /^Checking/, 'Check did not go on through the free run');
      assert.ok(await page.evaluate(() => window.slicesWhileRunning) > 0, 'no slice of Check during the free run');
      await page.click('#stop-check');
      await page.waitForFunction(() => document.getElementById('tests-summary').textContent.startsWith('Check stopped'),
        { timeout: 10000 });
    }
    views.push(await seen());
    await page.keyboard.press('F3');
    await settle(page);
    views.push(await seen());
    return views;
  };

  const without = await pass(false);
  await watchSlices();
  const withChecks = await pass(true);
  for (const [k, where] of ['at the wait', 'after the step back', 'after the free run', 'at the end'].entries())
    assert.deepStrictEqual(withChecks[k], without[k], `Check changed the run ${where}`);
  assert.strictEqual(without[3].state.state, 'ended');
  assert.strictEqual(without[3].timeline, 1081137);
  assert.strictEqual(await page.evaluate(() => window.instancesMade()), 1, 'a second instance of the compiled program');
  await page.click('#forget-tests');
  assert.deepStrictEqual(page.errors, []);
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

// A source that does not assemble has nothing to check: the program the
// run has is the last good one, another's. The test file waits, kept with
// the source only once its cases have run on it.
const GOOD7 = '.include "interpreter.mic"\n.mac1\n\tLOCO 7\n\tHALT\n';
const AC7_TESTS = 'test ac is 7\n  expect ac = 7\n';

async function checkProgramErrors({ page }) {
  const folder = path.join(work, 'errors');
  fs.mkdirSync(folder);
  fs.writeFileSync(path.join(folder, 'good7.mic'), GOOD7);
  fs.writeFileSync(path.join(folder, 'bad8.mic'), GOOD7.replace('LOCO 7\n\tHALT', 'LOCO 8\n\tHALTT'));
  fs.writeFileSync(path.join(folder, 'ac7.tests'), AC7_TESTS);
  const kept = () => page.evaluate(async () => (await import('./js/kept_files.js')).keptFiles('mic1.tests.', 'bad8.mic'));
  await choose(page, 'open', [path.join(folder, 'good7.mic')]);
  await firstPause(page, 'MIC1.D1');
  await choose(page, 'open', [path.join(folder, 'bad8.mic')]);
  await page.waitForFunction(() => document.getElementById('messages').textContent.includes('bad8.mic has errors'), { timeout: 30000 });
  const refused = 'bad8.mic has errors (listed under the editor): nothing to check until it assembles.';
  for (const how of ['chosen', 'dropped']) {
    await page.evaluate(() => {
      document.getElementById('tests-summary').textContent = '';
    });
    if (how === 'chosen') await choose(page, 'open-tests', [path.join(folder, 'ac7.tests')]);
    else {
      await page.evaluate((content) => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([content], 'ac7.tests'));
        document.getElementById('screen').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
      }, AC7_TESTS);
    }
    await page.waitForFunction((text) => document.getElementById('tests-summary').textContent === text, { timeout: 30000 }, refused);
    assert.strictEqual((await cases(page)).length, 0, `good7's cases shown for bad8 (${how})`);
    assert.strictEqual(await kept(page), null, `the test file kept with bad8.mic, which it did not run on (${how})`);
  }
  // Mended and run: the cases run on it, and the test file is kept with it.
  await setEditorText(page, GOOD7.replace('LOCO 7', 'LOCO 8'));
  await page.keyboard.press('F5');
  await page.waitForFunction(() => document.querySelectorAll('#tests li').length === 1, { timeout: 30000 });
  assert.match((await cases(page))[0].text, /^FAIL ac is 7: register ac is 8, expected 7$/);
  assert.strictEqual(await textOf(page, 'tests-summary'), '0 passed, 1 failed');
  assert.strictEqual((await kept(page)).length, 1);
  await page.click('#forget-tests');
  console.log('ok - a source with errors has nothing to check, and its test file is kept only once it ran');
}

// A test file's micro and mac1 files: one chosen with it, else the
// student's own of that name, else the bundled one, as mic1test takes its
// installed one; the page says which. One that cannot be used is the test
// file's error, in mic1test's words.
async function checkCaseFiles({ page: shared, session }) {
  const folder = path.join(work, 'case-files');
  fs.mkdirSync(folder);
  fs.writeFileSync(path.join(folder, 'good7.mic'), GOOD7);
  fs.writeFileSync(path.join(folder, 'micro.tests'), 'test ac is 7\n  micro interpreter.mic\n  expect ac = 7\n');
  fs.writeFileSync(path.join(folder, 'missing.tests'), 'test ac is 7\n  mac1 words.mic\n  expect ac = 7\n');
  const mic1test = (tests) => tool('mic1test', [tests, 'good7.mic'], folder);
  const bundled = mic1test('micro.tests');
  assert.strictEqual(bundled.status, 0, bundled.stderr);
  const missing = mic1test('missing.tests');
  assert.strictEqual(missing.status, 2);
  const page = await openPage(session);
  try {
    await choose(page, 'open', [path.join(folder, 'good7.mic')]);
    await firstPause(page, 'MIC1.D1');
    const summary = (text) => page.waitForFunction((t) => document.getElementById('tests-summary').textContent === t,
      { timeout: 30000 }, text);
    await choose(page, 'open-tests', [path.join(folder, 'micro.tests')]);
    const lines = bundled.stdout.trim().split('\n');
    await summary('micro.tests takes the bundled interpreter.mic.\n' + lines[1]);
    assert.deepStrictEqual(await cases(page), [{ cls: 'pass', text: lines[0] }]);
    await choose(page, 'open-tests', [path.join(folder, 'missing.tests')]);
    await summary(missing.stderr.split('\n')[0]);
    assert.strictEqual((await cases(page)).length, 0);
    // The student's own interpreter.mic, here a broken one, goes before the
    // bundled file; mic1test takes one beside the test file the same way.
    const broken = fs.readFileSync(path.join(examples, 'src', 'interpreter.mic'), 'utf8') + '\nbogus\n';
    const own = path.join(work, 'own-interpreter');
    fs.mkdirSync(own);
    fs.writeFileSync(path.join(own, 'interpreter.mic'), broken);
    fs.copyFileSync(path.join(folder, 'micro.tests'), path.join(own, 'micro.tests'));
    fs.writeFileSync(path.join(own, 'plain.mic'), '.micro\nhalt: goto halt\n');
    const ownRun = tool('mic1test', ['micro.tests', 'plain.mic'], own);
    assert.strictEqual(ownRun.status, 2);
    await choose(page, 'open', [path.join(own, 'interpreter.mic')]);
    await page.waitForFunction(() => document.getElementById('messages').textContent.includes('interpreter.mic has errors'), { timeout: 30000 });
    await choose(page, 'open', [path.join(own, 'plain.mic')]);
    await page.waitForFunction(() => !document.getElementById('messages').textContent.includes('has errors'), { timeout: 30000 });
    await settle(page);
    await choose(page, 'open-tests', [path.join(own, 'micro.tests')]);
    await summary(ownRun.stderr.split('\n')[0]);
  } finally {
    await page.close();
    await shared.bringToFront();
  }
  console.log('ok - a case\'s micro file is the chosen one, the student\'s own or the bundled one, and a missing one is the test file\'s error');
}

// A hidden case's values cannot be opened: the page says so until the
// student's next key, which the note no longer concerns.
async function checkHiddenNote({ page }) {
  await openExample(page, 6);
  const folder = path.join(work, 'hidden');
  fs.mkdirSync(folder);
  fs.writeFileSync(path.join(folder, 'secret.tests'), 'test secret one\n  hidden\n  set 20 = 1\n  expect 22 = 5\n');
  await choose(page, 'open-tests', [path.join(folder, 'secret.tests')]);
  await page.waitForFunction(() => document.querySelectorAll('#tests li').length === 1, { timeout: 30000 });
  const messages = () => textOf(page, 'messages');
  await page.click('#tests li button');
  await page.waitForFunction(() => document.getElementById('messages').textContent.includes("case 'secret one' is hidden"),
    { timeout: 10000 });
  await page.click('#key-f2');
  await settle(page);
  assert.doesNotMatch(await messages(), /is hidden/, 'the note stayed after the next key');
  await page.click('#forget-tests');
  console.log('ok - a hidden case\'s note goes at the next key');
}

// A difference already in the start values, found at the run's first
// wait, stops its first free run there as a later one would, whether the
// reference came at that wait or before the run (F5); the status says so.
async function checkStartDifference({ page }) {
  const program = await openExample(page, 2);
  const log = mic1runLog(program, '2').toString();
  const folder = path.join(work, 'start-difference');
  fs.mkdirSync(folder);
  fs.writeFileSync(path.join(folder, 'MIC1.L2'), log);
  const changed = log.replace(/^( {3}Memory\[21\] = )(-?\d+)$/m, (line, head, value) => head + (Number(value) + 1));
  assert.notStrictEqual(changed, log);
  fs.writeFileSync(path.join(folder, 'start.L2'), changed);
  const expected = tool('mic1diff', ['start.L2', 'MIC1.L2'], folder);
  assert.match(expected.stdout, /^the start values differ: word 21 is/);
  const status = () => textOf(page, 'status');
  await choose(page, 'open-reference', [path.join(folder, 'start.L2')]);
  await page.waitForFunction((text) => document.getElementById('compare').textContent === text, { timeout: 30000 }, expected.stdout);
  for (const when of ['chosen at the first wait', 'after F5']) {
    await page.keyboard.press('F4');
    const stopped = await settle(page);
    assert.strictEqual(stopped.state, 'waiting', `the free run did not stop (${when})`);
    assert.ok(stopped.cycles <= 1, `stopped after ${stopped.cycles} cycles (${when})`);
    assert.strictEqual(await status(page), "Stopped at Compare's first difference (the Check tab says where): F4 goes on", when);
    assert.strictEqual(await textOf(page, 'compare'), expected.stdout);
    // It stopped once: the next free run goes on.
    await page.keyboard.press('F4');
    assert.strictEqual((await settle(page)).state, 'waiting');
    assert.match(await status(page), /^End of Program/, when);
    await page.keyboard.press('F5');
    await firstPause(page, 'MIC1.D2');
  }
  await page.click('#no-reference');
  console.log('ok - a difference in the start values stops the first free run, and the status says so');
}

runChecks(site, [checkCases, checkDrop, checkRunUntouched, checkCompare, checkProgramErrors, checkCaseFiles, checkHiddenNote,
  checkStartDifference]);
