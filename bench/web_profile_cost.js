// SPDX-License-Identifier: MIT
// What the profile and the timeline cost the free run of the countdown
// example (MIC1.D5): the page's run with them counting and shown against
// the same run with counting off, and mic1run with --profile against
// without, in alternating rounds. Each may be at most 5 % slower, and the
// countdown's timeline must draw in under 200 ms after its run.
//
// A loaded machine only ever adds time to a run, so each side's fastest
// rounds estimate its work: the ratio of the lower quartiles is the one
// held to the target (the very fastest round is one lucky draw of the
// host's speeds); the ratio of the medians is shown beside it, for how
// much the load moved the rounds.
//
//   node bench/web_profile_cost.js SITE MIC1RUN [ROUNDS]
'use strict';
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');
const { openBrowser, openPage, workFolder } = require('../tests/web/browser.js');
const { countdown: program, countdownRun } = require('./web_free_run.js');

const [site, mic1run, roundsText] = process.argv.slice(2);
const rounds = Number(roundsText || 7);
const work = workFolder('mic1profilebench.');
fs.writeFileSync(path.join(work, 'MIC1.D5'), program);

function nativeSeconds(profiled) {
  const start = process.hrtime.bigint();
  execFileSync(path.resolve(mic1run), ['5', ...(profiled ? ['--profile', '/dev/null'] : [])], { cwd: work, stdio: 'ignore' });
  return Number(process.hrtime.bigint() - start) / 1e9;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const lowerQuartile = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 4)];

async function pageSeconds(page, profiled) {
  await page.evaluate((on) => window.mic1.profileCounting(on), profiled);
  return (await countdownRun(page)).seconds;
}

(async () => {
  const session = await openBrowser(site);
  try {
    const page = await openPage(session);
    await page.click('#tab-profile');
    await pageSeconds(page, true);
    await pageSeconds(page, false);
    const results = { page: [[], []], native: [[], []] };
    for (let i = 0; i < rounds; i++) {
      for (const profiled of i % 2 ? [true, false] : [false, true]) {
        results.page[Number(profiled)].push(await pageSeconds(page, profiled));
        results.native[Number(profiled)].push(nativeSeconds(profiled));
      }
    }
    // The first drawing after a free run, its trace made then, each time on
    // a new run with the profile hidden until the end.
    await page.evaluate(() => window.mic1.profileCounting(true));
    const draws = [];
    for (let i = 0; i < 5; i++) {
      await page.click('#profile-close');
      await countdownRun(page);
      draws.push(await page.evaluate(() => {
        document.getElementById('tab-profile').click();
        return window.mic1.timeline.draw();
      }));
    }
    console.log(`profile and timeline, MIC1.D5, ${rounds} rounds:`);
    let met = true;
    for (const what of ['page', 'native']) {
      for (const [name, of, held] of [['lower quartiles', lowerQuartile, true], ['medians', median, false]]) {
        const [off, on] = results[what].map(of);
        const slower = on / off - 1;
        if (held) met = met && slower <= 0.05;
        console.log(`  ${what.padEnd(6)} ${name.padEnd(15)} off ${off.toFixed(3)} s, on ${on.toFixed(3)} s: ` +
          `${(100 * slower).toFixed(1)} % slower, target at most 5 %: ${slower <= 0.05 ? 'met' : 'NOT MET'}` +
          `${held ? '' : ' (not held: it moves with the load)'}`);
      }
    }
    const draw = median(draws);
    met = met && draw < 200;
    console.log(`  the timeline draws in ${draw.toFixed(1)} ms, target under 200 ms: ${draw < 200 ? 'met' : 'NOT MET'}`);
    if (!met) process.exitCode = 1;
  } finally {
    await session.close();
  }
})();
