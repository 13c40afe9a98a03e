// SPDX-License-Identifier: MIT
// The page's core in Debian's Firefox ESR (puppeteer-core over WebDriver
// BiDi), as in Chromium: it loads, a run to its end writes mic1run's log
// byte for byte, the editor takes real keys and F5 runs what was typed, a
// reload keeps the edit, and after one visit the page runs offline.
//
//   node firefox_test.js SITE BUILD SOURCE
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { openBrowser, settle, firstPause, pageLog, workFolder, desktop, runChecks, editorText } = require('./browser.js');

const [site, build, source] = process.argv.slice(2).map((p) => path.resolve(p));
const work = workFolder('firefox');
const { mic1runLog, assemble } = desktop(build, work);
const example = (n) => fs.readFileSync(path.join(source, 'examples', 'MIC1.D' + n));

async function ready(page) {
  await page.waitForFunction(() => window.mic1 && window.mic1.state().state === 'waiting', { timeout: 30000 });
}

async function runToEnd(page) {
  for (const key of ['F4', 'F3']) {
    await page.evaluate((k) => window.mic1.keys([k]), key);
    await settle(page);
  }
  return page.evaluate(() => window.mic1.state());
}

async function checkLoadAndRun({ page }) {
  await firstPause(page, 'MIC1.D1');
  const drawn = await page.evaluate(() => {
    const canvas = document.getElementById('screen');
    const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let lit = 0;
    for (let i = 0; i < pixels.length; i += 4) if (pixels[i] || pixels[i + 1] || pixels[i + 2]) lit++;
    return lit;
  });
  assert.ok(drawn > 1000, `the picture is blank (${drawn} pixels lit)`);
  assert.strictEqual((await runToEnd(page)).exit, 0);
  assert.ok((await pageLog(page)).equals(mic1runLog(example(1), '1')), 'the log differs from mic1run\'s');
  console.log('ok - Firefox: the page loads and the showcase\'s log is mic1run\'s, byte for byte');
}

// Real keys in the editor: a line typed at the top, Tab to a column; F5
// runs it; a reload keeps it.
async function checkEditorAndReload({ page }) {
  await page.select('#examples', '7');
  await firstPause(page, 'MIC1.D7');
  const original = await editorText(page);
  await page.click('#editor');
  await page.keyboard.down('Control');
  await page.keyboard.press('Home');
  await page.keyboard.up('Control');
  await page.keyboard.type('nop');
  await page.keyboard.press('Tab');
  await page.keyboard.type('# first\n');
  const edited = await editorText(page);
  assert.strictEqual(edited, 'nop' + ' '.repeat(5) + '# first\n' + original);
  await page.keyboard.press('F5');
  await firstPause(page, 'MIC1.D7');
  assert.strictEqual((await runToEnd(page)).exit, 0);
  assert.ok((await pageLog(page)).equals(mic1runLog(assemble(edited), '7')), 'the edited program\'s log differs from mic1run\'s');
  await page.reload();
  await ready(page);
  await firstPause(page, 'MIC1.D7');
  assert.strictEqual(await editorText(page), edited, 'the reload lost the edit');
  page.once('dialog', (dialog) => dialog.accept());
  await page.click('#revert');
  await page.waitForFunction(async (t) => (await import('./js/editor.js')).currentSource().text === t, { timeout: 10000 }, original);
  console.log('ok - Firefox: real keys in the editor, F5 runs them, a reload keeps them');
}

async function checkOffline() {
  const copy = path.join(work, 'site');
  fs.cpSync(site, copy, { recursive: true });
  const session = await openBrowser(copy, 'firefox');
  try {
    const page = await session.browser.newPage();
    page.errors = [];
    page.on('pageerror', (error) => page.errors.push(error.message));
    await page.setViewport({ width: 1366, height: 650 });
    await page.goto(session.url);
    await ready(page);
    await page.evaluate(async () => {
      await navigator.serviceWorker.ready;
      while (!navigator.serviceWorker.controller) await new Promise((resolve) => setTimeout(resolve, 20));
    });
    session.server.close();
    session.server.closeAllConnections();
    await page.reload();
    await ready(page);
    await firstPause(page, 'MIC1.D1');
    assert.strictEqual((await runToEnd(page)).exit, 0);
    assert.ok((await pageLog(page)).equals(mic1runLog(example(1), '1')), 'the log offline differs from mic1run\'s');
    assert.deepStrictEqual(page.errors, []);
    session.server = { close() {} };
  } finally {
    await session.close();
  }
  console.log('ok - Firefox: after one visit the page runs with no network');
}

runChecks(site, [checkLoadAndRun, checkEditorAndReload, checkOffline], 'firefox');
