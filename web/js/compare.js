// SPDX-License-Identifier: MIT
// Compare with a reference log: the run's trace log held to a log of the
// same program, line by line as the run writes it (compare_exports.cpp,
// with mic1diff's comparison). At the first difference a free run stops at
// its next pause point, and the page says where, as mic1diff does.

import * as engine from './engine.js';
import { core } from './core.js';
import { every } from './ticker.js';
import { showTab } from './layout.js';
import { onEdit } from './editor.js';
import { programFileName } from './work.js';
import { KEPT_REFERENCE, programKey, keepFiles, keptFiles, forgetFiles } from './kept_files.js';

// The reference is kept in the page's memory; the page holds no more log
// than this of its own either.
const MAX_BYTES = 1 << 30;
const PATH = '/reference.L';
// The log written before the comparison began goes over in pieces this big.
const PIECE = 1 << 20;

let view = null;
let stopButton = null;
let forgetButton = null;
let owner = null;         // the program the reference goes with (kept_files.js)
let keptHere = false;     // a reference is kept with it
let referenceName = null;
let shown = null;
// Why the comparison broke off, once it has: the words stay, and the run
// goes on without it.
let failure = null;

function module() {
  return core;
}

// The log the run has written so far, handed to the comparison.
function feedLog(m) {
  const { state } = engine.runState();
  const length = engine.logLength();
  m.withBuffer(PIECE, (buffer, copyIn) => {
    for (let offset = 0; offset < length; offset += PIECE) {
      const piece = engine.logSlice(offset, Math.min(length, offset + PIECE));
      copyIn(piece);
      m.compare_feed(buffer, piece.length, state === 'running' ? 1 : 0);
    }
  });
  if (state === 'ended') m.compare_finish();
}

// A call into the comparison; a failure of its own ends the comparison
// and says so, rather than leaving the last "so far" standing.
function guarded(m, call) {
  if (failure) return undefined;
  try {
    return call();
  } catch (error) {
    failure = `The comparison with ${referenceName || 'the reference'} failed (${error && error.message ? error.message : error}); the run goes on without it.`;
    try {
      m.compare_end();
    } catch {
      // the comparison is gone already
    }
    show(failure);
    stopButton.hidden = false;
    return undefined;
  }
}

async function chooseReference(file) {
  const m = module();
  if (!m) return;
  failure = null;
  guarded(m, () => m.compare_end());
  referenceName = null;
  if (file.size > MAX_BYTES) {
    show(`${file.name} is ${file.size} bytes: more than the page holds of a log (1 GB).`);
    return;
  }
  // The file system takes the bytes as they are: one copy of a large log, not two.
  const bytes = new Uint8Array(await file.arrayBuffer());
  owner = programKey();
  keptHere = !!owner && keepFiles(KEPT_REFERENCE, owner, [{ name: file.name, bytes }]);
  if (owner && !keptHere)
    engine.setNote(`${file.name} is compared now, but not kept for a reload (more than 1 MB, or the browser's storage is full).\n`, 'note');
  startComparing(m, file.name, bytes);
}

function startComparing(m, name, bytes) {
  referenceName = name;
  const file = { name };
  if (!guarded(m, () => (m.fs.writeFile(PATH, bytes, { canOwn: true }), true))) return;
  // The run's log by the name its download takes (MIC1.Ln of the program's n).
  const logName = programFileName().replace('.D', '.L');
  const ok = guarded(m, () => m.withStrings([PATH, file.name, logName], (p, n, l) => m.compare_start(p, n, l)));
  if (ok) {
    guarded(m, () => feedLog(m));
  } else {
    referenceName = null;
    try {
      m.fs.unlink(PATH);
    } catch {
      // the comparison has failed, and said so
    }
  }
  update();
}

// Another program (by its source's name), at its first wait: the reference
// of the last one stops, and its own kept one, if any, starts.
// The editor names the program when it shows its text, which may come
// after its first wait (at the page's start); a log opened later restarts
// the comparison from its start.
function followProgram() {
  const { state } = engine.runState();
  if (state === 'loading' || state === 'idle') return;
  const key = programKey();
  if (key === owner) return;
  owner = key;
  if (referenceName) stopComparing();
  const kept = keptFiles(KEPT_REFERENCE, key);
  keptHere = kept !== null;
  const m = module();
  if (kept && m) startComparing(m, kept[0].name, kept[0].bytes);
}

function forgetReference() {
  forgetFiles(KEPT_REFERENCE, owner);
  keptHere = false;
  stopComparing();
}

function stopComparing() {
  const m = module();
  if (!m) return;
  failure = null;
  guarded(m, () => m.compare_end());
  try {
    m.fs.unlink(PATH);
  } catch {
    // there was none
  }
  referenceName = null;
  update();
}

// Shown in the Check tab of the dock, which comes to the front when the
// comparison first has something to say.
function show(text) {
  if (text === shown) return;
  if (text && !shown) showTab('checks');
  shown = text;
  view.textContent = text;
}

// As the comparison's words name it: apart from the run's log of the same name.
function referenceSide() {
  const program = engine.programFile();
  const logName = program ? program.name.replace('.D', '.L') : null;
  return referenceName === logName ? `the reference ${referenceName}` : referenceName;
}

function update() {
  const m = module();
  if (!m || failure) return;
  guarded(m, () => {
    const state = m.compare_state();
    stopButton.hidden = state === -1;
    forgetButton.hidden = !keptHere;
    if (state === -1) show('');
    else if (state === 0) show(`So far the log is the same as ${referenceSide()}.`);
    else show(m.text(m.compare_report()));
  });
}

export function installCompare() {
  view = document.getElementById('compare');
  stopButton = document.getElementById('no-reference');
  stopButton.addEventListener('click', stopComparing);
  forgetButton = document.getElementById('forget-reference');
  forgetButton.addEventListener('click', forgetReference);
  const input = document.getElementById('open-reference');
  input.addEventListener('change', async () => {
    const file = input.files[0];
    input.value = '';
    if (file) await chooseReference(file);
  });
  engine.onChange(() => {
    followProgram();
    update();
  });
  onEdit(() => {
    followProgram();
    update();
  });
  // During a free run the log grows between state changes.
  every(250, update);
}
