// The trace log on the page: its last lines, live, in a panel that scrolls,
// and the whole of it as a download, byte for byte what the run wrote. The
// panel follows the end while the run moves; scrolled up, it stays where
// the student reads until a click (or a scroll back to the end) follows
// the end again.

import * as engine from './engine.js';
import { onTabShown } from './layout.js';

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

function download() {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(engine.logBlob());
  link.download = engine.programFile().name.replace('.D', '.L');
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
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
  setInterval(showTail, 250);
}
