// SPDX-License-Identifier: MIT
// The compiled simulator in the page: one run at a time, its keys, its
// state, its trace log and its messages. The run is the desktop's own
// program_main; it gives the page a turn at every wait and, in a free run,
// about every 33 ms (browser_backend.cpp).

import { tone, beep } from './sound.js';

const listeners = [];
let module = null;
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
    clearLog();
  },
  // bytes: a view of the run's memory, valid only during this call. False
  // when there was no memory for all of them.
  logWritten(bytes) {
    if (logFull) return false;
    if (logBytes + bytes.length > LOG_LIMIT) {
      const room = LOG_LIMIT - logBytes;
      if (room > 0) page.logWritten(bytes.subarray(0, room));
      logFull = true;
      setNote(`The trace log has reached the ${LOG_LIMIT / (1 << 20)} MB the page holds: the run ends as on a full disk. ` +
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
  },
  // The log has passed another 256 MB; the free run stops at its next pause.
  logStep() {
    const megabytes = Math.floor(logBytes / (1 << 20) / 256) * 256;
    setNote(`The trace log has passed ${megabytes} MB: the free run stopped here, as a key would stop it. ` +
      'The next key goes on.\n');
  },
};

// The page's own word in the message area (a bad file, the log's steps),
// beside what the run writes to standard error.
// kind: 'error' for what went wrong or was refused, 'note' for word of
// what was done (opened, shared, ...).
let noteText = '';
let noteKindNow = 'error';
export function setNote(text, kind = 'error') {
  noteText = text;
  noteKindNow = kind;
  for (const listener of listeners) listener();
}
export function note() {
  return noteText;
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
  startBlockMaker();
  module = await window.createMic1({
    mic1Page: page,
    preRun: [(m) => m.FS.init(null, outputByte, messageByte)],
  });
  return module;
}

// The palette of the program's frame, 16 colours as 0xRRGGBB.
export function palette() {
  const start = module._web_palette() >> 2;
  return Array.from(module.HEAPU32.subarray(start, start + 16));
}

function pushCodes(codes) {
  if (!screenOpen) {
    typedAhead.push(...codes);
    return;
  }
  for (let i = 0; i < codes.length; i++) {
    if (codes[i] === 0 && i + 1 < codes.length) module._web_push_extended_key(codes[++i]);
    else module._web_push_key_code(codes[i]);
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
  refusal = null;
  programLoaded = false;
  lastStepKey = null;
  clearLog();
  setState('running');
  module.ccall('web_run', 'number', ['string'], [argument], { async: true }).then(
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
  refusal = status === 1 && module._web_program_file_refused() ? {
    name: openedName,
    line: module._web_program_file_line(),
    column: module._web_program_file_column(),
    expected: module.UTF8ToString(module._web_program_file_expected()),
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
    return new TextDecoder().decode(module.FS.readFile(programName));
  } catch {
    return null;
  }
}

// The bytes of the program file the run reads, or null.
export function programFileBytes() {
  try {
    return module.FS.readFile(programName);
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
  installedBytes = program.bytes;
  argument = program.argument;
  openedName = program.name;
  const number = Number(argument);
  programName = 'MIC1.D' + number;
  if (number <= 99) module.FS.writeFile(programName, program.bytes);
  module._web_use_source_names(sameBytes(program.bytes, assembledBytes) ? 1 : 0);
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
// for the new run, of noteKind (see setNote).
export function openProgram(name, bytes, prepare = null, note = '', noteKind = 'note') {
  programsOpened++;
  const program = { argument: argumentFor(name), name: String(name), bytes: new Uint8Array(bytes), prepare, note, noteKind };
  typedAhead = [];
  if (!module || !running) {
    replacement = program;
    if (module) startReplacement();
    return;
  }
  replacement = program;
  quieted = true;
  // Keys from now on are the new run's, typed ahead of its first wait.
  screenOpen = false;
  setState('loading');
  module._web_request_quit();
  if (wakeForKey) {
    const wake = wakeForKey;
    wakeForKey = null;
    nextTurn(wake);
  }
}

// Once the program has loaded: starts what was opened before.
export function engineReady() {
  if (replacement && !running) startReplacement();
}

// Replaces the file that the next F5 reads, without restarting.
export function setProgramFile(name, bytes) {
  const program = { argument: running ? argument : argumentFor(name), name: String(name), bytes: new Uint8Array(bytes) };
  if (replacement) replacement.bytes = program.bytes;
  else if (module) install(program);
}

// Keys by name, as if typed ahead while the run waited. After an end, F5
// starts the program again and the keys after it go to the new run; other
// keys only beep.
export function typeKeys(list) {
  for (let i = 0; i < list.length; i++) {
    const codes = list[i];
    if (!codes) continue;
    if (codes[0] === 0 && codes[1] >= 59 && codes[1] <= 64) lastStepKey = 'F' + (codes[1] - 58);
    if (state === 'ended') {
      if (codes[0] === 0 && codes[1] === 63) {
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

// The compiled program, for the study aids (aids.js) to read its state.
export function engineModule() {
  return module;
}

// Runs the ended program once more, with nothing typed ahead: the step
// back after an end, which the run's own history leads to its last wait.
export function startAgain() {
  if (!module || running) return;
  typedAhead = [];
  startRun();
}

// Stops a free run at its next pause point as a key does on the desktop
// (Esc, no step key: the run beeps and waits).
export function stop() {
  if (state === 'running' && screenOpen) pushCodes([27]);
}

// The last step key typed since the run started (F1..F6), or null.
export function lastKey() {
  return lastStepKey;
}

export function runState() {
  return {
    state,
    exit: state === 'ended' ? exitStatus : null,
    cycles: module ? module._web_cycles() : 0,
    file: programName,
  };
}

export function messages() {
  return messageText;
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

function startBlockMaker() {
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
      setNote(`The browser has no memory for more of the trace log: it keeps its first ${logBytes} bytes.\n`);
      return false;
    }
  }
  logBlocks.push(block);
  return true;
}

// Counts the logs started, so that a view of the log tells a new one.
let logsStarted = 0;

let spareTimer = null;

function clearLog() {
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
function logChunks() {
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

// The program's name in the run's folder (MIC1.Dn), and n.
export function programFile() {
  return { name: programName, argument };
}

// The bundled sources, where a source's .include finds them.
export function addExampleSource(name, text) {
  module.FS.mkdirTree('/examples/src');
  module.FS.writeFile('/examples/src/' + name, text);
}

// The student's own sources (name -> text), where an .include looks before
// the bundled ones (web_assembler.cpp): laid out afresh before every
// assembly, so that an edit, a rename or a delete counts at once.
const OWN_SOURCES = '/own';
let ownSources = () => new Map();
export function setOwnSources(list) {
  ownSources = list;
}

function layOutOwnSources() {
  const own = ownSources();
  module.FS.mkdirTree(OWN_SOURCES);
  for (const name of module.FS.readdir(OWN_SOURCES)) {
    if (name !== '.' && name !== '..') module.FS.unlink(OWN_SOURCES + '/' + name);
  }
  for (const [name, text] of own) {
    // A plain file name: no folder, nothing hidden.
    if (!/^[^/\\\u0000.][^/\\\u0000]*$/.test(name)) continue;
    try {
      module.FS.writeFile(OWN_SOURCES + '/' + name, text);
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

function takeText(pointer, length) {
  return module.HEAPU8.slice(pointer, pointer + length);
}

function withString(text, use) {
  const size = module.lengthBytesUTF8(text) + 1;
  const pointer = module._malloc(size);
  module.stringToUTF8(text, pointer, size);
  try {
    return use(pointer);
  } finally {
    module._free(pointer);
  }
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
// microinstructions)}.
export function assemble(name, text) {
  const own = layOutOwnSources();
  const ok = withString(name, (n) => withString(text, (t) => module._web_assemble(n, t)));
  if (ok === 1) assembledBytes = takeText(module._web_result_text(), module._web_result_length());
  return {
    ok: ok === 1,
    bytes: ok === 1 ? takeText(module._web_result_text(), module._web_result_length()) : null,
    diagnostics: new TextDecoder().decode(takeText(module._web_diagnostic_text(), module._web_diagnostic_length())),
    marks: JSON.parse(module.UTF8ToString(module._web_diagnostics_json())),
    rows: ok === 1 ? module._web_assembled_rows() : 0,
    ownIncludes: ownIncludes(text, own),
  };
}

// Whether the run's program is the last source assembled: its lines are
// then the editor's.
export function runsAssembledSource() {
  return sameBytes(installedBytes, assembledBytes);
}

// The errors and warnings of a source, as assemble's marks, for lint marks
// while the student types: the run and its program stay as they are.
export function lintSource(name, text) {
  layOutOwnSources();
  return JSON.parse(withString(name, (n) => withString(text, (t) => module.UTF8ToString(module._web_lint(n, t)))));
}

// The instruction set's tables (web/tables_exports.cpp): {mac1, registers,
// fields}; null before the engine has loaded.
let tables = null;
export function assemblerTables() {
  if (!tables && module) tables = JSON.parse(module.UTF8ToString(module._web_tables()));
  return tables;
}

// The program file of the run as mic1asm --list prints it: {ok, text,
// message (the reader's, when it refuses the file)}. Only between runs:
// the reader ends through the run's own exit (see openProgram's prepare).
export function listProgram(displayName) {
  if (running) throw new Error('listProgram during a run');
  captured = '';
  const ok = withString(programName, (p) => withString(displayName, (n) => module._web_list(p, n)));
  const message = captured;
  captured = null;
  return {
    ok: ok === 1,
    text: ok === 1 ? new TextDecoder().decode(takeText(module._web_result_text(), module._web_result_length())) : '',
    message,
  };
}

// The whole log as a Blob, for a download.
export function logBlob() {
  return new Blob(logChunks(), { type: 'text/plain' });
}
