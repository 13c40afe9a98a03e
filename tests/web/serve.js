// SPDX-License-Identifier: MIT
// A static web server for a folder: node serve.js FOLDER [PORT]. Prints the
// address once it listens (port 0 picks a free one).
//
// Every request may be hostile: one that does not decode, names a NUL or a
// ".." gets 400, and the server goes on. Only regular files inside the
// folder are served, never through a link that leads out of it.
'use strict';
const http = require('http');
const fs = require('fs');
const path = require('path');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.json': 'application/json',
  '.webmanifest': 'application/manifest+json',
  '.svg': 'image/svg+xml',
  '.mic': 'text/plain; charset=utf-8',
};

// The request's path inside the folder ("a/b.html"), or null when the
// request is malformed.
function requestedName(url) {
  let name;
  try {
    name = decodeURIComponent(new URL(url, 'http://x').pathname);
  } catch {
    return null;
  }
  if (name.includes('\0')) return null;
  const parts = name.split('/');
  if (parts.includes('..')) return null;
  if (name.endsWith('/')) name += 'index.html';
  return name.replace(/^\/+/, '');
}

// The file's bytes, or null when it is not a regular file inside realRoot.
// The open does not wait (a FIFO would hold it) and follows no link: the
// name given to it is already the resolved one.
async function readInside(realRoot, file) {
  let real;
  try {
    real = await fs.promises.realpath(file);
  } catch {
    return null;
  }
  if (!real.startsWith(realRoot + path.sep)) return null;
  let handle;
  try {
    handle = await fs.promises.open(real, fs.constants.O_RDONLY | fs.constants.O_NONBLOCK | fs.constants.O_NOFOLLOW);
    if (!(await handle.stat()).isFile()) return null;
    return await handle.readFile();
  } catch {
    return null;
  } finally {
    if (handle) await handle.close();
  }
}

function answer(response, status, text) {
  if (response.headersSent) {
    response.destroy();
    return;
  }
  response.writeHead(status, { 'Content-Type': 'text/plain' }).end(text);
}

function serve(root, port, host = '127.0.0.1') {
  root = path.resolve(root);
  const realRoot = fs.realpathSync(root);
  const server = http.createServer(async (request, response) => {
    try {
      const name = requestedName(request.url);
      if (name === null) {
        answer(response, 400, 'Bad request\n');
        return;
      }
      const data = await readInside(realRoot, path.join(root, name));
      if (data === null) {
        answer(response, 404, 'Not found\n');
        return;
      }
      const type = TYPES[path.extname(name)] || 'application/octet-stream';
      response.writeHead(200, { 'Content-Type': type, 'Cache-Control': 'no-store' }).end(data);
    } catch {
      answer(response, 500, 'Server error\n');
    }
  });
  return new Promise((resolve) => server.listen(port, host, () => resolve(server)));
}

module.exports = { serve };

if (require.main === module) {
  const root = process.argv[2] || '.';
  const port = Number(process.argv[3] || 8000);
  serve(root, port, process.env.HOST || '127.0.0.1').then((server) => {
    console.log(`Serving ${root} at http://localhost:${server.address().port}/`);
  });
}
