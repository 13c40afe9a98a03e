// SPDX-License-Identifier: MIT
// Times the page's free run of the countdown example (MIC1.D5) in headless
// Chromium, from F4 at the first pause to the end wait, against mic1run of
// the same commit on the same file, and prints the ratio (native time over
// page time: 1 is as fast as native). Rounds alternate the two after a
// first round of each; the machine may be busy, so medians are printed,
// with the best of each beside them.
//
//   node bench/web_ratio.js SITE MIC1RUN [ROUNDS]
'use strict';
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');
const { openBrowser, openPage, workFolder } = require('../tests/web/browser.js');
const { countdown: program, countdownRun: pageRun } = require('./web_free_run.js');

const [site, mic1run, roundsText] = process.argv.slice(2);
const rounds = Number(roundsText || 5);
const work = workFolder('mic1webbench.');
fs.writeFileSync(path.join(work, 'MIC1.D5'), program);

function nativeSeconds() {
  const start = process.hrtime.bigint();
  execFileSync(path.resolve(mic1run), ['5'], { cwd: work, stdio: 'ignore' });
  return Number(process.hrtime.bigint() - start) / 1e9;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

(async () => {
  const session = await openBrowser(site);
  try {
    const page = await openPage(session);
    // A first round of each, not counted: the page's first run also pays
    // for the browser compiling the program's hot code and for the log's
    // fresh memory, which later runs reuse; it is printed on its own.
    const first = await pageRun(page);
    const firstPage = first.seconds;
    nativeSeconds();
    const native = [];
    const web = [];
    for (let i = 0; i < rounds; i++) {
      native.push(nativeSeconds());
      web.push((await pageRun(page)).seconds);
    }
    const cycles = first.cycles;
    console.log(`web free run, MIC1.D5 (${cycles} cycles), ${rounds} rounds:`);
    console.log(`  page    median ${median(web).toFixed(3)} s, best ${Math.min(...web).toFixed(3)} s` +
      ` (${(cycles / median(web) / 1e6).toFixed(2)} M cycles/s)`);
    console.log(`  mic1run median ${median(native).toFixed(3)} s, best ${Math.min(...native).toFixed(3)} s`);
    const ratio = median(native) / median(web);
    const firstRatio = median(native) / firstPage;
    const verdict = (value, target) => `target at least ${target}: ${value >= target ? 'met' : 'NOT MET'}`;
    console.log(`  ratio   median ${ratio.toFixed(2)}, best ${(Math.min(...native) / Math.min(...web)).toFixed(2)} of native, ${verdict(ratio, 0.6)}`);
    console.log(`  first page run ${firstPage.toFixed(3)} s: ${firstRatio.toFixed(2)} of native's median, ${verdict(firstRatio, 0.4)}`);
    if (ratio < 0.6 || firstRatio < 0.4) process.exitCode = 1;
  } finally {
    await session.close();
  }
})();
