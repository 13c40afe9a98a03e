// SPDX-License-Identifier: MIT
// The page's profile and timeline: the counts equal mic1run --profile's for
// the same program; a click on the timeline goes to a cycle (back or
// forward) where the canvas and the log are those of the desktop's run
// stepped there by hand; the countdown's timeline draws quickly after its
// free run; Reset counts, the chart's selection and the count column, drawn
// during a free run and brought up to date at its pause.
//
//   node profile_test.js SITE BUILD SOURCE
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');
const { settle, canvasRgb, pageLog, workFolder, desktop, runChecks } = require('./browser.js');

const [site, build, source] = process.argv.slice(2).map((p) => path.resolve(p));
const work = workFolder('mic1profile.');
const { reference } = desktop(build, work);
const example = (n) => fs.readFileSync(path.join(source, 'examples', 'MIC1.D' + n));

async function open(page, bytes) {
  await page.evaluate((b) => window.mic1.open('MIC1.D1', new Uint8Array(b)), Array.from(bytes));
  return settle(page);
}

const keys = (page, names) => page.evaluate((n) => window.mic1.keys(n), names).then(() => settle(page));

// mic1run --profile's tables, as the page's numbers.
function mic1runProfile(bytes) {
  const dir = fs.mkdtempSync(path.join(work, 'run'));
  fs.writeFileSync(path.join(dir, 'MIC1.D1'), bytes);
  execFileSync(path.join(build, 'mic1run'), ['1', '--profile', 'p.csv', '--log', '/dev/null'], { cwd: dir, stdio: 'ignore' });
  const tables = {};
  for (const block of fs.readFileSync(path.join(dir, 'p.csv'), 'utf8').trim().split('\n\n')) {
    const [header, ...rows] = block.split('\n').map((line) => line.split(','));
    tables[header[0]] = rows;
  }
  const number = (text) => (text === '' ? NaN : Number(text));
  return {
    micro: tables.microinstruction.map((r) => ({ address: Number(r[0]), executions: Number(r[1]), taken: Number(r[3]) })),
    mac1: tables.mac1_address.map((r) => ({ address: r[0] === 'other' ? 'other' : Number(r[0]), opcode: r[1],
      executions: Number(r[2]), cycles: Number(r[3]), fewest: number(r[4]), most: number(r[6]) })),
    opcodes: tables.opcode.map((r) => ({ opcode: r[0], executions: Number(r[1]), cycles: Number(r[2]),
      fewest: number(r[3]), most: number(r[5]) })),
    memory: tables.memory_address.map((r) => ({ address: Number(r[0]), reads: Number(r[1]), writes: Number(r[2]) })),
  };
}

// What the page shows for a cost with no executions: no fewest or most.
const comparable = (rows) => rows.map((r) => ('fewest' in r && !r.executions ? { ...r, fewest: NaN, most: NaN } : r));

async function checkCountsAgainstMic1run({ page }) {
  for (const n of [1, 2, 6, 7, 5]) {
    const bytes = example(n);
    await open(page, bytes);
    const state = await keys(page, ['F4']);
    assert.strictEqual(state.state, 'waiting', `MIC1.D${n}: not at the end wait`);
    const shown = await page.evaluate(() => window.mic1.profile());
    const expected = mic1runProfile(bytes);
    assert.deepStrictEqual(shown.micro, expected.micro, `MIC1.D${n}: the microinstructions' counts`);
    assert.deepStrictEqual(comparable(shown.mac1), comparable(expected.mac1), `MIC1.D${n}: the Mac-1 instructions`);
    assert.deepStrictEqual(comparable(shown.opcodes), comparable(expected.opcodes), `MIC1.D${n}: the opcodes`);
    assert.deepStrictEqual(shown.memory, expected.memory, `MIC1.D${n}: the memory words`);
    assert.strictEqual(shown.cycles, shown.micro.reduce((sum, r) => sum + r.executions, 0));
    // The count column shows the same counts.
    const column = await page.$$eval('#listing li .count', (cells) => cells.map((c) => Number(c.dataset.count)));
    assert.deepStrictEqual(column, expected.micro.map((r) => r.executions), `MIC1.D${n}: the count column`);
    console.log(`ok - MIC1.D${n}: the page's counts are mic1run --profile's`);
  }
  // The countdown's timeline after its free run, the first time the profile
  // is shown: its trace made and drawn. A loaded machine may slow one try,
  // so each try is a new run, and the best of three is held to the bound.
  let first = Infinity;
  for (let attempt = 0; attempt < 3 && first >= 200; attempt++) {
    if (attempt) {
      await page.click('#profile-close');
      await open(page, example(5));
      await keys(page, ['F4']);
    }
    first = Math.min(first, await page.evaluate(() => {
      document.getElementById('tab-profile').click();
      return window.mic1.timeline.draw();
    }));
  }
  const length = await page.evaluate(() => window.mic1.timeline.length());
  assert.strictEqual(length, 1081137, 'the countdown timeline does not hold every cycle');
  assert.ok(first < 200, `the countdown's timeline takes ${first.toFixed(0)} ms`);
  console.log(`ok - the countdown's timeline draws in ${first.toFixed(0)} ms after its free run`);
  await page.click('#profile-close');
}

// The timeline's jumps: to random cycles back and forth, each landing where
// F2 pressed that many times from the start lands on the desktop.
async function checkJumps({ page }) {
  const bytes = example(1);
  await open(page, bytes);
  await keys(page, ['F4']);
  let seed = 36;
  const random = (n) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed % n;
  };
  const total = await page.evaluate(() => window.mic1.state().cycles);
  const targets = [random(total), random(total), 0, total, random(200), random(total)];
  for (const target of targets) {
    assert.ok(await page.evaluate((n) => window.mic1.goToCycle(n), target), `the jump to cycle ${target} was refused`);
    const state = await settle(page);
    assert.strictEqual(state.state, 'waiting', `cycle ${target}: not waiting`);
    assert.strictEqual(state.cycles, target, `the jump to cycle ${target} went to ${state.cycles}`);
    const forward = reference(bytes, '1', Array.from({ length: target }, () => ['F2']));
    const frame = forward.frames[forward.waits - 1];
    assert.ok((await canvasRgb(page)).equals(frame), `cycle ${target}: the canvas differs from the desktop's`);
    const log = await pageLog(page);
    assert.ok(log.equals(forward.log), `cycle ${target}: the log differs (${log.length} bytes against ${forward.log.length})`);
    const profile = await page.evaluate(() => window.mic1.profile());
    assert.strictEqual(profile.cycles, target, `cycle ${target}: the profile counts ${profile.cycles} cycles`);
    console.log(`ok - the timeline's jump to cycle ${target} is the forward run's`);
  }
  // A step after a jump goes on from there.
  const state = await keys(page, ['F2']);
  assert.strictEqual(state.cycles, targets[targets.length - 1] + 1);
  // Past the cycles the run has reached there is nothing to go to.
  assert.strictEqual(await page.evaluate((n) => window.mic1.goToCycle(n), total + 1), false);
  console.log('ok - a jump past the run is refused, a step after a jump goes on');
}

// The timeline's plot after the countdown's free run: in every view each
// lane's scale puts the bounds of the samples in view at its band's top and
// foot (a steady value in the middle), drawn at once; the keys, the wheel and
// a drag zoom and pan; a click goes to the cycle under the pointer.
async function checkTimelinePlot({ page }) {
  await open(page, example(5));
  await keys(page, ['F4']);
  await page.click('#tab-profile');
  for (const cell of ['td[data-register="1"]', 'td[data-memory="20"]']) {
    await page.$eval('#machine ' + cell, (e) => e.previousElementSibling.click());
  }
  const total = await page.evaluate(() => window.mic1.timeline.length());
  const lanesIn = (first, last) => page.evaluate((a, b) => {
    window.mic1.timeline.setRange(a, b);
    // Read before the page's next turn: the plot is drawn in setRange.
    const canvas = document.querySelector('#timeline canvas');
    const over = document.querySelector('#timeline .u-over').getBoundingClientRect();
    const box = canvas.getBoundingClientRect();
    const ratio = canvas.width / box.width;
    const g = canvas.getContext('2d');
    return window.mic1.timeline.lanes().map((lane) => {
      // The lane's colour among its band's pixels.
      const pixels = g.getImageData(Math.round((over.left - box.left) * ratio), Math.round((over.top - box.top + lane.top) * ratio),
        Math.round(over.width * ratio), Math.round(lane.height * ratio)).data;
      let lit = 0;
      for (let i = 0; i < pixels.length; i += 4) if (pixels[i] + pixels[i + 1] + pixels[i + 2] > 3 * 0x60) lit++;
      return { ...lane, lit, view: window.mic1.timeline.view() };
    });
  }, first, last);
  for (const [first, last] of [[0, total], [71000, 71400], [500000, 500008], [1000, 900000]]) {
    const lanes = await lanesIn(first, last);
    assert.deepStrictEqual(lanes.map((l) => l.name), ['MPC', 'PC', 'ac', 'm[20]', 'N', 'Z']);
    for (const lane of lanes) {
      const where = `cycles ${first} to ${last}, ${lane.name}`;
      assert.ok(lane.samples > 0, `${where}: no samples`);
      if (lane.name === 'N' || lane.name === 'Z') continue;
      assert.ok(lane.lit > 0, `${where}: nothing drawn in its band`);
      if (lane.least === lane.most) {
        assert.ok(Math.abs(lane.leastAt - (lane.top + lane.height / 2)) < 1, `${where}: a steady value at ${lane.leastAt}`);
      } else {
        assert.ok(Math.abs(lane.mostAt - (lane.top + 2)) < 1 && Math.abs(lane.leastAt - (lane.top + lane.height - 2)) < 1,
          `${where}: ${lane.most} at ${lane.mostAt} and ${lane.least} at ${lane.leastAt}, its band ${lane.top} to ${lane.top + lane.height}`);
      }
    }
    console.log(`ok - cycles ${first} to ${last}: every lane drawn in its band, on the bounds of its samples in view`);
  }
  // The keys zoom and pan around the current cycle (the end), 0 shows all.
  const view = () => page.evaluate(() => window.mic1.timeline.view());
  await page.evaluate(() => window.mic1.timeline.setRange(0, 1e9));
  await page.focus('#timeline');
  await page.keyboard.press('+');
  const zoomed = await view();
  assert.ok(Math.abs(zoomed[1] - total) < 1 && Math.abs(zoomed[1] - zoomed[0] - 0.8 * total) < 1, `+ gave ${zoomed}`);
  await page.keyboard.press('ArrowLeft');
  const panned = await view();
  assert.ok(Math.abs(panned[0] - (zoomed[0] - 0.08 * total)) < 1, `ArrowLeft gave ${panned} from ${zoomed}`);
  await page.keyboard.press('0');
  assert.deepStrictEqual(await view(), [0, total]);
  // The wheel zooms in around the pointer; a drag pans without a jump.
  const over = await page.$eval('#timeline .u-over', (e) => { const r = e.getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width, height: r.height }; });
  await page.mouse.move(over.x + over.width / 2, over.y + 20);
  await page.mouse.wheel({ deltaY: -100 });
  const wheeled = await view();
  assert.ok(Math.abs(wheeled[1] - wheeled[0] - 0.8 * total) < 1 && Math.abs((wheeled[0] + wheeled[1]) / 2 - total / 2) < total / over.width,
    `the wheel gave ${wheeled}`);
  await page.mouse.down();
  await page.mouse.move(over.x + over.width / 2 + 40, over.y + 20, { steps: 4 });
  await page.mouse.up();
  const dragged = await view();
  const perPixel = (wheeled[1] - wheeled[0]) / over.width;
  assert.ok(Math.abs(dragged[0] - (wheeled[0] - 40 * perPixel)) < 2 * perPixel, `the drag gave ${dragged} from ${wheeled}`);
  assert.strictEqual((await page.evaluate(() => window.mic1.state())).cycles, total, 'a drag went to a cycle');
  // Two fingers spread to four times their distance: a quarter of the cycles, around their middle.
  const touch = await page.createCDPSession();
  const fingers = (d) => [{ x: over.x + over.width / 2 - d, y: over.y + 20, id: 1 }, { x: over.x + over.width / 2 + d, y: over.y + 20, id: 2 }];
  await touch.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: fingers(20) });
  for (const d of [30, 50, 80]) await touch.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: fingers(d) });
  await touch.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  const pinched = await view();
  const middle = (dragged[0] + dragged[1]) / 2;
  const span = (dragged[1] - dragged[0]) / 4;
  assert.ok(Math.abs(pinched[0] - (middle - span / 2)) < 2 * perPixel && Math.abs(pinched[1] - pinched[0] - span) < 1,
    `the pinch gave ${pinched} from ${dragged}`);
  assert.strictEqual((await page.evaluate(() => window.mic1.state())).cycles, total, 'a pinch went to a cycle');
  console.log('ok - the keys, the wheel, a drag and a pinch zoom and pan the timeline');
  // A click goes to the cycle under the pointer, back through the step back.
  await page.evaluate(() => window.mic1.timeline.setRange(2000, 2400));
  const x = Math.round(over.width * 0.3);
  await page.mouse.click(over.x + x, over.y + 20);
  const state = await settle(page);
  const [first, last] = await view();
  const expected = Math.round(first + (x / over.width) * (last - first));
  assert.ok(state.state === 'waiting' && Math.abs(state.cycles - expected) <= 1, `the click went to cycle ${state.cycles}, not ${expected}`);
  assert.strictEqual((await page.evaluate(() => window.mic1.profile())).cycles, state.cycles);
  await page.click('#profile-close');
  console.log(`ok - a click on the timeline goes to cycle ${state.cycles}, the one under the pointer`);
}

async function checkResetAndSelection({ page }) {
  await open(page, example(1));
  for (let i = 0; i < 3; i++) await keys(page, ['F2']);
  // A count of one in the titles: "1 time", not "1 times".
  const titles = await page.$$eval('#listing .count, #mac1-listing .count, #machine td[data-memory]', (l) => l.map((e) => e.title));
  assert.ok(titles.some((t) => t.startsWith('1 cycle (')) && titles.includes('read 1 time, written 0 times'),
    JSON.stringify(titles.filter((t) => /\b1 /.test(t))));
  assert.deepStrictEqual(titles.filter((t) => /\b1 (times|cycles|executions)\b/.test(t)), [], 'a count of one in the plural');
  await page.evaluate(() => window.mic1.resetCounts());
  for (let i = 0; i < 2; i++) await keys(page, ['F2']);
  const profile = await page.evaluate(() => window.mic1.profile());
  const cycles = await page.evaluate(() => window.mic1.state().cycles);
  assert.strictEqual(profile.cycles, 2, `Reset counts does not count from the reset (at cycle ${cycles})`);
  assert.strictEqual(profile.micro.reduce((sum, r) => sum + r.executions, 0), 2);
  await keys(page, ['F4']);
  // The chart's bar of an opcode selects the Mac-1 lines of that opcode.
  const selected = await page.evaluate(() => window.mic1.selectOpcode('LODD'));
  const lines = await page.$$eval('#mac1-listing li', (l) => l.map((e) => e.textContent));
  assert.ok(selected.length > 0, 'no line selected');
  for (const address of selected) assert.match(lines[address], /LODD/, `line ${address} is not a LODD`);
  // A click on the chart's bar does the same, and a second click undoes it.
  await page.click('#tab-profile');
  const ran = (await page.evaluate(() => window.mic1.profile())).opcodes.filter((o) => o.cycles > 0).map((o) => o.opcode);
  const bar = ran.indexOf('STOD');
  const clickBar = async () => {
    const box = await page.$eval('#profile-chart .u-over', (e) => { const r = e.getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; });
    await page.mouse.click(box[0] + ((bar + 0.5) / ran.length) * box[2], box[1] + box[3] - 3);
  };
  await clickBar();
  const marked = () => page.$$eval('#mac1-listing li.selected', (l) => l.map((e) => e.textContent));
  const stod = await marked();
  assert.ok(stod.length > 0 && stod.every((line) => /STOD/.test(line)), `the bar marks ${JSON.stringify(stod)}`);
  await clickBar();
  assert.deepStrictEqual(await marked(), [], 'a second click leaves lines marked');
  await page.click('#profile-close');
  console.log('ok - Reset counts, and the chart selects its lines');
}

// During a free run the counts are drawn over the count column, in the
// frames the run gives the page; the cells and their titles wait for the
// pause, which clears the drawing and leaves the cells as a stepped run's.
async function checkFreeRunCounts({ page }) {
  await open(page, example(5));
  const seen = await page.evaluate(async () => {
    const cells = () => [...document.querySelectorAll('#listing li .count')].map((c) => c.dataset.count + '|' + c.title);
    const before = cells();
    window.mic1.keys(['F4']);
    const frames = [];
    while (window.mic1.state().state === 'running') {
      await new Promise((resolve) => requestAnimationFrame(resolve));
      if (window.mic1.state().state !== 'running') break;
      const canvas = document.querySelector('#micro-part canvas.live-counts');
      const inked = canvas && canvas.width ? canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data.some((v) => v) : false;
      frames.push({ inked, cellsKept: cells().join() === before.join() });
    }
    return { frames };
  });
  assert.ok(seen.frames.length > 0, 'no frame during the free run');
  assert.ok(seen.frames.every((f) => f.inked), `a frame of the free run drew no counts: ${JSON.stringify(seen.frames)}`);
  assert.ok(seen.frames.every((f) => f.cellsKept), 'the cells changed during the free run');
  await settle(page);
  // The canvas is kept for the next run, cleared.
  assert.strictEqual(await page.evaluate(() => [...document.querySelectorAll('canvas.live-counts')].filter((canvas) =>
    canvas.width && canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data.some((v) => v)).length), 0,
  'the drawing stayed at the pause');
  const column = await page.$$eval('#listing li .count', (cells) => cells.map((c) => Number(c.dataset.count)));
  const profile = await page.evaluate(() => window.mic1.profile());
  assert.deepStrictEqual(column, profile.micro.map((r) => r.executions), 'the count column at the pause');
  console.log(`ok - a free run draws its counts in each of its ${seen.frames.length} frames, the pause brings the cells up to date`);
}

runChecks(site, [checkCountsAgainstMic1run, checkJumps, checkTimelinePlot, checkResetAndSelection, checkFreeRunCounts]);
