// SPDX-License-Identifier: MIT
// Compare and Check as a student meets them over a session: a reference
// log named as the run's own log is told apart from it in every line.
//
//   node kept_test.js SITE BUILD SOURCE
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');
const { settle, firstPause, workFolder, desktop, runChecks } = require('./browser.js');

const [site, build, source] = process.argv.slice(2).map((p) => path.resolve(p));
const work = workFolder('mic1kept.');
const examples = path.join(source, 'examples');
const { mic1runLog } = desktop(build, work);

function tool(name, args, cwd) {
  const run = spawnSync(path.join(build, name), args, { cwd, encoding: 'utf8' });
  return { stdout: run.stdout, stderr: run.stderr, status: run.status };
}

async function choose(page, input, files) {
  const [chooser] = await Promise.all([page.waitForFileChooser(), page.click(`label[for=${input}]`)]);
  await chooser.accept(files);
}

async function openExample(page, number) {
  const file = path.join(work, 'MIC1.D' + number);
  fs.copyFileSync(path.join(examples, 'MIC1.D' + number), file);
  await choose(page, 'open', [file]);
  await firstPause(page, 'MIC1.D' + number);
  return fs.readFileSync(file);
}

const textOf = (page, id) => page.$eval('#' + id, (e) => e.textContent);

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
  const words = await textOf(page, 'compare');
  assert.strictEqual(words, expected);
  const lines = words.trimEnd().split('\n');
  assert.match(lines[1], /^ {2}the reference MIC1\.L2:\d+: /);
  assert.match(lines[2], /^ {2}this run's MIC1\.L2:\d+: /);
  await page.click('#no-reference');
  console.log('ok - a reference named as the run\'s log is told apart from it in Compare\'s words');
}

runChecks(site, [checkSameName]);
