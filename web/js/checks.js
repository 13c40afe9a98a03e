// SPDX-License-Identifier: MIT
// Check: a teacher's test file (.tests) run on the program the page runs,
// every case listed as mic1test prints it. The cases run in an instance of
// the compiled program of their own, so the run on the screen goes on
// untouched. A click on a case restarts the run with that case's values
// set; F5 keeps them until another case or "No case" is chosen.

import * as engine from './engine.js';
import { showTab } from './layout.js';

// More than any test file needs, and little for the page.
const MAX_BYTES = 4 << 20;
// The checks' own folder in their instance: the program file and the test
// file, with any other files chosen beside it (for micro and mac1).
const FOLDER = '/check';

let checker = null;       // the instance of the compiled program (a promise)
let chosen = null;        // [{name, bytes}] of the last Check, the test file first
let baseBytes = null;     // the program file the cases run on
let inForce = null;       // {index, name, bytes}: the case whose values the run has
let list = null;
let summary = null;
let inForceText = null;
let noCaseButton = null;

function checkerModule() {
  if (!checker) {
    checker = window.createMic1({
      mic1Page: {},
      preRun: [(m) => m.FS.init(null, () => {}, () => {})],
    });
  }
  return checker;
}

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
  await runCases();
}

function clearFolder(fs) {
  try {
    for (const name of fs.readdir(FOLDER)) if (name !== '.' && name !== '..') fs.unlink(FOLDER + '/' + name);
  } catch {
    fs.mkdirTree(FOLDER);
  }
}

// Runs every case of the chosen test file on the program and lists them.
async function runCases() {
  if (!chosen) return;
  if (!inForce) baseBytes = engine.programFileBytes();
  list.replaceChildren();
  if (!baseBytes) {
    say('No program is loaded: open one, then Check again.');
    return;
  }
  const m = await checkerModule();
  clearFolder(m.FS);
  m.FS.chdir(FOLDER);
  for (const file of chosen) m.FS.writeFile(file.name, file.bytes);
  const programName = engine.programFile().name;
  m.FS.writeFile(programName, baseBytes);
  const status = m.ccall('web_check_run', 'number', ['string', 'string'], [chosen[0].name, programName]);
  say(m.UTF8ToString(m._web_check_message()));
  if (status === 2) return;
  const count = m._web_check_count();
  for (let k = 0; k < count; k++) {
    const item = document.createElement('li');
    item.className = m._web_check_passed(k) ? 'pass' : 'fail';
    const button = document.createElement('button');
    button.type = 'button';
    button.title = 'Restart the run with this case\'s values';
    button.textContent = m.UTF8ToString(m._web_check_line(k));
    button.addEventListener('click', () => chooseCase(k));
    item.appendChild(button);
    list.appendChild(item);
  }
  showInForce();
}

// Restarts the run with case k's values set, at its start.
async function chooseCase(k) {
  const m = await checkerModule();
  const text = m._web_check_program(k);
  const bytes = m.HEAPU8.slice(text, text + m._web_check_program_length());
  const message = m.UTF8ToString(m._web_check_message());
  if (!bytes.length) {
    engine.setNote(message + '\n');
    return;
  }
  inForce = { index: k, name: m.UTF8ToString(m._web_check_name(k)), bytes };
  showInForce();
  engine.openProgram(engine.programFile().name, bytes, null, message ? `Note: ${message}\n` : '');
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
  list.querySelectorAll('li').forEach((item, k) => {
    if (inForce && inForce.index === k) item.setAttribute('aria-current', 'true');
    else item.removeAttribute('aria-current');
  });
}

// Another program file is installed for the run: unless it is the case's
// own, no case is in force, and the cases run again on the new program.
function programInstalled(bytes) {
  if (inForce && sameBytes(bytes, inForce.bytes)) return;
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
  const input = document.getElementById('open-tests');
  input.addEventListener('change', async () => {
    const files = Array.from(input.files);
    input.value = '';
    await chooseFiles(files);
  });
  // A dropped test file is the Check's, not a program to open: taken before
  // the page's own drop handler sees it.
  window.addEventListener('drop', (event) => {
    const files = Array.from((event.dataTransfer && event.dataTransfer.files) || []);
    if (!files.some((file) => isTestsName(file.name))) return;
    event.preventDefault();
    event.stopPropagation();
    chooseFiles(files);
  }, true);
  engine.onInstall(programInstalled);
}
