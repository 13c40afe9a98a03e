// SPDX-License-Identifier: MIT
// Takes docs/web-profile.png: node profile_screenshot.js SITE OUT.png (the
// countdown example after its free run, the profile shown, ac and m[20]
// picked for the timeline, zoomed into a few of the inner loop's rounds).
'use strict';
const { openBrowser, openPage, settle } = require('./browser.js');

(async () => {
  const [site, out] = process.argv.slice(2);
  const session = await openBrowser(site);
  try {
    const page = await openPage(session, { width: 1400, height: 1040 });
    await page.select('#examples', '5');
    await settle(page);
    await page.evaluate(() => window.mic1.keys(['F4']));
    await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('End of Program'),
      { timeout: 120000, polling: 200 });
    await settle(page);
    await page.click('#tab-profile');
    for (const cell of ['td[data-register="1"]', 'td[data-memory="20"]']) {
      await page.$eval('#machine ' + cell, (e) => e.previousElementSibling.click());
    }
    await page.evaluate(() => window.mic1.timeline.setRange(71000, 71400));
    await page.mouse.move(0, 0);
    await page.screenshot({ path: out });
  } finally {
    await session.close();
  }
})();
