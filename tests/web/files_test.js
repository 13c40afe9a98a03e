// SPDX-License-Identifier: MIT
// The page with one's own files, acting as a user: the file chooser, a
// drop, typing in the editor, the download. A program file and its source
// give the desktop's run; an edited source runs after F5, one with an error
// runs nothing and keeps the old program; the downloaded log is mic1run's;
// every bad input gets its message and the page goes on working; the log
// stops a free run at 256 MB; everything fits a laptop screen; names of
// files and links are cleaned of marks that break or turn their text.
//
//   node files_test.js SITE BUILD SOURCE
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const { openPage, settle, firstPause, pageLog, workFolder, desktop, runChecks, editorText, editorCursor } = require('./browser.js');

const [site, build, source] = process.argv.slice(2).map((p) => path.resolve(p));
const work = workFolder('mic1files.');
const examples = path.join(source, 'examples');
const { assemble, mic1runLog } = desktop(build, work);

async function runToEnd(page) {
  await page.keyboard.press('F4');
  await settle(page);
  await page.keyboard.press('F3');
  return settle(page);
}

async function chooseFile(page, file) {
  const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('label[for=open]')]);
  await chooser.accept([file]);
}

// A drop of a file with this name and content on the page.
async function dropFile(page, name, text) {
  await page.evaluate((fileName, content) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([content], fileName));
    document.getElementById('screen').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
  }, name, text);
}

const messages = (page) => page.$eval('#messages', (m) => m.textContent);

async function checkProgramFileAndSource({ page }) {
  const programFile = path.join(work, 'MIC1.D2');
  fs.copyFileSync(path.join(examples, 'MIC1.D2'), programFile);
  const expected = mic1runLog(fs.readFileSync(programFile), '2');
  await chooseFile(page, programFile);
  await firstPause(page, 'MIC1.D2');
  assert.match(await editorText(page), /as a source \(mic1asm --list\)/, 'the listing is not in the editor');
  await runToEnd(page);
  assert.ok((await pageLog(page)).equals(expected), 'the program file\'s log differs from mic1run\'s');
  // Its source, dropped on the page, runs as MIC1 1 with the same log.
  await dropFile(page, 'sum.mic', fs.readFileSync(path.join(examples, 'src', 'sum.mic'), 'utf8'));
  await firstPause(page, 'MIC1.D1');
  assert.strictEqual((await editorText(page)).slice(0, 20), fs.readFileSync(path.join(examples, 'src', 'sum.mic'), 'utf8').slice(0, 20));
  await runToEnd(page);
  assert.ok((await pageLog(page)).equals(expected), 'the source\'s log differs from its program file\'s');
  console.log('ok - a program file and its source give mic1run\'s log');
}

async function checkEditing({ page }) {
  const first = '.micro\nmar := a; mbr := b; wr\nwr\n.registers\na = 20\nb = 7\n';
  await dropFile(page, 'store.mic', first);
  await firstPause(page, 'MIC1.D1');
  // Typing a new program into the editor: it runs at F5.
  await page.click('#editor');
  await page.keyboard.down('Control');
  await page.keyboard.press('a');
  await page.keyboard.up('Control');
  await page.keyboard.type('.micro\nmar := a; mbr := b; wr\nwr\n.registers\na = 21\nb = 9\n');
  assert.strictEqual((await page.evaluate(() => window.mic1.state())).cycles, 0, 'typing in the editor reached the run');
  await page.keyboard.press('F5');
  await firstPause(page, 'MIC1.D1');
  await runToEnd(page);
  const edited = (await pageLog(page)).toString();
  assert.match(edited, /Memory\[21\] = 9/, 'the edited program did not run');
  const editedLog = mic1runLog(assemble('.micro\nmar := a; mbr := b; wr\nwr\n.registers\na = 21\nb = 9\n'));
  assert.strictEqual(edited, editedLog.toString(), 'the edited program\'s log differs from mic1run\'s');
  // An edit with an error: its place is shown, nothing runs.
  await page.keyboard.press('F5');
  await firstPause(page, 'MIC1.D1');
  await page.click('#editor');
  await page.keyboard.press('End');
  await page.keyboard.down('Control');
  await page.keyboard.press('Home');
  await page.keyboard.up('Control');
  await page.keyboard.type('ac := pc; sp := ir\n');
  await page.keyboard.press('F2');
  await settle(page);
  const before = await page.evaluate(() => window.mic1.state());
  await page.click('#restart');
  const link = await page.waitForSelector('#diagnostics a.error');
  const text = await link.evaluate((a) => a.textContent);
  assert.match(text, /^store\.mic:1:11: error: /, `the error is shown as ${text}`);
  assert.match(await messages(page), /store\.mic has errors/);
  const after = await settle(page);
  assert.deepStrictEqual([after.state, after.cycles], [before.state, before.cycles], 'a source with an error changed the run');
  await link.click();
  const cursor = await editorCursor(page);
  assert.deepStrictEqual(cursor, [true, 10], 'the link did not put the cursor on the error');
  console.log('ok - an edited source runs at F5; an error shows its place and runs nothing');
}

async function checkDownload({ page }) {
  const folder = fs.mkdtempSync(path.join(work, 'download.'));
  const cdp = await page.target().createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: folder });
  await page.select('#examples', '7');
  await firstPause(page, 'MIC1.D7');
  await runToEnd(page);
  // The tail under the picture ends with the log's last line, in sight.
  await page.waitForFunction(() => {
    const tail = document.getElementById('log');
    const log = new TextDecoder().decode(window.mic1.logSlice(-200)).trimEnd().split('\n');
    return tail.textContent.endsWith(log[log.length - 1]) && tail.scrollTop + tail.clientHeight >= tail.scrollHeight - 1;
  }, { timeout: 5000 }).catch(() => assert.fail('the log\'s last line is not in sight under the picture'));
  await page.click('#download-log');
  const file = path.join(folder, 'MIC1.L7');
  for (let i = 0; i < 200 && !fs.existsSync(file); i++) await new Promise((r) => setTimeout(r, 50));
  assert.ok(fs.existsSync(file), 'no MIC1.L7 was downloaded');
  assert.ok(fs.readFileSync(file).equals(mic1runLog(fs.readFileSync(path.join(examples, 'MIC1.D7')), '7')),
    'the downloaded log differs from mic1run\'s');
  console.log('ok - the downloaded log is mic1run\'s');
}

async function checkBadInputs({ page }) {
  const big = path.join(work, 'big.mic');
  fs.writeFileSync(big, Buffer.alloc(10 << 20, 'x'));
  const binary = path.join(work, 'MIC1.D4');
  fs.writeFileSync(binary, Buffer.from([0x7f, 0x45, 0x4c, 0x46, 2, 1, 1, 0, 0, 0]));
  const empty = path.join(work, 'empty.mic');
  fs.writeFileSync(empty, '');
  const prose = path.join(work, 'notes.txt');
  fs.writeFileSync(prose, 'Remember to hand in the\nassignment on Friday.\n');
  const faulty = path.join(work, 'faulty.mic');
  fs.writeFileSync(faulty, '.micro\nac := nothing\n');
  const cases = [
    [empty, /empty\.mic is empty/],
    [big, /big\.mic is 10485760 bytes: too large/],
    [binary, /MIC1\.D4 is not a text file/],
    [prose, /notes\.txt is neither a program file \(MIC1\.Dn\) nor a source \(\.mic\)/],
    [faulty, /faulty\.mic has errors/],
  ];
  await page.select('#examples', '3');
  await firstPause(page, 'MIC1.D3');
  for (const [file, message] of cases) {
    await chooseFile(page, file);
    await page.waitForFunction((pattern) => new RegExp(pattern).test(document.getElementById('messages').textContent),
      { timeout: 10000 }, message.source).catch(() => {});
    assert.match(await messages(page), message, `${path.basename(file)}: the message area says ${await messages(page)}`);
    // The page still works: the old program takes its keys.
    await page.keyboard.press('F1');
    const state = await settle(page);
    assert.deepStrictEqual([state.state, state.file], ['waiting', 'MIC1.D3'], `${path.basename(file)}: the run is gone`);
  }
  assert.match(await page.$eval('#diagnostics', (d) => d.textContent), /faulty\.mic:2:7: error: /);
  console.log('ok - every bad input gets its message, and the page goes on');
}

async function checkLogSteps({ page }) {
  // A microprogram without end: its detailed log passes 256 MB.
  await dropFile(page, 'forever.mic', '.micro\nloop: a := a + 1; goto loop\n');
  await firstPause(page, 'MIC1.D1');
  await page.evaluate(() => window.mic1.keys(['F4']));
  const stopped = await settle(page, 180000);
  const length = await page.evaluate(() => window.mic1.logLength());
  assert.strictEqual(stopped.state, 'waiting');
  assert.ok(length >= 256 << 20 && length < (256 << 20) + (1 << 20), `stopped at ${length} bytes`);
  assert.match(await messages(page), /The trace log has passed 256 MB/);
  // The next key goes on.
  await page.evaluate(() => window.mic1.keys(['F2']));
  const next = await settle(page);
  const grown = await page.evaluate(() => window.mic1.logLength());
  assert.ok(next.state === 'waiting' && next.cycles <= stopped.cycles + 1 && grown > length,
    `F2 did not go on to the end of the cycle (${stopped.cycles} to ${next.cycles} cycles, ${length} to ${grown} bytes)`);
  assert.doesNotMatch(await messages(page), /The trace log has passed/, 'the note stayed after the run went on');
  await page.evaluate(() => window.mic1.keys(['F3']));
  await settle(page);
  console.log(`ok - a free run stops when the log passes 256 MB (${stopped.cycles} cycles)`);
}

// When the browser has no memory for more of the log, the run ends as after
// a failed write of the file, the log keeps what it had, the page goes on.
async function checkLogOutOfMemory({ session }) {
  // The worker that makes the log's first blocks finds no memory either.
  const page = await openPage(session, undefined, () => {
    window.Worker = class {
      postMessage() {
        setTimeout(() => this.onmessage({ data: null }), 0);
      }
      terminate() {}
    };
  });
  try {
    await page.evaluate(() => {
      const Real = window.Uint8Array;
      let blocks = 0;
      window.Uint8Array = new Proxy(Real, {
        construct(target, args) {
          if (args[0] === 1 << 24 && ++blocks > 1) throw new RangeError('Array buffer allocation failed');
          return new target(...args);
        },
      });
    });
    await page.select('#examples', '5');
    await firstPause(page, 'MIC1.D5');
    await page.evaluate(() => window.mic1.keys(['F4']));
    const ended = await settle(page);
    assert.deepStrictEqual([ended.state, ended.exit], ['ended', 1], 'the run did not end as after a failed write');
    const length = await page.evaluate(() => window.mic1.logLength());
    assert.strictEqual(length, 2 << 24, 'the log does not keep the blocks it had');
    assert.match(await messages(page), /^Cannot write output log file MIC1\.L5\nThe browser has no memory for more of the trace log: it keeps its first 33554432 bytes/);
    assert.deepStrictEqual(page.errors, []);
    await page.select('#examples', '3');
    await firstPause(page, 'MIC1.D3');
  } finally {
    await page.close();
  }
  console.log('ok - a log the browser has no memory for ends the run as a failed write does');
}

async function checkLayout({ session }) {
  for (const [width, height, scale] of [[1366, 768, 1], [2560, 1440, 3]]) {
    const page = await openPage(session, { width, height });
    const boxes = await page.evaluate(() => ['examples', 'open', 'editor', 'screen', 'keys', 'log', 'download-log', 'restart', 'messages']
      .map((id) => {
        // The editor's box is its frame: the text inside it is as tall as the source.
        const element = id === 'open' ? document.querySelector('label[for=open]')
          : document.getElementById(id === 'editor' ? 'editor-frame' : id);
        const r = element.getBoundingClientRect();
        return { id, left: r.left, top: r.top, right: r.right, bottom: r.bottom };
      }));
    for (const b of boxes) {
      assert.ok(b.left >= 0 && b.top >= 0 && b.right <= width && b.bottom <= height,
        `${width} x ${height}: #${b.id} is outside the screen (${JSON.stringify(b)})`);
    }
    assert.strictEqual(await page.$eval('#screen', (c) => c.dataset.scale), String(scale), `${width} x ${height}: scale`);
    await page.close();
  }
  console.log('ok - the page fits 1366 x 768 at scale 1, and 2560 x 1440 gets scale 3');
}

// A name that would turn the text's direction or break its line is shown
// and kept without those marks, the same whether the file was chosen,
// dropped or came in a link.
async function checkHostileNames({ session }) {
  const page = await openPage(session);
  try {
    const shownName = () => page.evaluate(async () => (await import('./js/editor.js')).currentSource().name);
    const chosen = path.join(work, 'c\u2066d\u200f\u0007.mic');
    fs.writeFileSync(chosen, '.micro\nnop\n');
    const cases = [
      ['dropped', 'a\nb<i>.mic', 'ab<i>.mic'],
      ['dropped', '\u202egnp.mic', 'gnp.mic'],
      ['chosen', chosen, 'cd.mic'],
      ['link', '\u202ee\u2069\u200ef.mic', 'ef.mic'],
    ];
    for (const [route, name, expected] of cases) {
      if (route === 'dropped') await dropFile(page, name, '.micro\nnop\n');
      else if (route === 'chosen') await chooseFile(page, name);
      else {
        const text = zlib.deflateRawSync(Buffer.from('.micro\nnop\nnop\n')).toString('base64url');
        await page.goto(session.url + '#source=' + text + '&name=' + encodeURIComponent(name));
        await page.waitForFunction(() => window.mic1 && window.mic1.state().state === 'waiting', { timeout: 30000 });
      }
      await page.waitForFunction((n) => document.getElementById('examples').value === 'own:' + n, { timeout: 10000 }, expected)
        .catch(() => {});
      assert.strictEqual(await shownName(), expected, `${route} ${JSON.stringify(name)}`);
      assert.strictEqual(await page.$eval('#examples', (s) => s.value), 'own:' + expected);
    }
    const options = await page.$$eval('#examples option', (l) => l.map((o) => o.value + o.textContent));
    assert.ok(options.every((o) => !/[\u0000-\u001f\u200e\u200f\u202a-\u202e\u2066-\u2069]/.test(o)), JSON.stringify(options));
    assert.deepStrictEqual(page.errors, []);
  } finally {
    await page.close();
  }
  console.log('ok - names of files chosen, dropped or linked lose the marks that break or turn their text');
}

runChecks(site, [
  checkProgramFileAndSource,
  checkHostileNames,
  checkEditing,
  checkDownload,
  checkBadInputs,
  checkLogSteps,
  checkLogOutOfMemory,
  checkLayout,
]);
