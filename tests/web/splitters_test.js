// SPDX-License-Identifier: MIT
// The splitters: dragged with the mouse, moved with the arrow keys, a pane
// folded with Enter, the sizes kept for this size of window across a
// reload, the page unscrolled at 1366 x 650, and none on a phone; on a
// large screen also those of the aids over the dock and the log under the
// source.
//
//   node splitters_test.js SITE BUILD SOURCE
'use strict';
const assert = require('assert');
const { openPage, runChecks } = require('./browser.js');

const sizes = (page) => page.evaluate(() => {
  const box = (id) => document.getElementById(id).getBoundingClientRect();
  const machine = document.getElementById('machine-part');
  return {
    left: Math.round(box('left').width),
    machine: machine.getClientRects().length ? Math.round(box('machine-part').height) : 0,
    column: Number(document.getElementById('column-splitter').getAttribute('aria-valuenow')),
    row: Number(document.getElementById('machine-splitter').getAttribute('aria-valuenow')),
    canvas: Math.round(box('screen').width),
    scrolls: document.scrollingElement.scrollHeight > innerHeight || document.scrollingElement.scrollWidth > innerWidth,
  };
});

// The page lays itself out again at the window's resize event.
const frames = (page) => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));

const centre = (page, id) => page.$eval(id, (e) => {
  const r = e.getBoundingClientRect();
  return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
});

async function checkSplitters({ session }) {
  const page = await openPage(session, { width: 1366, height: 650 });
  try {
    await page.evaluate(() => localStorage.clear());
    const start = await sizes(page);
    assert.deepStrictEqual([start.column, start.left, start.row, start.machine, start.scrolls],
      [start.left, start.canvas, start.machine, start.machine, false], JSON.stringify(start));
    // The mouse: the picture's column 60 px wider, the machine view 30 px taller.
    let at = await centre(page, '#column-splitter');
    await page.mouse.move(at.x, at.y);
    await page.mouse.down();
    await page.mouse.move(at.x + 30, at.y, { steps: 3 });
    await page.mouse.move(at.x + 60, at.y, { steps: 3 });
    await page.mouse.up();
    at = await centre(page, '#machine-splitter');
    await page.mouse.move(at.x, at.y);
    await page.mouse.down();
    await page.mouse.move(at.x, at.y - 30, { steps: 4 });
    await page.mouse.up();
    const dragged = await sizes(page);
    assert.deepStrictEqual([dragged.left, dragged.machine, dragged.canvas, dragged.scrolls],
      [start.left + 60, start.machine + 30, start.canvas, false], JSON.stringify(dragged));
    // The keys: Left twice, Home, End, and the machine view down once.
    await page.focus('#column-splitter');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    assert.strictEqual((await sizes(page)).left, start.left + 40);
    await page.keyboard.press('Home');
    assert.strictEqual((await sizes(page)).left, start.left);
    await page.keyboard.press('End');
    const widest = await sizes(page);
    assert.ok(widest.left > start.left + 60 && !widest.scrolls, JSON.stringify(widest));
    await page.keyboard.press('Home');
    await page.keyboard.press('ArrowRight');
    // Alt+Shift+S from the column's splitter to the machine view's.
    await page.keyboard.down('Alt');
    await page.keyboard.down('Shift');
    await page.keyboard.press('KeyS');
    await page.keyboard.up('Shift');
    await page.keyboard.up('Alt');
    assert.strictEqual(await page.evaluate(() => document.activeElement.id), 'machine-splitter');
    await page.keyboard.press('ArrowDown');
    const keyed = await sizes(page);
    assert.deepStrictEqual([keyed.left, keyed.machine, keyed.row], [start.left + 10, start.machine + 20, start.machine + 20]);
    // Enter folds the machine view away and brings it back.
    await page.keyboard.press('Enter');
    const folded = await sizes(page);
    assert.deepStrictEqual([folded.machine, folded.row, folded.scrolls], [0, 0, false]);
    await page.keyboard.press('Enter');
    assert.strictEqual((await sizes(page)).machine, start.machine + 20);
    await page.keyboard.press('Enter');
    // A reload: the same sizes for this window, the page still unscrolled.
    await page.reload();
    await page.waitForFunction(() => window.mic1 && window.mic1.state().state === 'waiting', { timeout: 30000 });
    const kept = await sizes(page);
    assert.deepStrictEqual([kept.left, kept.machine, kept.canvas, kept.scrolls], [start.left + 10, 0, start.canvas, false], JSON.stringify(kept));
    await page.keyboard.press('Tab');
    await page.focus('#machine-splitter');
    await page.keyboard.press('Enter');
    assert.strictEqual((await sizes(page)).machine, start.machine + 20, 'Enter after a reload did not bring the view back');
    // Another size of window has its own sizes: here the layout as ever.
    await page.setViewport({ width: 1280, height: 600 });
    await frames(page);
    const other = await sizes(page);
    assert.deepStrictEqual([other.left, other.scrolls], [other.canvas, false], JSON.stringify(other));
    // A phone: one column and no splitter.
    await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
    await frames(page);
    const shown = await page.$$eval('.splitter', (all) => all.filter((s) => s.getClientRects().length > 0).length);
    assert.strictEqual(shown, 0, 'a splitter on a phone');
    // Hostile stored sizes are ignored, not used.
    await page.setViewport({ width: 1366, height: 650 });
    await page.evaluate(() => {
      for (let i = 0; i < localStorage.length; i++) {
        const key = localStorage.key(i);
        if (key.startsWith('mic1.layout.panes.')) localStorage.setItem(key, '{"left":"x","machine":-5}');
      }
    });
    await page.reload();
    await page.waitForFunction(() => window.mic1 && window.mic1.state().state === 'waiting', { timeout: 30000 });
    const hostile = await sizes(page);
    assert.deepStrictEqual([hostile.left, hostile.machine, hostile.scrolls], [start.left, start.machine, false], JSON.stringify(hostile));
    assert.deepStrictEqual(page.errors, []);
    await page.evaluate(() => localStorage.clear());
  } finally {
    await page.close();
  }
  console.log('ok - splitters drag, step by the keys, fold with Enter, are kept per window size and never scroll the page');
}

// Where the dock stands under the aids and shows the source over the log
// (a 1080p screen): the aids' splitter over the dock and the log's under
// the source, by mouse and keys, folded with Enter, kept across a reload;
// neither on a laptop, where the dock has tabs under the picture.
const dockSizes = (page) => page.evaluate(() => {
  const height = (id) => {
    const e = document.getElementById(id);
    return e.getClientRects().length ? Math.round(e.getBoundingClientRect().height) : 0;
  };
  const now = (id) => Number(document.getElementById(id).getAttribute('aria-valuenow'));
  return {
    aids: height('aids'),
    dock: height('dock'),
    source: height('source'),
    log: height('log-panel'),
    aidsValue: now('aids-splitter'),
    logValue: now('log-splitter'),
    split: document.getElementById('dock').dataset.split !== undefined,
    scrolls: document.scrollingElement.scrollHeight > innerHeight || document.scrollingElement.scrollWidth > innerWidth,
  };
});

async function checkDockSplitters({ session }) {
  const page = await openPage(session, { width: 1920, height: 1080 });
  try {
    await page.evaluate(() => localStorage.clear());
    const start = await dockSizes(page);
    assert.deepStrictEqual([start.split, start.aidsValue, start.logValue, start.scrolls], [true, start.aids, start.log, false],
      JSON.stringify(start));
    // The mouse: the aids 40 px shorter (the dock taller), the log 50 px taller.
    let at = await centre(page, '#aids-splitter');
    await page.mouse.move(at.x, at.y);
    await page.mouse.down();
    await page.mouse.move(at.x, at.y - 40, { steps: 4 });
    await page.mouse.up();
    const dragged = await dockSizes(page);
    assert.deepStrictEqual([dragged.aids, dragged.dock, dragged.scrolls], [start.aids - 40, start.dock + 40, false], JSON.stringify(dragged));
    at = await centre(page, '#log-splitter');
    await page.mouse.move(at.x, at.y);
    await page.mouse.down();
    await page.mouse.move(at.x, at.y - 50, { steps: 4 });
    await page.mouse.up();
    const logged = await dockSizes(page);
    assert.deepStrictEqual([logged.log, logged.scrolls], [dragged.log + 50, false], JSON.stringify(logged));
    assert.ok(Math.abs(logged.source - (dragged.source - 50)) <= 1, 'the source did not give the log its room');
    // The keys: the aids' Down grows them, the log's Down shrinks it; Enter
    // folds each away and brings it back; the page never scrolls.
    await page.focus('#aids-splitter');
    await page.keyboard.press('ArrowDown');
    assert.strictEqual((await dockSizes(page)).aids, start.aids - 30);
    await page.keyboard.press('Enter');
    const noAids = await dockSizes(page);
    assert.deepStrictEqual([noAids.aids, noAids.aidsValue, noAids.scrolls], [0, 0, false], JSON.stringify(noAids));
    assert.ok(noAids.dock > start.dock + start.aids - 20, JSON.stringify(noAids));
    await page.keyboard.press('Enter');
    assert.strictEqual((await dockSizes(page)).aids, start.aids - 30);
    await page.focus('#log-splitter');
    await page.keyboard.press('ArrowDown');
    const keyed = await dockSizes(page);
    assert.strictEqual(keyed.log, logged.log - 10, JSON.stringify(keyed));
    await page.keyboard.press('Enter');
    const noLog = await dockSizes(page);
    assert.deepStrictEqual([noLog.log, noLog.logValue, noLog.scrolls], [0, 0, false], JSON.stringify(noLog));
    // Alt+Shift+S goes through all four, then back to where it was.
    await page.focus('#column-splitter');
    const visited = [];
    for (let i = 0; i < 3; i++) {
      await page.keyboard.down('Alt');
      await page.keyboard.down('Shift');
      await page.keyboard.press('KeyS');
      await page.keyboard.up('Shift');
      await page.keyboard.up('Alt');
      visited.push(await page.evaluate(() => document.activeElement.id));
    }
    assert.deepStrictEqual(visited, ['machine-splitter', 'aids-splitter', 'log-splitter']);
    // A reload keeps them for this window.
    await page.reload();
    await page.waitForFunction(() => window.mic1 && window.mic1.state().state === 'waiting', { timeout: 30000 });
    const kept = await dockSizes(page);
    assert.deepStrictEqual([kept.aids, kept.log, kept.scrolls], [start.aids - 30, 0, false], JSON.stringify(kept));
    await page.focus('#log-splitter');
    await page.keyboard.press('Enter');
    assert.strictEqual((await dockSizes(page)).log, keyed.log, 'Enter after a reload did not bring the log back');
    // Edit wide and a laptop's window: no such splitter, and the page unscrolled.
    const shown = () => page.$$eval('#aids-splitter, #log-splitter', (all) => all.filter((s) => s.getClientRects().length > 0).length);
    await page.click('#edit-wide');
    await frames(page);
    assert.strictEqual(await shown(), 0, 'a dock splitter in the editing arrangement');
    await page.click('#edit-wide');
    await page.setViewport({ width: 1366, height: 650 });
    await frames(page);
    assert.deepStrictEqual([await shown(), (await dockSizes(page)).scrolls], [0, false]);
    assert.deepStrictEqual(page.errors, []);
    await page.evaluate(() => localStorage.clear());
  } finally {
    await page.close();
  }
  console.log('ok - the aids over the dock and the log under the source split by mouse and keys, fold with Enter, are kept');
}

runChecks(process.argv[2], [checkSplitters, checkDockSplitters]);
