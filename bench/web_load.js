// SPDX-License-Identifier: MIT
// The page's size and load time, for each SITE given: the bytes of its own
// scripts, styles and page, of its scripts alone, of the compiled program
// (mic1.js, mic1.wasm) and of the whole folder (raw and gzipped), and the time from navigation
// to the showcase's first wait over 15 loads, each in a fresh context.
//   node bench/web_load.js SITE...
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const { openBrowser } = require('../tests/web/browser.js');

function size(dir, keep) {
  let raw = 0;
  let packed = 0;
  const walk = (folder) => {
    for (const name of fs.readdirSync(folder)) {
      const file = path.join(folder, name);
      if (fs.statSync(file).isDirectory()) walk(file);
      else if (keep(file)) {
        const bytes = fs.readFileSync(file);
        raw += bytes.length;
        packed += zlib.gzipSync(bytes, { level: 9 }).length;
      }
    }
  };
  walk(dir);
  return `${raw} bytes (${packed} gzipped)`;
}

(async () => {
  for (const site of process.argv.slice(2)) {
    const own = size(site, (file) => /\.(js|css|html)$/.test(file) && !/mic1\.js$|service_worker/.test(file));
    const scripts = size(path.join(site, 'js'), () => true);
    const compiled = size(site, (file) => /mic1\.(js|wasm)$/.test(file));
    const whole = size(site, () => true);
    const session = await openBrowser(site);
    const times = [];
    try {
      for (let i = 0; i < 15; i++) {
        const context = await session.browser.createBrowserContext();
        const page = await context.newPage();
        await page.setViewport({ width: 1366, height: 650 });
        await page.goto(session.url);
        await page.waitForFunction(() => window.mic1 && window.mic1.state().state === 'waiting', { timeout: 30000, polling: 2 });
        times.push(await page.evaluate(() => Math.round(performance.now())));
        await context.close();
      }
    } finally {
      await session.close();
    }
    times.sort((a, b) => a - b);
    console.log(`${site}: the page's own ${own}, its scripts (js/) ${scripts}; the compiled program ${compiled}; ` +
      `the whole folder ${whole}; ready in ${times[0]} to ${times[times.length - 1]} ms, median ${times[7]}`);
  }
})();
