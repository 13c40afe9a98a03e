// SPDX-License-Identifier: MIT
// The editor as a student uses it, with real keys: Tab and Shift-Tab to
// the examples' columns, undo and redo, search, comments and brackets, the
// assembler's errors as lint marks, completion, hover help and colours.
//
//   node editor_test.js SITE BUILD SOURCE
'use strict';
const assert = require('assert');
const { firstPause, runChecks, editorText, setEditorText } = require('./browser.js');

async function freshSource(page, text) {
  await page.select('#examples', await page.$eval('#examples', (s) => (s.querySelector('option[value="new"]') ? 'new' : 'own:untitled.mic')));
  await page.waitForFunction(() => document.getElementById('examples').value.includes('untitled') || document.getElementById('examples').value === 'new');
  await setEditorText(page, text);
  await page.click('#editor');
}

async function press(page, ...keys) {
  const last = keys.pop();
  for (const key of keys) await page.keyboard.down(key);
  await page.keyboard.press(last);
  for (const key of keys.reverse()) await page.keyboard.up(key);
}

// The list of completions, once it takes keys (it waits a moment after it
// opens, so that a key already on its way does not choose).
async function completions(page) {
  await press(page, 'Control', ' ');
  await page.waitForSelector('.cm-tooltip-autocomplete');
  await new Promise((resolve) => setTimeout(resolve, 150));
  return page.$$eval('.cm-tooltip-autocomplete li', (l) => l.map((e) => e.textContent));
}

async function toEnd(page) {
  await press(page, 'Control', 'End');
}

// Tab goes to the next of the examples' columns: 8 for a statement, 24 for
// a Mac-1 comment, 56 for a microprogram's; Shift-Tab back; and what Tab
// typed goes away with one undo and comes back with redo.
async function checkColumns({ page }) {
  await freshSource(page, '.mac1\n');
  await toEnd(page);
  await page.keyboard.type('loop:');
  await page.keyboard.press('Tab');
  await page.keyboard.type('LODD x');
  await page.keyboard.press('Tab');
  await page.keyboard.type('# load');
  assert.strictEqual(await editorText(page), '.mac1\nloop:   LODD x          # load');
  assert.strictEqual(await page.evaluate(() => document.activeElement.id), 'editor', 'Tab left the editor');
  // Enter after a label's line: under its statement; Shift-Tab back out.
  await page.keyboard.press('Enter');
  assert.strictEqual((await editorText(page)).split('\n')[2], ' '.repeat(8));
  await press(page, 'Shift', 'Tab');
  await page.keyboard.type('.micro');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Tab');
  await page.keyboard.type('rd;');
  await page.keyboard.press('Tab');
  await page.keyboard.type('# 0');
  const lines = (await editorText(page)).split('\n');
  assert.deepStrictEqual(lines.slice(2), ['.micro', '        rd;' + ' '.repeat(56 - 11) + '# 0']);
  // Shift-Tab on the blanks before "# 0": back to the column before.
  for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowLeft');
  await press(page, 'Shift', 'Tab');
  assert.strictEqual((await editorText(page)).split('\n')[3], '        rd;# 0');
  await press(page, 'Control', 'z');
  assert.strictEqual((await editorText(page)).split('\n')[3], '        rd;' + ' '.repeat(45) + '# 0', 'undo');
  await press(page, 'Control', 'y');
  assert.strictEqual((await editorText(page)).split('\n')[3], '        rd;# 0', 'redo');
  // Escape, then Tab: out of the editor by the keyboard.
  await page.keyboard.press('Escape');
  await page.keyboard.press('Tab');
  assert.notStrictEqual(await page.evaluate(() => document.activeElement.id), 'editor', 'Escape, Tab stayed in the editor');
  console.log('ok - Tab and Shift-Tab go to the examples\' columns; undo and redo; Escape, Tab leaves');
}

// Ctrl-F opens the search in the editor (not the browser's), Ctrl-/ makes
// a line a comment and back, ( brings its ).
async function checkSearchCommentsBrackets({ page }) {
  await freshSource(page, '.micro\nac := a + 1\nb := ac\n');
  await press(page, 'Control', 'f');
  await page.waitForSelector('.cm-search input[name=search]');
  await page.keyboard.type('ac');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Escape');
  const selected = await page.evaluate(async () => {
    const { cursorOffset } = await import('./js/editor.js');
    return cursorOffset();
  });
  assert.ok(selected === 9 || selected === 23, `search put the cursor at ${selected}`);
  await setEditorText(page, '.micro\nac := a + 1\n');
  await page.click('#editor');
  await press(page, 'Control', 'Home');
  await page.keyboard.press('ArrowDown');
  await press(page, 'Control', '/');
  assert.strictEqual(await editorText(page), '.micro\n# ac := a + 1\n');
  await press(page, 'Control', '/');
  assert.strictEqual(await editorText(page), '.micro\nac := a + 1\n');
  await toEnd(page);
  await page.keyboard.type('b := lshift(');
  assert.strictEqual(await editorText(page), '.micro\nac := a + 1\nb := lshift()');
  await page.keyboard.type('a)');
  assert.strictEqual(await editorText(page), '.micro\nac := a + 1\nb := lshift(a)', 'the ) typed over the one brought');
  console.log('ok - search, comments and brackets');
}

// F5 with errors: each is a lint mark under its word with its message,
// and a warning too.
async function checkLintMarks({ page }) {
  await freshSource(page, '.micro\nac := nonsense\nmar := a; rd; wr\n');
  await page.keyboard.press('F5');
  await page.waitForSelector('.cm-lintRange-error');
  const marked = await page.$$eval('.cm-lintRange-error, .cm-lintRange-warning', (l) => l.map((e) => [e.className.match(/error|warning/)[0], e.textContent]));
  assert.deepStrictEqual(marked, [['error', 'nonsense']]);
  const box = await page.$eval('.cm-lintRange-error', (e) => {
    const r = e.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  });
  await page.mouse.move(box.x, box.y);
  const tip = await page.waitForSelector('.cm-tooltip-lint', { timeout: 5000 });
  assert.match(await tip.evaluate((t) => t.textContent), /unknown register 'nonsense'/);
  await page.mouse.move(0, 0);
  await setEditorText(page, '.micro\nmar := a; rd; wr\n');
  await page.keyboard.press('F5');
  await page.waitForSelector('.cm-lintRange-warning');
  console.log('ok - errors and warnings are lint marks with their messages');
}

// Ctrl-Space: the mnemonics where a Mac-1 statement starts, the program's
// labels after one, the registers in the microprogram; Enter takes one.
async function checkCompletion({ page }) {
  await freshSource(page, '.mac1\nstart:  LODD count\n.data\ncount:  .word 3\n.mac1\n');
  await press(page, 'Control', 'Home');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('End');
  await page.keyboard.press('Enter');
  await page.keyboard.type('AD');
  const offered = await completions(page);
  assert.ok(offered.some((o) => o.startsWith('ADDD')) && offered.some((o) => o.startsWith('ADDL')), offered.join(' '));
  await page.keyboard.press('Enter');
  await page.keyboard.type(' co');
  await completions(page);
  await page.keyboard.press('Enter');
  assert.strictEqual((await editorText(page)).split('\n')[2], '        ADDD count', 'after a label\'s line, Enter goes to its statement\'s column');
  await setEditorText(page, '.micro\nlsh\n');
  await press(page, 'Control', 'Home');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('End');
  await page.keyboard.type('\nam');
  const registers = await completions(page);
  assert.ok(registers.some((o) => o.startsWith('amask')), registers.join(' '));
  await page.keyboard.press('Escape');
  console.log('ok - completion of mnemonics, labels and registers');
}

// The mouse on a mnemonic or a field: what it does, from the tables; the
// colours tell mnemonics, labels, comments and directives apart.
async function checkHoverAndColours({ page }) {
  await freshSource(page, '.mac1\nloop:   LODD x          # load\n        JUMP loop\n.micro\nrd\n');
  await page.keyboard.press('Escape');
  const colourOf = (text) => page.evaluate((t) => {
    const span = [...document.querySelectorAll('#editor span')].find((s) => s.textContent === t);
    return span ? getComputedStyle(span).color : null;
  }, text);
  const colours = {};
  for (const text of ['.mac1', 'loop', 'LODD', '# load', '.micro']) colours[text] = await colourOf(text);
  assert.ok(Object.values(colours).every(Boolean), JSON.stringify(colours));
  assert.strictEqual(colours['.mac1'], colours['.micro']);
  assert.strictEqual(new Set([colours['.mac1'], colours.loop, colours.LODD, colours['# load']]).size, 4, JSON.stringify(colours));
  for (const [word, help] of [['LODD', /^LODD x: ac := m\[x\]\nx is a memory word: m\[x\]/], ['rd', /^field rd of the microinstruction: bit 9.*\n1: a memory read/]]) {
    const box = await page.evaluate((t) => {
      const span = [...document.querySelectorAll('#editor span, #editor .cm-line')].find((s) => s.textContent === t);
      const r = span.getBoundingClientRect();
      return { x: r.left + 4, y: r.top + r.height / 2 };
    }, word);
    await page.mouse.move(box.x, box.y);
    const tip = await page.waitForSelector('.source-help', { timeout: 5000 });
    assert.match(await tip.evaluate((t) => t.textContent), help);
    await page.mouse.move(0, 0);
    await page.waitForFunction(() => !document.querySelector('.source-help'));
  }
  // mar, mbr and alu mean one thing written, another read.
  await freshSource(page, '.micro\nmbr := mbr + 1; alu := ac\nmar := a; d := mar; e := alu\nfields mbr=1\n');
  await page.keyboard.press('Escape');
  const WORDS = [
    [1, 0, /^mbr := \.\.\.: MBR loaded from the shifter/],
    [1, 7, /^mbr as an ALU input: MBR, the word the last rd read from memory: the ALU's left input through the A multiplexer/],
    [1, 16, /^alu := \.\.\.: the ALU's result only sets N and Z/],
    [2, 0, /^mar := \.\.\.: MAR loaded from the B latch/],
    [2, 15, /^mar is no ALU input/],
    [2, 25, /^alu is no ALU input/],
    [3, 7, /^field mbr of the microinstruction: bit 7/],
  ];
  for (const [line, column, help] of WORDS) {
    const at = await page.evaluate((l, c) => {
      const text = document.querySelectorAll('#editor .cm-line')[l];
      const walk = document.createTreeWalker(text, NodeFilter.SHOW_TEXT);
      let node = walk.nextNode();
      let left = c;
      while (node && left >= node.length) {
        left -= node.length;
        node = walk.nextNode();
      }
      const range = document.createRange();
      range.setStart(node, left + 1);
      range.setEnd(node, left + 2);
      const r = range.getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    }, line, column);
    await page.mouse.move(at.x, at.y);
    const tip = await page.waitForSelector('.source-help', { timeout: 5000 });
    assert.match(await tip.evaluate((t) => t.textContent), help, `line ${line + 1}, column ${column + 1}`);
    await page.mouse.move(0, 0);
    await page.waitForFunction(() => !document.querySelector('.source-help'));
  }
  console.log('ok - hover help and colours');
}

// Typing alone, no F5: the error is marked a moment later, and the run on
// the screen is left alone.
async function checkLintWhileTyping({ page }) {
  await freshSource(page, '.micro\nac := a + 1\n');
  await page.keyboard.press('F5');
  await firstPause(page, 'MIC1.D1');
  const before = await page.evaluate(() => window.mic1.state());
  await toEnd(page);
  await page.keyboard.type('b := lshift(zz)');
  await page.waitForSelector('.cm-lintRange-error', { timeout: 5000 });
  assert.strictEqual(await page.$eval('.cm-lintRange-error', (e) => e.textContent), 'zz');
  const after = await page.evaluate(() => window.mic1.state());
  assert.deepStrictEqual([after.state, after.cycles, after.file], [before.state, before.cycles, before.file], 'the lint touched the run');
  await press(page, 'Control', 'a');
  await page.keyboard.type('.micro\nac := a + 1\n');
  await page.waitForFunction(() => !document.querySelector('.cm-lintRange-error'), { timeout: 5000 });
  console.log('ok - errors are marked while typing, and the run stays');
}

runChecks(process.argv[2], [
  async ({ page }) => { await firstPause(page, 'MIC1.D1'); },
  checkColumns, checkSearchCommentsBrackets, checkLintMarks, checkLintWhileTyping, checkCompletion, checkHoverAndColours,
]);
