// SPDX-License-Identifier: MIT
// The web edition against the desktop: for a table of programs and keys,
// the page's trace log is byte for byte the desktop's, its canvas at every
// wait is the desktop's frame pixel for pixel, and the messages, the exit
// status and the beeps agree. Then the page as a user drives it: the
// keyboard, the buttons, the examples list, and a free run that keeps the
// page alive.
//
//   node page_test.js SITE BUILD SOURCE
//
// SITE is build-web/, BUILD the desktop build (web_reference, mic1run,
// mic1asm), SOURCE the source tree.
'use strict';
const assert = require('assert');
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const { openPage, settle, firstPause, newRun, canvasRgb, workFolder, desktop, runChecks } = require('./browser.js');

const [site, build, source] = process.argv.slice(2).map((p) => path.resolve(p));
const examples = path.join(source, 'examples');
const { assemble, mic1runLog, reference } = desktop(build, workFolder('mic1web.'));

const sha = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

function firstDifference(a, b) {
  for (let i = 0; i < Math.min(a.length, b.length); i++) {
    if (a[i] !== b[i]) {
      const pixel = Math.floor(i / 3);
      return `pixel (${pixel % 640}, ${Math.floor(pixel / 640)})`;
    }
  }
  return `length ${a.length} against ${b.length}`;
}

// The page's log: its hash, and the bytes themselves when it is small.
async function logDigest(page) {
  return page.evaluate(async () => {
    const log = window.mic1.log();
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', log));
    const hex = Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
    let text = null;
    if (log.length < 4 << 20) {
      text = '';
      for (let i = 0; i < log.length; i += 0x8000) text += String.fromCharCode.apply(null, log.subarray(i, i + 0x8000));
      text = btoa(text);
    }
    return { hex, length: log.length, text };
  });
}

async function checkCase(page, c) {
  const desktop = reference(c.bytes, /MIC1\.D(\d+)$/.exec(c.name)[1], c.batches, c.setFile);
  const beepsBefore = await page.evaluate(() => window.mic1.beeps());
  await page.evaluate((name, bytes) => window.mic1.open(name, new Uint8Array(bytes)), c.name, Array.from(c.bytes));
  let state = await settle(page);
  let waits = 0;
  for (const batch of [...c.batches, null]) {
    if (state.state === 'ended') break;
    const canvas = await canvasRgb(page);
    assert.ok(waits < desktop.frames.length, `${c.title}: the page waits more often than the desktop (${desktop.waits})`);
    const expected = desktop.frames[waits];
    assert.ok(canvas.equals(expected), `${c.title}: at wait ${waits + 1} the canvas differs from the desktop's frame at ${firstDifference(canvas, expected)}`);
    waits++;
    if (c.setFile && waits === c.setFile.atWait) {
      await page.evaluate((name, bytes) => window.mic1.setFile(name, new Uint8Array(bytes)), c.name, Array.from(c.setFile.bytes));
    }
    if (!batch) break;
    await page.evaluate((names) => window.mic1.keys(names), batch);
    state = await settle(page);
  }
  assert.strictEqual(state.state, 'ended', `${c.title}: the run has not ended`);
  // The page keeps the last picture the run drew, a fatal error's too.
  const last = await canvasRgb(page);
  assert.ok(last.equals(desktop.last), `${c.title}: after the end the canvas differs from the desktop's last frame at ${firstDifference(last, desktop.last)}`);
  assert.strictEqual(waits, desktop.waits, `${c.title}: waits`);
  assert.strictEqual(state.exit, desktop.status, `${c.title}: exit status`);
  assert.strictEqual(await page.evaluate(() => window.mic1.messages()), desktop.stderr, `${c.title}: messages`);
  const beeps = (await page.evaluate(() => window.mic1.beeps())) - beepsBefore;
  assert.strictEqual(beeps, desktop.beeps + (desktop.status === 1 ? 1 : 0), `${c.title}: beeps (and the BEL of a fatal error)`);
  const log = await logDigest(page);
  if (log.hex !== sha(desktop.log)) {
    const got = log.text === null ? null : Buffer.from(log.text, 'base64');
    assert.fail(`${c.title}: the log differs from the desktop's (${log.length} bytes against ${desktop.log.length}` +
      (got ? `, first at byte ${got.findIndex((b, i) => b !== desktop.log[i])})` : ')'));
  }
  if (c.mic1run) {
    const native = mic1runLog(c.bytes, /MIC1\.D(\d+)$/.exec(c.name)[1]);
    assert.strictEqual(log.hex, sha(native), `${c.title}: the log differs from mic1run's`);
  }
  console.log(`ok - ${c.title} (${waits} waits, ${log.length} log bytes)`);
}

const example = (n) => fs.readFileSync(path.join(examples, 'MIC1.D' + n));

const CASES = [
  { title: 'the showcase stepped by subcycle, cycle and instruction', name: 'MIC1.D1', bytes: example(1),
    batches: [['F1'], ['F1'], ['F1'], ['F1'], ['F2'], ['F6'], ['F6'], ['F2'], ['F4'], ['F3']] },
  { title: 'a microprogram with keys typed ahead and other keys', name: 'MIC1.D7', bytes: example(7),
    batches: [['F1', 'F1', 'F2', 'F2'], ['a', 'Enter', 'ArrowUp', 'Escape', 'F6'], ['F2', 'F1'], ['F4', 'x'], ['F4'], ['F3']] },
  { title: 'instruction by instruction, then to the end', name: 'MIC1.D2', bytes: example(2),
    batches: [['F6'], ['F6'], ['F6'], ['F1'], ['F4'], ['F3']] },
  { title: 'F3 at a pause', name: 'MIC1.D3', bytes: example(3), batches: [['F2'], ['F2'], ['F3']] },
  { title: 'F5 at the end starts over', name: 'MIC1.D4', bytes: example(4), batches: [['F4'], ['F5'], ['F6'], ['F4'], ['F3']] },
  { title: 'a restart reads the file that setFile replaced', name: 'MIC1.D6', bytes: example(6),
    setFile: { atWait: 3, bytes: example(7) }, batches: [['F1'], ['F2'], ['F5'], ['F2'], ['F4'], ['F3']] },
  { title: 'a fatal error during the run', name: 'MIC1.D9',
    bytes: assemble('.micro\nmar := a; rd\nrd\nnop\n.registers\na = 41\n'), batches: [['F2'], ['F4']] },
  { title: 'a fatal error in the program file', name: 'MIC1.D8', bytes: Buffer.from('Microinstructions\nmany\n'), batches: [] },
  { title: 'a number above 99', name: 'MIC1.D123', bytes: example(2), batches: [] },
  { title: 'a number of 70 digits, named whole', name: 'MIC1.D' + '9'.repeat(70), bytes: example(2), batches: [] },
  { title: 'the whole countdown, against mic1run', name: 'MIC1.D5', bytes: example(5), batches: [['F4'], ['F3']], mic1run: true },
];

// Chooses example n in the list and waits for its first pause.
async function chooseExample(page, n) {
  await page.select('#examples', String(n));
  await firstPause(page, 'MIC1.D' + n);
}

async function checkKeyboardAndButtons({ page }) {
  // Until the core has loaded, the layout takes the picture's size from the
  // canvas in the markup: it must be the core's frame.
  const sizes = await page.evaluate(async () => {
    const { constants } = await import('./js/core.js');
    const markup = new DOMParser().parseFromString(await (await fetch('index.html')).text(), 'text/html');
    const canvas = markup.getElementById('screen');
    return { markup: [canvas.width, canvas.height], core: [constants().screenWidth, constants().screenHeight] };
  });
  assert.deepStrictEqual(sizes.markup, sizes.core, 'the canvas in index.html is not the size of the core\'s frame');
  // Real keys: F1 to F6 act, the browser keeps none of them.
  await chooseExample(page, 7);
  const url = page.url();
  for (const key of ['F1', 'F5', 'F3', 'F6', 'F2']) {
    await page.keyboard.press(key);
    await settle(page);
  }
  assert.strictEqual(page.url(), url, 'a function key left the page');
  // Tab moves the focus and beeps not.
  const beeps = await page.evaluate(() => window.mic1.beeps());
  const focusBefore = await page.evaluate(() => document.activeElement.id);
  await page.keyboard.press('Tab');
  await page.keyboard.press('Tab');
  assert.strictEqual(await page.evaluate(() => window.mic1.beeps()), beeps, 'Tab reached the run');
  assert.notStrictEqual(await page.evaluate(() => document.activeElement.id), focusBefore, 'Tab did not move the focus');
  // The beep is the desktop's: 660 Hz for 50 ms, here through Web Audio.
  await page.evaluate(() => {
    window.tonesPlayed = [];
    const create = AudioContext.prototype.createOscillator;
    AudioContext.prototype.createOscillator = function () {
      const oscillator = create.call(this);
      let begin = 0;
      const start = oscillator.start.bind(oscillator);
      const stop = oscillator.stop.bind(oscillator);
      oscillator.start = (when) => { begin = when; start(when); };
      oscillator.stop = (when) => {
        window.tonesPlayed.push([oscillator.frequency.value, Math.round((when - begin) * 1000)]);
        stop(when);
      };
      return oscillator;
    };
  });
  // Other keys are the run's on the picture.
  await page.click('#screen');
  await page.keyboard.press('q');
  await settle(page);
  assert.strictEqual(await page.evaluate(() => window.mic1.beeps()), beeps + 1, 'another key did not beep');
  assert.deepStrictEqual(await page.evaluate(() => window.tonesPlayed), [[660, 50]], 'the beep is not 660 Hz for 50 ms');
  // The buttons: F3 ends, Restart starts again at the first pause.
  await page.click('#key-f3');
  assert.strictEqual((await settle(page)).state, 'ended');
  assert.strictEqual(await page.evaluate(() => window.mic1.messages()), 'Program interrupted using F3\n');
  assert.strictEqual(await page.$eval('#status', (s) => [s.dataset.state, s.dataset.exit].join()), 'ended,0');
  await page.click('#restart');
  const restarted = await settle(page);
  assert.deepStrictEqual([restarted.state, restarted.cycles], ['waiting', 0]);
  await page.click('#key-f4');
  assert.strictEqual((await settle(page)).state, 'waiting');
  assert.match(Buffer.from(await page.evaluate(() => Array.from(window.mic1.logSlice(-300)))).toString(), /MPC changed to 6/);
  // Keys that come while another program replaces the run are the new
  // run's, typed ahead: two F1 stop it after subcycle 2 of its first cycle.
  await page.evaluate((bytes) => {
    window.mic1.open('MIC1.D7', new Uint8Array(bytes));
    window.mic1.keys(['F1', 'F1']);
  }, Array.from(example(7)));
  await page.waitForFunction(() => window.mic1.state().state === 'waiting' && window.mic1.logLength() > 0);
  const tail = Buffer.from(await page.evaluate(() => Array.from(window.mic1.logSlice(-2000)))).toString();
  assert.ok(/Subcycle 2: Decoding begins/.test(tail) && !/Subcycle 3/.test(tail), 'keys typed while a program opened were lost');
  console.log('ok - the keyboard and the buttons');
}

async function checkFreeRunStaysAlive({ page }) {
  // A run without end and with the short log (about 90 bytes a cycle), so
  // that a free run lasts long enough to be seen before the log's first
  // 256 MB stop it (the countdown example takes about 0.1 s).
  await page.evaluate((bytes) => window.mic1.open('MIC1.D1', new Uint8Array(bytes)),
    Array.from(assemble('.micro\nloop: a := a + 1; goto loop\n.mac1\n        HALT\n')));
  await firstPause(page, 'MIC1.D1');
  // A picture about 30 times a second and keys within 100 ms; on a busy
  // machine the rate falls, so the test asks only for pictures during the
  // run and a key that stops it, and prints what it saw. The run is slowed
  // to a quarter: at full speed it writes about half of those 256 MB before
  // its third picture.
  await page.emulateCPUThrottling(4);
  const result = await page.evaluate(async () => {
    const canvas = document.getElementById('screen');
    let paints = 0;
    const context = canvas.getContext('2d');
    const put = context.putImageData.bind(context);
    context.putImageData = (...args) => { paints++; put(...args); };
    window.mic1.keys(['F4']);
    const begin = performance.now();
    while (paints < 3 && performance.now() - begin < 5000) await new Promise((resolve) => setTimeout(resolve, 10));
    const seconds = (performance.now() - begin) / 1000;
    const start = performance.now();
    window.mic1.keys(['z']);
    while (window.mic1.state().state !== 'waiting') await new Promise((resolve) => setTimeout(resolve, 1));
    return { paints, rate: paints / seconds, delay: performance.now() - start, cycles: window.mic1.state().cycles,
      log: window.mic1.logLength() };
  });
  await page.emulateCPUThrottling(null);
  assert.ok(result.paints >= 3, `only ${result.paints} pictures in 5 s of a free run`);
  assert.ok(result.cycles > 0 && result.log < 256 * 2 ** 20, `the key did not stop the free run (${result.cycles} cycles)`);
  assert.ok(result.delay < 2000, `the key took ${result.delay} ms`);
  console.log(`ok - a free run keeps the page alive (at a quarter of the CPU: ${result.rate.toFixed(0)} pictures a second, a key taken in ${result.delay.toFixed(0)} ms)`);
}

// F5 at a wait starts over after the cycle under way, not after the cycles
// a free run would have gone on with: here they would reach a fault.
async function checkRestartAtOnce({ page }) {
  await page.evaluate((bytes) => window.mic1.open('MIC1.D1', new Uint8Array(bytes)),
    Array.from(assemble('.micro\nloop: mar := a; rd\n      rd\n      a := a + 1; goto loop\n')));
  await firstPause(page, 'MIC1.D1');
  await newRun(page, 'MIC1.D1', () => page.evaluate(() => window.mic1.keys(['F5'])));
  assert.strictEqual(await page.evaluate(() => window.mic1.messages()), '', 'the restart ran on into the fault');
  console.log('ok - F5 at a wait starts over after the cycle under way');
}

// A free run in a tab that is not shown may be slower, but it loses no key
// and no log byte: a key typed during it is taken, and the log is mic1run's.
async function checkHiddenTab({ session }) {
  const page = await openPage(session);
  await chooseExample(page, 5);
  const other = await session.browser.newPage();
  await other.bringToFront();
  try {
    assert.strictEqual(await page.evaluate(() => document.visibilityState), 'hidden', 'the tab is not hidden');
    const beeps = await page.evaluate(() => window.mic1.beeps());
    // The key comes at the run's first turn for the browser: a timer may
    // wait a second in a hidden tab, longer than the whole run.
    await page.evaluate(async () => {
      const task = () => new Promise((resolve) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = resolve;
        channel.port2.postMessage(0);
      });
      window.mic1.keys(['F4']);
      while (window.mic1.state().cycles === 0) await task();
      window.mic1.keys(['x', 'F4']);
    });
    assert.strictEqual((await settle(page)).cycles, 1081137, 'the free run did not reach the end');
    await page.evaluate(() => window.mic1.keys(['F3']));
    await settle(page);
    assert.strictEqual(await page.evaluate(() => window.mic1.beeps()), beeps + 1, 'the key typed in the hidden tab was lost');
    const log = await logDigest(page);
    assert.strictEqual(log.hex, sha(mic1runLog(example(5), '5')), 'the log differs from mic1run\'s');
  } finally {
    await other.close();
    await page.close();
  }
  console.log('ok - a free run in a hidden tab loses no key and no log byte');
}

// Opened from the disk, the page cannot load its scripts; it says how to
// open it rather than loading for ever.
async function checkOpenedFromDisk({ session }) {
  const page = await session.browser.newPage();
  try {
    await page.goto('file://' + path.join(site, 'index.html'));
    const text = await page.$eval('#messages', (m) => m.textContent);
    assert.match(text, /must come from a web server.*make web-run/, 'no word on how to open the page');
  } finally {
    await page.close();
  }
  console.log('ok - opened from the disk, the page says to serve it');
}

runChecks(site, [
  ...CASES.map((c) => ({ name: c.title, run: ({ page }) => checkCase(page, c) })),
  checkKeyboardAndButtons,
  checkFreeRunStaysAlive,
  checkRestartAtOnce,
  checkHiddenTab,
  checkOpenedFromDisk,
]);
