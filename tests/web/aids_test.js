// SPDX-License-Identifier: MIT
// The study aids of the page against the desktop: after steps and backs the
// canvas and the log are those of the same run stepped forward to that wait
// (the desktop's, from web_reference); the marked lines follow the log at
// every wait and the machine view ends as the log's end dump; breakpoints
// stop F4 and F6 where the run stepped by hand stops; Backspace, the Back
// button and a fault's context as a user meets them.
//
//   node aids_test.js SITE BUILD SOURCE
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { settle, canvasRgb, pageLog, workFolder, desktop, runChecks } = require('./browser.js');

const [site, build, source] = process.argv.slice(2).map((p) => path.resolve(p));
const { assemble, reference } = desktop(build, workFolder('mic1aids.'));
const example = (n) => fs.readFileSync(path.join(source, 'examples', 'MIC1.D' + n));

// The desktop's run with these batches of keys, to its last wait: the frame
// there and the log as it stood.
function desktopAtLastWait(bytes, batches) {
  const run = reference(bytes, '1', batches);
  return { frame: run.frames[run.waits - 1], log: run.log };
}

async function open(page, bytes, marks) {
  await page.evaluate((b) => window.mic1.open('MIC1.D1', new Uint8Array(b)), Array.from(bytes));
  await settle(page);
  if (marks) await page.evaluate((m) => window.mic1.setBreakpoints(m), marks);
}

// A step is a batch of keys, or 'Back'.
async function step(page, s) {
  if (s === 'Back') await page.evaluate(() => window.mic1.back());
  else await page.evaluate((names) => window.mic1.keys(names), s);
  return settle(page);
}

const machineCycles = (page) => page.$eval('#machine-cycles', (e) => Number(e.textContent));
const byHand = (cycles) => Array.from({ length: cycles }, () => ['F2']);

async function expectDesktopWait(page, bytes, forward, title) {
  const desktop = desktopAtLastWait(bytes, forward);
  const canvas = await canvasRgb(page);
  assert.ok(canvas.equals(desktop.frame), `${title}: the canvas differs from the desktop's at that wait`);
  const log = await pageLog(page);
  assert.ok(log.equals(desktop.log), `${title}: the log differs (${log.length} bytes against ${desktop.log.length})`);
}

const FAULT = '.micro\nmar := a; rd\nrd\nnop\n.registers\na = 41\n';

// forward: the batches that reach the same wait without a Back, or
// 'by hand' for F2 up to the cycle the run stands at.
const BACK_CASES = [
  { title: 'back and forth in the showcase', bytes: example(1),
    steps: [['F1'], ['F1'], ['F2'], 'Back', 'Back', ['F6'], 'Back'], forward: [['F1']] },
  { title: 'keys typed ahead, each a wait', bytes: example(7), steps: [['F1', 'F1', 'F2'], 'Back'], forward: [['F1', 'F1']] },
  { title: 'back at the start stays there', bytes: example(6), steps: ['Back', ['F2'], 'Back', 'Back'], forward: [] },
  { title: 'back from the end wait', bytes: example(4), steps: [['F2'], ['F4'], 'Back'], forward: [['F2']] },
  { title: 'back to a breakpoint stop in a loop', bytes: example(2), marks: { micro: [14] },
    steps: [['F4'], ['F4'], ['F2'], ['F1'], 'Back', 'Back'], forward: 'by hand' },
  { title: 'back to a Mac-1 breakpoint stop after F6', bytes: example(2), marks: { mac1: [4] },
    steps: [['F4'], ['F6'], ['F6'], 'Back', 'Back'], forward: 'by hand' },
  { title: 'back after a fault', bytes: 'fault', steps: [['F2'], ['F4'], 'Back'], forward: [['F2']], fault: true },
  { title: 'back after F3', bytes: example(3), steps: [['F2'], ['F3'], 'Back'], forward: [['F2']] },
];

async function checkBackCases({ page }) {
  for (const c of BACK_CASES) {
    const bytes = c.bytes === 'fault' ? assemble(FAULT) : c.bytes;
    await open(page, bytes, c.marks);
    let state;
    for (const s of c.steps) {
      if (c.fault && s === 'Back') {
        assert.strictEqual(state.state, 'ended', `${c.title}: no fault`);
        const context = await page.$eval('#fault', (e) => (e.hidden ? '' : e.textContent));
        assert.match(context, /^In cycle 2, microinstruction 1: rd\n  its row: 0( 0){8} 1/, `${c.title}: the fault's context`);
      }
      state = await step(page, s);
    }
    assert.strictEqual(state.state, 'waiting', `${c.title}: not at a wait`);
    const forward = c.forward === 'by hand' ? byHand(await machineCycles(page)) : c.forward;
    await expectDesktopWait(page, bytes, forward, c.title);
    await page.evaluate(() => window.mic1.setBreakpoints({}));
    console.log(`ok - ${c.title}`);
  }
}

// What the log says the listings mark: the fetched microinstruction after
// subcycles 1 to 3, else the new MPC; the Mac-1 word at the r0 of the last
// time the MPC became 0.
function marksFromLog(log) {
  let heading = 0;
  let fetched = 0;
  let mpc = 0;
  let r0 = Number(/\n {3}Reg\[0\] = (-?\d+)/.exec(log)[1]);
  let mac1 = r0;
  for (const line of log.split('\n')) {
    let m;
    if ((m = /^Subcycle (\d)/.exec(line))) heading = Number(m[1]);
    if ((m = /^Subcycle 1: Fetch microinstruction (\d+)/.exec(line))) fetched = Number(m[1]);
    if ((m = /^ {3}Load register 0 with (-?\d+)/.exec(line))) r0 = Number(m[1]);
    if ((m = /^ {3}MPC changed to (\d+)/.exec(line))) {
      mpc = Number(m[1]);
      if (mpc === 0) mac1 = r0;
    }
  }
  return { micro: heading >= 1 && heading <= 3 ? fetched : mpc, mac1 };
}

async function checkMarksAndMachineView({ page }) {
  await open(page, example(1));
  for (let wait = 0; wait < 160; wait++) {
    const expected = marksFromLog((await pageLog(page)).toString());
    const shown = await page.evaluate(() => ({
      micro: Number(document.querySelector('#listing .current').dataset.address),
      mac1: Number(document.querySelector('#mac1-listing .current').dataset.address),
      lines: document.querySelectorAll('#listing .current, #mac1-listing .current').length,
    }));
    assert.deepStrictEqual(shown, { ...expected, lines: 2 }, `the marked lines at wait ${wait}`);
    await step(page, [wait % 3 === 2 ? 'F2' : 'F1']);
  }
  await step(page, ['F4']);
  assert.strictEqual(await page.$$eval('#listing .current', (l) => l.length), 0, 'a line is marked at the end');
  await page.click('input[value="hex"]');
  const ended = await step(page, ['F3']);
  assert.strictEqual(ended.state, 'ended');
  const log = (await pageLog(page)).toString();
  const dump = log.slice(log.indexOf('At the end we have:'));
  const view = await page.evaluate(() => {
    const values = (selector, key) => Object.fromEntries(
      Array.from(document.querySelectorAll(selector), (e) => [e.dataset[key], [Number(e.dataset.value), e.textContent]]));
    return { memory: values('#machine td[data-memory]', 'memory'), registers: values('#machine td[data-register]', 'register') };
  });
  for (const [, word, value] of dump.matchAll(/Memory\[(\d+)\] = (-?\d+)/g)) {
    assert.strictEqual(view.memory[word][0], Number(value), `memory word ${word}`);
    assert.strictEqual(view.memory[word][1], '0x' + (Number(value) & 0xffff).toString(16).toUpperCase().padStart(4, '0'));
  }
  let registers = 0;
  for (const [, r, value] of dump.matchAll(/Reg\[(\d+)\] = (-?\d+)/g)) {
    assert.strictEqual(view.registers[r][0], Number(value), `register ${r}`);
    registers++;
  }
  assert.strictEqual(registers, 16);
  await page.click('input[value="dec"]');
  console.log('ok - the marked lines follow the log, and the machine view ends as the end dump');
}

async function checkBreakpointClicks({ page }) {
  await open(page, example(2));
  // A microinstruction of the loop, marked by a click: F4 stops there, twice.
  await page.click('#listing li[data-address="14"]');
  assert.deepStrictEqual(await page.evaluate(() => window.mic1.breakpoints()), { micro: [14], mac1: [] });
  assert.ok(await page.$eval('#listing li[data-address="14"]', (e) => e.classList.contains('breakpoint')));
  const stops = [];
  for (let i = 0; i < 2; i++) {
    await page.keyboard.press('F4');
    await settle(page);
    stops.push(await machineCycles(page));
    assert.strictEqual(await page.$eval('#machine-mpc', (e) => Number(e.dataset.value)), 14);
    await expectDesktopWait(page, example(2), byHand(stops[i]), `micro breakpoint stop ${i + 1}`);
  }
  assert.ok(stops[1] > stops[0], 'the second F4 did not go round the loop');
  // F6 stops at the mark on its way; unmarked, it goes to the next instruction.
  await page.click('#listing li[data-address="14"]');
  await page.click('#mac1-listing li[data-address="9"]');
  await page.click('#mac1-listing li[data-address="9"]');
  await page.click('#mac1-listing li[data-address="11"]');
  assert.deepStrictEqual(await page.evaluate(() => window.mic1.breakpoints()), { micro: [], mac1: [11] });
  await step(page, ['F4']);
  assert.strictEqual(await page.$eval('#mac1-listing .current', (e) => e.dataset.address), '11');
  assert.strictEqual(await page.$eval('#machine-mpc', (e) => Number(e.dataset.value)), 0);
  await expectDesktopWait(page, example(2), byHand(await machineCycles(page)), 'Mac-1 breakpoint stop');
  await page.evaluate(() => window.mic1.setBreakpoints({ micro: [2] }));
  await step(page, ['F6']);
  const cycles = await machineCycles(page);
  assert.strictEqual(await page.$eval('#machine-mpc', (e) => Number(e.dataset.value)), 2);
  await expectDesktopWait(page, example(2), byHand(cycles), 'F6 stopped by a microinstruction mark');
  // Marks stay through F5, and those past a shorter program go.
  await page.evaluate(() => window.mic1.setBreakpoints({ micro: [3, 70], mac1: [5] }));
  await step(page, ['F5']);
  assert.deepStrictEqual(await page.evaluate(() => window.mic1.breakpoints()), { micro: [3, 70], mac1: [5] });
  await open(page, example(6));
  assert.deepStrictEqual(await page.evaluate(() => window.mic1.breakpoints()), { micro: [3], mac1: [] });
  await page.evaluate(() => window.mic1.setBreakpoints({}));
  console.log('ok - breakpoints by click stop F4 and F6 where the run stepped by hand stops');
}

async function checkBackspaceAndButton({ page }) {
  await open(page, example(7));
  await step(page, ['F2']);
  await step(page, ['F2']);
  const beeps = await page.evaluate(() => window.mic1.beeps());
  await page.focus('#screen');
  await page.keyboard.press('Backspace');
  await settle(page);
  assert.strictEqual(await page.evaluate(() => window.mic1.beeps()), beeps, 'Backspace reached the run');
  await expectDesktopWait(page, example(7), [['F2']], 'Backspace');
  await page.click('#back');
  await settle(page);
  await expectDesktopWait(page, example(7), [], 'the Back button');
  assert.ok(await page.$eval('#back', (b) => b.disabled), 'Back offered at the start');
  // Typed by the script, Backspace is a key as on the desktop: a beep.
  await step(page, ['Backspace']);
  assert.strictEqual(await page.evaluate(() => window.mic1.beeps()), beeps + 1, 'keys(["Backspace"]) did not beep');
  // The countdown with 200 rounds instead of 15: a free run that the log's
  // first 256 MB stop, after 0.1-0.3 s at the page's full speed. The machine
  // view follows a run ten times a second, so the run is slowed down to a
  // quarter, to last long enough for a few of those on a fast machine too.
  await open(page, Buffer.from(example(5).toString().replace('from word 20\n15\n', 'from word 20\n200\n')));
  await page.emulateCPUThrottling(4);
  // Not offered during a free run, while the machine view follows it: every
  // change of the view is seen as it comes, for a second or until the run
  // stops.
  const during = await page.evaluate(async () => {
    const seen = new Set();
    let offered = false;
    const look = () => {
      if (window.mic1.state().state !== 'running') return;  // the stop shows Back, rightly
      offered = offered || !document.getElementById('back').disabled;
      const cycles = document.getElementById('machine-cycles');
      if (cycles) seen.add(cycles.textContent);
    };
    const watcher = new MutationObserver(look);
    watcher.observe(document.getElementById('machine'), { childList: true, subtree: true, characterData: true });
    window.mic1.keys(['F4']);
    let turns = 0;
    const start = performance.now();
    while (performance.now() - start < 1000) {
      await new Promise((resolve) => setTimeout(resolve, 10));
      if (window.mic1.state().state !== 'running') break;
      turns++;
      look();
    }
    watcher.disconnect();
    return { turns, offered, changes: seen.size };
  });
  await page.emulateCPUThrottling(null);
  assert.ok(during.turns >= 3 && !during.offered, `Back offered during a free run (${JSON.stringify(during)})`);
  assert.ok(during.changes >= 3, `the machine view changed ${during.changes - 1} times in ${during.turns} turns of a free run`);
  await step(page, ['x']);
  assert.ok(!(await page.$eval('#back', (b) => b.disabled)), 'Back not offered at a stop');
  console.log('ok - Backspace and the Back button');
}

runChecks(site, [checkBackCases, checkMarksAndMachineView, checkBreakpointClicks, checkBackspaceAndButton]);
