// SPDX-License-Identifier: MIT
// The trace log on the page: its last lines, live, in a panel that scrolls,
// and the whole of it as a download, byte for byte what the run wrote. The
// panel follows the end while the run moves; scrolled up, it stays where
// the student reads until a click (or a scroll back to the end) follows
// the end again.

import * as engine from './engine.js';
import { every } from './ticker.js';
import { onTabShown } from './layout.js';
import { downloadBlob, streamDownload } from './download.js';
import { programFileName } from './work.js';

// At least the last 2,000 lines; a few more, dropped in batches.
const KEEP_LINES = 2000;
const DROP_AT = 2500;
// More new bytes than this since the last look: start again from the
// tail. A log line is short, so these bytes hold more lines than are kept.
const TAIL_BYTES = 1 << 18;

let view = null;
let followButton = null;
let lines = [];
let partial = '';        // the last line, until its newline comes
let shownLength = 0;     // log bytes taken into lines
let shownGeneration = -1;
let following = true;
let drawn = false;       // the panel shows lines as they are now
let touched = -Infinity; // when the student last used the wheel, a finger, a key or the scrollbar

function takeNewBytes() {
  const length = engine.logLength();
  const generation = engine.logGeneration();
  if (generation !== shownGeneration || length < shownLength || length - shownLength > TAIL_BYTES) {
    // Another log, or too much at once: only the tail counts.
    const start = Math.max(0, length - TAIL_BYTES);
    const text = new TextDecoder().decode(engine.logSlice(start, length));
    lines = text.split('\n');
    // The first line may be cut.
    if (start > 0) lines.shift();
    partial = lines.pop();
    if (generation !== shownGeneration) following = true;
    shownGeneration = generation;
  } else if (length > shownLength) {
    const added = (partial + new TextDecoder().decode(engine.logSlice(shownLength, length))).split('\n');
    partial = added.pop();
    for (const line of added) lines.push(line);
  } else {
    return false;
  }
  shownLength = length;
  if (lines.length > DROP_AT) lines = lines.slice(lines.length - KEEP_LINES);
  return true;
}

function atEnd() {
  return view.scrollTop + view.clientHeight >= view.scrollHeight - 2;
}

function draw() {
  const text = partial ? lines.concat(partial).join('\n') : lines.join('\n');
  if (view.textContent !== text) view.textContent = text;
  view.scrollTop = view.scrollHeight;
  drawn = true;
}

// Scrolled up, the panel keeps what it shows; the lines still come in.
function showTail() {
  const changed = takeNewBytes();
  if (!following) {
    if (changed) drawn = false;
    return;
  }
  if (changed || !drawn) draw();
}

function follow() {
  following = true;
  followButton.hidden = true;
  draw();
}

function onScroll() {
  // Only the student's scrolling counts, not a panel moved or resized.
  if (atEnd()) {
    if (!following) follow();
  } else if (following && view.clientHeight > 0 && performance.now() - touched < 1000) {
    following = false;
    followButton.hidden = false;
  }
}

// A log this long goes to the browser streamed, where the page has its
// service worker; a shorter one, or one without the worker, as a Blob.
const STREAM_FROM = 1 << 24;
const MB = 1 << 20;

function megabytes(bytes) {
  return `${(bytes / MB).toFixed(bytes < 10 * MB ? 1 : 0)} MB`;
}

async function download() {
  // Named as mic1run n names it, n the program file's (work.js).
  const name = programFileName().replace('.D', '.L');
  const size = engine.logLength();
  const generation = engine.logGeneration();
  if (size >= STREAM_FROM) {
    // Pieces of this log only: a run started over reuses its memory.
    const read = (start, end) => (engine.logGeneration() === generation ? engine.logSlice(start, end) : null);
    const result = await streamDownload(name, size, read);
    if (result.outcome === 'done') return;
    if (result.outcome === 'gone') {
      engine.setNote(`The download of ${name} stopped after ${megabytes(result.sent)} of ${megabytes(size)}: ` +
        'the run started over meanwhile, and that log is gone.\n');
      return;
    }
    if (result.outcome === 'stopped') {
      engine.setNote(`The download of ${name} stopped after ${megabytes(result.sent)} of ${megabytes(size)}: ` +
        'the browser ended it (cancelled, or no room for the file). Download MIC1.Ln tries again.\n');
      return;
    }
  }
  const blob = engine.logBlob();
  // A Blob the browser had no room for fails only when it is read.
  try {
    await blob.slice(Math.max(0, blob.size - 1)).arrayBuffer();
  } catch (error) {
    engine.setNote(`The browser has no room for ${name} (${megabytes(blob.size)}) as one file: ` +
      'run the program with mic1run for a log this long.\n');
    return;
  }
  downloadBlob(blob, name);
}

export function installLogView() {
  view = document.getElementById('log');
  followButton = document.getElementById('log-follow');
  document.getElementById('download-log').addEventListener('click', download);
  view.addEventListener('scroll', onScroll);
  for (const kind of ['wheel', 'touchstart', 'pointerdown', 'keydown']) {
    view.addEventListener(kind, () => {
      touched = performance.now();
    }, { passive: true });
  }
  // A click, not the end of a selection, brings the end back.
  view.addEventListener('click', () => {
    if (!following && !String(window.getSelection())) follow();
  });
  followButton.addEventListener('click', follow);
  onTabShown((name) => {
    if (name === 'log' && following) draw();
  });
  window.addEventListener('resize', () => {
    if (following) draw();
  });
  engine.onChange(showTail);
  // During a free run the log grows between state changes.
  every(250, showTail);
}
