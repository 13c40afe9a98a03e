// SPDX-License-Identifier: MIT
// Where the page's free run of the countdown example spends its time:
// Chromium's sampling profiler, through the DevTools protocol, over the
// free runs after a first one, from F4 to the end wait. Prints the
// functions with the most time of their own, and the share of the run
// spent outside the page's code (the browser: painting, garbage, idle).
//
//   node bench/web_profile.js SITE [RUNS]
'use strict';
const path = require('path');
const { openBrowser, openPage } = require('../tests/web/browser.js');
const { countdownRun, openCountdown, freeRun } = require('./web_free_run.js');

const [site, runsText] = process.argv.slice(2);
const runs = Number(runsText || 3);

// The runs after a first one, each profiled from F4 to the end wait only:
// opening the file and the first pause are not the free run.
(async () => {
  const session = await openBrowser(site);
  try {
    const page = await openPage(session);
    await countdownRun(page);
    const cdp = await page.target().createCDPSession();
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
    const self = new Map();
    const seconds = [];
    for (let i = 0; i < runs; i++) {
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
    }
    const total = [...self.values()].reduce((a, b) => a + b, 0);
    console.log(`page free runs: ${seconds.map((s) => s.toFixed(3)).join(' s, ')} s; ${(total / 1000).toFixed(0)} ms sampled`);
    const top = [...self.entries()].sort((a, b) => b[1] - a[1]).slice(0, 25);
    for (const [name, micros] of top) console.log(`  ${(100 * micros / total).toFixed(1).padStart(5)}%  ${name}`);
  } finally {
    await session.close();
  }
})();
