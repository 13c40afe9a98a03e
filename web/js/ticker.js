// SPDX-License-Identifier: MIT
// The page's one timer, for what is looked at again while a run goes on
// (the study aids, the log's tail, the comparison): between the run's
// changes of state the log grows and the machine moves.

const TICK_MS = 50;
const tasks = [];
let timer = null;

function tick() {
  const now = performance.now();
  for (const task of tasks) {
    if (now - task.last < task.period - TICK_MS / 2) continue;
    task.last = now;
    task.run();
  }
}

// Calls run about every period ms.
export function every(period, run) {
  tasks.push({ period, run, last: performance.now() });
  if (!timer) timer = setInterval(tick, TICK_MS);
}
