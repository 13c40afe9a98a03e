// Headless Chromium on a served copy of the page, for the browser tests and
// the benchmark. Debian's chromium; puppeteer-core downloads no browser.
'use strict';
const { execFileSync } = require('child_process');
const puppeteer = require('puppeteer-core');
const { serve } = require('./serve.js');

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  return execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' }).trim();
}

// Serves site and opens a browser; close() ends both.
async function openBrowser(site) {
  const server = await serve(site, 0);
  const args = ['--disable-gpu', '--no-first-run', '--mute-audio', '--autoplay-policy=no-user-gesture-required'];
  // Chromium's sandbox cannot start as root.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: chromiumPath(),
    headless: true,
    args,
    protocolTimeout: 120000,
  });
  const url = `http://127.0.0.1:${server.address().port}/`;
  return {
    browser,
    url,
    async close() {
      await browser.close();
      server.close();
    },
  };
}

// A new page at the site, its script interface ready and the showcase
// started; errors of the page's scripts are collected in page.errors.
async function openPage(session, viewport = { width: 1366, height: 768 }) {
  const page = await session.browser.newPage();
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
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

module.exports = { openBrowser, openPage, settle };
