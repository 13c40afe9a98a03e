// SPDX-License-Identifier: MIT
// The page on the screens students have: on two laptop windows and two
// large ones everything a student needs is in sight with no page scroll,
// the picture at a whole scale; on a phone nothing scrolls sideways and
// the picture fills the width. The microprogram listing shows its longest
// line whole; the listings keep their marked line in sight; the log panel
// scrolls, holds 2,000 lines and follows the end; the editor marks errors
// at their lines; a source's names reach the aids; and after one visit
// the page runs with no network.
//
//   node layout_test.js SITE BUILD SOURCE
'use strict';
const assert = require('assert');
const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { serve } = require('./serve.js');
const {
  openBrowser, openPage, settle, firstPause, pageLog, workFolder, desktop, runChecks, editorText, setEditorText, editorCursor,
  editorMarks,
} = require('./browser.js');

const [site, build, source] = process.argv.slice(2).map((p) => path.resolve(p));
const work = workFolder('mic1layout.');
const { mic1runLog } = desktop(build, work);
const example = (n) => fs.readFileSync(path.join(source, 'examples', 'MIC1.D' + n));

const VIEWPORTS = [
  { title: '1366 x 650', width: 1366, height: 650, scale: 1 },
  { title: '1280 x 600', width: 1280, height: 600, scale: 1 },
  { title: '1920 x 1080', width: 1920, height: 1080, scale: 2 },
  { title: '1920 x 960', width: 1920, height: 960, scale: 2 },
  { title: 'a phone, 390 x 844', width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true, phone: true },
];
// What must be in sight at once: the picture, the keys, the status line,
// the microprogram listing and the machine view.
const NEEDED = ['screen', 'key-f1', 'key-f2', 'key-f3', 'key-f4', 'restart', 'key-f6', 'back', 'stop', 'status', 'listing', 'machine'];

// F2 count times, each once the run waits again (the keyboard's buffer
// holds only a few keys typed ahead).
function stepCycles(page, count) {
  return page.evaluate(async (n) => {
    for (let i = 0; i < n; i++) {
      const before = window.mic1.state().cycles;
      window.mic1.keys(['F2']);
      // At the end F2 moves nothing: the run waits there.
      const start = performance.now();
      for (;;) {
        const now = window.mic1.state();
        if (now.state === 'ended' || (now.state === 'waiting' && now.cycles > before)) break;
        if (now.state === 'waiting' && performance.now() - start > 500) return now;
        await new Promise((resolve) => setTimeout(resolve, 0));
      }
    }
    return window.mic1.state();
  }, count);
}

// Boxes of the needed elements and of the marked lines, and the page's size.
function measure(page, ids) {
  return page.evaluate((needed) => {
    const box = (e) => {
      const r = e.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
    };
    const inner = (e) => {
      const r = e.getBoundingClientRect();
      return { top: r.top + e.clientTop, bottom: r.top + e.clientTop + e.clientHeight };
    };
    const root = document.documentElement;
    const canvas = document.getElementById('screen');
    return {
      boxes: needed.map((id) => ({ id, ...box(document.getElementById(id)) })),
      marked: ['listing', 'mac1-listing'].map((id) => ({
        id,
        list: inner(document.getElementById(id)),
        line: box(document.querySelector(`#${id} .current`)),
      })),
      scroll: { width: root.scrollWidth, height: root.scrollHeight, clientWidth: root.clientWidth, clientHeight: root.clientHeight },
      scale: canvas.dataset.scale,
      rendering: getComputedStyle(canvas).imageRendering,
      ratio: window.devicePixelRatio,
    };
  }, ids);
}

async function checkViewports({ session }) {
  for (const v of VIEWPORTS) {
    const page = await openPage(session, v);
    try {
      // 200 cycles of the showcase: both listings have moved far down.
      const after = await stepCycles(page, 200);
      assert.deepStrictEqual([after.state, after.cycles], ['waiting', 200], `${v.title}: 200 cycles of the showcase`);
      const m = await measure(page, NEEDED);
      for (const b of m.boxes) {
        assert.ok(b.width > 0 && b.height > 0, `${v.title}: #${b.id} is not shown`);
        assert.ok(b.left >= 0 && b.right <= v.width + 0.5, `${v.title}: #${b.id} is not within the width (${b.left}..${b.right})`);
        if (!v.phone) assert.ok(b.top >= 0 && b.bottom <= v.height + 0.5, `${v.title}: #${b.id} is not within the height (${b.top}..${b.bottom})`);
      }
      assert.ok(m.scroll.width <= m.scroll.clientWidth, `${v.title}: the page scrolls sideways (${m.scroll.width} px wide)`);
      if (!v.phone) assert.ok(m.scroll.height <= m.scroll.clientHeight, `${v.title}: the page scrolls (${m.scroll.height} px high)`);
      for (const { id, list, line } of m.marked) {
        assert.ok(line.top >= list.top - 0.5 && line.bottom <= list.bottom + 0.5,
          `${v.title}: the marked line of #${id} is out of sight (${line.top}..${line.bottom} in ${list.top}..${list.bottom})`);
      }
      if (!v.phone) {
        // The longest microinstruction whole: no scrolling sideways, its
        // end neither past the listing's edge nor under the address.
        const w = await page.$eval('#listing', (list) => {
          const edge = list.getBoundingClientRect().left + list.clientLeft + list.clientWidth;
          let widest = null;
          for (const item of list.children) {
            const range = document.createRange();
            range.selectNodeContents(item.querySelector('.statement'));
            const end = range.getBoundingClientRect().right;
            if (!widest || end > widest.end) widest = { end, text: item.textContent, address: item.querySelector('.address').getBoundingClientRect().left };
          }
          return { ...widest, edge, scrollWidth: list.scrollWidth, clientWidth: list.clientWidth };
        });
        assert.ok(w.scrollWidth <= w.clientWidth && w.end <= w.address + 0.5 && w.address < w.edge,
          `${v.title}: the microprogram listing cuts "${w.text}" (its end at ${w.end}, the address at ${w.address}, the edge at ${w.edge}; ${w.scrollWidth} px wide in ${w.clientWidth})`);
      }
      const canvas = m.boxes.find((b) => b.id === 'screen');
      if (v.phone) {
        assert.ok(Math.abs(canvas.width - m.scroll.clientWidth) <= 1, `${v.title}: the picture is ${canvas.width} px wide`);
        const small = m.boxes.filter((b) => b.id.startsWith('key-') || ['restart', 'back', 'stop'].includes(b.id))
          .concat((await measure(page, ['revert', 'open-label'])).boxes)
          .filter((b) => b.height < 44);
        assert.deepStrictEqual(small.map((b) => b.id), [], `${v.title}: buttons too small to tap`);
        // The word of Open in the middle of its box, as on the buttons beside it.
        const offCentre = await page.$eval('#open-label', (label) => {
          const range = document.createRange();
          range.selectNodeContents(label);
          const word = range.getBoundingClientRect();
          const box = label.getBoundingClientRect();
          return Math.abs((word.top + word.bottom) / 2 - (box.top + box.bottom) / 2);
        });
        assert.ok(offCentre <= 2, `${v.title}: the word of Open is ${offCentre} px off the middle of its box`);
      } else {
        assert.strictEqual(m.scale, String(v.scale), `${v.title}: scale`);
        assert.strictEqual(canvas.width, (640 * v.scale) / m.ratio, `${v.title}: the picture's width`);
        assert.strictEqual(m.rendering, 'pixelated', `${v.title}: the picture is smoothed`);
      }
      console.log(`ok - ${v.title}: in sight, no scrolling${v.phone ? ' sideways' : ''}, the marked lines in their listings${v.phone ? '' : ', every microinstruction whole'}`);
    } finally {
      await page.close();
    }
  }
}

const logLines = async (page) => (await pageLog(page)).toString().replace(/\n$/, '').split('\n');
const panel = (page) => page.$eval('#log', (e) => ({
  lines: e.textContent.split('\n'),
  scrollTop: e.scrollTop,
  atEnd: e.scrollTop + e.clientHeight >= e.scrollHeight - 2,
  scrolls: e.scrollHeight > e.clientHeight,
  visibleLines: e.clientHeight / (e.scrollHeight / e.textContent.split('\n').length),
  following: getComputedStyle(document.getElementById('log-follow')).display === 'none',
}));

async function checkLogPanel({ session }) {
  const page = await openPage(session, { width: 1366, height: 650 });
  try {
    await page.select('#examples', '7');
    await firstPause(page, 'MIC1.D7');
    await page.click('#tab-log');
    // Subcycle 2 of a microprogram on its own: its decoded fields are in
    // sight or one panel up (the first pause comes before subcycle 1).
    await page.evaluate(() => window.mic1.keys(['F1', 'F1']));
    await settle(page);
    await page.waitForFunction(() => document.getElementById('log').textContent.includes('Subcycle 2: Decoding begins'), { timeout: 5000 });
    let p = await panel(page);
    const decoding = p.lines.findIndex((l) => l.startsWith('Subcycle 2: Decoding begins'));
    assert.ok(p.atEnd, 'the panel is not at the end of the log');
    assert.ok(p.lines.length - decoding <= 2 * p.visibleLines,
      `the decoded fields are ${p.lines.length - decoding} lines long, the panel shows ${p.visibleLines.toFixed(1)}`);
    // Many cycles later: the last 2,000 lines and more, the newest in sight.
    await stepCycles(page, 250);
    const log = await logLines(page);
    assert.ok(log.length > 2600, `the log has only ${log.length} lines`);
    await page.waitForFunction((last) => document.getElementById('log').textContent.endsWith(last), { timeout: 5000 }, log[log.length - 1]);
    p = await panel(page);
    assert.ok(p.lines.length >= 2000, `the panel holds ${p.lines.length} lines`);
    assert.deepStrictEqual(p.lines.slice(-2000), log.slice(-2000), 'the panel\'s lines are not the log\'s last ones');
    assert.ok(p.scrolls && p.atEnd && p.following, 'the panel does not follow the end');
    // Scrolled up it stays put while the run goes on; a click follows again.
    const box = await (await page.$('#log')).boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.wheel({ deltaY: -400 });
    await page.waitForFunction(() => getComputedStyle(document.getElementById('log-follow')).display !== 'none', { timeout: 2000 });
    const top = (await panel(page)).scrollTop;
    await page.evaluate(() => window.mic1.keys(['F2', 'F2']));
    await settle(page);
    await new Promise((resolve) => setTimeout(resolve, 600));
    p = await panel(page);
    assert.ok(!p.atEnd && p.scrollTop === top, 'the panel jumped while scrolled up');
    await page.click('#log');
    const after = await logLines(page);
    p = await panel(page);
    assert.ok(p.atEnd && p.following && p.lines[p.lines.length - 1] === after[after.length - 1], 'a click did not follow the end');
    console.log('ok - the log panel scrolls, holds 2,000 lines, and follows the end unless scrolled up');
  } finally {
    await page.close();
  }
}

// Errors and warnings at their lines in the gutter; the showcase's Mac-1
// listing and machine view in its source's names, a program file's as
// before.
async function checkEditorAndNames({ page }) {
  await page.select('#examples', '1');
  await firstPause(page, 'MIC1.D1');
  const mac1 = () => page.$$eval('#mac1-listing li', (l) => l.map((e) => e.textContent.replace(/\s+#.*$/, '')));
  const registers = () => page.$$eval('#machine th', (l) => l.map((e) => e.textContent).filter((t) => /^r\d/.test(t)));
  const named = await mac1();
  assert.deepStrictEqual(named.slice(0, 4), ['next: LODD square', 'ADDD odd', 'STOD square', 'CALL store']);
  assert.strictEqual(named[8], 'JNEG next');
  assert.deepStrictEqual((await registers()).slice(0, 3), ['r0 pc', 'r1 ac', 'r2 sp']);
  // A microprogram names its registers as its source does, r10 on.
  await page.select('#examples', '7');
  await firstPause(page, 'MIC1.D7');
  assert.deepStrictEqual((await registers()).slice(9, 14), ['r9', 'r10 a', 'r11 b', 'r12 c', 'r13 d']);
  // The same program file alone: numbers, as before.
  await page.evaluate((b) => window.mic1.open('MIC1.D1', new Uint8Array(b)), Array.from(example(1)));
  await firstPause(page, 'MIC1.D1');
  assert.deepStrictEqual((await mac1()).slice(0, 2), ['LODD 21', 'ADDD 20']);
  assert.deepStrictEqual((await registers()).slice(8, 11), ['r8 amask', 'r9 smask', 'r10 a']);
  // An error and a warning, marked at their lines.
  await page.click('#tab-source');
  await setEditorText(page, '.micro\na := a + 1\nb := nonsense\ngoto 7\n');
  await page.click('#restart');
  assert.deepStrictEqual(await editorMarks(page), [[3, 'error']]);
  await setEditorText(page, '.micro\nmar := a; rd; wr\n');
  await page.click('#restart');
  assert.match(await page.$eval('#diagnostics', (d) => d.textContent), /:2:\d+: warning: /);
  assert.deepStrictEqual(await editorMarks(page), [[2, 'warning']]);
  console.log('ok - the editor marks errors and warnings at their lines; a source\'s names reach the aids');
}

// The window changes size while the student types: the source and the log
// move to another column, and the typing goes on where it was.
async function checkResizeWhileTyping({ session }) {
  const page = await openPage(session, { width: 1366, height: 650 });
  try {
    await page.evaluate(async () => (await import('./js/editor.js')).placeCursor(1, 6));
    const text = await editorText(page);
    for (const [width, height] of [[1920, 1080], [390, 844], [1366, 650]]) {
      const before = await page.$eval('#page', (p) => p.dataset.layout + ' ' + p.dataset.dock);
      await page.setViewport({ width, height });
      await page.waitForFunction((b) => {
        const p = document.getElementById('page');
        return p.dataset.layout + ' ' + p.dataset.dock !== b;
      }, { timeout: 5000 }, before);
      await page.keyboard.type('x');
    }
    const shown = [await editorText(page), (await editorCursor(page))[0]];
    assert.deepStrictEqual(shown, [text.slice(0, 5) + 'xxx' + text.slice(5), true], 'typing did not go on in the editor after the window changed size');
  } finally {
    await page.close();
  }
  console.log('ok - the editor keeps the focus and the cursor when the window changes size');
}

// A copy of the site, visited once, then without a network: it loads and
// runs the showcase to its end with mic1run's log. A new build of the copy
// shows at the next load once the network is back.
async function checkOffline() {
  const copy = path.join(work, 'site');
  fs.cpSync(site, copy, { recursive: true });
  const session = await openBrowser(copy);
  try {
    const page = await openPage(session, { width: 1366, height: 650 });
    await page.evaluate(async () => {
      await navigator.serviceWorker.ready;
      while (!navigator.serviceWorker.controller) await new Promise((resolve) => setTimeout(resolve, 20));
    });
    // No network: the server is gone.
    const port = session.server.address().port;
    session.server.close();
    session.server.closeAllConnections();
    await page.reload();
    await page.waitForFunction(() => window.mic1 && window.mic1.state().state === 'waiting', { timeout: 30000 });
    assert.ok(page.workers().some((worker) => worker.url().endsWith('/js/log_memory.js')),
      'offline, the worker that makes the log\'s blocks did not start');
    for (const key of ['F4', 'F3']) {
      await page.evaluate((k) => window.mic1.keys([k]), key);
      await settle(page);
    }
    assert.deepStrictEqual(await page.evaluate(() => window.mic1.state().exit), 0, 'the run did not end');
    assert.ok((await pageLog(page)).equals(mic1runLog(example(1), '1')), 'the log offline differs from mic1run\'s');
    await page.select('#examples', '6');
    await firstPause(page, 'MIC1.D6');
    // A new build: another page, written with its own version.
    const index = path.join(copy, 'index.html');
    fs.writeFileSync(index, fs.readFileSync(index, 'utf8').replace('<title>MIC1</title>', '<title>MIC1 rebuilt</title>'));
    execFileSync('cmake', ['-DSITE=' + copy, '-DTEMPLATE=' + path.join(source, 'web', 'service_worker.js.in'),
      '-P', path.join(source, 'web', 'site_version.cmake')]);
    await page.reload();
    assert.strictEqual(await page.title(), 'MIC1', 'offline, the page is not the one kept');
    await page.waitForFunction(() => window.mic1 && window.mic1.state().state === 'waiting', { timeout: 30000 });
    session.server = await serve(copy, port);
    await page.reload();
    assert.strictEqual(await page.title(), 'MIC1 rebuilt', 'the new build did not show at the next load');
    await page.waitForFunction(() => window.mic1 && window.mic1.state().state === 'waiting', { timeout: 30000 });
    assert.deepStrictEqual(page.errors, [], 'errors of the page offline');
  } finally {
    await session.close();
  }
  console.log('ok - after one visit the page runs with no network, and a new build shows once it is back');
}

runChecks(site, [checkViewports, checkLogPanel, checkEditorAndNames, checkResizeWhileTyping, checkOffline]);
