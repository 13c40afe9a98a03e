// SPDX-License-Identifier: MIT
// Takes the pictures of the page as a student's workspace for docs/web.md:
// node workspace_screenshots.js SITE DOCS (a program of the student's own
// in the editor, its run paused part way with a breakpoint set, on the two
// laptop windows and on a phone, there scrolled to the listings over the
// bar of keys; then on the laptop in the editing arrangement).
'use strict';
const path = require('path');
const { openBrowser, openPage, settle, firstPause, setEditorText } = require('./browser.js');

const SHOTS = [
  ['web-workspace-1366.png', { width: 1366, height: 650 }],
  ['web-workspace-1280.png', { width: 1280, height: 600 }],
  ['web-workspace-phone.png', { width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true }],
  ['web-workspace-edit.png', { width: 1366, height: 650 }, true],
];

const MAX5 = `# Homework 3: the largest of five numbers.
#
# Result: max (word 20) = 27.

.include "interpreter.mic"

.mac1
loop:   LODD ptr        # x := m[ptr], through the stack
        PSHI
        POP
        STOD x
        SUBD max        # x - max
        JNEG next       # smaller: max stays
        LODD x
        STOD max
next:   LODD ptr        # ptr := ptr + 1
        ADDD one
        STOD ptr
        LODD count      # count := count - 1
        SUBD one
        STOD count
        JNZE loop       # until all five are seen
        HALT

.data
max:    .word 0         # 20: the result
x:      .word 0         # 21
ptr:    .word list      # 22: address of the next number
count:  .word 5         # 23
one:    .word 1         # 24
list:   .word 14        # 25..29: the numbers
        .word 3
        .word 27
        .word 9
        .word 21

.registers
sp = 41                 # the stack (one word, for PSHI) is word 40
`;

(async () => {
  const [site, docs] = process.argv.slice(2);
  const session = await openBrowser(site);
  try {
    for (const [name, viewport, editWide] of SHOTS) {
      const context = await session.browser.createBrowserContext();
      const page = await openPage({ browser: context, url: session.url }, viewport);
      page.once('dialog', (dialog) => dialog.accept('max5'));
      if (viewport.isMobile) {
        await page.tap('#program-menu summary');
        await page.tap('#new-program');
      } else {
        await page.click('#program-menu summary');
        await page.click('#new-program');
      }
      await page.waitForFunction(() => document.getElementById('examples').value === 'own:max5.mic');
      await setEditorText(page, MAX5);
      await page.keyboard.press('F5');
      await firstPause(page, 'MIC1.D1');
      // A breakpoint on the line that keeps a new largest number.
      await page.evaluate(() => {
        const line = [...document.querySelectorAll('#mac1-listing li')].find((l) => /LODD x/.test(l.textContent));
        line.click();
      });
      for (let i = 0; i < 14; i++) {
        await page.evaluate(() => window.mic1.keys(['F6']));
        await settle(page);
      }
      for (let i = 0; i < 2; i++) {
        await page.evaluate(() => window.mic1.keys(['F2']));
        await settle(page);
      }
      if (viewport.isMobile) {
        await page.evaluate(() => document.getElementById('micro-part').scrollIntoView({ block: 'start' }));
      }
      if (editWide) await page.click('#edit-wide');
      // No control lit up by the pointer left over it, nor by the focus.
      if (!viewport.isMobile) await page.mouse.move(viewport.width - 2, viewport.height - 2);
      await page.evaluate(() => document.activeElement && document.activeElement.blur());
      await new Promise((resolve) => setTimeout(resolve, 400));
      await page.screenshot({ path: path.join(docs, name) });
      await context.close();
    }
  } finally {
    await session.close();
  }
})();
