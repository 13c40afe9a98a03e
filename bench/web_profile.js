// SPDX-License-Identifier: MIT
// Where the page's free run of the countdown example spends its time:
// Chromium's sampling profiler, through the DevTools protocol, from F4 to
// the end wait. Prints the functions with the most time of their own, and
// the share of the run spent outside the page's code (the browser:
// painting, garbage, idle). By default the free runs after a first one are
// profiled; with "first", each run is the first of a page of its own.
//
//   node bench/web_profile.js SITE [RUNS] [first]
'use strict';
const path = require('path');
const { openBrowser, openPage } = require('../tests/web/browser.js');
const { countdownRun, openCountdown, freeRun } = require('./web_free_run.js');

const [site, runsText, mode] = process.argv.slice(2);
const runs = Number(runsText || 3);
const firstRuns = mode === 'first';

// The runs after a first one, each profiled from F4 to the end wait only:
// opening the file and the first pause are not the free run.
(async () => {
  const session = await openBrowser(site);
  try {
    let page = null;
    let cdp = null;
    const profiled = async () => {
      page = await openPage(session);
      cdp = await page.target().createCDPSession();
      await cdp.send('Profiler.enable');
      await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
    };
    if (!firstRuns) {
      await profiled();
      await countdownRun(page);
    }
    const self = new Map();
    const seconds = [];
    for (let i = 0; i < runs; i++) {
      if (firstRuns) await profiled();
      await openCountdown(page);
      await cdp.send('Profiler.start');
      seconds.push((await freeRun(page)).seconds);
      const { profile } = await cdp.send('Profiler.stop');
      // Time of its own per node from the samples and their intervals.
      const nodes = new Map(profile.nodes.map((node) => [node.id, node]));
      for (let k = 0; k < profile.samples.length; k++) {
        const node = nodes.get(profile.samples[k]);
        const name = `${node.callFrame.functionName || '(anonymous)'} ${path.basename(node.callFrame.url || '')}`.trim();
        self.set(name, (self.get(name) || 0) + (profile.timeDeltas[k] || 0));
      }
      if (firstRuns) await page.close();
    }
    const total = [...self.values()].reduce((a, b) => a + b, 0);
    console.log(`page ${firstRuns ? 'first' : 'free'} runs: ${seconds.map((s) => s.toFixed(3)).join(' s, ')} s; ${(total / 1000).toFixed(0)} ms sampled`);
    const top = [...self.entries()].sort((a, b) => b[1] - a[1]).slice(0, 25);
    for (const [name, micros] of top) console.log(`  ${(100 * micros / total).toFixed(1).padStart(5)}%  ${name}`);
  } finally {
    await session.close();
  }
})();
