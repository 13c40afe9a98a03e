// SPDX-License-Identifier: MIT
// Takes the README's picture of the page: node screenshot.js SITE OUT.png
// (the showcase a few subcycles in, on a 1366 x 768 laptop screen).
'use strict';
const { openBrowser, openPage, settle } = require('./browser.js');

(async () => {
  const [site, out] = process.argv.slice(2);
  const session = await openBrowser(site);
  try {
    const page = await openPage(session);
    for (const key of ['F2', 'F2', 'F2', 'F1', 'F1', 'F1']) {
      await page.evaluate((k) => window.mic1.keys([k]), key);
      await settle(page);
    }
    await page.screenshot({ path: out });
  } finally {
    await session.close();
  }
})();
