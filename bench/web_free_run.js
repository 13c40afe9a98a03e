// SPDX-License-Identifier: MIT
// The page's free run of the countdown example (MIC1.D5), for the web
// benchmarks: opened afresh, F4 at the first pause, timed to the end wait.
'use strict';
const fs = require('fs');
const path = require('path');
const { settle } = require('../tests/web/browser.js');

const countdown = fs.readFileSync(path.join(__dirname, '..', 'examples', 'MIC1.D5'));

// Opens the example afresh, up to its first pause.
async function openCountdown(page) {
  await page.evaluate((bytes) => window.mic1.open('MIC1.D5', new Uint8Array(bytes)), Array.from(countdown));
  await settle(page);
}

// F4 at the pause, timed to the end wait; F3 then ends the run. Its
// seconds, and the cycles the page counted.
function freeRun(page) {
  return page.evaluate(async () => {
    const start = performance.now();
    window.mic1.keys(['F4']);
    while (window.mic1.state().state !== 'waiting') await new Promise((resolve) => setTimeout(resolve, 0));
    const seconds = (performance.now() - start) / 1000;
    const cycles = window.mic1.state().cycles;
    window.mic1.keys(['F3']);
    return { seconds, cycles };
  });
}

// The example opened afresh and run free.
async function countdownRun(page) {
  await openCountdown(page);
  return freeRun(page);
}

module.exports = { countdown, countdownRun, openCountdown, freeRun };
