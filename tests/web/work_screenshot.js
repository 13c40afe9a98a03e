// SPDX-License-Identifier: MIT
// Takes the picture of the page's work controls: node work_screenshot.js
// SITE OUT.png (the showcase edited, then a refused program file: its
// place under the message, the file in the editor at that place, on a
// 1366 x 768 laptop screen).
'use strict';
const { openBrowser, openPage, firstPause } = require('./browser.js');

(async () => {
  const [site, out] = process.argv.slice(2);
  const session = await openBrowser(site);
  try {
    const page = await openPage(session);
    await page.click('#editor');
    await page.keyboard.down('Control');
    await page.keyboard.press('Home');
    await page.keyboard.up('Control');
    await page.keyboard.type('# My first edit of the showcase\n');
    await page.keyboard.press('F5');
    await firstPause(page, 'MIC1.D1');
    await page.evaluate(() => window.mic1.open('MIC1.D7', new TextEncoder().encode('Microinstructions\n2\n0 0 1 x\n')));
    await page.waitForSelector('#refusal');
    await page.click('#refusal');
    await page.screenshot({ path: out });
  } finally {
    await session.close();
  }
})();
