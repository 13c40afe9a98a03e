// SPDX-License-Identifier: MIT
// Check: a teacher's test file (.tests) run on the program the page runs,
// every case listed as mic1test prints it. The cases run in the page's own
// compiled program, a slice at a time, also while the run on the screen
// waits: on a machine of their own (web/checks_exports.cpp), so that the
// run goes on untouched. A click on a case restarts the run with that
// case's values set; F5 keeps them until another case or "No case" is
// chosen.

import * as engine from './engine.js';
import { core } from './core.js';
import { onDrop } from './input.js';
import { showTab } from './layout.js';
import { onEdit, currentSource } from './editor.js';
import { KEPT_TESTS, programKey, keepFiles, keptFiles, forgetFiles } from './kept_files.js';

// More than any test file needs, and little for the page.
const MAX_BYTES = 4 << 20;
// The checks' own folder, apart from the page's files: the program file and
// the test file, with any other files chosen beside it (for micro and
// mac1). The core reads them from inside it (checks_exports.cpp).
const FOLDER = '/check';

let chosen = null;        // [{name, bytes}] of the last Check, the test file first
let baseBytes = null;     // the program file the cases run on
let inForce = null;       // {index, name, bytes}: the case whose values the run has
let list = null;
let summary = null;
let inForceText = null;
let noCaseButton = null;
let forgetButton = null;
let owner = null;         // the program the chosen test file goes with (kept_files.js)
let keptFor = null;       // the program it is kept with, once it has run on it

function baseName(name) {
  return String(name).split(/[\\/]/).pop();
}

function sameBytes(a, b) {
  if (!a || !b || a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

function isTestsName(name) {
  return /\.tests$/i.test(name);
}

// A name for the checks' folder: the file's own, without a folder, and
// never one that the program file takes.
function folderName(name) {
  const base = baseName(name).replace(/[^\w.+-]/g, '_');
  return !base || base.startsWith('.') || /^MIC1\.D\d+$/i.test(base) ? '_' + base : base;
}

// What a Check says is shown in its tab of the dock, out of the listings' way.
function say(text) {
  summary.textContent = text.trimEnd();
  if (summary.textContent) showTab('checks');
}

// The files of a Check: the first .tests among them is the test file.
async function chooseFiles(files) {
  const tests = files.find((file) => isTestsName(file.name)) || files[0];
  if (!tests) return;
  const picked = [];
  for (const file of [tests, ...files.filter((f) => f !== tests)]) {
    if (file.size > MAX_BYTES) {
      say(`${baseName(file.name)} is ${file.size} bytes: too large for a test file (at most 4 MB).`);
      return;
    }
    picked.push({ name: folderName(file.name), bytes: new Uint8Array(await file.arrayBuffer()) });
  }
  chosen = picked;
  owner = programKey();
  keptFor = null;
  await runCases();
}

// Kept with the program once its cases have run on it, not before.
function keepChosen() {
  if (!owner || keptFor === owner || !chosen) return;
  keptFor = owner;
  if (!keepFiles(KEPT_TESTS, owner, chosen))
    engine.setNote(`${baseName(chosen[0].name)} is checked now, but not kept for a reload (more than 1 MB, or the browser's storage is full).\n`, 'note');
}

// Why the shown program cannot be checked: its source does not assemble, or
// holds no program, so that the program the run has is another's. Null
// when it can.
function notCheckable() {
  const source = currentSource();
  if (source.kind !== 'source') return null;
  const marks = engine.lintSource(source.name, source.text);
  if (marks.some((mark) => mark.severity === 'error'))
    return `${source.name} has errors (listed under the editor): nothing to check until it assembles.`;
  if (!source.runs) return `${source.name} holds no program to run: nothing to check until it does.`;
  return null;
}

// The test file goes: from the page and from what is kept with the program.
function forgetTests() {
  forgetFiles(KEPT_TESTS, owner);
  keptFor = null;
  checking++;
  endChecking();
  chosen = null;
  list.replaceChildren();
  say('');
  if (inForce) chooseNoCase();
  showInForce();
}

function clearFolder(fs) {
  try {
    for (const name of fs.readdir(FOLDER)) if (name !== '.' && name !== '..') fs.unlink(FOLDER + '/' + name);
  } catch {
    fs.mkdirTree(FOLDER);
  }
}

// The page gives a Check a slice of SLICE_MS at a time, then a turn to the
// run on the screen and to the page; a Check runs at most BUDGET_CYCLES
// cycles in all (mic1test has no such bound), and Stop ends it.
const SLICE_MS = 12;
const SLICE_CYCLES = 1 << 18;
const SLICE_CASES = 64;
const BUDGET_CYCLES = 1e9;

let checking = 0;         // counts the Checks started: a later one ends the one under way
let stopRequested = false;
let stopButton = null;

// A timer, not a message: Chromium runs a page's messages ahead of its
// input and of the browser's other calls, a timer after them.
function nextTurn() {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

function addCases(m, from) {
  const count = m.check_count();
  for (let k = from; k < count; k++) {
    const item = document.createElement('li');
    item.className = m.check_passed(k) ? 'pass' : 'fail';
    const button = document.createElement('button');
    button.type = 'button';
    button.title = 'Restart the run with this case\'s values';
    button.textContent = m.text(m.check_line(k));
    button.addEventListener('click', () => chooseCase(k));
    item.appendChild(button);
    list.appendChild(item);
  }
  return count;
}

// What a Check cut short says: how far it came, and why it stopped.
function cutShort(m, why) {
  const count = m.check_count();
  let passed = 0;
  for (let k = 0; k < count; k++) passed += m.check_passed(k);
  const left = m.check_total() - count;
  const under = m.text(m.check_next_name());
  return `${why}: ${passed} passed, ${count - passed} failed, ${left} not run` +
    (under ? ` (case '${under}' was under way)` : '') + '.';
}

function endChecking() {
  stopButton.hidden = true;
  stopRequested = false;
}

// Runs every case of the chosen test file on the program and lists them,
// a slice at a time.
async function runCases() {
  if (!chosen) return;
  const mine = ++checking;
  stopRequested = false;
  if (!inForce) baseBytes = engine.programFileBytes();
  list.replaceChildren();
  if (!baseBytes) {
    endChecking();
    say('No program is loaded: open one, then Check again.');
    return;
  }
  // Out of the caller's turn (a program being installed), as every slice is.
  await null;
  if (mine !== checking) return;
  const refused = notCheckable();
  if (refused) {
    endChecking();
    say(refused);
    showInForce();
    return;
  }
  keepChosen();
  const m = core;
  // The student's own sources, where a case's micro or mac1 file is looked for.
  engine.layOutOwnSources();
  clearFolder(m.fs);
  for (const file of chosen) m.fs.writeFile(FOLDER + '/' + file.name, file.bytes);
  const programName = engine.programFile().name;
  m.fs.writeFile(FOLDER + '/' + programName, baseBytes);
  if (m.withStrings([chosen[0].name, programName], (tests, program) => m.check_start(tests, program)) === 2) {
    endChecking();
    say(m.text(m.check_message()));
    return;
  }
  const note = m.text(m.check_note());
  const total = m.check_total();
  let shown = 0;
  stopButton.hidden = false;
  for (;;) {
    const start = performance.now();
    let more = 1;
    while (more && performance.now() - start < SLICE_MS) more = m.check_advance(SLICE_CYCLES, SLICE_CASES);
    if (!more) break;
    if (m.check_cycles() >= BUDGET_CYCLES) {
      shown = addCases(m, shown);
      endChecking();
      say(cutShort(m, `Check stopped after ${BUDGET_CYCLES} cycles in all, the most the page runs for one ` +
        'Check (mic1test runs every case to its max-cycles)'));
      showInForce();
      return;
    }
    shown = addCases(m, shown);
    say(`${note}Checking: ${shown} of ${total} cases run`);
    await nextTurn();
    if (mine !== checking) return;
    if (stopRequested) {
      endChecking();
      say(cutShort(m, 'Check stopped'));
      showInForce();
      return;
    }
  }
  addCases(m, shown);
  endChecking();
  say(note + m.text(m.check_message()));
  showInForce();
}

// Restarts the run with case k's values set, at its start.
function chooseCase(k) {
  const m = core;
  const text = m.check_program(k);
  const bytes = m.bytes(text, m.check_program_length());
  const message = m.text(m.check_message());
  if (!bytes.length) {
    engine.setNote(message + '\n', 'error', true);
    return;
  }
  inForce = { index: k, name: m.text(m.check_name(k)), bytes };
  showInForce();
  engine.openProgram(engine.programFile().name, bytes, null, message ? `Note: ${message}\n` : '', 'note', baseBytes);
}

// Back to the program's own values.
function chooseNoCase() {
  if (!inForce) return;
  inForce = null;
  showInForce();
  if (baseBytes) engine.openProgram(engine.programFile().name, baseBytes);
}

function showInForce() {
  inForceText.textContent = inForce
    ? `Case in force: ${inForce.name} (F5 restarts with its values)`
    : chosen ? 'No case in force: the program runs with its own values' : '';
  noCaseButton.disabled = !inForce;
  noCaseButton.hidden = !chosen;
  forgetButton.hidden = !chosen;
  list.querySelectorAll('li').forEach((item, k) => {
    if (inForce && inForce.index === k) item.setAttribute('aria-current', 'true');
    else item.removeAttribute('aria-current');
  });
}

// Another program file is installed for the run: unless it is the case's
// own, no case is in force, and the cases run again on the new program.
// Another program (by its source's name) has its own test file, if any: one
// chosen for the last program is not run on it.
// The editor names the program when it shows its text, which may come
// after its program file is installed (at the page's start).
function followProgram(bytes) {
  const key = programKey();
  if (key === owner) return false;
  owner = key;
  checking++;
  endChecking();
  inForce = null;
  baseBytes = bytes;
  chosen = keptFiles(KEPT_TESTS, key);
  keptFor = chosen ? key : null;
  list.replaceChildren();
  say('');
  showInForce();
  if (chosen) runCases();
  return true;
}

function programInstalled(bytes) {
  if (inForce && sameBytes(bytes, inForce.bytes)) return;
  if (followProgram(bytes)) return;
  const again = inForce !== null || !sameBytes(bytes, baseBytes);
  inForce = null;
  baseBytes = bytes;
  if (!chosen) return;
  if (again) runCases();
  else showInForce();
}

export function installChecks() {
  list = document.getElementById('tests');
  summary = document.getElementById('tests-summary');
  inForceText = document.getElementById('case-in-force');
  noCaseButton = document.getElementById('no-case');
  noCaseButton.addEventListener('click', chooseNoCase);
  forgetButton = document.getElementById('forget-tests');
  forgetButton.addEventListener('click', forgetTests);
  stopButton = document.getElementById('stop-check');
  stopButton.addEventListener('click', () => {
    stopRequested = true;
  });
  const input = document.getElementById('open-tests');
  input.addEventListener('change', async () => {
    const files = Array.from(input.files);
    input.value = '';
    await chooseFiles(files);
  });
  // A dropped test file is the Check's, not a program to open: taken before
  // the page's own drop handler sees it.
  onDrop('check', (event) => {
    const files = Array.from((event.dataTransfer && event.dataTransfer.files) || []);
    if (!files.some((file) => isTestsName(file.name))) return false;
    event.preventDefault();
    event.stopPropagation();
    chooseFiles(files);
    return true;
  });
  engine.onInstall(programInstalled);
  onEdit(() => {
    if (programKey() !== owner) followProgram(engine.programFileBytes());
  });
}
