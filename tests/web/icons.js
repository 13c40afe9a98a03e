// SPDX-License-Identifier: MIT
// Draws the page's PNG icons from web/icon.svg with Chromium:
// node icons.js WEB_FOLDER (writes icon-192.png and icon-512.png there).
'use strict';
const fs = require('fs');
const path = require('path');
const puppeteer = require('puppeteer-core');
const { chromiumPath } = require('./browser.js');

(async () => {
  const folder = path.resolve(process.argv[2]);
  const svg = fs.readFileSync(path.join(folder, 'icon.svg'), 'utf8');
  const args = process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
  const browser = await puppeteer.launch({ executablePath: chromiumPath(), headless: true, args });
  try {
    const page = await browser.newPage();
    for (const size of [192, 512]) {
      await page.setViewport({ width: size, height: size });
      await page.setContent(`<style>body{margin:0}svg{display:block;width:${size}px;height:${size}px}</style>${svg}`);
      await page.screenshot({ path: path.join(folder, `icon-${size}.png`), omitBackground: true });
    }
  } finally {
    await browser.close();
  }
})();
