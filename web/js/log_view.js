// The trace log on the page: its last lines, live, and the whole of it as
// a download, byte for byte what the run wrote.

import * as engine from './engine.js';

const TAIL_LINES = 8;
// Enough bytes for the last lines: the longest log line is short.
const TAIL_BYTES = 4096;
let view = null;
let shownLength = -1;

function showTail() {
  const length = engine.logLength();
  if (length === shownLength) return;
  shownLength = length;
  const text = new TextDecoder().decode(engine.logSlice(length - TAIL_BYTES, length));
  const lines = text.split('\n');
  // The first line may be cut; the last is empty after the final newline.
  if (length > TAIL_BYTES) lines.shift();
  if (lines.length && lines[lines.length - 1] === '') lines.pop();
  view.textContent = lines.slice(-TAIL_LINES).join('\n');
  // The newest line at the bottom, however many fit.
  view.scrollTop = view.scrollHeight;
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
  document.getElementById('download-log').addEventListener('click', download);
  engine.onChange(showTail);
  // During a free run the log grows between state changes.
  setInterval(showTail, 250);
}
