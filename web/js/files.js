// SPDX-License-Identifier: MIT
// Opening one's own files: the Open button, a file dropped on the page, and
// the bundled examples. A program file (MIC1.Dn) runs as MIC1 n would, its
// listing in the editor; a source (.mic) is assembled first and its
// program file runs as MIC1 1 would (n from a MIC1.Dn name).

import * as engine from './engine.js';
import { EXAMPLES, fetchExample, fetchExampleSource } from './examples.js';
import { showSource, showDiagnostics, placeCursor, noProgramNote, includeNote, holdUnkept } from './editor.js';
import { keep, keptText } from './store.js';
import { onDrop } from './input.js';

// More than any program file or source needs, and little for the page.
const MAX_BYTES = 1 << 20;

export function isProgramFileName(name) {
  return /(?:^|[\\/])MIC1\.D\d+$/i.test(name);
}

function isSourceName(name) {
  return /\.mic$/i.test(name);
}

// Text, as far as the assembler and the reader are concerned: no NUL and
// no control characters but tab, line ends, form feed and Ctrl-Z.
function isText(bytes) {
  for (const byte of bytes) {
    if (byte < 32 && ![9, 10, 11, 12, 13, 26].includes(byte)) return false;
  }
  return true;
}

// For a name that says neither: a source has its section keywords or a
// statement; a program file has lines of numbers.
function guessKind(text) {
  if (/^\s*(?:\w+:\s*)?(?:\.(?:micro|mac1|data|registers|include|word)\b|[A-Za-z_]\w*\s*:=)/im.test(text)) return 'source';
  if (/^\s*-?\d/m.test(text)) return 'program';
  return null;
}

// A source of the student's own, opened from a file or a link: kept under
// its name. Another text kept under that name is replaced only when the
// student says so; false when not. note is the page's word on it.
export function adoptSource(name, text, note = '') {
  const key = 'own:' + baseName(name);
  const kept = keptText(key);
  if (kept !== null && kept !== text &&
      !window.confirm(`This browser keeps another text of ${baseName(name)}, typed or opened before. ` +
        'Replace it with the one being opened? (Cancel keeps it; choose it in the list of programs.)')) {
    engine.setNote(`${baseName(name)} was not opened: the text kept under that name stays.\n`);
    return false;
  }
  if (!keep(key, text)) {
    engine.setNote(`The browser would not keep ${baseName(name)} (its storage is full or turned off): ` +
      'Save source keeps your edits as a file.\n');
    holdUnkept(key, baseName(name));
  }
  return openSource(name, text, note);
}

// A source opened: assembled, shown in the editor, run when it assembles
// and holds a program.
export function openSource(name, text, note = '') {
  const result = engine.assemble(baseName(name), text);
  const runs = result.ok && result.rows > 0;
  showSource(baseName(name), text, programNameFor(name), { assembled: runs });
  showDiagnostics(result.diagnostics);
  const before = note ? note + ' ' : '';
  // At the page's start there is no program before this one.
  const none = engine.openedCount() === 0;
  if (!result.ok) {
    engine.setNote(before + `${baseName(name)} has errors (listed under the editor): nothing runs until it assembles` +
      (none ? '.\n' : '; the last good program stays.\n') + includeNote(baseName(name), result));
    if (none) engine.noProgram();
    return false;
  }
  if (!runs) {
    engine.setNote(before + noProgramNote(baseName(name)) + (none ? '\n' : ' The last good program stays.\n'));
    if (none) engine.noProgram();
    return false;
  }
  const used = includeNote(baseName(name), result);
  engine.openProgram(programNameFor(name), result.bytes, null, (note ? note + '\n' : '') + used);
  return true;
}

// A source runs as MIC1 1, or as MIC1 n when it is named after MIC1.Dn.
function programNameFor(sourceName) {
  const match = /MIC1\.D(\d+)/i.exec(sourceName);
  return match ? 'MIC1.D' + match[1] : 'MIC1.D1';
}

function baseName(name) {
  return name.split(/[\\/]/).pop();
}

// A program file opened: run as MIC1 n, its listing in the editor (unless
// showListing is false: the editor holds the file's own text).
export function openProgramFile(name, bytes, showListing = true) {
  const shown = baseName(name);
  engine.openProgram(shown, bytes, () => {
    if (!showListing) return;
    const listing = engine.listProgram(shown);
    // A file the reader refuses gets the run's own message and its place;
    // the editor then keeps what it had.
    if (listing.ok) {
      showSource(listingName(shown, listing.text), listing.text, shown);
      showDiagnostics('');
    }
  });
}

// A listing is named after its file; when the browser keeps another text
// under that name, the listing takes the next free one rather than cover it.
function listingName(file, text) {
  for (let n = 1; ; n++) {
    const name = n === 1 ? file + '.mic' : `${file}-${n}.mic`;
    const kept = keptText('own:' + name);
    if (kept === null || kept === text) return name;
  }
}

// The text of the program file that was refused, in the editor with the
// cursor where the reader stopped; F5 runs the text as that file. What is
// typed there is kept under the file's name: another text kept under it
// (an earlier mend) is replaced only when the student says so.
export function showRefusedFile() {
  const refusal = engine.programRefusal();
  const text = engine.programFileText();
  if (!refusal || text === null) return;
  const key = 'own:' + refusal.name;
  const kept = keptText(key);
  if (kept !== null && kept !== text) {
    if (!window.confirm(`This browser keeps another text of ${refusal.name}, typed or opened before. ` +
        'Replace it with the file that was refused? (Cancel keeps it; choose it in the list of programs.)')) {
      engine.setNote(`The text kept under ${refusal.name} stays; the refused file was not shown.\n`);
      return;
    }
    keep(key, text);
  }
  showSource(refusal.name, text, engine.programFile().name, { kind: 'program', key });
  placeCursor(refusal.line, refusal.column);
}

// A name the page shows and keeps, from a file opened or dropped or from a
// link: no control characters, and none of the marks that turn the text's
// direction (a name that reads "cim.png" but ends in .mic). Folders are
// the caller's to take off.
export function cleanName(name) {
  return String(name || '').replace(/[\u0000-\u001f\u007f-\u009f\u200e\u200f\u202a-\u202e\u2066-\u2069]/g, '').trim();
}

// Any file the user opens or drops: checked, then opened as what it is.
// bytes is null for a file too large to read at all.
export function openUserFile(name, bytes, size = bytes.length) {
  name = cleanName(baseName(name)) || 'untitled';
  const shown = name;
  if (size === 0) return refuse(`${shown} is empty: there is no program in it.`);
  if (size > MAX_BYTES) {
    return refuse(`${shown} is ${size} bytes: too large for a program file or a source (at most 1 MB).`);
  }
  if (!isText(bytes)) return refuse(`${shown} is not a text file: a program file or a source is text.`);
  const text = new TextDecoder().decode(bytes);
  const kind = isProgramFileName(name) ? 'program' : isSourceName(name) ? 'source' : guessKind(text);
  if (kind === 'program') return openProgramFile(name, bytes);
  if (kind === 'source') return adoptSource(name, text);
  return refuse(`${shown} is neither a program file (MIC1.Dn) nor a source (.mic).`);
}

function refuse(message) {
  engine.setNote(message + ' The program that was running goes on.\n');
  return false;
}

// A bundled example: its program file runs, its source is in the editor.
// With onlyIfNone, nothing happens when a program was opened meanwhile.
// An example the student edited comes back with their text, run when it
// assembles (else the example's own program runs, the errors listed).
// note is the page's word for the new run.
export async function openExample(number, onlyIfNone = false, note = '') {
  const example = EXAMPLES.find((e) => e.number === number);
  const opened = engine.openedCount();
  const [bytes, source] = await Promise.all([fetchExample(number), fetchExampleSource(example.source)]);
  if (onlyIfNone && engine.openedCount() !== opened) return;
  const program = 'MIC1.D' + number;
  const edited = keptText('example:' + number);
  const options = { key: 'example:' + number, original: source };
  if (edited === null) {
    // Its source, assembled with the bundled files alone, lends the study
    // aids its names: the student's own files of those names serve their
    // own programs and edited examples.
    if (engine.loaded()) engine.assemble(example.source, source, true);
    engine.openProgram(program, bytes, null, note);
    showSource(example.source, source, program, options);
    showDiagnostics('');
    return;
  }
  const result = engine.assemble(example.source, edited);
  engine.openProgram(program, result.ok ? result.bytes : bytes, null, note + (result.ok ? includeNote(example.source, result) :
    `Your edit of ${example.source} has errors (listed under the editor): the example's own program runs until it assembles.\n` +
    includeNote(example.source, result)), result.ok ? 'note' : 'error');
  showSource(example.source, edited, program, { ...options, assembled: result.ok });
  showDiagnostics(result.diagnostics);
}

// A text kept in the browser under a name of the student's: a source, or a
// program file's own text (a MIC1.Dn name), run as such.
export function openOwnSource(name) {
  const text = keptText('own:' + name);
  if (text === null) return false;
  if (!isProgramFileName(name)) return openSource(name, text);
  openProgramFile(name, new TextEncoder().encode(text), false);
  showSource(name, text, 'MIC1.D' + /(\d+)$/.exec(name)[1], { kind: 'program' });
  showDiagnostics('');
  return true;
}

// A new source of the student's own, or the one kept under that name.
export function openNewSource(name = 'untitled.mic') {
  const kept = keptText('own:' + name);
  if (kept !== null && kept !== '') return openSource(name, kept);
  showSource(name, '', programNameFor(name), { assembled: false });
  showDiagnostics('');
  engine.setNote(`${name} is empty: type a program and press F5 to run it.\n`, 'note');
  return true;
}

async function openChosenFile(file) {
  const bytes = file.size > MAX_BYTES ? null : new Uint8Array(await file.arrayBuffer());
  openUserFile(file.name, bytes, file.size);
}

export function installFileControls() {
  const input = document.getElementById('open');
  input.addEventListener('change', async () => {
    const file = input.files[0];
    input.value = '';
    if (file) await openChosenFile(file);
  });
  onDrop('open', (event) => {
    event.preventDefault();
    const file = event.dataTransfer && event.dataTransfer.files[0];
    if (file) openChosenFile(file);
    return true;
  });
}
