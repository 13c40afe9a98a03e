const { openBrowser, openPage } = require('./browser.js');
(async () => {
  const session = await openBrowser('build-web');
  try {
    for (const [w, h] of [[1366, 650], [1920, 1080], [390, 844]]) {
      const page = await openPage(session, { width: w, height: h });
      await page.click('#program-menu summary');
      await new Promise(r => setTimeout(r, 200));
      await page.screenshot({ path: `/tmp/menu-${w}x${h}.png` });
      await page.close();
    }
  } finally { await session.close(); }
})();
