// SPDX-License-Identifier: MIT
// Takes the pictures of the page on three screens for docs/web-layout.md:
// node layout_screenshots.js SITE DOCS (the showcase 30 cycles and two
// subcycles in, on a laptop window, a 1080p screen and a phone).
'use strict';
const path = require('path');
const { openBrowser, openPage, settle } = require('./browser.js');

const SHOTS = [
  ['web-laptop.png', { width: 1366, height: 650 }],
  ['web-large.png', { width: 1920, height: 1080 }],
  // The phone's first screen, as it shows: a picture of the whole page would
  // draw its bar of keys, fixed to the screen, across the middle.
  ['web-phone.png', { width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true }],
];

(async () => {
  const [site, docs] = process.argv.slice(2);
  const session = await openBrowser(site);
  try {
    for (const [name, viewport] of SHOTS) {
      const page = await openPage(session, viewport);
      for (let i = 0; i < 32; i++) {
        await page.evaluate((k) => window.mic1.keys([k]), i < 30 ? 'F2' : 'F1');
        await settle(page);
      }
      await new Promise((resolve) => setTimeout(resolve, 400));
      await page.screenshot({ path: path.join(docs, name) });
      await page.close();
    }
  } finally {
    await session.close();
  }
})();
