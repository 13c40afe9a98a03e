// SPDX-License-Identifier: MIT
// The page's assembler: a source's includes read only the page's bundled
// sources, and what the editor takes from it (the errors with their places
// as string indexes, the instruction table's words) comes from the C++ side.
//
//   node asm_test.js SITE BUILD SOURCE
'use strict';
const assert = require('assert');
const { firstPause, runChecks } = require('./browser.js');

const engineCall = (page, name, ...args) =>
  page.evaluate(async (n, a) => (await import('./js/engine.js'))[n](...a), name, args);

// A shared link may come from anyone: an include that names a path of its
// own is refused, and no message quotes what the page's folders hold. The
// student's own sources (/own) come before the bundled ones.
async function checkIncludes({ page }) {
  await firstPause(page, 'MIC1.D1');
  const cases = [
    ['/proc/self/environ', "cannot read the included file '/proc/self/environ': an absolute path is refused"],
    ['../MIC1.D1', "cannot read the included file '../MIC1.D1': it is outside the folders includes are read from (/own and /examples/src)"],
    ['../../proc/self/environ', 'it is outside the folders includes are read from'],
    ['MIC1.D1', "cannot find the included file 'MIC1.D1' (looked for /own/MIC1.D1 and /examples/src/MIC1.D1)"],
  ];
  for (const [name, message] of cases) {
    const result = await engineCall(page, 'assemble', 'shared.mic', `.include "${name}"\n`);
    assert.strictEqual(result.ok, false, name);
    assert.ok(result.diagnostics.startsWith('shared.mic:1:10: error: '), result.diagnostics);
    assert.ok(result.diagnostics.includes(message), result.diagnostics);
    assert.strictEqual(result.diagnostics.split('\n').length, 2, result.diagnostics);
  }
  const bundled = await engineCall(page, 'assemble', 'mine.mic', '.include "interpreter.mic"\n.mac1\nHALT\n');
  assert.strictEqual(bundled.ok, true, bundled.diagnostics);
  console.log('ok - includes read only the bundled sources');
}

// Every error of one pass, each with its place as an index into the text;
// the lint of a source leaves the run's program alone.
async function checkMarks({ page }) {
  const text = '# é😀\n.mac1\nLODDD 1\nJUMP lop\nloop: HALT\n';
  const result = await engineCall(page, 'assemble', 'marks.mic', text);
  assert.deepStrictEqual(result.marks.map((m) => [m.line, m.column, m.severity, text.slice(m.offset, m.offset + 4)]),
    [[3, 1, 'error', 'LODD'], [4, 6, 'error', 'lop\n']]);
  assert.strictEqual(result.marks[1].message, "undefined label 'lop' (did you mean loop?)");
  const before = await page.evaluate(() => window.mic1.state());
  const marks = await engineCall(page, 'lintSource', 'marks.mic', 'rd; wr\nac := qq\n');
  assert.deepStrictEqual(marks.map((m) => [m.offset, m.severity]), [[13, 'error']]);
  assert.deepStrictEqual(await page.evaluate(() => window.mic1.state()), before, 'the lint changed the run');
  const tables = await engineCall(page, 'assemblerTables');
  const lodd = tables.mac1.find((entry) => entry.mnemonic === 'LODD');
  assert.strictEqual(`${lodd.mnemonic} x: ${lodd.words}`, 'LODD x: ac := m[x]');
  assert.ok(tables.fields.every((field) => field.words) && tables.registers.every((r) => r.words) && tables.names.every((n) => n.target));
  console.log('ok - errors with their places, and the table\'s words');
}

runChecks(process.argv[2], [checkIncludes, checkMarks]);
