// SPDX-License-Identifier: MIT
// The page's development server (serve.js) against hostile requests: each is
// sent as raw bytes, the server runs as make web-run runs it, and it must
// answer every one and still serve the page after them all.
//
//   node serve_test.js
'use strict';
const assert = require('assert');
const { spawn, execFileSync } = require('child_process');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');

// A folder with the site inside and a secret beside it, reached by links.
const top = fs.mkdtempSync(path.join(os.tmpdir(), 'serve-test-'));
const site = path.join(top, 'site');
fs.mkdirSync(path.join(site, 'sub'), { recursive: true });
fs.mkdirSync(path.join(top, 'outside'));
fs.writeFileSync(path.join(site, 'index.html'), 'the page\n');
fs.writeFileSync(path.join(site, 'sub', 'a.js'), 'the script\n');
fs.writeFileSync(path.join(top, 'secret.txt'), 'secret\n');
fs.writeFileSync(path.join(top, 'outside', 'secret.txt'), 'secret\n');
fs.symlinkSync('../secret.txt', path.join(site, 'out_link'));
fs.symlinkSync(path.join(top, 'outside'), path.join(site, 'out_dir'));
fs.symlinkSync('index.html', path.join(site, 'in_link'));
execFileSync('mkfifo', [path.join(site, 'fifo')]);

// The status line's code and the body of one request sent as it stands.
function request(port, target) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    let text = '';
    socket.setTimeout(5000, () => {
      socket.destroy();
      reject(new Error(`no answer to ${target}`));
    });
    socket.on('data', (chunk) => { text += chunk.toString('latin1'); });
    socket.on('error', reject);
    socket.on('end', () => {
      const status = Number(text.split(' ')[1]);
      resolve({ status, body: text.slice(text.indexOf('\r\n\r\n') + 4) });
    });
    socket.write(`GET ${target} HTTP/1.0\r\nHost: localhost\r\n\r\n`);
  });
}

const CASES = [
  // [request target, status, body when 200]
  ['/', 200, 'the page\n'],
  ['/sub/a.js', 200, 'the script\n'],
  ['/in_link', 200, 'the page\n'],
  ['/%E0%A4%A', 400],
  ['/index.html%00', 400],
  ['/%00/x', 400],
  ['/%zz', 400],
  ['/..%2fsecret.txt', 400],
  ['/%2e%2e%2fsecret.txt', 400],
  ['/sub/..%2F..%2Fsecret.txt', 400],
  ['/../secret.txt', 404],
  ['/%2e%2e/secret.txt', 404],
  ['/out_link', 404],
  ['/out_dir/secret.txt', 404],
  ['/fifo', 404],
  ['/sub', 404],
  ['/sub/', 404],
  ['/missing.html', 404],
  ['http://[bad/index.html', 400],
];

(async () => {
  const server = spawn(process.execPath, [path.join(__dirname, 'serve.js'), site, '0'],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  let failed = false;
  try {
    const port = await new Promise((resolve, reject) => {
      server.stdout.on('data', (chunk) => {
        const found = /:(\d+)\//.exec(chunk.toString());
        if (found) resolve(Number(found[1]));
      });
      server.on('exit', (code) => reject(new Error(`the server ended with ${code}`)));
    });
    for (const [target, status, body] of CASES) {
      let got;
      try {
        got = await request(port, target);
      } catch (error) {
        got = { status: String(error.message) };
      }
      try {
        assert.strictEqual(got.status, status);
        if (body !== undefined) assert.strictEqual(got.body, body);
        else assert.ok(!got.body.includes('secret'));
      } catch (error) {
        failed = true;
        console.error(`${target}: expected ${status}, got ${got.status} ${JSON.stringify(got.body)}`);
      }
    }
    // Still serving after all of them.
    const last = await request(port, '/index.html');
    assert.strictEqual(last.status, 200);
  } catch (error) {
    failed = true;
    console.error(error.message);
  } finally {
    server.kill();
    fs.rmSync(top, { recursive: true, force: true });
  }
  if (failed) process.exit(1);
  console.log(`serve.js answered ${CASES.length} requests as it should`);
})();
