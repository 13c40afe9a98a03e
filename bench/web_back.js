// SPDX-License-Identifier: MIT
// Times a step back in the page from a wait a million cycles into the
// countdown example (MIC1.D5): a breakpoint on its HALT stops F4 after
// 1,081,1xx cycles, F2 goes one cycle on, and Back returns to the stop by
// running the pass again up to it. The aim is an answer within 2 s.
//
//   node bench/web_back.js SITE [ROUNDS]
'use strict';
const fs = require('fs');
const path = require('path');
const { openBrowser, openPage, settle } = require('../tests/web/browser.js');

const [site, roundsText] = process.argv.slice(2);
const rounds = Number(roundsText || 5);
const program = fs.readFileSync(path.join(__dirname, '..', 'examples', 'MIC1.D5'));
const HALT_ADDRESS = 11;

async function backSeconds(page) {
  await page.evaluate((bytes) => window.mic1.open('MIC1.D5', new Uint8Array(bytes)), Array.from(program));
  await settle(page);
  await page.evaluate((halt) => window.mic1.setBreakpoints({ mac1: [halt] }), HALT_ADDRESS);
  await page.evaluate(() => window.mic1.keys(['F4']));
  await settle(page, 120000);
  const stop = await page.evaluate(() => [window.mic1.logLength(), document.getElementById('machine-cycles').textContent]);
  await page.evaluate(() => window.mic1.keys(['F2']));
  await settle(page);
  const result = await page.evaluate(async () => {
    const start = performance.now();
    window.mic1.back();
    while (window.mic1.state().state !== 'waiting') await new Promise((resolve) => setTimeout(resolve, 0));
    return { seconds: (performance.now() - start) / 1000, log: window.mic1.logLength() };
  });
  if (result.log !== stop[0]) throw new Error(`the step back ended at ${result.log} log bytes, the stop had ${stop[0]}`);
  return { seconds: result.seconds, cycles: Number(stop[1]) };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

(async () => {
  const session = await openBrowser(site);
  try {
    const page = await openPage(session);
    const times = [];
    let cycles = 0;
    for (let i = 0; i < rounds; i++) {
      const round = await backSeconds(page);
      times.push(round.seconds);
      cycles = round.cycles;
    }
    await page.evaluate(() => window.mic1.setBreakpoints({}));
    const m = median(times);
    console.log(`web step back, MIC1.D5, from the wait after the stop at cycle ${cycles}, ${rounds} rounds:`);
    console.log(`  median ${m.toFixed(3)} s, best ${Math.min(...times).toFixed(3)} s` +
      ` (${(cycles / m / 1e6).toFixed(2)} M cycles/s run again); aim: within 2 s: ${m <= 2 ? 'met' : 'missed'}`);
  } finally {
    await session.close();
  }
})();
