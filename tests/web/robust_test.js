// SPDX-License-Identifier: MIT
// The page holds up: Check gives the page its turns, stops on Stop and at
// its bound of cycles; a page runs one build's files, whatever the worker
// and the network do; a start that fails says what failed and offers a
// reload; a shared link that cannot be read says so at once, and a link or
// kept source that does not assemble leaves no "Loading"; an edit that full
// storage would not keep is not lost while the page is open.
//
//   node robust_test.js SITE BUILD SOURCE
'use strict';
const assert = require('assert');
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const { spawnSync, execFileSync } = require('child_process');
const { openBrowser, openPage, settle, firstPause, workFolder, desktop, runChecks, setEditorText } = require('./browser.js');
const { serve } = require('./serve.js');

const [site, build, source] = process.argv.slice(2).map((p) => path.resolve(p));
const work = workFolder('mic1robust.');
const { assemble } = desktop(build, work);
const textOf = (page, id) => page.$eval('#' + id, (e) => e.textContent);
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Whether the page answers within ms: a page busy in a long task does not.
async function answers(page, ms) {
  return Promise.race([page.evaluate(() => true), pause(ms).then(() => false)]);
}

const LOOP = '.micro\nloop: goto loop\n';
const LOOP_TESTS = `test short
  max-cycles 1000
  expect 20 = 0
test forever
  max-cycles 999999999999
  expect 20 = 0
test after
  expect 20 = 0
`;

async function checkSlices({ page }) {
  const folder = path.join(work, 'check');
  fs.mkdirSync(folder);
  const program = assemble(LOOP);
  fs.writeFileSync(path.join(folder, 'MIC1.D1'), program);
  fs.writeFileSync(path.join(folder, 'loop.tests'), LOOP_TESTS);
  fs.writeFileSync(path.join(folder, 'short.tests'), LOOP_TESTS.split('test forever')[0]);
  const run = spawnSync(path.join(build, 'mic1test'), ['short.tests', 'MIC1.D1'], { cwd: folder, encoding: 'utf8' });
  const shortLine = run.stdout.split('\n')[0];
  assert.match(shortLine, /^FAIL short/);

  await page.evaluate((b) => window.mic1.open('MIC1.D1', new Uint8Array(b)), Array.from(program));
  await firstPause(page, 'MIC1.D1');
  const check = async () => {
    const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('label[for=open-tests]')]);
    await chooser.accept([path.join(folder, 'loop.tests')]);
    await page.waitForFunction(() => document.getElementById('tests-summary').textContent.startsWith('Checking'),
      { timeout: 10000 });
  };
  const listed = () => page.$$eval('#tests li', (items) => items.map((i) => i.textContent));

  // While the cases run: the page answers, and the run on the screen steps.
  await check();
  for (let i = 0; i < 5; i++) {
    assert.ok(await answers(page, 1000), 'the page did not answer while Check ran');
    await pause(100);
  }
  await page.evaluate(() => window.mic1.keys(['F2']));
  assert.strictEqual((await settle(page, 5000)).cycles, 1, 'the run on the screen did not step while Check ran');
  assert.strictEqual(await page.$eval('#stop-check', (b) => b.hidden), false, 'no Stop while Check runs');
  await page.click('#stop-check');
  await page.waitForFunction(() => document.getElementById('tests-summary').textContent.startsWith('Check stopped'),
    { timeout: 5000 });
  assert.strictEqual(await textOf(page, 'tests-summary'),
    "Check stopped: 0 passed, 1 failed, 2 not run (case 'forever' was under way).");
  assert.deepStrictEqual(await listed(), [shortLine]);
  assert.strictEqual(await page.$eval('#stop-check', (b) => b.hidden), true, 'Stop stays after the Check');

  // Left alone, the looping case ends at the page's bound, with a message.
  await check();
  await page.waitForFunction(() => document.getElementById('tests-summary').textContent.startsWith('Check stopped'),
    { timeout: 60000, polling: 200 });
  assert.strictEqual(await textOf(page, 'tests-summary'),
    'Check stopped after 1000000000 cycles in all, the most the page runs for one Check (mic1test runs every case ' +
    "to its max-cycles): 0 passed, 1 failed, 2 not run (case 'forever' was under way).");
  assert.deepStrictEqual(await listed(), [shortLine]);
  console.log('ok - Check runs in slices: the page and its run go on, Stop and the bound of cycles end it');
}

// ---- Builds

const sha = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');
const MARKED = ['index.html', 'mic1.js', 'js/main.js', 'examples/MIC1.D6'];

// Makes the copy a new build: each marked file changed, the worker written
// anew. half: a file then changes after the list was made, as in a copy
// caught halfway.
function rebuild(copy, mark, half = false) {
  for (const file of MARKED) {
    const where = path.join(copy, file);
    let text = fs.readFileSync(where, 'utf8');
    if (file === 'index.html') text = text.replace(/<title>[^<]*<\/title>/, `<title>MIC1 ${mark}</title>`);
    else text += file.endsWith('.js') ? `\n// ${mark}\n` : `# ${mark}\n`;
    fs.writeFileSync(where, text);
  }
  execFileSync('cmake', ['-DSITE=' + copy, '-DTEMPLATE=' + path.join(source, 'web', 'service_worker.js.in'),
    '-P', path.join(source, 'web', 'site_version.cmake')]);
  if (half) fs.appendFileSync(path.join(copy, 'examples', 'MIC1.D7'), '# later\n');
  const files = {};
  for (const file of MARKED) files[file] = sha(fs.readFileSync(path.join(copy, file)));
  return files;
}

// The hashes of the marked files as the page gets them now, beside its title.
async function pageBuild(page) {
  return page.evaluate(async (names) => {
    const hex = (b) => Array.from(new Uint8Array(b), (x) => x.toString(16).padStart(2, '0')).join('');
    const files = {};
    for (const name of names) {
      if (name === 'index.html') continue;
      files[name] = hex(await crypto.subtle.digest('SHA-256', await (await fetch(name)).arrayBuffer()));
    }
    return { title: document.title, files };
  }, MARKED);
}

function assertOneBuild(seen, title, files, what) {
  assert.strictEqual(seen.title, title, `${what}: the page`);
  for (const [name, hash] of Object.entries(files)) {
    if (name !== 'index.html') assert.strictEqual(seen.files[name], hash, `${what}: ${name} is another build's`);
  }
}

// Waits until the page's run waits at its first pause; what names the load.
async function loaded(page, what) {
  await page.waitForFunction(() => window.mic1 && window.mic1.state().state === 'waiting', { timeout: 30000, polling: 100 })
    .catch(async (error) => {
      const said = await page.evaluate(() => document.getElementById('status').textContent + ': ' +
        document.getElementById('messages').textContent).catch(() => '?');
      throw new Error(`${what}: ${error.message} (${said})`);
    });
}

async function waitForWorker(page) {
  await page.evaluate(async () => {
    await navigator.serviceWorker.ready;
    while (!navigator.serviceWorker.controller) await new Promise((resolve) => setTimeout(resolve, 20));
  });
}

// Until the registration has no worker installing or waiting.
async function updateSettled(page) {
  await page.evaluate(async () => {
    const registration = await navigator.serviceWorker.getRegistration();
    try {
      await registration.update();
    } catch {
      // A worker that fails to install is what some cases want.
    }
    while (registration.installing || registration.waiting) await new Promise((resolve) => setTimeout(resolve, 50));
  });
}

async function checkUpdates() {
  const copy = path.join(work, 'site');
  fs.cpSync(site, copy, { recursive: true });
  const first = {};
  for (const file of MARKED) first[file] = sha(fs.readFileSync(path.join(copy, file)));
  const kept = fs.readFileSync(path.join(copy, 'service_worker.js'), 'utf8');
  const firstCache = 'mic1-' + /const VERSION = '([0-9a-f]+)'/.exec(kept)[1];
  const firstFiles = [...new Set(kept.match(/'\.\/[^']+'/g).map((f) => f.slice(3, -1)))];
  const firstHashes = Object.fromEntries(firstFiles.map((f) => [f, sha(fs.readFileSync(path.join(copy, f)))]));

  let session = await openBrowser(copy);
  const port = session.server.address().port;
  const offline = () => {
    session.server.close();
    session.server.closeAllConnections();
  };
  const online = async () => {
    session.server = await serve(copy, port);
  };
  try {
    const page = await openPage(session);
    await waitForWorker(page);

    // A new build whose copy was caught halfway: it cannot be taken whole,
    // the page runs the build kept, which stays whole.
    rebuild(copy, 'second', true);
    await page.reload();
    await loaded(page, 'online, a half-copied build on the server');
    assertOneBuild(await pageBuild(page), 'MIC1', first, 'online, a half-copied build on the server');
    await updateSettled(page);
    const cached = await page.evaluate(async (name, files) => {
      const hex = (b) => Array.from(new Uint8Array(b), (x) => x.toString(16).padStart(2, '0')).join('');
      if (!(await caches.has(name))) return null;
      const cache = await caches.open(name);
      const out = {};
      for (const file of files) {
        const kept = await cache.match(new URL(file, location.href));
        out[file] = kept ? hex(await crypto.subtle.digest('SHA-256', await kept.arrayBuffer())) : 'missing';
      }
      return out;
    }, firstCache, firstFiles);
    assert.deepStrictEqual(cached, firstHashes, 'the build kept before is not whole after a new worker failed');

    // Without the network: the build kept, all of it.
    offline();
    await page.reload();
    await loaded(page, 'offline after the failed update');
    assertOneBuild(await pageBuild(page), 'MIC1', first, 'offline after the failed update');
    await page.reload();
    await loaded(page, 'offline, the second load');
    assertOneBuild(await pageBuild(page), 'MIC1', first, 'offline, the second load');

    // A whole new build: a page open before keeps its own build while the
    // new worker takes over; the next load is the new build, offline too.
    await online();
    const old = await session.browser.newPage();
    await old.goto(session.url);
    await loaded(old, 'a page open before the update');
    const third = rebuild(copy, 'third');
    const before = await pageBuild(old);
    await updateSettled(old);
    await old.waitForFunction(async () => (await navigator.serviceWorker.getRegistration()).active.state === 'activated');
    assert.deepStrictEqual(await pageBuild(old), before, 'a page open during the update got files of the new build');
    await page.reload();
    await loaded(page, 'online after the update');
    assertOneBuild(await pageBuild(page), 'MIC1 third', third, 'online after the update');
    await old.close();
    offline();
    await page.reload();
    await loaded(page, 'offline after the update');
    assertOneBuild(await pageBuild(page), 'MIC1 third', third, 'offline after the update');
  } finally {
    await session.close();
  }
  console.log('ok - a page runs one build\'s files, online and offline; a failed update leaves the kept build whole');
}

// ---- Start-up

// A module that asks the compiled program for an import it lacks.
const FOREIGN_WASM = Buffer.from([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0, 1, 4, 1, 0x60, 0, 0,
  2, 10, 1, 3, 0x65, 0x6e, 0x76, 2, 0x7a, 0x7a, 0, 0]);

async function checkStartFailures({ session }) {
  const cases = [
    ['mic1.wasm does not come', /\/mic1\.wasm$/, null, /the compiled simulator \(mic1\.js and mic1\.wasm\) did not load/],
    ['mic1.wasm of another build', /\/mic1\.wasm$/, FOREIGN_WASM, /did not load \(.*LinkError/],
    ['mic1.js does not come', /\/mic1\.js$/, null, /mic1\.js did not load/],
    ['a script of the page does not come', /\/js\/engine\.js$/, null, /the page's scripts .* did not load/],
    ['a script of the page that does not parse', /\/js\/ticker\.js$/, 'export function every( {', /a script of the page failed \(.*SyntaxError|a script of the page failed \(.*Unexpected/],
  ];
  for (const [what, url, body, said] of cases) {
    const context = await session.browser.createBrowserContext();
    try {
      const page = await context.newPage();
      await page.setBypassServiceWorker(true);
      await page.setRequestInterception(true);
      const intercept = (request) => {
        if (!url.test(new URL(request.url()).pathname)) request.continue();
        else if (body) request.respond({ status: 200, contentType: typeof body === 'string' ? 'text/javascript' : 'application/wasm', body });
        else request.abort();
      };
      page.on('request', intercept);
      await page.goto(session.url);
      await page.waitForFunction(() => document.getElementById('status').textContent === 'The page could not start',
        { timeout: 15000 }).catch(() => {});
      const status = await textOf(page, 'status');
      assert.strictEqual(status, 'The page could not start', `${what}: the status`);
      assert.match(await textOf(page, 'messages'), said, `${what}: the message`);
      page.off('request', intercept);
      await page.setRequestInterception(false);
      await Promise.all([page.waitForNavigation(), page.click('#reload')]);
      await page.waitForFunction(() => window.mic1 && window.mic1.state().state === 'waiting', { timeout: 30000 });
    } finally {
      await context.close();
    }
  }
  console.log('ok - a start that fails says what failed, and its Reload starts the page');
}

// ---- Links and kept sources

const link = (text, name = 'homework.mic') =>
  '#source=' + zlib.deflateRawSync(Buffer.from(text)).toString('base64url') + '&name=' + name;

// A page of a browser of its own, with these kept sources, at fragment.
async function freshPage(session, fragment, kept = {}) {
  const context = await session.browser.createBrowserContext();
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  await page.evaluateOnNewDocument((entries) => {
    if (sessionStorage.getItem('kept')) return;
    sessionStorage.setItem('kept', '1');
    for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
  }, kept);
  await page.goto(session.url + fragment);
  return { page, context };
}

async function checkUnreadableLinks({ session }) {
  const good = link(fs.readFileSync(path.join(source, 'examples', 'src', 'sum.mic'), 'utf8'));
  const packed = good.slice('#source='.length, good.indexOf('&'));
  const cases = [
    ['invalid', '#source=%%%!!&name=a.mic'],
    ['truncated', '#source=' + packed.slice(0, packed.length >> 1) + '&name=a.mic'],
    ['empty', '#source=&name=a.mic'],
    ['bad base64', '#source=abcde&name=a.mic'],
  ];
  for (const [what, fragment] of cases) {
    const { page, context } = await freshPage(session, fragment);
    try {
      await page.waitForFunction(() => window.mic1 && window.mic1.state().state === 'waiting', { timeout: 30000 });
      await pause(200);
      assert.match(await textOf(page, 'messages'),
        /^This link's source cannot be read \(.+\): ask for the link again, or for the file\.\n$/, `${what}: the message`);
      assert.deepStrictEqual(page.errors, [], what);
    } finally {
      await context.close();
    }
  }
  console.log('ok - a shared link that cannot be read says so at the first load');
}

async function checkNoProgramAtStart({ session }) {
  const broken = '.micro\n  goto nowhere\n';
  const cases = [
    ['a link that does not assemble', link(broken, 'broken.mic'), {},
      'Opened the shared program broken.mic. broken.mic has errors (listed under the editor): nothing runs until it assembles.\n'],
    ['a kept source that does not assemble', '', { 'mic1.source.own:broken.mic': broken, 'mic1.current': 'own:broken.mic' },
      'broken.mic has errors (listed under the editor): nothing runs until it assembles.\n'],
    ['a link that holds no program', link('# nothing\n', 'empty.mic'), {},
      'Opened the shared program empty.mic. empty.mic holds no program: it has no microinstruction to run. Type one ' +
      '(or .include "interpreter.mic" for a Mac-1 program) and press F5.\n'],
  ];
  for (const [what, fragment, kept, said] of cases) {
    const { page, context } = await freshPage(session, fragment, kept);
    try {
      await page.waitForFunction(() => window.mic1 && window.mic1.state().state === 'idle', { timeout: 30000 });
      assert.strictEqual(await textOf(page, 'status'), 'No program: open one, or mend the source and press F5', what);
      assert.strictEqual(await textOf(page, 'messages'), said, `${what}: the message`);
      // Mended, F5 runs it.
      await setEditorText(page, '.micro\n  goto 0\n');
      await page.click('#editor');
      await page.keyboard.press('F5');
      await firstPause(page, 'MIC1.D1');
      assert.deepStrictEqual(page.errors, [], what);
    } finally {
      await context.close();
    }
  }
  console.log('ok - a link or kept source with no program to run says so, and the status is not "Loading"');
}

// Storage that takes no more: the word that an edit was not kept stays
// through F5 and another program, the edit stays in the page, and once
// there is room it is kept and the word goes.
async function checkFullStorage({ session }) {
  const { page, context } = await freshPage(session, '');
  try {
    await page.waitForFunction(() => window.mic1 && window.mic1.state().state === 'waiting', { timeout: 30000 });
    await page.evaluate(() => {
      const setItem = Storage.prototype.setItem;
      window.storageFull = true;
      Storage.prototype.setItem = function (key, value) {
        if (window.storageFull && key.startsWith('mic1.source.')) throw new DOMException('full', 'QuotaExceededError');
        return setItem.call(this, key, value);
      };
    });
    const edited = (await page.evaluate(async () => (await import('./js/editor.js')).currentSource().text)) + '# mine\n';
    await setEditorText(page, edited);
    const standing = () => page.$eval('#messages', (m) => (m.querySelector('#standing-note') || {}).textContent || '');
    await page.waitForFunction(() => document.getElementById('standing-note'));
    assert.match(await standing(), /^The browser would not keep what you typed in squares\.mic .*Save source keeps it as a file/);
    await page.click('#editor');
    await page.keyboard.press('F5');
    await pause(500);
    assert.match(await standing(), /would not keep what you typed in squares\.mic/, 'F5 cleared the word');
    await page.select('#examples', '2');
    await page.waitForFunction(() => document.getElementById('examples').value === '2');
    await page.select('#examples', '1');
    await page.waitForFunction(async () => (await import('./js/editor.js')).currentSource().text.endsWith('# mine\n'), { timeout: 10000 });
    assert.match(await standing(), /squares\.mic/);
    await page.evaluate(() => { window.storageFull = false; });
    await page.waitForFunction(() => !document.getElementById('standing-note'), { timeout: 10000 });
    assert.strictEqual(await page.evaluate(() => localStorage.getItem('mic1.source.example:1')), edited);
    assert.deepStrictEqual(page.errors, []);
  } finally {
    await context.close();
  }
  console.log('ok - an edit the browser would not keep stays in the page and is said until it is kept');
}

const ALL = [checkSlices, checkStartFailures, checkUnreadableLinks, checkNoProgramAtStart, checkFullStorage, checkUpdates];
runChecks(site, process.env.ONLY ? ALL.filter((c) => c.name === process.env.ONLY) : ALL);
