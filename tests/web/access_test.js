// SPDX-License-Identifier: MIT
// The page for every student: axe-core finds no violation of the WCAG 2.0
// and 2.1 A and AA rules in any state a student meets, on a laptop, a large
// screen and a phone, in every base; Tab reaches every control in reading
// order with its focus in sight, and the keyboard alone marks breakpoints,
// switches the dock's tabs and leaves the editor; the step sentence says
// what the log says of that step; at 200 % and 400 % zoom the page is one
// column with no sideways scroll; the high-contrast picture is the same
// picture in other colours, and off again it is the same picture.
//
//   node access_test.js SITE BUILD SOURCE
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { AxePuppeteer } = require('@axe-core/puppeteer');
const {
  choose, openPage, settle, firstPause, newRun, canvasRgb, pageLog, workFolder, desktop, runChecks, setEditorText,
} = require('./browser.js');

const [site, build, source] = process.argv.slice(2).map((p) => path.resolve(p));
const work = workFolder('mic1access.');
const { mic1runLog } = desktop(build, work);
const example = (n) => fs.readFileSync(path.join(source, 'examples', 'MIC1.D' + n));

const VIEWPORTS = [
  { title: '1366 x 650', width: 1366, height: 650 },
  { title: '1920 x 1080', width: 1920, height: 1080 },
  { title: 'a phone, 390 x 844', width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true, phone: true },
];
const TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'];

async function audit(page, state) {
  const result = await new AxePuppeteer(page).withTags(TAGS).analyze();
  const found = result.violations.map((v) =>
    `${v.id} (${v.nodes.length}: ${v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(', ')})`);
  assert.deepStrictEqual(found, [], `${state}: ${found.join('; ')}`);
}

async function chooseExample(page, number) {
  await newRun(page, 'MIC1.D' + number, () => page.select('#examples', String(number)));
}

// Every state a student meets, audited on each screen.
async function checkAudit({ session }) {
  const folder = path.join(work, 'audit');
  fs.mkdirSync(folder);
  fs.writeFileSync(path.join(folder, 'multiply.tests'), 'test 12 times 5\n  set 20 = 12\n  set 21 = 5\n  expect 22 = 60\n' +
    'test wrong\n  set 20 = 3\n  set 21 = 7\n  expect 22 = 20\n');
  // A reference log with one MPC changed, some cycles in.
  const lines = mic1runLog(example(6), '6').toString().split('\n');
  const changed = lines.map((l, i) => /MPC changed to/.test(l) && lines.slice(0, i).filter((k) => /MPC changed/.test(k)).length === 12 ? l + '9' : l);
  const reference = Buffer.from(changed.join('\n'));
  fs.writeFileSync(path.join(folder, 'ref.L6'), reference);
  for (const viewport of VIEWPORTS) {
    const page = await openPage(session, viewport);
    const at = (state) => `${viewport.title}, ${state}`;
    let state = 'the first view';
    const now = (next) => { state = next; };
    try {
      now('the first view');
      await audit(page, at('the first view'));
      await page.keyboard.press('F2');
      await settle(page);
      now('after F2');
      await audit(page, at('after F2'));
      for (const base of ['hex', 'bin', 'dec']) {
        await page.$eval(`input[name="number-base"][value="${base}"]`, (choice) => choice.click());
        now(`in ${base}`);
        await audit(page, at(`in ${base}`));
      }
      // A tall dock shows both panels and no tabs.
      await page.$eval('#tab-log', (tab) => tab.click());
      now('the trace log shown');
      await audit(page, at('the trace log shown'));
      await page.$eval('#tab-source', (tab) => tab.click());
      await page.click('#access-menu summary');
      now('the access menu open');
      await audit(page, at('the access menu open'));
      await page.click('#access-menu summary');

      // The countdown made as long as a free run goes, to be audited while it runs.
      await chooseExample(page, 5);
      await setEditorText(page, (await page.evaluate(async () => (await import('./js/editor.js')).currentSource().text))
        .replace(/^rounds: \.word 15 /m, 'rounds: .word 30000 '));
      await newRun(page, 'MIC1.D5', () => page.keyboard.press('F5'));
      // A free run reaches the log's bound in a few frames: slowed down, it is
      // still going while the audit reads the page, and the wait sees its start
      // at the status's change rather than at a later poll.
      await page.emulateCPUThrottling(4);
      await page.keyboard.press('F4');
      await page.waitForFunction(() => window.mic1.state().state === 'running', { timeout: 10000, polling: 'mutation' });
      now('during a free run');
      await audit(page, at('during a free run'));
      await page.emulateCPUThrottling(null);
      // The page stops a free run at the log's bound: wherever it stands now.
      await page.click('#stop');
      await settle(page);
      now('a free run stopped');
      await audit(page, at('a free run stopped'));
      await chooseExample(page, 6);
      await page.keyboard.press('F4');
      await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('End of Program'),
        { timeout: 120000, polling: 200 });
      now('at the end of a free run');
      await audit(page, at('at the end of a free run'));
      await page.$eval('#tab-profile', (tab) => tab.click());
      await page.waitForSelector('#timeline canvas');
      now('the profile and the timeline shown');
      await audit(page, at('the profile and the timeline shown'));
      await page.$eval('#tab-source', (tab) => tab.click());

      await chooseExample(page, 6);
      await choose(page, 'open-tests', [path.join(folder, 'multiply.tests')]);
      await page.waitForFunction(() => document.querySelectorAll('#tests li').length === 2, { timeout: 30000 });
      await choose(page, 'open-reference', [path.join(folder, 'ref.L6')]);
      await page.waitForFunction(() => document.getElementById('compare').textContent !== '', { timeout: 30000 });
      await page.keyboard.press('F4');
      await page.waitForFunction(() => document.getElementById('compare').textContent.startsWith('cycle'), { timeout: 60000 });
      await settle(page);
      now("Check's results and Compare's message");
      await audit(page, at("Check's results and Compare's message"));

      await setEditorText(page, '.micro\nac := nonsense\n');
      await page.keyboard.press('F5');
      await page.waitForSelector('#diagnostics a.error');
      now('assembler errors under the editor');
      await audit(page, at('assembler errors under the editor'));
      if (!viewport.phone) {
        await page.click('#edit-wide');
        await page.waitForFunction(() => document.getElementById('page').dataset.edit === 'wide');
        now('the edit arrangement');
        await audit(page, at('the edit arrangement'));
        await page.click('#edit-wide');
      }
      assert.deepStrictEqual(page.errors, [], at('errors of the page'));
    } catch (error) {
      error.message = `${at(state)}: ${error.message}`;
      throw error;
    } finally {
      // The next screen starts as a new student's page.
      await page.evaluate(() => localStorage.clear());
      await page.close();
    }
  }
  console.log('ok - axe finds no WCAG 2.0/2.1 A or AA violation in any state, on any screen, in any base');
}

// What has the focus: a name for it, and whether it can be seen (in the
// window, not under another element, with a ring: a hidden file input
// shows its ring on its label).
function focusStop(page) {
  return page.evaluate(async () => {
    // The editor marks its focus at its next update.
    await new Promise((resolve) => setTimeout(resolve, 50));
    const e = document.activeElement;
    if (!e || e === document.body) return { name: 'body', visible: false };
    // A file input shows its ring on its label, the editor's text on the editor.
    const shown = e.type === 'file' ? document.querySelector(`label[for="${e.id}"]`) : e.closest('.cm-editor') || e;
    const r = shown.getBoundingClientRect();
    const style = getComputedStyle(shown);
    // What of it is in sight: the window and every box that clips it.
    let box = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };
    for (let a = shown; a; a = a.parentElement) {
      const b = a === shown ? r : a.getBoundingClientRect();
      if (a === shown || getComputedStyle(a).overflow !== 'visible') {
        box = { left: Math.max(box.left, b.left), top: Math.max(box.top, b.top), right: Math.min(box.right, b.right), bottom: Math.min(box.bottom, b.bottom) };
      }
    }
    const inWindow = box.right - box.left >= Math.min(r.width, 16) && box.bottom - box.top >= Math.min(r.height, 16) && r.width > 0;
    const x = (box.left + box.right) / 2;
    const y = (box.top + Math.min(box.bottom, box.top + 16)) / 2;
    const top = document.elementFromPoint(x, y);
    const ring = style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 2;
    let name = e.id || e.tagName.toLowerCase();
    if (e.tagName === 'LI') name = `${e.parentElement.id} line`;
    if (e.tagName === 'SUMMARY') name = e.parentElement.id;
    if (e.name === 'number-base') name = 'number-base';
    return { name, visible: inWindow && !!top && (shown.contains(top) || top.contains(shown)) && ring };
  });
}

// Tab from the top: every stop in reading order, each in sight with its
// ring, and round again. The editor takes Tab; Escape, then Tab leaves it.
async function checkTabOrder({ session }) {
  const expected = {
    '1366 x 650': ['skip', 'screen', 'tab-source', 'save-source', 'download-program', 'share', 'download-log', 'editor',
      'mac1-listing line', 'column-splitter', 'examples', 'program-menu', 'edit-wide', 'access-menu', 'open', 'key-f1',
      'key-f2', 'key-f3', 'key-f4', 'restart', 'key-f6', 'listing line', 'open-tests', 'open-reference',
      'machine-splitter', 'number-base'],
    'a phone, 390 x 844': ['skip', 'screen', 'examples', 'program-menu', 'access-menu', 'open', 'key-f1', 'key-f2',
      'key-f3', 'key-f4', 'restart', 'key-f6', 'listing line', 'mac1-listing line', 'open-tests', 'open-reference',
      'number-base', 'tab-source', 'save-source', 'download-program', 'share', 'download-log', 'editor'],
  };
  for (const viewport of VIEWPORTS.filter((v) => expected[v.title])) {
    const page = await openPage(session, viewport);
    try {
      await page.evaluate(() => document.activeElement && document.activeElement.blur());
      const stops = [];
      for (let i = 0; i < 60; i++) {
        await page.keyboard.press('Tab');
        const stop = await focusStop(page);
        if (stop.name === 'editor') await page.keyboard.press('Escape');
        if (stops.length && stop.name === stops[0].name) break;
        stops.push(stop);
      }
      assert.deepStrictEqual(stops.map((s) => s.name).filter((n) => n !== 'body'), expected[viewport.title], viewport.title);
      const unseen = stops.filter((s) => s.name !== 'body' && !s.visible).map((s) => s.name);
      assert.deepStrictEqual(unseen, [], `${viewport.title}: stops out of sight or without a ring`);
    } finally {
      await page.close();
    }
  }
  console.log('ok - Tab goes through every control in reading order, each in sight with its ring, and round again');
}

// The keyboard alone: a listing line marks a breakpoint with Enter and
// Space, the arrows move among the lines and the dock's tabs; the step
// keys and Backspace act wherever the focus is; the editor's Tab indents.
async function checkKeyboard({ page }) {
  await page.evaluate(() => document.activeElement && document.activeElement.blur());
  await chooseExample(page, 1);
  await page.focus('#listing li[tabindex="0"]');
  const focused = () => page.evaluate(() => document.activeElement.dataset.address);
  assert.strictEqual(await focused(), await page.$eval('#listing li[aria-current]', (e) => e.dataset.address), 'the tab stop is not the marked line');
  await page.keyboard.press('Home');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  assert.strictEqual(await focused(), '2');
  await page.keyboard.press('Enter');
  const marked = () => page.evaluate(() => window.mic1.breakpoints().micro);
  assert.deepStrictEqual(await marked(), [2]);
  assert.strictEqual(await page.$eval('#listing li[data-address="2"]', (e) => e.classList.contains('breakpoint')), true);
  const scroll = await page.$eval('#listing', (l) => l.scrollTop);
  await page.keyboard.press(' ');
  assert.deepStrictEqual(await marked(), []);
  assert.strictEqual(await page.$eval('#listing', (l) => l.scrollTop), scroll, 'Space scrolled the listing');
  // The step keys and Backspace from a listing line.
  await page.keyboard.press('F2');
  assert.strictEqual((await settle(page)).cycles, 1);
  assert.strictEqual(await focused(), '2', 'the step moved the focus');
  await page.keyboard.press('Backspace');
  await page.waitForFunction(() => window.mic1.state().cycles === 0 && window.mic1.state().state === 'waiting');
  // The dock's tabs: one stop, the arrows switch.
  await page.focus('#tab-source');
  await page.keyboard.press('ArrowRight');
  const tabs = () => page.evaluate(() => [document.activeElement.id, document.getElementById('dock').dataset.tab,
    [...document.querySelectorAll('#dock-tabs [role="tab"]')].map((t) => t.tabIndex)]);
  assert.deepStrictEqual(await tabs(), ['tab-log', 'log', [-1, 0, -1, -1]]);
  await page.keyboard.press('End');
  assert.deepStrictEqual(await tabs(), ['tab-profile', 'profile', [-1, -1, -1, 0]]);
  await page.keyboard.press('ArrowRight');
  assert.deepStrictEqual(await tabs(), ['tab-source', 'source', [0, -1, -1, -1]]);
  // The editor: Tab indents, Escape then Tab leaves it; F2 still steps.
  await page.focus('#editor');
  const before = await page.evaluate(async () => (await import('./js/editor.js')).currentSource().text);
  await page.keyboard.press('Tab');
  const after = await page.evaluate(async () => (await import('./js/editor.js')).currentSource().text);
  assert.notStrictEqual(after, before, 'Tab did not indent');
  assert.match(await page.$eval('#editor', (e) => e.getAttribute('aria-label')), /Escape, then Tab/);
  await page.keyboard.press('F2');
  assert.strictEqual((await settle(page)).cycles, 1, 'F2 in the editor');
  await page.keyboard.press('Escape');
  await page.keyboard.press('Tab');
  assert.notStrictEqual(await page.evaluate(() => document.activeElement.id), 'editor', 'Escape, Tab stayed in the editor');
  await chooseExample(page, 1);
  console.log('ok - the keyboard alone: breakpoints, the dock\'s tabs, the editor; step keys and Backspace anywhere');
}

// ---- The step sentence against the log

const said = (page) => page.$eval('#narration', (e) => e.textContent);
const logLines = async (page) => (await pageLog(page)).toString().split('\n');
const fetches = (lines) => lines.filter((l) => l.startsWith('Subcycle 1: Fetch'));
function lastBlock(lines, heading) {
  const at = lines.lastIndexOf(heading);
  const end = lines.indexOf('', at);
  return lines.slice(at + 1, end);
}
function logged(lines, pattern) {
  const found = lines.map((l) => pattern.exec(l)).filter(Boolean);
  return found.length ? found[found.length - 1] : null;
}

// What subcycle 4 said, as the log wrote it: the register, the memory, the MPC.
function cycleWords(block, done) {
  const parts = [];
  const load = logged(block, /^ {3}Load register (\d+) with (-?\d+)$/);
  const read = logged(block, /^ {3}(-?\d+) read into MBR register from memory location (\d+)$/);
  const written = logged(block, /^ {3}(-?\d+) written to memory location (\d+)$/);
  if (load) parts.push(done ? `register ${load[1]}( \\(\\w+\\))? is ${load[2]}` : `${load[2]} into register ${load[1]}( \\(\\w+\\))?`);
  if (read) parts.push(`${read[1]} read from word ${read[2]} into MBR`);
  if (written) parts.push(`${written[1]} written to word ${written[2]}`);
  parts.push(`MPC ${logged(block, /^ {3}MPC changed to (\d+)$/)[1]}`);
  return parts.join('; (MBR is -?\\d+; )?');
}

async function step(page, key) {
  await page.keyboard.press(key);
  await settle(page);
  await page.waitForFunction((before) => document.getElementById('narration').textContent !== before, { timeout: 5000 },
    await said(page)).catch(() => {});
  return said(page);
}

async function checkSentences({ page }) {
  // A microprogram: the log has every subcycle's values.
  await chooseExample(page, 6);
  let lines = await logLines(page);
  let sentence = await step(page, 'F1');
  lines = await logLines(page);
  assert.strictEqual(sentence, `Cycle 1, subcycle 1: fetch microinstruction ${/\d+$/.exec(fetches(lines).at(-1))[0]}`);
  sentence = await step(page, 'F1');
  lines = await logLines(page);
  const a = logged(lines, /^ {3}A Bus value = (-?\d+)$/)[1];
  const b = logged(lines, /^ {3}B Bus value = (-?\d+)$/)[1];
  assert.strictEqual(sentence, `Cycle 1, subcycle 2: A latch ${a}, B latch ${b}`);
  sentence = await step(page, 'F1');
  lines = await logLines(page);
  const three = lastBlock(lines, 'Subcycle 3:');
  const mar = logged(three, /^ {3}Load MAR register with (-?\d+)$/);
  assert.strictEqual(sentence, `Cycle 1, subcycle 3: ALU input ${logged(three, /Left ALU input = (-?\d+)/)[1]}, ` +
    `ALU output ${logged(three, /ALU output = (-?\d+)/)[1]}, shifter ${logged(three, /C Bus \(shifter output\) = (-?\d+)/)[1]}` +
    (mar ? `; MAR ${mar[1]}` : ''));
  sentence = await step(page, 'F1');
  lines = await logLines(page);
  assert.match(sentence, new RegExp(`^Cycle 1, subcycle 4: ${cycleWords(lastBlock(lines, 'Subcycle 4:'), false)}$`));
  // F2, a few times: the cycle's number is the log's count of fetches.
  for (let i = 0; i < 4; i++) {
    sentence = await step(page, 'F2');
    lines = await logLines(page);
    const loaded = logged(lastBlock(lines, 'Subcycle 3:'), /^ {3}Load MAR register with (-?\d+)$/);
    assert.match(sentence, new RegExp(`^Cycle ${fetches(lines).length} done: ${loaded ? `MAR ${loaded[1]}; ` : ''}` +
      `${cycleWords(lastBlock(lines, 'Subcycle 4:'), true)}$`));
  }
  // F4: only where it ended.
  sentence = await step(page, 'F4');
  lines = await logLines(page);
  assert.strictEqual(sentence, `End of Program after ${fetches(lines).length} cycles: F3 writes the final values to the log, F5 starts over`);

  // A Mac-1 program: F6 says the next instruction in the table's words.
  await chooseExample(page, 1);
  for (let i = 0; i < 3; i++) {
    sentence = await step(page, 'F6');
    lines = await logLines(page);
    const pc = await page.$eval('#mac1-listing li[aria-current]', (e) => e.dataset.address);
    const statement = await page.$eval('#mac1-listing li[aria-current] .statement', (e) => e.textContent.trim());
    const words = await page.evaluate(async (m) => (await import('./js/engine.js')).assemblerTables().mac1
      .find((e) => e.mnemonic === m).words, statement.split(' ')[0]);
    assert.strictEqual(sentence, `Stopped after cycle ${fetches(lines).length} done, MPC ${logged(lines, /MPC changed to (\d+)/)[1]}; ` +
      `next Mac-1 instruction, word ${pc}: ${statement} (${words})`);
  }
  // How much is said: every cycle, then only stops.
  await page.select('#say', 'cycle');
  const quiet = await step(page, 'F1');
  assert.strictEqual(quiet, sentence, 'a subcycle said under every cycle');
  await step(page, 'F1');
  await step(page, 'F1');
  sentence = await step(page, 'F1');
  lines = await logLines(page);
  assert.match(sentence, new RegExp(`^Cycle ${fetches(lines).length} done: `));
  await page.select('#say', 'stops');
  assert.strictEqual(await step(page, 'F2'), sentence, 'a cycle said under only stops');
  await page.click('#listing li[data-address="3"]');
  sentence = await step(page, 'F4');
  assert.match(sentence, /^Stopped at the breakpoint on microinstruction 3 at cycle \d+ done, MPC 3$/);
  await page.click('#listing li[data-address="3"]');
  await page.select('#say', 'subcycle');
  await chooseExample(page, 1);
  console.log('ok - the step sentence after F1, F2, F6 and F4 says what the log says of that step');
}

// ---- Zoom: 200 % and 400 % of a laptop's window

async function checkZoom({ session }) {
  for (const [title, viewport] of [
    ['200 % of 1366 x 650', { width: 683, height: 325, deviceScaleFactor: 2 }],
    ['400 % of 1280 x 1024', { width: 320, height: 256, deviceScaleFactor: 4 }],
  ]) {
    const page = await openPage(session, viewport);
    try {
      const shown = await page.evaluate(() => {
        const root = document.documentElement;
        const controls = [...document.querySelectorAll('button, select, summary, label.button, #listing, #machine, #screen, #editor-frame')]
          .filter((e) => e.checkVisibility());
        const outside = controls.filter((e) => {
          const r = e.getBoundingClientRect();
          return r.left < -0.5 || r.right > root.clientWidth + 0.5;
        }).map((e) => e.id || e.tagName);
        // What stays over the page as it scrolls hides no more than a third of the window.
        const fixed = [...document.querySelectorAll('#page *')].filter((e) => getComputedStyle(e).position === 'fixed' && e.checkVisibility())
          .filter((e) => e.getBoundingClientRect().height > innerHeight / 3).map((e) => e.id);
        return { layout: document.getElementById('page').dataset.layout, sideways: root.scrollWidth > root.clientWidth, outside, fixed };
      });
      assert.deepStrictEqual(shown, { layout: 'narrow', sideways: false, outside: [], fixed: [] }, title);
      await audit(page, title);
      // The keys still step.
      await page.click('#key-f2');
      assert.strictEqual((await settle(page)).cycles, 1, title);
    } finally {
      await page.close();
    }
  }
  console.log('ok - at 200 % and 400 % zoom the page is one column with no sideways scroll');
}

// ---- The picture's colours and the page's under forced colours

async function checkContrast({ page, session }) {
  await chooseExample(page, 1);
  await page.keyboard.press('F2');
  await settle(page);
  const before = await canvasRgb(page);
  const log = await pageLog(page);
  await page.click('#access-menu summary');
  await page.click('#picture-contrast');
  const high = await canvasRgb(page);
  const colours = new Map();
  for (let i = 0; i < before.length; i += 3) {
    colours.set(before.readUIntBE(i, 3), high.readUIntBE(i, 3));
  }
  // Each colour of the picture becomes one other, and black stays black.
  assert.deepStrictEqual([...colours].sort((x, y) => x[0] - y[0]).map(([f, t]) => [f.toString(16), t.toString(16)]),
    [['0', '0'], ['aa', 'c0'], ['55ffff', 'ffffff'], ['ff5555', 'ec0000']]);
  // It stays on for the next frames, and off again the picture is the same.
  await page.keyboard.press('F2');
  await settle(page);
  await page.keyboard.press('Backspace');
  await settle(page);
  await page.click('#picture-contrast');
  assert.ok((await canvasRgb(page)).equals(before), 'the picture is not the same after the high-contrast one');
  assert.ok((await pageLog(page)).subarray(0, log.length).equals(log), 'the log changed');
  await page.click('#access-menu summary');
  await page.evaluate(() => localStorage.removeItem('mic1.access.picture-contrast'));

  // Forced colours: the marked line keeps a mark of the system's colours.
  const forced = await session.browser.newPage();
  try {
    const client = await forced.createCDPSession();
    await client.send('Emulation.setEmulatedMedia', {
      features: [{ name: 'forced-colors', value: 'active' }, { name: 'prefers-reduced-motion', value: 'reduce' }],
    });
    await forced.setViewport({ width: 1366, height: 650 });
    await forced.goto(session.url);
    await forced.waitForFunction(() => document.querySelector('#listing li.current'), { timeout: 30000 });
    const marks = await forced.evaluate(() => {
      const current = getComputedStyle(document.querySelector('#listing li.current')).backgroundColor;
      const other = getComputedStyle(document.querySelector('#listing li:not(.current)')).backgroundColor;
      return current !== other;
    });
    assert.ok(marks, 'under forced colours the marked line looks like the others');
  } finally {
    await forced.close();
  }
  console.log('ok - the high-contrast picture changes only its colours and only when asked; forced colours keep the marks');
}

// What a screen reader is given: the picture's words point to the machine
// view, whose tables have a header for each row; a listing's line is named
// by its words and its breakpoint; the step sentence is a polite region.
async function checkTree({ page }) {
  await chooseExample(page, 1);
  await page.keyboard.press('F2');
  await settle(page);
  const client = await page.createCDPSession();
  const { nodes } = await client.send('Accessibility.getFullAXTree');
  await client.detach();
  const byId = new Map(nodes.map((n) => [n.nodeId, n]));
  const role = (n) => n.role && n.role.value;
  const name = (n) => (n.name && n.name.value) || '';
  const kids = (n) => (n.childIds || []).map((id) => byId.get(id)).filter(Boolean);
  const image = nodes.find((n) => role(n) === 'image');
  assert.match(name(image), /machine view/);
  const registers = nodes.find((n) => role(n) === 'table' && name(n) === 'Registers');
  assert.ok(registers, 'no table of the registers');
  const rows = [];
  const walk = (n) => (role(n) === 'row' ? rows.push(n) : kids(n).forEach(walk));
  walk(registers);
  const first = kids(rows[0]).filter((k) => ['rowheader', 'cell'].includes(role(k))).map((k) => [role(k), name(k)]);
  assert.deepStrictEqual(first.map(([r]) => r), ['rowheader', 'cell']);
  assert.strictEqual(first[0][1], 'r0 pc');
  assert.strictEqual(rows.length, 16);
  // The tree of this protocol has no aria-current: the line marked is found in the page.
  const marked = await page.$eval('#listing li[aria-current="true"]', (e) => e.dataset.address);
  assert.ok(nodes.some((n) => role(n) === 'listitem' && name(n).startsWith(`microinstruction ${marked}: `)), 'the marked line has no name of its words');
  const live = nodes.find((n) => (n.properties || []).some((p) => p.name === 'live' && p.value.value === 'polite') &&
    kids(n).some((k) => /^Cycle 1 done: /.test(name(k))));
  assert.ok(live, 'the step sentence is in no polite live region');
  console.log('ok - the accessibility tree: the picture points to the machine view, its tables, the lines, the sentence');
}

runChecks(site, [checkTree, checkTabOrder, checkZoom, checkAudit, checkContrast, checkSentences, checkKeyboard]);
