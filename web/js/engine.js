// SPDX-License-Identifier: MIT
// The run in the page: one run at a time, its keys, its state and its
// messages; its trace log is log_store.js's, its calls into the compiled
// core go through core.js. The run is the desktop's own program_main; it
// gives the page a turn at every wait and, in a free run, about every 33
// ms (browser_backend.cpp).

import { tone, beep } from './sound.js';
import { core, constants, loadCore, startRun as startCoreRun } from './core.js';
import * as log from './log_store.js';

const listeners = [];
let state = 'loading';
let exitStatus = null;
// The argument of MIC1 n and the program file's name in the run's folder.
let argument = '1';
let programName = 'MIC1.D1';
// The name the program came under (the student's file), for the messages.
let openedName = 'MIC1.D1';
// Where the reader stopped in a program file it refused: {name, line,
// column, expected}, or null.
let refusal = null;
// The run got past reading its program file (the log opens after it).
let programLoaded = false;
// The last step key typed (F1..F6), for the status line.
let lastStepKey = null;
let running = false;      // program_main is under way (maybe suspended)
let screenOpen = false;   // its keys go straight into its key queue
let wakeForKey = null;    // resumes the run that waits for a key
let replacement = null;   // {argument, name, bytes}: started once the run ends
let quieted = false;      // a run being replaced: its messages are dropped
let typedAhead = [];      // key codes for the next run, typed before it started
let messageText = '';
let framePainter = () => {};

// Resumes the run in a task of its own, so that a key handler or a script
// call returns at once. A message, not a timer: no 4 ms clamp, no
// throttling in a hidden tab.
const turns = [];
const channel = new MessageChannel();
channel.port1.onmessage = () => turns.shift()();
function nextTurn(resume) {
  turns.push(resume);
  channel.port2.postMessage(0);
}

function setState(next) {
  state = next;
  for (const listener of listeners) listener();
}

// Calls listener whenever the state, the exit status or the messages change.
export function onChange(listener) {
  listeners.push(listener);
}

// What browser_backend.cpp and log_output_page.cpp call.
const page = {
  screenOpened() {
    screenOpen = true;
    const codes = typedAhead;
    typedAhead = [];
    pushCodes(codes);
  },
  screenClosed() {
    screenOpen = false;
  },
  present(frame) {
    framePainter(frame);
  },
  tone(hertz, milliseconds) {
    tone(hertz, milliseconds);
  },
  waitForKey(wake) {
    wakeForKey = wake;
    setState('waiting');
  },
  yieldTurn(wake) {
    nextTurn(wake);
  },
  logOpened() {
    programLoaded = true;
    log.clearLog();
  },
  // bytes: a view of the run's memory, valid only during this call. False
  // when there was no memory for all of them.
  logWritten(bytes) {
    return log.writeLog(bytes);
  },
  // The log has passed another 256 MB; the free run stops at its next pause.
  logStep() {
    logStepsTaken++;
    log.logStepped();
  },
};

// The page's own word in the message area (a bad file, the log's steps),
// beside what the run writes to standard error.
// kind: 'error' for what went wrong or was refused, 'note' for word of
// what was done (opened, shared, ...).
// passing: the note holds only until the student's next action (a key for
// the run, an edit, another program), being word of a moment that is over
// then; any other holds until another note or a new run.
let noteText = '';
let noteKindNow = 'error';
let notePasses = false;
export function setNote(text, kind = 'error', passing = false) {
  noteText = text;
  noteKindNow = kind;
  notePasses = passing;
  for (const listener of listeners) listener();
}
// The student did something: a passing note goes.
export function actionTaken() {
  if (!notePasses) return;
  notePasses = false;
  if (noteText) setNote('');
}
export function note() {
  return noteText;
}
// A word that stays, after the note, until what it is about is put right
// (an edit the browser would not keep yet).
let standingText = '';
export function setStandingNote(text) {
  if (text === standingText) return;
  standingText = text;
  for (const listener of listeners) listener();
}
export function standingNote() {
  return standingText;
}
export function noteKind() {
  return noteKindNow;
}

// Set while the listing reads a file: the reader's message is its answer,
// not the run's.
let captured = null;

// Standard error, byte by byte: the fatal messages and the F3 message.
function messageByte(byte) {
  if (captured !== null) {
    captured += String.fromCharCode(byte);
    return;
  }
  if (quieted) return;
  messageText += String.fromCharCode(byte);
  if (byte === 10) for (const listener of listeners) listener();
}

// Standard output carries only the BEL of a fatal error.
function outputByte(byte) {
  if (!quieted && captured === null && byte === 7) beep();
}

// Loads the compiled program (mic1.js beside the page); paint gets each frame.
export async function loadEngine(paint) {
  framePainter = paint;
  if (typeof window.createMic1 !== 'function') throw new Error('mic1.js did not load');
  log.onLogWord((text, passing) => setNote(text, 'error', passing));
  log.startBlockMaker();
  await loadCore(page, outputByte, messageByte);
}

// Whether the compiled core has loaded.
export function loaded() {
  return core !== null;
}

// The palette of the program's frame, 16 colours as 0xRRGGBB.
export function palette() {
  return core.words32(core.palette(), 16);
}

// A step back among the keys: typed input of its own, not a PC key.
export const STEP_BACK = 'step back';

function pushCodes(codes) {
  if (!screenOpen) {
    typedAhead.push(...codes);
    return;
  }
  for (let i = 0; i < codes.length; i++) {
    if (codes[i] === STEP_BACK) core.push_step_back();
    else if (codes[i] === 0 && i + 1 < codes.length) core.push_extended_key(codes[++i]);
    else core.push_key_code(codes[i]);
  }
  resumeWaitingRun();
}

function resumeWaitingRun() {
  if (!wakeForKey) return;
  const wake = wakeForKey;
  wakeForKey = null;
  setState('running');
  nextTurn(wake);
}

function startRun() {
  running = true;
  exitStatus = null;
  messageText = '';
  noteText = '';
  notePasses = false;
  refusal = null;
  programLoaded = false;
  lastStepKey = null;
  log.clearLog();
  setState('running');
  startCoreRun(argument).then(
    (status) => runEnded(status),
    (error) => {
      messageText += 'Internal error: ' + error + '\n';
      runEnded(null);
    },
  );
}

function runEnded(status) {
  running = false;
  screenOpen = false;
  wakeForKey = null;
  quieted = false;
  if (replacement) {
    startReplacement();
    return;
  }
  exitStatus = status;
  refusal = status === 1 && core.program_file_refused() ? {
    name: openedName,
    line: core.program_file_line(),
    column: core.program_file_column(),
    expected: core.text(core.program_file_expected()),
  } : null;
  setState('ended');
}

// Whether the run has a program: false from its start until its program
// file is read, and for good when the file was refused or missing.
export function hasProgram() {
  return programLoaded;
}

// Where the reader stopped in the program file it refused, or null.
export function programRefusal() {
  return refusal;
}

// The text of the program file the run reads (for a look at a refused one).
export function programFileText() {
  try {
    return new TextDecoder().decode(core.fs.readFile(programName));
  } catch {
    return null;
  }
}

// The bytes of the program file the run reads, or null.
export function programFileBytes() {
  try {
    return core.fs.readFile(programName);
  } catch {
    return null;
  }
}

function startReplacement() {
  const next = replacement;
  replacement = null;
  install(next);
  if (next.prepare) next.prepare();
  startRun();
  if (next.note) setNote(next.note, next.noteKind);
}

// The argument MIC1 gets for a file name: n of a MIC1.Dn name, else 1.
function argumentFor(name) {
  const match = /(?:^|[\\/])MIC1\.D(\d+)$/i.exec(name || '');
  return match ? match[1] : '1';
}

// Called with the bytes of each program file installed (checks.js).
const installListeners = [];
export function onInstall(listener) {
  installListeners.push(listener);
}

// The file the run's F5 and the next start read, under the name MIC1 n
// opens (MIC1 07 reads MIC1.D7; a number above 99 opens nothing).
let installedBytes = null;
function install(program) {
  // A test case's file is its program's with other values: named as the
  // program it came from (namesOf).
  installedBytes = program.namesOf || program.bytes;
  argument = program.argument;
  openedName = program.name;
  const number = Number(argument);
  programName = 'MIC1.D' + number;
  if (number <= 99) core.fs.writeFile(programName, program.bytes);
  core.use_source_names(sameBytes(installedBytes, assembledBytes) ? 1 : 0);
  for (const listener of installListeners) listener(program.bytes);
}

let programsOpened = 0;
// How many programs have been opened: a late default does not replace one.
export function openedCount() {
  return programsOpened;
}

// Starts a program file as MIC1 n would; a run under way is ended first.
// prepare, if given, is called once no run is under way, just before the
// new one starts (the listing reads the file then); note is the page's word
// for the new run, of noteKind (see setNote); namesOf, the program file
// whose source's names the run takes, when it is not bytes itself.
export function openProgram(name, bytes, prepare = null, note = '', noteKind = 'note', namesOf = null) {
  programsOpened++;
  const program = { argument: argumentFor(name), name: String(name), bytes: new Uint8Array(bytes), prepare, note, noteKind, namesOf };
  typedAhead = [];
  if (!core || !running) {
    replacement = program;
    if (core) startReplacement();
    return;
  }
  replacement = program;
  quieted = true;
  // Keys from now on are the new run's, typed ahead of its first wait.
  screenOpen = false;
  setState('loading');
  core.request_quit();
  if (wakeForKey) {
    const wake = wakeForKey;
    wakeForKey = null;
    nextTurn(wake);
  }
}

// Nothing to run at the page's start (a kept source or a link that does
// not assemble): the run is idle, not loading, until a program is opened.
export function noProgram() {
  if (state === 'loading' && core && !running && !replacement) setState('idle');
}

// Once the program has loaded: starts what was opened before.
export function engineReady() {
  if (replacement && !running) startReplacement();
}

// Replaces the file that the next F5 reads, without restarting.
export function setProgramFile(name, bytes) {
  const program = { argument: running ? argument : argumentFor(name), name: String(name), bytes: new Uint8Array(bytes) };
  if (replacement) replacement.bytes = program.bytes;
  else if (core) install(program);
}

// Keys by name, as if typed ahead while the run waited. After an end, F5
// starts the program again and the keys after it go to the new run; other
// keys only beep.
export function typeKeys(list) {
  actionTaken();
  for (let i = 0; i < list.length; i++) {
    const codes = list[i];
    if (!codes) continue;
    const { scan } = constants() || { scan: {} };
    if (codes[0] === 0 && codes[1] >= scan.F1 && codes[1] <= scan.F6) lastStepKey = 'F' + (codes[1] - scan.F1 + 1);
    if (state === 'ended') {
      if (codes[0] === 0 && codes[1] === scan.F5) {
        typedAhead = [];
        for (const rest of list.slice(i + 1)) if (rest) typedAhead.push(...rest);
        startRun();
        return;
      }
      beep();
      continue;
    }
    pushCodes(codes);
  }
}

// Runs the ended program once more, with nothing typed ahead: the step
// back after an end, which the run's own history leads to its last wait.
export function startAgain() {
  if (!core || running) return;
  typedAhead = [];
  startRun();
}

// Stops a free run at its next pause point as a key does on the desktop
// (Esc, no step key: the run beeps and waits).
export function stop() {
  if (state === 'running' && screenOpen) pushCodes([27]);
}

// How often a free run has stopped for the log's size so far.
let logStepsTaken = 0;
export function logSteps() {
  return logStepsTaken;
}

// The last step key typed since the run started (F1..F6), or null.
export function lastKey() {
  return lastStepKey;
}

export function runState() {
  return {
    state,
    exit: state === 'ended' ? exitStatus : null,
    cycles: core ? core.cycles() : 0,
    file: programName,
  };
}

export function messages() {
  return messageText;
}

// The program's name in the run's folder (MIC1.Dn), and n.
export function programFile() {
  return { name: programName, argument };
}

// The bundled sources, where a source's .include finds them.
export function addExampleSource(name, text) {
  core.fs.mkdirTree('/examples/src');
  core.fs.writeFile('/examples/src/' + name, text);
}

// Whether a file of that name is bundled.
function bundledSource(name) {
  try {
    return core.fs.analyzePath('/examples/src/' + name).exists;
  } catch {
    return false;
  }
}

// The student's own sources (name -> text), where an .include looks before
// the bundled ones (web_assembler.cpp): laid out afresh before every
// assembly, so that an edit, a rename or a delete counts at once.
const OWN_SOURCES = '/own';
let ownSources = () => new Map();
export function setOwnSources(list) {
  ownSources = list;
}

// bundledOnly: none of them (an unedited example is the bundled program).
export function layOutOwnSources(bundledOnly = false) {
  const own = bundledOnly ? new Map() : ownSources();
  core.fs.mkdirTree(OWN_SOURCES);
  for (const name of core.fs.readdir(OWN_SOURCES)) {
    if (name !== '.' && name !== '..') core.fs.unlink(OWN_SOURCES + '/' + name);
  }
  for (const [name, text] of own) {
    // A plain file name: no folder, nothing hidden.
    if (!/^[^/\\\u0000.][^/\\\u0000]*$/.test(name)) continue;
    try {
      core.fs.writeFile(OWN_SOURCES + '/' + name, text);
    } catch {
      // Then the bundled file of that name, if any, is used.
    }
  }
  return own;
}

// The files text includes that are the student's own rather than bundled.
function ownIncludes(text, own) {
  const used = [];
  for (const match of text.matchAll(/^[ \t]*\.include[ \t]+"([^"\n]*)"/gim)) {
    if (own.has(match[1]) && !used.includes(match[1])) used.push(match[1]);
  }
  return used;
}

// The program file of the last source that assembled: a run of the same
// bytes names things as that source does (the study aids).
let assembledBytes = null;

function sameBytes(a, b) {
  if (!a || !b || a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

// Assembles a source as mic1asm does: {ok, bytes (the program file),
// diagnostics (the error and warning lines), marks (the same as a list of
// {file, line, column, offset, severity, message}, offset the place in
// text as a string index, -1 in another file), rows (its
// microinstructions), ownIncludes (the student's own files it included)}.
// bundledOnly: its includes read the bundled files alone.
export function assemble(name, text, bundledOnly = false) {
  const own = layOutOwnSources(bundledOnly);
  const ok = core.withStrings([name, text], (n, t) => core.assemble(n, t));
  if (ok === 1) assembledBytes = core.bytes(core.result_text(), core.result_length());
  return {
    ok: ok === 1,
    bytes: ok === 1 ? core.bytes(core.result_text(), core.result_length()) : null,
    diagnostics: new TextDecoder().decode(core.bytes(core.diagnostic_text(), core.diagnostic_length())),
    marks: JSON.parse(core.text(core.diagnostics_json())),
    rows: ok === 1 ? core.assembled_rows() : 0,
    ownIncludes: ownIncludes(text, own),
    bundledNames: ownIncludes(text, own).filter((include) => bundledSource(include)),
  };
}

// Whether the run's program is the last source assembled: its lines are
// then the editor's.
export function runsAssembledSource() {
  return sameBytes(installedBytes, assembledBytes);
}

// The errors and warnings of a source, as assemble's marks, for lint marks
// while the student types: the run and its program stay as they are.
export function lintSource(name, text, bundledOnly = false) {
  layOutOwnSources(bundledOnly);
  return JSON.parse(core.withStrings([name, text], (n, t) => core.text(core.lint(n, t))));
}

// The instruction set's tables (web/tables_exports.cpp): {mac1, registers,
// fields}; null before the engine has loaded.
let tables = null;
export function assemblerTables() {
  if (!tables && core) tables = JSON.parse(core.text(core.tables()));
  return tables;
}

// The program file of the run as mic1asm --list prints it: {ok, text,
// message (the reader's, when it refuses the file)}. Only between runs
// (core.js): the reader ends through the run's own exit (see openProgram's
// prepare).
export function listProgram(displayName) {
  captured = '';
  let ok;
  let message;
  try {
    ok = core.withStrings([programName, displayName], (p, n) => core.list(p, n));
  } finally {
    message = captured;
    captured = null;
  }
  return {
    ok: ok === 1,
    text: ok === 1 ? new TextDecoder().decode(core.bytes(core.result_text(), core.result_length())) : '',
    message,
  };
}

// The log, as log_store.js holds it.
export { logLength, logGeneration, logSlice, logBlob } from './log_store.js';
