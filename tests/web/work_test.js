// SPDX-License-Identifier: MIT
// The page as a place to do homework, acting as a student: the text kept
// over a reload and a closed tab, the examples list with its edited marks
// and its way back, the downloads against mic1asm, a shared link opened in
// another browser profile against mic1run, keys on the controls, Stop and
// the status line, refused program files with their places against
// mic1asm --check, and the log's bound with the memory it gives back.
//
//   node work_test.js SITE BUILD SOURCE
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { execFileSync, spawnSync } = require('child_process');
const {
  openBrowser, settle, firstPause, newRun, pageLog, workFolder, desktop, runChecks, editorText, setEditorText, editorCursor,
} = require('./browser.js');

const [site, build, source] = process.argv.slice(2).map((p) => path.resolve(p));
const work = workFolder('mic1work.');
const examples = path.join(source, 'examples');
const { assemble, mic1runLog } = desktop(build, work);
const mic1asm = path.join(build, 'mic1asm');

// A page of the site in a browser context (a profile of its own).
async function openIn(context, url) {
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  await page.setViewport({ width: 1366, height: 768 });
  await page.goto(url);
  await page.waitForFunction(() => window.mic1 && window.mic1.state().state === 'waiting', { timeout: 30000 });
  return page;
}

async function closePage(page) {
  assert.deepStrictEqual(page.errors, [], 'the page reported errors');
  await page.close();
}

const messages = (page) => page.$eval('#messages', (m) => m.textContent);
const beeps = (page) => page.evaluate(() => window.mic1.beeps());
const optionText = (page, value) => page.$eval(`#examples option[value="${value}"]`, (o) => o.textContent);

async function typeAtEnd(page, text) {
  await page.click('#editor');
  await page.keyboard.down('Control');
  await page.keyboard.press('End');
  await page.keyboard.up('Control');
  await page.keyboard.type(text);
}

async function replaceEditorText(page, text) {
  await page.click('#editor');
  await page.keyboard.down('Control');
  await page.keyboard.press('a');
  await page.keyboard.up('Control');
  await page.keyboard.type(text);
}

async function chooseFile(page, file) {
  const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('label[for=open]')]);
  await chooser.accept([file]);
}

async function runToEnd(page) {
  await page.keyboard.press('F4');
  await settle(page);
  await page.keyboard.press('F3');
  return settle(page);
}

async function waitForFile(file) {
  for (let i = 0; i < 400 && !fs.existsSync(file); i++) await new Promise((r) => setTimeout(r, 50));
  assert.ok(fs.existsSync(file), `${path.basename(file)} was not downloaded`);
  // Chromium writes under another name and renames at the end.
  await new Promise((r) => setTimeout(r, 200));
  return fs.readFileSync(file);
}

async function downloadsInto(page) {
  const folder = fs.mkdtempSync(path.join(work, 'download.'));
  const cdp = await page.target().createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: folder });
  return folder;
}

const PROGRAM = '.micro\nmar := a; mbr := b; wr\nwr\n.registers\na = 22\nb = 5\n';

async function checkKeptWork({ session }) {
  const context = await session.browser.createBrowserContext();
  try {
    let page = await openIn(context, session.url);
    // An example edited, then the page reloaded: the edit is back, marked.
    await newRun(page, 'MIC1.D2', () => page.select('#examples', '2'));
    const original = await editorText(page);
    await typeAtEnd(page, '# my own note\n');
    const edited = await editorText(page);
    assert.match(await optionText(page, '2'), /\(edited\)$/, 'the edited example is not marked');
    await page.reload();
    await firstPause(page, 'MIC1.D2');
    assert.strictEqual(await editorText(page), edited, 'the reload lost the edit');
    assert.strictEqual(await page.$eval('#examples', (s) => s.value), '2');
    // A program of one's own, typed into a new source: its messages name it.
    await page.select('#examples', 'new');
    await page.waitForFunction(async () => (await import('./js/editor.js')).currentSource().text === '');
    await page.click('#editor');
    await page.keyboard.type('.micro\nac := nothing\n');
    await page.keyboard.press('F5');
    const error = await page.waitForSelector('#diagnostics a.error');
    assert.match(await error.evaluate((a) => a.textContent), /^untitled\.mic:2:7: error: /);
    await replaceEditorText(page, PROGRAM);
    await page.keyboard.press('F5');
    await firstPause(page, 'MIC1.D1');
    assert.strictEqual(await optionText(page, 'own:untitled.mic'), 'untitled.mic');
    // The tab closed, a new one opened: the program is back and runs.
    await closePage(page);
    page = await openIn(context, session.url);
    await firstPause(page, 'MIC1.D1');
    assert.strictEqual(await editorText(page), PROGRAM, 'the closed tab lost the typed program');
    assert.strictEqual(await page.$eval('#examples', (s) => s.value), 'own:untitled.mic');
    await runToEnd(page);
    assert.match((await pageLog(page)).toString(), /Memory\[22\] = 5/, 'the kept program did not run');
    // Choosing the example again gives the edit; Original text, once
    // confirmed, the example's own text.
    await newRun(page, 'MIC1.D2', () => page.select('#examples', '2'));
    assert.strictEqual(await editorText(page), edited, 'choosing another program lost the edit');
    const asked = [];
    page.on('dialog', (dialog) => {
      asked.push(dialog.message());
      return asked.length === 1 ? dialog.accept() : dialog.dismiss();
    });
    await page.click('#revert');
    await page.waitForFunction(async (text) => (await import('./js/editor.js')).currentSource().text === text, { timeout: 10000 }, original);
    assert.doesNotMatch(await optionText(page, '2'), /edited/);
    assert.ok(await page.$eval('#revert', (b) => b.disabled), 'Original text stays offered');
    // A file of the same name as a kept text: the page asks; kept on No.
    const other = path.join(work, 'untitled.mic');
    fs.writeFileSync(other, '.micro\nnop\n');
    await chooseFile(page, other);
    await page.waitForFunction(() => /was not opened/.test(document.getElementById('messages').textContent), { timeout: 10000 });
    assert.strictEqual(asked.length, 2, 'the page did not ask before replacing the kept text');
    await page.select('#examples', 'own:untitled.mic');
    await firstPause(page, 'MIC1.D1');
    assert.strictEqual(await editorText(page), PROGRAM, 'the kept text was replaced');
    await closePage(page);
  } finally {
    await context.close();
  }
  console.log('ok - the work comes back after a reload and a closed tab, and nothing typed is lost');
}

async function checkDownloads({ page }) {
  const folder = await downloadsInto(page);
  await newRun(page, 'MIC1.D1', () => page.select('#examples', '1'));
  await typeAtEnd(page, '# handed in by me\n');
  await newRun(page, 'MIC1.D1', () => page.click('#restart'));
  const text = await editorText(page);
  await page.click('#save-source');
  assert.strictEqual((await waitForFile(path.join(folder, 'squares.mic'))).toString(), text, 'the saved source differs');
  await page.click('#download-program');
  const program = await waitForFile(path.join(folder, 'MIC1.D1'));
  // mic1asm on the same source, beside the interpreter it includes.
  const dir = fs.mkdtempSync(path.join(work, 'asm.'));
  fs.writeFileSync(path.join(dir, 'squares.mic'), text);
  fs.copyFileSync(path.join(examples, 'src', 'interpreter.mic'), path.join(dir, 'interpreter.mic'));
  const expected = execFileSync(mic1asm, ['squares.mic', '-o', '-'], { cwd: dir });
  assert.ok(program.equals(expected), 'the downloaded program file differs from mic1asm\'s');
  // Back to the example's own text for the checks after this one.
  page.once('dialog', (dialog) => dialog.accept());
  await newRun(page, 'MIC1.D1', () => page.click('#revert'));
  console.log('ok - Save source and Download program file give the source and mic1asm\'s program file');
}

async function checkShare({ session }) {
  const first = await session.browser.createBrowserContext();
  const second = await session.browser.createBrowserContext();
  try {
    await first.overridePermissions(session.url, ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
    const page = await openIn(first, session.url);
    const text = '# a loop of my own\n.micro\n' + 'a := a + 1\n'.repeat(30) + 'mar := a; mbr := b; wr\nwr\n.registers\na = 5\nb = 3\n';
    const file = path.join(work, 'mine.mic');
    fs.writeFileSync(file, text);
    await chooseFile(page, file);
    await firstPause(page, 'MIC1.D1');
    await page.click('#share');
    await page.waitForFunction(() => location.hash.startsWith('#source='), { timeout: 10000 });
    const link = await page.evaluate(() => location.href);
    assert.strictEqual(await page.evaluate(() => navigator.clipboard.readText()), link, 'the link was not copied');
    assert.ok(link.length < text.length + 200, `the link is not packed (${link.length} characters)`);
    // The note on the link goes at the next key, the link's moment over.
    assert.match(await messages(page), /The link to mine\.mic is in the address bar and on the clipboard/);
    await page.click('#key-f2');
    await settle(page);
    assert.doesNotMatch(await messages(page), /address bar/, 'the Share note stayed after the next key');
    // Another profile, nothing kept: the link's source runs, as mic1run runs it.
    const other = await openIn(second, link);
    await firstPause(other, 'MIC1.D1');
    assert.strictEqual(await editorText(other), text);
    assert.strictEqual(await other.$eval('#examples', (s) => s.value), 'own:mine.mic');
    assert.strictEqual(await other.evaluate(() => location.hash), '', 'the address keeps the link\'s source');
    await runToEnd(other);
    assert.ok((await pageLog(other)).equals(mic1runLog(assemble(text))), 'the shared source\'s log differs from mic1run\'s');
    // A damaged link says so, and the page works.
    await other.goto(session.url + '#source=AAAA@@&name=x.mic');
    await other.waitForFunction(() => /cannot be read/.test(document.getElementById('messages').textContent), { timeout: 30000 });
    await closePage(other);
    // A source too long for a link.
    let long = '.micro\n';
    for (let i = 0; long.length < 60000; i++) long += `# ${(i * 2654435761 % 4294967296).toString(36)} ${Math.sin(i)}\n`;
    await setEditorText(page, long + 'nop\n');
    await page.click('#share');
    await page.waitForFunction(() => /too long for a link/.test(document.getElementById('messages').textContent), { timeout: 10000 });
    assert.match(await messages(page), /mine\.mic is too long for a link \(\d+ characters packed, at most 16000 travel safely\): use Save source/);
    await closePage(page);
  } finally {
    await first.close();
    await second.close();
  }
  console.log('ok - a shared link opened in another profile runs the source as mic1run does; a long one gets a message');
}

async function checkKeysOnControls({ page }) {
  await newRun(page, 'MIC1.D1', () => page.select('#examples', '1'));
  const before = await beeps(page);
  // Enter and Space press a focused button once, and beep not.
  for (const key of ['Enter', 'Space']) {
    const { cycles } = await page.evaluate(() => window.mic1.state());
    await page.focus('#key-f2');
    await page.keyboard.press(key === 'Space' ? ' ' : key);
    await page.waitForFunction((c) => window.mic1.state().cycles === c + 1 && window.mic1.state().state === 'waiting',
      { timeout: 10000 }, cycles);
    await new Promise((r) => setTimeout(r, 200));
    assert.strictEqual((await page.evaluate(() => window.mic1.state())).cycles, cycles + 1, `${key} pressed the button more than once`);
  }
  // Arrows move the list and the choice.
  await page.focus('#examples');
  await page.keyboard.press('ArrowDown');
  await firstPause(page, 'MIC1.D2');
  await page.focus('input[name=number-base][value=dec]');
  await page.keyboard.press('ArrowDown');
  assert.strictEqual(await page.$eval('input[name=number-base]:checked', (r) => r.value), 'hex', 'the arrow did not move the choice');
  await page.click('input[name=number-base][value=dec]');
  // Shortcuts with Ctrl or Alt never reach the run, on the picture either.
  await page.click('#screen');
  for (const modifier of ['Control', 'Alt']) {
    await page.keyboard.down(modifier);
    await page.keyboard.press('b');
    await page.keyboard.up(modifier);
  }
  await new Promise((r) => setTimeout(r, 200));
  assert.strictEqual(await beeps(page), before, 'keys on the controls or with Ctrl or Alt beeped');
  // On the picture a key is the run's.
  await page.keyboard.press('q');
  await settle(page);
  assert.strictEqual(await beeps(page), before + 1, 'a key on the picture did not reach the run');
  console.log('ok - keys on buttons, lists and choices do what browsers do; shortcuts never reach the run');
}

async function checkStopAndStatus({ page }) {
  const status = () => page.$eval('#status', (s) => s.textContent);
  await newRun(page, 'MIC1.D7', () => page.select('#examples', '7'));
  assert.ok(await page.$eval('#key-f6', (b) => b.disabled), 'F6 is offered without a Mac-1 program');
  await newRun(page, 'MIC1.D5', () => page.select('#examples', '5'));
  assert.ok(!(await page.$eval('#key-f6', (b) => b.disabled)), 'F6 is not offered for a Mac-1 program');
  assert.ok(await page.$eval('#stop', (b) => b.disabled), 'Stop is offered while the run waits');
  // A breakpoint's stop names it.
  await page.evaluate(() => window.mic1.setBreakpoints({ micro: [5] }));
  await page.click('#key-f4');
  await page.waitForFunction(() => /breakpoint/.test(document.getElementById('status').textContent), { timeout: 10000 });
  assert.strictEqual(await status(), 'Stopped at the breakpoint on microinstruction 5');
  await page.evaluate(() => window.mic1.setBreakpoints({}));
  await newRun(page, 'MIC1.D3', () => page.select('#examples', '3'));
  await page.click('#key-f4');
  await page.waitForFunction(() => /^End of Program/.test(document.getElementById('status').textContent), { timeout: 30000 });
  assert.strictEqual(await status(), 'End of Program: F3 writes the final values to the log, F5 starts over');
  // Stop ends a free run without end, as a key would. The short log (about
  // 90 bytes a cycle) lets it run a while before the log's first 256 MB
  // stop it.
  const forever = path.join(work, 'endless.mic');
  fs.writeFileSync(forever, '.micro\nloop: a := a + 1; goto loop\n.mac1\n        HALT\n');
  await chooseFile(page, forever);
  await firstPause(page, 'MIC1.D1');
  // The log's first 256 MB stop the run after about 0.3 s: a busy test that
  // comes later presses F4 again. The run lets the page's events in about
  // every 33 ms, so the click on Stop goes straight to where the button is.
  let running = null;
  for (let attempt = 0; attempt < 5 && running === null; attempt++) {
    await page.click('#key-f4');
    running = await page.evaluate(async () => {
      // Under way: offered Stop and some cycles run.
      const stop = document.getElementById('stop');
      const underWay = () => !stop.disabled && window.mic1.state().cycles > 0;
      for (let i = 0; i < 1000 && !underWay() && window.mic1.state().state !== 'waiting'; i++)
        await new Promise((resolve) => setTimeout(resolve, 1));
      if (!underWay()) return null;
      const box = stop.getBoundingClientRect();
      return { status: document.getElementById('status').textContent, x: box.x + box.width / 2, y: box.y + box.height / 2 };
    });
    if (running !== null) await page.mouse.click(running.x, running.y);
  }
  assert.strictEqual(running && running.status, 'Running: Stop or any key stops it');
  const stopped = await settle(page);
  const logLength = await page.evaluate(() => window.mic1.logLength());
  assert.ok(stopped.state === 'waiting' && stopped.cycles > 0, `Stop did not stop the free run (${JSON.stringify(stopped)})`);
  assert.ok(logLength % 2 ** 28 > 2 ** 16, `the free run stopped at the log's 256 MB, not at Stop (${logLength} bytes)`);
  assert.ok(await page.$eval('#stop', (b) => b.disabled), 'Stop is offered after the stop');
  await page.keyboard.press('F3');
  await settle(page);
  console.log('ok - Stop ends a free run, F6 only with a Mac-1 program, and the status line says what to do');
}

// Broken program files: the desktop's message, and mic1asm --check's place
// as a link that shows the file there.
async function checkRefusedFiles({ page }) {
  const row = '0 '.repeat(31) + '0\n';
  const cases = [
    'Microinstructions\nmany\n',
    'Rows\n130\n',
    '2\n' + row + '0 0 1 x\n',
    '0\n1\n1 0 1\n0\n' + '0 '.repeat(16),
    '0\n0\n3\n1\n2\n',
    '0\n0\n0\nRegisters\n0 0 0 0 0 0 0 0 0 0 0 0 0 0 -\n',
  ];
  let n = 0;
  for (const text of cases) {
    const dir = path.join(work, 'refused' + ++n);
    fs.mkdirSync(dir);
    fs.writeFileSync(path.join(dir, 'MIC1.D7'), text);
    const check = spawnSync(mic1asm, ['--check', 'MIC1.D7'], { cwd: dir, encoding: 'utf8' });
    assert.strictEqual(check.status, 1, `case ${n}: mic1asm --check took the file`);
    const [message, place] = check.stderr.trimEnd().split('\n');
    await chooseFile(page, path.join(dir, 'MIC1.D7'));
    // The link of the case before stays until this file's refusal replaces it.
    await page.waitForFunction((m, p) => window.mic1.messages() === m &&
      document.querySelector('#refusal')?.textContent === p, { timeout: 10000 }, message + '\n', place)
      .catch(() => {});
    assert.strictEqual(await page.evaluate(() => window.mic1.messages()), message + '\n', `case ${n}: the desktop's message`);
    assert.strictEqual(await page.$eval('#refusal', (a) => a.textContent), place, `case ${n}: the place`);
    await page.click('#refusal');
    const [line, column] = /^MIC1\.D7:(\d+):(\d+):/.exec(place).slice(1).map(Number);
    const lines = text.split('\n');
    let offset = column - 1;
    for (let i = 0; i < line - 1; i++) offset += lines[i].length + 1;
    const [focused, cursor] = await editorCursor(page);
    const shown = [await editorText(page), cursor, focused];
    assert.deepStrictEqual(shown, [text, offset, true], `case ${n}: the link does not show the file at ${line}:${column}`);
  }
  // Mended in the editor, F5 runs it as that file.
  const mended = '0\n0\n0\n' + '0 '.repeat(15) + '0\n';
  await replaceEditorText(page, mended);
  await page.keyboard.press('F5');
  await firstPause(page, 'MIC1.D7');
  // The same file refused again: the mend kept under its name is replaced
  // only when the student says so, and what is typed then is kept.
  const asked = [];
  const answer = (dialog) => {
    asked.push(dialog.message());
    return asked.length === 1 ? dialog.dismiss() : dialog.accept();
  };
  page.on('dialog', answer);
  try {
    for (const replace of [false, true]) {
      await chooseFile(page, path.join(work, 'refused1', 'MIC1.D7'));
      // Not the link that the answer before left: this file's, with its note gone.
      await page.waitForFunction(() => document.querySelector('#refusal') &&
        !document.getElementById('messages').textContent.includes('was not shown'), { timeout: 10000 });
      await page.click('#refusal');
      const kept = await page.evaluate(() => window.localStorage.getItem('mic1.source.own:MIC1.D7'));
      assert.strictEqual(kept, replace ? cases[0] : mended, `the kept text after answering ${replace ? 'OK' : 'Cancel'}`);
    }
    assert.strictEqual(asked.length, 2, 'the page did not ask before replacing the kept text');
    await typeAtEnd(page, '1\n');
    const shown = await page.evaluate(() => [document.getElementById('examples').value,
      window.localStorage.getItem('mic1.source.own:MIC1.D7')]);
    assert.deepStrictEqual(shown, ['own:MIC1.D7', cases[0] + '1\n'], 'what is typed into the refused file is not kept');
  } finally {
    page.off('dialog', answer);
  }
  console.log(`ok - ${cases.length} refused program files show the desktop's message and mic1asm --check's place, linked`);
}

// The resident memory of the browser's renderers (or of all its
// processes), in bytes.
function rendererMemory(browserPid, all = false) {
  const ps = execFileSync('ps', ['-eo', 'pid=,ppid=,rss=,args='], { encoding: 'utf8' }).trim().split('\n')
    .map((l) => /^\s*(\d+)\s+(\d+)\s+(\d+)\s+(.*)$/.exec(l)).filter(Boolean)
    .map(([, pid, ppid, rss, args]) => ({ pid: +pid, ppid: +ppid, rss: +rss * 1024, args }));
  const ours = new Set([browserPid]);
  for (let grown = true; grown;) {
    grown = false;
    for (const p of ps) if (!ours.has(p.pid) && ours.has(p.ppid)) { ours.add(p.pid); grown = true; }
  }
  return ps.filter((p) => ours.has(p.pid) && (all || p.args.includes('--type=renderer'))).reduce((sum, p) => sum + p.rss, 0);
}

// Download MIC1.Ln of the whole log, into a folder of its own: the file
// has every byte the page holds, and the browser never holds a copy of the
// log (a Blob of it would be one). Then a download cut off by F5 says so.
async function checkBigDownload(page, pid) {
  const MB = 1 << 20;
  const size = await page.evaluate(() => window.mic1.logLength());
  const folder = fs.mkdtempSync(path.join(work, 'big.'));
  const cdp = await page.target().createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: folder, eventsEnabled: true });
  const ended = () => new Promise((resolve) => {
    const listener = (event) => {
      if (event.state === 'inProgress') return;
      cdp.off('Browser.downloadProgress', listener);
      resolve(event.state);
    };
    cdp.on('Browser.downloadProgress', listener);
  });
  try {
    const renderersBefore = rendererMemory(pid);
    const allBefore = rendererMemory(pid, true);
    let renderersPeak = renderersBefore;
    let allPeak = allBefore;
    const sampler = setInterval(() => {
      renderersPeak = Math.max(renderersPeak, rendererMemory(pid));
      allPeak = Math.max(allPeak, rendererMemory(pid, true));
    }, 100);
    const started = Date.now();
    let state;
    try {
      // Without a network: the page's worker answers the download itself.
      await page.setOfflineMode(true);
      const end = ended();
      await page.click('#download-log');
      state = await Promise.race([end, new Promise((r) => setTimeout(() => r('timeout'), 40000))]);
      // The browser may still hold pieces for a moment.
      await new Promise((r) => setTimeout(r, 500));
    } finally {
      clearInterval(sampler);
      await page.setOfflineMode(false);
    }
    const seconds = ((Date.now() - started) / 1000).toFixed(1);
    assert.strictEqual(state, 'completed', `the download of ${size} bytes did not complete: ${await messages(page)}`);
    const file = path.join(folder, 'MIC1.L1');
    assert.strictEqual(fs.statSync(file).size, size, 'the downloaded log is not the page\'s size');
    // 64 bytes of every megabyte, at a place that moves, and the last 4 KB.
    const places = [];
    for (let at = 0; at + MB <= size; at += MB) places.push([at + (at / MB * 7919) % (MB - 64), 64]);
    places.push([size - 4096, 4096]);
    const expected = Buffer.from(await page.evaluate((list) => {
      let text = '';
      for (const [at, length] of list) text += String.fromCharCode.apply(null, window.mic1.logSlice(at, at + length));
      return btoa(text);
    }, places), 'base64');
    const fd = fs.openSync(file, 'r');
    const got = Buffer.concat(places.map(([at, length]) => {
      const piece = Buffer.alloc(length);
      fs.readSync(fd, piece, 0, length, at);
      return piece;
    }));
    fs.closeSync(fd);
    fs.rmSync(file);
    assert.ok(got.equals(expected), 'the downloaded log differs from the page\'s');
    const figures = `renderers ${(renderersBefore / MB).toFixed(0)} MB, at most ${(renderersPeak / MB).toFixed(0)} MB ` +
      `during the download; the browser in all ${(allBefore / MB).toFixed(0)} MB, at most ${(allPeak / MB).toFixed(0)} MB; ${seconds} s`;
    assert.ok(renderersPeak < renderersBefore + 300 * MB && allPeak < allBefore + 400 * MB,
      `the download took a copy of the log (${figures})`);
    // Cancelled in the browser's downloads: the page says how far it came.
    const begun = new Promise((resolve) => cdp.once('Browser.downloadWillBegin', resolve));
    const cancelled = ended();
    await page.click('#download-log');
    await cdp.send('Browser.cancelDownload', { guid: (await begun).guid });
    assert.strictEqual(await cancelled, 'canceled', 'the download was not cancelled');
    await page.waitForFunction(() => /The download of MIC1\.L1 stopped after .* the browser ended it/
      .test(document.getElementById('messages').textContent), { timeout: 10000 });
    // F5 right after the click: the log goes, and the download with it, in words.
    const end = ended();
    await page.click('#download-log');
    await page.keyboard.press('F5');
    assert.notStrictEqual(await end, 'completed', 'a download of a log that is gone completed');
    await page.waitForFunction(() => /The download of MIC1\.L1 stopped after .* the run started over meanwhile/
      .test(document.getElementById('messages').textContent), { timeout: 10000 });
    fs.rmSync(folder, { recursive: true, force: true });
    return figures;
  } finally {
    await cdp.detach();
  }
}

async function checkLogBound() {
  // A browser of its own, so that its renderer holds nothing else.
  const session = await openBrowser(site);
  const MB = 1 << 20;
  try {
    const page = await openIn(session.browser.defaultBrowserContext(), session.url);
    const pid = session.browser.process().pid;
    const forever = path.join(work, 'forever.mic');
    fs.writeFileSync(forever, '.micro\nloop: a := a + 1; goto loop\n');
    await chooseFile(page, forever);
    await firstPause(page, 'MIC1.D1');
    const start = rendererMemory(pid);
    // F4 until the end: the free run stops at every 256 MB, then the bound.
    let state;
    for (let presses = 0; presses < 8; presses++) {
      await page.click('#key-f4');
      state = await settle(page, 180000);
      if (state.state === 'ended') break;
    }
    const peak = rendererMemory(pid);
    assert.deepStrictEqual([state.state, state.exit], ['ended', 1], 'the run did not end at the bound');
    assert.strictEqual(await page.evaluate(() => window.mic1.logLength()), 1 << 30, 'the log does not hold 1 GiB');
    assert.match(await page.evaluate(() => window.mic1.messages()), /^Cannot write output log file MIC1\.L1\n$/);
    assert.match(await messages(page), /reached the 1024 MB the page holds: the run ends as on a full disk/);
    const downloaded = await checkBigDownload(page, pid);
    // F5 (pressed there) starts over: the old log's memory comes back within seconds.
    await firstPause(page, 'MIC1.D1');
    let after = rendererMemory(pid);
    for (let i = 0; i < 50 && after > start + 100 * MB; i++) {
      await new Promise((r) => setTimeout(r, 100));
      after = rendererMemory(pid);
    }
    const figures = `${(start / MB).toFixed(0)} MB at the start, ${(peak / MB).toFixed(0)} MB at the bound, ${(after / MB).toFixed(0)} MB after F5`;
    assert.ok(peak > start + 900 * MB, `the log did not take the memory it should (${figures})`);
    assert.ok(after <= start + 100 * MB, `the memory did not come back (${figures})`);
    await closePage(page);
    console.log(`ok - the log ends at 1 GiB as on a full disk, and its memory comes back after F5 (${figures})`);
    console.log(`ok - the whole log downloads as the page holds it, without a copy of it (${downloaded}), and a download cancelled in the browser or cut off by F5 says so`);
  } finally {
    await session.close();
  }
}

runChecks(site, [
  checkKeptWork,
  checkDownloads,
  checkShare,
  checkKeysOnControls,
  checkStopAndStatus,
  checkRefusedFiles,
  checkLogBound,
]);
