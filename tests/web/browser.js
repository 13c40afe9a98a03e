// SPDX-License-Identifier: MIT
// What the browser tests and the benchmarks share: headless Chromium on a
// served copy of the page, the page's canvas and log, the desktop's runs to
// compare them with, and the loop that runs a test's checks. Debian's
// chromium; puppeteer-core downloads no browser.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync, spawnSync } = require('child_process');
const puppeteer = require('puppeteer-core');
const { serve } = require('./serve.js');

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  return execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' }).trim();
}

// Serves site and opens a browser (Chromium, or with engine 'firefox'
// Debian's Firefox ESR over WebDriver BiDi); close() ends both.
async function openBrowser(site, engine = 'chromium') {
  const server = await serve(site, 0);
  let browser;
  if (engine === 'firefox') {
    browser = await puppeteer.launch({
      browser: 'firefox',
      executablePath: process.env.FIREFOX ||
        execFileSync('sh', ['-c', 'command -v firefox-esr || command -v firefox'], { encoding: 'utf8' }).trim(),
      headless: true,
      protocolTimeout: 120000,
    });
  } else {
    const args = ['--disable-gpu', '--no-first-run', '--mute-audio', '--autoplay-policy=no-user-gesture-required'];
    // Chromium's sandbox cannot start as root.
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
    browser = await puppeteer.launch({
      executablePath: chromiumPath(),
      headless: true,
      args,
      protocolTimeout: 120000,
    });
  }
  const url = `http://127.0.0.1:${server.address().port}/`;
  return {
    browser,
    url,
    server,
    async close() {
      await browser.close();
      this.server.close();
    },
  };
}

// A new page at the site, its script interface ready and the showcase
// started; errors of the page's scripts are collected in page.errors.
// beforeLoad, if given, runs in the page before any of its scripts.
async function openPage(session, viewport = { width: 1366, height: 768 }, beforeLoad = null) {
  const page = await session.browser.newPage();
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  if (beforeLoad) await page.evaluateOnNewDocument(beforeLoad);
  await page.setViewport(viewport);
  await page.goto(session.url);
  await page.waitForFunction(() => window.mic1 && window.mic1.state().state === 'waiting', { timeout: 30000 });
  return page;
}

// Waits until the run waits for a key or has ended; returns its state.
async function settle(page, timeout = 60000) {
  await page.waitForFunction(
    () => ['waiting', 'ended'].includes(window.mic1.state().state),
    { timeout, polling: 5 },
  );
  return page.evaluate(() => window.mic1.state());
}

// Waits until the run of the program file of that name (MIC1.D1 for a
// source) waits at its first pause.
async function firstPause(page, file) {
  await page.waitForFunction((name) => {
    const s = window.mic1.state();
    return s.state === 'waiting' && s.file === name && s.cycles === 0;
  }, { timeout: 30000 }, file);
}

// Does what starts a run afresh (a click, a choice, a key) and waits for
// that run's first pause: the first pause of the run before it, still on
// the screen while the new one is on its way, would pass for it.
async function newRun(page, file, action) {
  const generation = () => page.evaluate(async () => (await import('./js/engine.js')).logGeneration());
  const before = await generation();
  await action();
  await page.waitForFunction(async (g) => (await import('./js/engine.js')).logGeneration() > g, { timeout: 30000 }, before);
  await firstPause(page, file);
}

// The canvas as RGB bytes, as the desktop's frames hold them.
function canvasRgb(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById('screen');
    const rgba = canvas.getContext('2d').getImageData(0, 0, 640, 480).data;
    const rgb = new Uint8Array(640 * 480 * 3);
    for (let i = 0, j = 0; i < rgba.length; i += 4) {
      rgb[j++] = rgba[i];
      rgb[j++] = rgba[i + 1];
      rgb[j++] = rgba[i + 2];
    }
    let text = '';
    for (let i = 0; i < rgb.length; i += 0x8000) text += String.fromCharCode.apply(null, rgb.subarray(i, i + 0x8000));
    return btoa(text);
  }).then((text) => Buffer.from(text, 'base64'));
}

// The page's whole log so far.
async function pageLog(page) {
  return Buffer.from(await page.evaluate(() => {
    const log = window.mic1.log();
    let text = '';
    for (let i = 0; i < log.length; i += 0x8000) text += String.fromCharCode.apply(null, log.subarray(i, i + 0x8000));
    return btoa(text);
  }), 'base64');
}

// A folder of this test's own, removed when it ends.
function workFolder(prefix) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  process.on('exit', () => fs.rmSync(work, { recursive: true, force: true }));
  return work;
}

const FRAME_BYTES = 640 * 480 * 3;
// The scripted keyboard's names for the page's key names.
const SCRIPT_NAMES = { ArrowUp: 'Up', ArrowDown: 'Down', ArrowLeft: 'Left', ArrowRight: 'Right', Escape: 'Esc', ' ': 'Space' };

// The desktop programs of the build folder, each run in a new folder under
// work.
function desktop(build, work) {
  let runs = 0;
  const folder = (name) => {
    const dir = path.join(work, name + ++runs);
    fs.mkdirSync(dir);
    return dir;
  };
  return {
    // A tool of the build run in a folder: its output and status.
    tool(name, args, cwd) {
      const run = spawnSync(path.join(build, name), args, { cwd, encoding: 'utf8' });
      return { stdout: run.stdout, stderr: run.stderr, status: run.status };
    },
    // Example n opened in the page from a copy in the work folder, as a
    // student chooses it; its bytes.
    async openExample(page, number, examples) {
      const file = path.join(work, 'MIC1.D' + number);
      fs.copyFileSync(path.join(examples, 'MIC1.D' + number), file);
      await choose(page, 'open', [file]);
      await firstPause(page, 'MIC1.D' + number);
      return fs.readFileSync(file);
    },
    // The program file that mic1asm makes of a source text.
    assemble(text) {
      const file = path.join(folder('source'), 'source.mic');
      fs.writeFileSync(file, text);
      return execFileSync(path.join(build, 'mic1asm'), [file, '-o', '-']);
    },
    // mic1run's log of a program file run as MIC1 n (F4 at the first
    // pause, F3 at the end).
    mic1runLog(bytes, n = '1') {
      const dir = folder('mic1run');
      fs.writeFileSync(path.join(dir, 'MIC1.D' + n), bytes);
      execFileSync(path.join(build, 'mic1run'), [String(n)], { cwd: dir, stdio: 'ignore' });
      return fs.readFileSync(path.join(dir, 'MIC1.L' + n));
    },
    // The desktop's in-process run of MIC1 n on a program file with these
    // batches of keys (setFile, if given, replaces the file at wait atWait):
    // the frame at every wait, the last frame, the log, the messages, the
    // exit status and the beeps.
    reference(bytes, n, batches, setFile) {
      const dir = folder('desktop');
      fs.writeFileSync(path.join(dir, 'MIC1.D' + Number(n)), bytes);
      const script = batches.map((batch) => batch.map((k) => SCRIPT_NAMES[k] || k).join(' ')).join(' | ');
      const args = [path.join(dir, 'frames'), n, script];
      if (setFile) {
        fs.writeFileSync(path.join(dir, 'replacement'), setFile.bytes);
        args.push(String(setFile.atWait), path.join(dir, 'replacement'));
      }
      const run = spawnSync(path.join(build, 'tests', 'web_reference'), args, { cwd: dir, encoding: 'utf8' });
      if (run.status !== 0) throw new Error('web_reference failed: ' + run.stderr);
      const [, waits, status, beeps] = /waits (\d+) status (\d+) beeps (\d+)/.exec(run.stdout).map(Number);
      const frames = fs.readFileSync(path.join(dir, 'frames'));
      const logFile = path.join(dir, 'MIC1.L' + Number(n));
      return {
        waits,
        status,
        beeps,
        stderr: run.stderr,
        frames: Array.from({ length: waits }, (_, i) => frames.subarray(i * FRAME_BYTES, (i + 1) * FRAME_BYTES)),
        last: frames.subarray(waits * FRAME_BYTES, (waits + 1) * FRAME_BYTES),
        log: fs.existsSync(logFile) ? fs.readFileSync(logFile) : Buffer.alloc(0),
      };
    },
  };
}

// Runs the checks one after another on one page of the site, each given
// { page, session } (session for pages of its own). A check that throws is
// "not ok" and the others still run; so are errors of the page's scripts.
// Ends the process: status 1 if anything failed.
async function runChecks(site, checks, engine = 'chromium') {
  const session = await openBrowser(site, engine);
  let failed = false;
  try {
    const page = await openPage(session);
    for (const check of checks) {
      const { name, run } = typeof check === 'function' ? { name: check.name, run: check } : check;
      try {
        await run({ page, session });
      } catch (error) {
        failed = true;
        console.log(`not ok - ${name}: ${error.message}`);
      }
    }
    if (page.errors.length) {
      failed = true;
      console.log('not ok - the page reported errors: ' + page.errors.join('; '));
    }
  } finally {
    await session.close();
  }
  process.exit(failed ? 1 : 0);
}

// The editor (editor.js): its text, a text put in as if typed, whether it
// has the focus and where its cursor is, and the lines it marks.
const editorText = (page) => page.evaluate(async () => (await import('./js/editor.js')).currentSource().text);
const setEditorText = (page, text) => page.evaluate(async (t) => (await import('./js/editor.js')).replaceText(t), text);
const editorCursor = (page) => page.evaluate(async () =>
  [document.activeElement === document.getElementById('editor'), (await import('./js/editor.js')).cursorOffset()]);
const editorMarks = (page) => page.evaluate(async () => (await import('./js/editor.js')).markedLines());

// Chooses files through the file input a label stands for, as a click does.
async function choose(page, input, files) {
  const [chooser] = await Promise.all([page.waitForFileChooser(), page.click(`label[for=${input}]`)]);
  await chooser.accept(files);
}

module.exports = {
  choose, chromiumPath, openBrowser, openPage, settle, firstPause, newRun, canvasRgb, pageLog, workFolder, desktop, runChecks,
  editorText, setEditorText, editorCursor, editorMarks,
};
