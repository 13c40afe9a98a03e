// SPDX-License-Identifier: MIT
// Takes the README's picture of the study aids: node aids_screenshot.js
// SITE OUT.png (the showcase stopped by a breakpoint on its CALL, then one
// subcycle on, values in hexadecimal, the whole page on a laptop screen).
'use strict';
const { openBrowser, openPage, settle } = require('./browser.js');

(async () => {
  const [site, out] = process.argv.slice(2);
  const session = await openBrowser(site);
  try {
    const page = await openPage(session, { width: 1366, height: 768 });
    await page.click('#mac1-listing li[data-address="3"]');
    await page.click('#listing li[data-address="9"]');
    for (const key of ['F4', 'F4', 'F1']) {
      await page.evaluate((k) => window.mic1.keys([k]), key);
      await settle(page);
    }
    await page.click('input[value="hex"]');
    await page.screenshot({ path: out, fullPage: true });
  } finally {
    await session.close();
  }
})();
