// SPDX-License-Identifier: MIT
// The page on a phone (390 x 844, touch): the current lines clear of the
// bar of keys after F6 from the bar, and the picture zoomed and panned by
// two fingers (real touch events) inside its box, crisp, the page itself
// unzoomed; one finger still scrolls the page; a double tap or the button
// puts the picture back.
//
//   node phone_test.js SITE BUILD SOURCE
'use strict';
const assert = require('assert');
const { AxePuppeteer } = require('@axe-core/puppeteer');
const { openPage, runChecks, settle } = require('./browser.js');

const PHONE = { width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true };

// Each listing's marked line against the listing's box and the bar's top.
const lines = (page) => page.evaluate(() => {
  const bar = document.getElementById('key-grid').getBoundingClientRect().top;
  const one = (id) => {
    const list = document.getElementById(id).getBoundingClientRect();
    const line = document.querySelector(`#${id} .current`).getBoundingClientRect();
    return { top: line.top, bottom: line.bottom, listTop: list.top, listBottom: list.bottom };
  };
  return { bar, scrollY, micro: one('listing'), mac1: one('mac1-listing') };
});

// A line is seen when it is inside its listing, on the screen and above the bar.
const seen = (l, bar) => l.top >= Math.max(0, l.listTop) - 1 && l.bottom <= Math.min(l.listBottom, bar) + 1;

async function tapKey(page, id, times) {
  for (let i = 0; i < times; i++) {
    await page.tap(id);
    await settle(page);
  }
}

async function checkLinesInView({ session }) {
  const page = await openPage(session, PHONE);
  try {
    // The student watches the picture: F6 leaves the page where it is.
    await tapKey(page, '#key-f6', 3);
    assert.strictEqual((await lines(page)).scrollY, 0, 'F6 moved the page away from the picture');
    // The Mac-1 listing half under the bar, then the microprogram's; F6 and
    // F2 from the bar, each line checked at every stop.
    for (const [name, key, times] of [['mac1', '#key-f6', 12], ['micro', '#key-f2', 14]]) {
      await page.evaluate(() => scrollTo(0, 0));
      const before = await lines(page);
      await page.evaluate((by) => scrollBy(0, by), before[name].listTop - (before.bar - 60));
      for (let i = 0; i < times; i++) {
        await tapKey(page, key, 1);
        const now = await lines(page);
        assert.ok(seen(now[name], now.bar), `${name} line hidden after ${key} ${i + 1}: ${JSON.stringify(now)}`);
      }
    }
    // Both listings on the screen: both lines clear of the bar.
    await page.evaluate(() => document.getElementById('listing').scrollIntoView({ block: 'start' }));
    await tapKey(page, '#key-f6', 6);
    const both = await lines(page);
    assert.ok(seen(both.micro, both.bar) && seen(both.mac1, both.bar), JSON.stringify(both));
    assert.deepStrictEqual(page.errors, []);
  } finally {
    await page.close();
  }
  console.log('ok - on a phone the current lines stay clear of the bar after its keys');
}

async function checkPinch({ session }) {
  const page = await openPage(session, PHONE);
  try {
    const cdp = await page.createCDPSession();
    const touch = (type, points) =>
      cdp.send('Input.dispatchTouchEvent', { type, touchPoints: points.map(([x, y], id) => ({ x, y, id })) });
    const state = () => page.evaluate(() => {
      const canvas = document.getElementById('screen');
      const box = document.getElementById('picture').getBoundingClientRect();
      return {
        zoom: Number(canvas.dataset.zoom || 1),
        transform: canvas.style.transform,
        pageZoom: visualViewport.scale,
        scrollY,
        box: [box.width, box.height],
        button: !document.getElementById('picture-reset').hidden,
      };
    });
    const start = await state();
    assert.deepStrictEqual([start.zoom, start.button], [1, false]);
    // Two fingers apart over the words at the top left: five times the size.
    await touch('touchStart', [[60, 50], [100, 50]]);
    for (let i = 1; i <= 10; i++) await touch('touchMove', [[60 - 8 * i, 50], [100 + 8 * i, 50]]);
    await touch('touchEnd', []);
    const zoomed = await state();
    assert.ok(zoomed.zoom > 4.5, JSON.stringify(zoomed));
    assert.deepStrictEqual([zoomed.pageZoom, zoomed.scrollY, zoomed.box, zoomed.button], [1, 0, start.box, true]);
    // Crisp: the zoomed box (under the button at its corner) holds only the
    // canvas's own colours.
    const shot = await page.screenshot({ encoding: 'base64', clip: { x: 0, y: 60, width: start.box[0], height: start.box[1] - 60 } });
    const foreign = await page.evaluate(async (png) => {
      const own = new Set();
      const data = document.getElementById('screen').getContext('2d').getImageData(0, 0, 640, 480).data;
      for (let i = 0; i < data.length; i += 4) own.add((data[i] << 16) | (data[i + 1] << 8) | data[i + 2]);
      const image = new Image();
      image.src = 'data:image/png;base64,' + png;
      await image.decode();
      const c = document.createElement('canvas');
      c.width = image.width;
      c.height = image.height;
      const g = c.getContext('2d');
      g.drawImage(image, 0, 0);
      const shown = g.getImageData(0, 0, c.width, c.height).data;
      let other = 0;
      for (let i = 0; i < shown.length; i += 4) if (!own.has((shown[i] << 16) | (shown[i + 1] << 8) | shown[i + 2])) other++;
      return other / (shown.length / 4);
    }, shot);
    assert.ok(foreign < 0.002, `blurred picture: ${foreign} of its pixels are no colour of the canvas`);
    // The button over the picture, audited as the page's other states are.
    const audit = await new AxePuppeteer(page).withTags(['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa']).analyze();
    assert.deepStrictEqual(audit.violations.map((v) => v.id), [], 'axe, the picture zoomed');
    // Two fingers moved together pan it; the canvas never leaves its box.
    await touch('touchStart', [[150, 150], [250, 150]]);
    for (let i = 1; i <= 10; i++) await touch('touchMove', [[150 - 40 * i, 150 - 40 * i], [250 - 40 * i, 150 - 40 * i]]);
    await touch('touchEnd', []);
    const panned = await state();
    assert.notStrictEqual(panned.transform, zoomed.transform);
    const edges = await page.evaluate(() => {
      const c = document.getElementById('screen').getBoundingClientRect();
      const b = document.getElementById('picture').getBoundingClientRect();
      return c.left <= b.left + 0.5 && c.top <= b.top + 0.5 && c.right >= b.right - 0.5 && c.bottom >= b.bottom - 0.5;
    });
    assert.ok(edges, 'the zoomed canvas left part of its box empty');
    assert.strictEqual(panned.pageZoom, 1);
    // One finger scrolls the page, and leaves the zoom as it is.
    await touch('touchStart', [[200, 250]]);
    for (let i = 1; i <= 10; i++) await touch('touchMove', [[200, 250 - 20 * i]]);
    await touch('touchEnd', []);
    await page.waitForFunction(() => scrollY > 50, { timeout: 5000 });
    assert.strictEqual((await state()).transform, panned.transform);
    // A double tap puts the whole picture back; so does the button.
    await page.evaluate(() => scrollTo(0, 0));
    for (let i = 0; i < 2; i++) {
      await touch('touchStart', [[150, 150]]);
      await touch('touchEnd', []);
    }
    assert.deepStrictEqual((await state()).zoom, 1, 'a double tap did not put the picture back');
    await touch('touchStart', [[100, 100], [140, 100]]);
    await touch('touchMove', [[60, 100], [180, 100]]);
    await touch('touchEnd', []);
    assert.ok((await state()).button);
    await page.tap('#picture-reset');
    const back = await state();
    assert.deepStrictEqual([back.zoom, back.transform, back.button], [1, '', false]);
    assert.deepStrictEqual(page.errors, []);
  } finally {
    await page.close();
  }
  console.log('ok - two fingers zoom and pan the picture alone, crisp; one finger scrolls; a double tap or the button resets');
}

runChecks(process.argv[2], [checkLinesInView, checkPinch]);
