// SPDX-License-Identifier: MIT
// The trace log as the page holds it: the bytes the run writes, kept in
// blocks, with their bound. What it has to say (the bound reached, no
// memory, another 256 MB) goes to the callback that onLogWord sets; the
// run's lifecycle (engine.js) says when a log starts and hands it the
// bytes.

import { constants } from './core.js';

// The log, in blocks of LOG_BLOCK bytes that the run's blocks are copied
// into: one allocation per 16 MB rather than one per block of the run. A
// log started afresh (a restart, another program) takes the blocks of the
// one before: memory the browser has handed out once costs nothing the
// second time, fresh memory a page fault per 4 KB, a good part of a long
// free run (docs/bench.md). A log of up to SPARE_BLOCKS_A_WHILE blocks leaves all of
// them to the next for SPARE_WAIT_MS, a longer one SPARE_BLOCKS; after that
// wait up to SPARE_BLOCKS stay. The rest is given back at once, not
// whenever the collector comes; the worker's blocks (MADE_BLOCKS, below)
// stay as spares for good.
const LOG_BLOCK = 1 << 24;
const SPARE_BLOCKS = 2;
const SPARE_BLOCKS_A_WHILE = 8;
const SPARE_WAIT_MS = 1000;
// The most log the page holds: a run that would write more ends as on a
// full disk, its log kept up to there (docs/web-work.md).
const LOG_LIMIT = 1 << 30;
let logBlocks = [];
let spareBlocks = [];
let logBytes = 0;

let report = () => {};
// word(text) is called with what the log has to say to the student.
export function onLogWord(word) {
  report = word;
}

// Takes bytes (a view of the run's memory, valid only during this call)
// onto the log. False when there was no memory for all of them, or the
// log is at its bound: the run then ends as on a full disk.
export function writeLog(bytes) {
  if (logFull) return false;
  if (logBytes + bytes.length > LOG_LIMIT) {
    const room = LOG_LIMIT - logBytes;
    if (room > 0) writeLog(bytes.subarray(0, room));
    logFull = true;
    report(`The trace log has reached the ${LOG_LIMIT / (1 << 20)} MB the page holds: the run ends as on a full disk. ` +
      'The log up to here is kept: Download MIC1.Ln saves it.\n');
    return false;
  }
  for (let offset = 0; offset < bytes.length;) {
    const used = logBytes % LOG_BLOCK;
    if (used === 0 && !addLogBlock()) return false;
    const count = Math.min(bytes.length - offset, LOG_BLOCK - used);
    logBlocks[logBlocks.length - 1].set(bytes.subarray(offset, offset + count), used);
    offset += count;
    logBytes += count;
  }
  return true;
}

// The log has passed another of the core's steps of 256 MB (the free run
// stops at its next pause).
export function logStepped() {
  const step = constants().logStep;
  const megabytes = (Math.floor(logBytes / step) * step) / (1 << 20);
  report(`The trace log has passed ${megabytes} MB: the free run stopped here, as a key would stop it. ` +
    'The next key goes on.\n', true);
}

// Set when the browser gave no memory for more of the log: the run ends as
// after a failed write of the file, and the log keeps what it had.
let logFull = false;

// The first MADE_BLOCKS blocks come from a worker (log_memory.js) that
// writes their pages while the run goes on: the page's first long free run
// would otherwise meet a page fault per 4 KB of them itself. A block made
// there is never given back, only kept as a spare: the browser would free
// it only at its next collection, which an idle page may not have for a
// long while. Later blocks are the page's own, given back as ever.
const MADE_BLOCKS = 4;
let blockMaker = null;
let blocksAsked = 0;
let blocksMade = 0;
const madeBlocks = new WeakSet();

// Starts the worker that makes the first blocks (once, as the page loads).
export function startBlockMaker() {
  try {
    blockMaker = new Worker(new URL('./log_memory.js', import.meta.url));
  } catch (error) {
    return;  // the page then makes every block itself
  }
  blockMaker.onmessage = (event) => {
    blocksAsked--;
    if (!event.data) return;
    const block = new Uint8Array(event.data);
    madeBlocks.add(block);
    spareBlocks.push(block);
    if (++blocksMade === MADE_BLOCKS) stopBlockMaker();
  };
  blockMaker.onerror = stopBlockMaker;
  askForBlocks(SPARE_BLOCKS);
}

function stopBlockMaker() {
  if (blockMaker) blockMaker.terminate();
  blockMaker = null;
}

// Asks for blocks until count spares are there or on their way.
function askForBlocks(count) {
  while (blockMaker && blocksMade + blocksAsked < MADE_BLOCKS && spareBlocks.length + blocksAsked < count) {
    blockMaker.postMessage(LOG_BLOCK);
    blocksAsked++;
  }
}

function addLogBlock() {
  askForBlocks(SPARE_BLOCKS + 1);
  let block = spareBlocks.pop();
  if (!block) {
    try {
      block = new Uint8Array(LOG_BLOCK);
    } catch (error) {
      logFull = true;
      report(`The browser has no memory for more of the trace log: it keeps its first ${logBytes} bytes.\n`);
      return false;
    }
  }
  logBlocks.push(block);
  return true;
}

// Counts the logs started, so that a view of the log tells a new one.
let logsStarted = 0;

let spareTimer = null;

export function clearLog() {
  logsStarted++;
  logFull = false;
  const kept = logBlocks.length <= SPARE_BLOCKS_A_WHILE ? SPARE_BLOCKS_A_WHILE : SPARE_BLOCKS;
  keepSpares(spareBlocks.concat(logBlocks), kept);
  logBlocks = [];
  logBytes = 0;
  clearTimeout(spareTimer);
  spareTimer = setTimeout(() => keepSpares(spareBlocks, SPARE_BLOCKS), SPARE_WAIT_MS);
}

function keepSpares(blocks, count) {
  const made = blocks.filter((block) => madeBlocks.has(block));
  const own = blocks.filter((block) => !madeBlocks.has(block));
  const ownKept = Math.max(0, count - made.length);
  spareBlocks = made.concat(own.slice(0, ownKept));
  for (const block of own.slice(ownKept)) releaseBlock(block);
}

// Detaching a buffer frees its memory now; dropping it would wait for the
// collector, which may not come for a long while.
function releaseBlock(block) {
  if (block.buffer.transfer) block.buffer.transfer(0);
}

// The log's bytes as views, block by block.
export function logChunks() {
  return logBlocks.map((block, i) => (i === logBlocks.length - 1 ? block.subarray(0, logBytes - i * LOG_BLOCK) : block));
}

export function logLength() {
  return logBytes;
}

export function logGeneration() {
  return logsStarted;
}

// Bytes start..end of the log (as Array.prototype.slice takes them).
export function logSlice(start = 0, end = logBytes) {
  start = Math.max(0, Math.min(logBytes, start < 0 ? logBytes + start : start));
  end = Math.max(start, Math.min(logBytes, end < 0 ? logBytes + end : end));
  const out = new Uint8Array(end - start);
  let offset = 0;
  for (const chunk of logChunks()) {
    const chunkEnd = offset + chunk.length;
    if (chunkEnd > start && offset < end) {
      const from = Math.max(start, offset) - offset;
      const to = Math.min(end, chunkEnd) - offset;
      out.set(chunk.subarray(from, to), offset + from - start);
    }
    offset = chunkEnd;
    if (offset >= end) break;
  }
  return out;
}

// The whole log as a Blob, for a download.
export function logBlob() {
  return new Blob(logChunks(), { type: 'text/plain' });
}
