// SPDX-License-Identifier: MIT
// Room to edit and to watch: the editing arrangement (its button, its key,
// kept across F5 and reloads), the page that never scrolls on a laptop,
// notes that look like notes, and the dark page's own controls.
//
//   node workspace_test.js SITE BUILD SOURCE
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { openPage, firstPause, runChecks, setEditorText, workFolder } = require('./browser.js');

const work = workFolder('workspace.');
const examples = path.join(path.resolve(process.argv[4]), 'examples');

// What is on the screen: the editor's lines in view, whether the picture and
// the six keys are wholly inside the window, and whether the page scrolls.
const shown = (page) => page.evaluate(() => {
  const inside = (e) => {
    const r = e.getBoundingClientRect();
    return r.width > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight;
  };
  const scroller = document.querySelector('#editor-frame .cm-scroller');
  const line = document.querySelector('#editor .cm-line').getBoundingClientRect().height;
  return {
    lines: Math.floor(scroller.clientHeight / line),
    picture: inside(document.getElementById('screen')),
    keys: ['key-f1', 'key-f2', 'key-f3', 'key-f4', 'restart', 'key-f6'].every((id) => inside(document.getElementById(id))),
    scrolls: document.scrollingElement.scrollHeight > innerHeight || document.scrollingElement.scrollWidth > innerWidth,
    pressed: document.getElementById('edit-wide').getAttribute('aria-pressed'),
    // The Mac-1 listing in the window, its current line in it.
    mac1: inside(document.getElementById('mac1-listing')) && inside(document.querySelector('#mac1-listing .current')),
    // Words cut short: a button of the dock's bar, a statement of the Mac-1 listing under the address column.
    clipped: [...document.querySelectorAll('#dock-bar button')].filter((b) => b.getClientRects().length && b.scrollWidth > b.clientWidth)
      .map((b) => b.id).concat([...document.querySelectorAll('#mac1-listing li')].filter((l) => l.getClientRects().length &&
        l.querySelector('.statement').getBoundingClientRect().right > l.querySelector('.address').getBoundingClientRect().left + 1)
        .map((l) => 'mac1 ' + l.dataset.address)),
  };
});

async function checkEditWide({ session }) {
  const page = await openPage(session, { width: 1366, height: 650 });
  try {
    const before = await shown(page);
    assert.deepStrictEqual([before.pressed, before.scrolls], ['false', false]);
    await page.click('#edit-wide');
    const wide = await shown(page);
    assert.ok(wide.lines >= 25, `the editor shows ${wide.lines} lines`);
    assert.deepStrictEqual([wide.picture, wide.keys, wide.scrolls, wide.pressed], [true, true, false, 'true'], JSON.stringify(wide));
    // F5 from the editor after an edit, then a reload: still editing.
    await page.click('#editor');
    await page.keyboard.type('# mine\n');
    await page.keyboard.press('F5');
    await firstPause(page, 'MIC1.D1');
    assert.strictEqual((await shown(page)).pressed, 'true', 'F5 left the editing arrangement');
    await page.reload();
    await page.waitForFunction(() => window.mic1 && window.mic1.state().state === 'waiting', { timeout: 30000 });
    const again = await shown(page);
    assert.ok(again.pressed === 'true' && again.lines >= 25, `after a reload: ${JSON.stringify(again)}`);
    // Its key, from the editor: back to the aids, the page still unscrolled.
    await page.click('#editor');
    await page.keyboard.down('Alt');
    await page.keyboard.down('Shift');
    await page.keyboard.press('KeyE');
    await page.keyboard.up('Shift');
    await page.keyboard.up('Alt');
    const back = await shown(page);
    assert.deepStrictEqual([back.pressed, back.scrolls, back.picture, back.keys], ['false', false, true, true], JSON.stringify(back));
    assert.ok(await page.$eval('#aids', (a) => a.checkVisibility()), 'the aids did not come back');
    for (const [width, height] of [[1280, 600], [1366, 650]]) {
      for (const on of [true, false]) {
        await page.setViewport({ width, height });
        if ((await shown(page)).pressed !== String(on)) await page.click('#edit-wide');
        const now = await shown(page);
        assert.deepStrictEqual([now.scrolls, now.picture, now.keys, now.clipped, now.mac1], [false, true, true, [], true],
          `${width} x ${height}, editing ${on}`);
      }
    }
    // The countdown's counts run to five digits: the Mac-1 listing under
    // the picture widens with its count column.
    await page.setViewport({ width: 1280, height: 600 });
    if ((await shown(page)).pressed === 'true') await page.click('#edit-wide');
    await page.select('#examples', '5');
    await firstPause(page, 'MIC1.D5');
    await page.keyboard.press('F4');
    await page.waitForFunction(() => window.mic1.state().state === 'waiting' && window.mic1.state().cycles > 1000000, { timeout: 120000 });
    await page.waitForFunction(() => document.getElementById('mac1-listing').style.getPropertyValue('--count-width') === '5ch');
    assert.deepStrictEqual((await shown(page)).clipped, [], 'the countdown at its end');
  } finally {
    await page.evaluate(() => localStorage.clear());
    await page.close();
  }
  console.log('ok - the editing arrangement: 25 lines beside the picture and the keys, kept by F5 and a reload, on its key');
}

// A note (a source with no text yet) is drawn as one, an error as an error;
// the page's controls and scrollbars are dark.
async function checkNotesAndScheme({ page }) {
  const look = () => page.$eval('#messages', (m) => [m.dataset.kind, getComputedStyle(m).color,
    getComputedStyle(m.querySelector('span') || m).color]);
  await page.select('#examples', await page.$eval('#examples', (s) => (s.querySelector('option[value="new"]') ? 'new' : 'own:untitled.mic')));
  await page.waitForFunction(() => /is empty: type a program/.test(document.getElementById('messages').textContent));
  const note = await look();
  await setEditorText(page, '.micro\nac := nonsense\n');
  await page.click('#restart');
  await page.waitForFunction(() => /has errors/.test(document.getElementById('messages').textContent));
  const error = await look();
  assert.deepStrictEqual([note[0], error[0]], ['note', 'error']);
  assert.notStrictEqual(note[2], error[2], 'a note is coloured as an error');
  assert.strictEqual(await page.evaluate(() => getComputedStyle(document.documentElement).colorScheme), 'dark');
  await page.evaluate(() => localStorage.clear());
  console.log('ok - notes look like notes; the page is dark to its scrollbars');
}

// Binary: the digits in fours, and every word inside the machine view's
// box at each size (no sideways scrolling to find words 20..40).
async function checkBinaryFits({ session }) {
  for (const [width, height] of [[1366, 650], [1920, 1080], [390, 844]]) {
    const page = await openPage(session, { width, height });
    try {
      await page.click('input[name="number-base"][value="bin"]');
      const fit = await page.evaluate(() => {
        const part = document.getElementById('machine-part');
        const box = part.getBoundingClientRect();
        const cells = [...document.querySelectorAll('#machine td')].map((td) => td.getBoundingClientRect());
        return {
          sideways: part.scrollWidth > part.clientWidth,
          outside: cells.filter((r) => r.left < box.left - 0.5 || r.right > box.right + 0.5).length,
          text: document.getElementById('machine').textContent,
        };
      });
      assert.deepStrictEqual([fit.sideways, fit.outside], [false, 0], `${width} x ${height}`);
      assert.match(fit.text, /r2 sp\s*0000 0000 0010 1001/, 'sp = 41 in fours');
    } finally {
      await page.close();
    }
  }
  console.log('ok - binary words in fours fit the machine view at every size');
}

// Check's cases and Compare's words go to the Check tab of the dock: the
// microprogram listing keeps every line it had at 1366 x 650.
async function checkChecksInTheDock({ session }) {
  const page = await openPage(session, { width: 1366, height: 650 });
  try {
    const file = path.join(work, 'MIC1.D6');
    fs.copyFileSync(path.join(examples, 'MIC1.D6'), file);
    const choose = async (input, files) => {
      const [chooser] = await Promise.all([page.waitForFileChooser(), page.click(`label[for=${input}]`)]);
      await chooser.accept(files);
    };
    await choose('open', [file]);
    await firstPause(page, 'MIC1.D6');
    const lines = () => page.$eval('#listing', (l) => Math.floor(l.clientHeight / l.querySelector('li').getBoundingClientRect().height));
    const before = await lines();
    const tests = path.join(work, 'multiply.tests');
    fs.writeFileSync(tests, 'test 2 times 3\n  set 20 = 2\n  set 21 = 3\n  expect 22 = 6\n');
    await choose('open-tests', [tests]);
    await page.waitForFunction(() => document.querySelectorAll('#tests li').length === 1, { timeout: 30000 });
    assert.strictEqual(await page.$eval('#dock', (d) => d.dataset.tab), 'checks');
    assert.ok(await page.$eval('#tests', (t) => t.checkVisibility()), 'the cases are not shown');
    assert.strictEqual(await lines(), before, 'Check took lines of the listing');
    const reference = path.join(work, 'ref.L6');
    fs.writeFileSync(reference, 'not a log\n');
    await choose('open-reference', [reference]);
    await page.waitForFunction(() => document.getElementById('compare').textContent !== '', { timeout: 30000 });
    assert.strictEqual(await lines(), before, 'Compare took lines of the listing');
    assert.ok(before >= 13, `the listing shows ${before} lines`);
    await page.click('#tab-source');
    assert.ok(await page.$eval('#editor', (e) => e.checkVisibility()));
  } finally {
    await page.close();
  }
  console.log('ok - Check and Compare in a tab of the dock, out of the listing\'s way');
}

// On the laptop windows the Check tab under the picture shows three cases
// whole; editing, which hides the listings, keeps Check, Compare and their
// Forget buttons in the Check tab.
async function checkResultsOnLaptops({ session }) {
  const file = path.join(work, 'MIC1.D6');
  fs.copyFileSync(path.join(examples, 'MIC1.D6'), file);
  const tests = path.join(work, 'five.tests');
  fs.writeFileSync(tests, [2, 3, 4, 5, 6].map((n) => `test ${n} times 3\n  set 20 = ${n}\n  set 21 = 3\n  expect 22 = ${3 * n}\n`).join(''));
  const reference = path.join(work, 'ref.L6');
  fs.writeFileSync(reference, 'not a log\n');
  for (const [width, height] of [[1366, 650], [1280, 600]]) {
    for (const editing of [false, true]) {
      const title = `${width} x ${height}${editing ? ', editing' : ''}`;
      const page = await openPage(session, { width, height });
      try {
        const choose = async (input, files) => {
          const [chooser] = await Promise.all([page.waitForFileChooser(), page.click(`label[for=${input}]`)]);
          await chooser.accept(files);
        };
        if ((await shown(page)).pressed !== String(editing)) await page.click('#edit-wide');
        await choose('open', [file]);
        await firstPause(page, 'MIC1.D6');
        if (editing) await page.click('#tab-checks');
        await choose('open-tests', [tests]);
        await page.waitForFunction(() => document.getElementById('tests-summary').textContent === '5 passed, 0 failed', { timeout: 30000 });
        const sight = await page.evaluate(() => {
          const panel = document.getElementById('checks-panel').getBoundingClientRect();
          const whole = [...document.querySelectorAll('#tests li')].filter((li) => {
            const r = li.getBoundingClientRect();
            return r.top >= panel.top - 0.5 && r.bottom <= Math.min(panel.bottom, innerHeight) + 0.5;
          });
          return { whole: whole.length, scrolls: document.scrollingElement.scrollHeight > innerHeight };
        });
        assert.ok(sight.whole >= 3 && !sight.scrolls, `${title}: ${JSON.stringify(sight)}`);
        if (editing) {
          await choose('open-reference', [reference]);
          await page.waitForFunction(() => document.getElementById('compare').textContent !== '', { timeout: 30000 });
          await page.waitForSelector('#forget-reference', { visible: true, timeout: 30000 });
          await page.click('#forget-reference');
          await page.waitForFunction(() => document.getElementById('compare').textContent === '', { timeout: 30000 });
          await page.click('#forget-tests');
          await page.waitForFunction(() => !document.querySelector('#tests li'), { timeout: 30000 });
          assert.ok(await page.$eval('label[for=open-tests]', (l) => l.checkVisibility()), `${title}: Check is gone with the test file`);
        }
      } finally {
        await page.evaluate(() => localStorage.clear());
        await page.close();
      }
    }
  }
  console.log('ok - three cases in sight under the picture on a laptop; Check, Compare and Forget in the Check tab when editing');
}

// The machine view names data words by the source's labels and marks what
// the last step changed; a test case in force keeps the source's names.
async function checkMachineView({ page }) {
  await page.select('#examples', '2');
  await firstPause(page, 'MIC1.D2');
  const names = () => page.$$eval('#machine th', (l) => l.map((e) => e.textContent));
  assert.deepStrictEqual((await names()).filter((n) => /^2[0-2] /.test(n)), ['20 sum', '21 ptr', '22 count']);
  assert.strictEqual(await page.$$eval('#machine td.changed', (l) => l.length), 0);
  await page.keyboard.press('F6');
  await page.waitForFunction(() => window.mic1.state().state === 'waiting' && window.mic1.state().cycles > 0);
  await page.waitForFunction(() => document.querySelector('#machine td.changed'));
  const changed = await page.$$eval('#machine td.changed', (l) => l.map((e) => e.closest('tr').firstChild.textContent));
  // LODD ptr: the accumulator, and the interpreter's own registers.
  assert.ok(changed.includes('r1 ac') && changed.includes('r0 pc') && !changed.some((n) => /^2\d /.test(n)), changed.join(', '));
  // A case in force: the same names in the listing and the view.
  const labels = () => page.$$eval('#listing .label', (l) => l.map((e) => e.textContent).filter(Boolean));
  const before = [await labels(), await names()];
  const tests = path.join(work, 'sum.tests');
  fs.writeFileSync(tests, 'test small\n  set 23 = 1\n  expect 20 = 0\n');
  const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('label[for=open-tests]')]);
  await chooser.accept([tests]);
  await page.waitForSelector('#tests li button');
  await page.click('#tests li button');
  await page.waitForFunction(() => /Case in force/.test(document.getElementById('case-in-force').textContent));
  await firstPause(page, 'MIC1.D2');
  assert.deepStrictEqual([await labels(), await names()], before, 'the case in force lost the source\'s names');
  await page.click('#no-case');
  await firstPause(page, 'MIC1.D2');
  console.log('ok - the machine view names words by their labels and marks what the step changed; a case keeps the names');
}

// A phone: the keys, Back and Stop stay in a bar on the screen while the
// page scrolls to the machine view and the editor, and F6 from the bar
// works there.
async function checkPhoneBar({ session }) {
  const page = await openPage(session, { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
  try {
    const inView = () => page.evaluate(() => ['key-f1', 'key-f2', 'key-f3', 'key-f4', 'restart', 'key-f6', 'back', 'stop']
      .filter((id) => {
        const r = document.getElementById(id).getBoundingClientRect();
        return !(r.top >= 0 && r.bottom <= innerHeight && r.left >= 0 && r.right <= innerWidth);
      }));
    for (const id of ['machine', 'editor-frame']) {
      await page.evaluate((e) => document.getElementById(e).scrollIntoView(), id);
      assert.ok(await page.evaluate(() => scrollY > 300), `the page did not scroll to #${id}`);
      assert.deepStrictEqual(await inView(), [], `scrolled to #${id}`);
    }
    await page.tap('#key-f6');
    await page.waitForFunction(() => window.mic1.state().state === 'waiting' && window.mic1.state().cycles > 0);
    // The end of the page scrolls up from under the bar.
    await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
    const gap = await page.evaluate(() => document.getElementById('key-grid').getBoundingClientRect().top -
      document.getElementById('dock').getBoundingClientRect().bottom);
    assert.ok(gap >= 0, `the bar covers the end of the dock by ${-gap} px`);
  } finally {
    await page.close();
  }
  console.log('ok - on a phone the keys stay in a bar on the screen');
}

// A fault far down the microprogram at 1366 x 650: once its box is shown,
// the faulting line is still in sight in the listing.
async function checkFaultLineInView({ page }) {
  await page.setViewport({ width: 1366, height: 650 });
  await page.select('#examples', await page.$eval('#examples', (s) => (s.querySelector('option[value="new"]') ? 'new' : 'own:untitled.mic')));
  await page.waitForFunction(() => document.getElementById('examples').value.includes('untitled') || document.getElementById('examples').value === 'new');
  await setEditorText(page, '.micro\n' + 'nop\n'.repeat(40) + 'mar := a; rd\nrd\n.registers\na = 41\n');
  await page.keyboard.press('F5');
  await firstPause(page, 'MIC1.D1');
  await page.keyboard.press('F4');
  await page.waitForFunction(() => window.mic1.state().state === 'ended', { timeout: 30000 });
  await page.waitForFunction(() => !document.getElementById('fault').hidden);
  await new Promise((resolve) => setTimeout(resolve, 200));
  const place = await page.evaluate(() => {
    const list = document.getElementById('listing').getBoundingClientRect();
    const line = document.querySelector('#listing .current');
    const r = line.getBoundingClientRect();
    return { address: line.dataset.address, inside: r.top >= list.top - 0.5 && r.bottom <= list.bottom + 0.5 };
  });
  assert.deepStrictEqual(place, { address: '41', inside: true });
  await page.evaluate(() => localStorage.clear());
  console.log('ok - after a fault the faulting line stays in sight');
}

runChecks(process.argv[2], [checkEditWide, checkNotesAndScheme, checkBinaryFits, checkChecksInTheDock, checkResultsOnLaptops, checkMachineView, checkPhoneBar, checkFaultLineInView]);
