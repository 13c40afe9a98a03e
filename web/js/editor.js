// SPDX-License-Identifier: MIT
// The source beside the picture: the editor with its line numbers, the
// assembler's errors and warnings marked at their lines and listed as
// links to their places, and F5 that reassembles an edited source and
// restarts with it. An edit with an error runs nothing: the last good
// program stays. What is typed is kept in the browser as it is typed
// (store.js), under the source's key.

import * as engine from './engine.js';
import { keyCodes } from './keys.js';
import { keep, forget, setCurrent } from './store.js';
import { openProgramFile } from './files.js';
import { showTab } from './layout.js';

let editor = null;
let list = null;
let gutter = null;
// line number -> {kind: 'error' or 'warning', messages}, of the editor's source
let marks = new Map();
let numberedLines = -1;
// What the editor holds: the source's name for the assembler, the program
// file it runs as, and the text the running program came from (null when
// it has not assembled yet). kind is 'program' for a program file's own
// text (F5 then runs the text as the program file); key is where the text
// is kept, original an example's own text (an edit back to it keeps
// nothing).
let sourceName = 'squares.mic';
let programName = 'MIC1.D1';
let runningText = null;
let kind = 'source';
let key = null;
let original = null;
const editListeners = [];

// options: assembled (the text is what runs), key, original, kind.
export function showSource(name, text, program, options = {}) {
  const { assembled = true, key: storeKey = 'own:' + name, original: originalText = null, kind: sourceKind = 'source' } = options;
  sourceName = name;
  programName = program;
  editor.value = text;
  runningText = assembled ? text : null;
  kind = sourceKind;
  key = storeKey;
  original = originalText;
  editor.scrollTop = 0;
  numberLines(true);
  if (key) setCurrent(key);
  for (const listener of editListeners) listener();
}

// What the editor holds now.
export function currentSource() {
  return { name: sourceName, text: editor.value, program: programName, kind, key };
}

// Calls listener after every edit and every text shown.
export function onEdit(listener) {
  editListeners.push(listener);
}

function keepEdit() {
  if (key) {
    if (original !== null && editor.value === original) forget(key);
    else if (!keep(key, editor.value)) {
      engine.setNote(`The browser would not keep what you typed in ${sourceName} (its storage is full or turned off): ` +
        'Save source keeps it as a file.\n');
    }
  }
  for (const listener of editListeners) listener();
}

// ---- The gutter: a number for every line, and the marks

function lineCount() {
  let count = 1;
  for (let i = editor.value.indexOf('\n'); i !== -1; i = editor.value.indexOf('\n', i + 1)) count++;
  return count;
}

function numberLines(again = false) {
  const count = lineCount();
  if (count === numberedLines && !again) return;
  numberedLines = count;
  const items = [];
  for (let line = 1; line <= count; line++) {
    const item = document.createElement('span');
    item.textContent = String(line);
    const mark = marks.get(line);
    if (mark) {
      item.className = mark.kind;
      item.title = mark.messages.join('\n');
    }
    items.push(item);
  }
  gutter.replaceChildren(...items);
  gutter.scrollTop = editor.scrollTop;
}

function markLine(line, kind, message) {
  const mark = marks.get(line) || { kind, messages: [] };
  if (kind === 'error') mark.kind = 'error';
  mark.messages.push(message);
  marks.set(line, mark);
}

// The assembler's lines, "NAME:LINE:COL: error: ..." each; those of the
// editor's source become links to their places.
export function showDiagnostics(text) {
  list.textContent = '';
  marks = new Map();
  for (const line of text.split('\n')) {
    if (!line) continue;
    const item = document.createElement('li');
    const match = /^(.*?):(\d+):(\d+): (error|warning): (.*)$/.exec(line);
    if (match && match[1] === sourceName) {
      markLine(Number(match[2]), match[4], `${match[4]}: ${match[5]}`);
      const link = document.createElement('a');
      link.href = '#editor';
      link.textContent = line;
      link.className = match[4];
      link.addEventListener('click', (event) => {
        event.preventDefault();
        placeCursor(Number(match[2]), Number(match[3]));
      });
      item.appendChild(link);
    } else {
      item.textContent = line;
    }
    list.appendChild(item);
  }
  numberLines(true);
}

// Puts the cursor at line, column (both from 1) and scrolls it into view.
export function placeCursor(line, column) {
  const lines = editor.value.split('\n');
  let offset = 0;
  for (let i = 0; i < line - 1 && i < lines.length; i++) offset += lines[i].length + 1;
  offset += Math.min(column - 1, (lines[line - 1] || '').length);
  showTab('source');
  editor.focus();
  editor.setSelectionRange(offset, offset);
  const lineHeight = parseFloat(getComputedStyle(editor).lineHeight) || 16;
  editor.scrollTop = Math.max(0, (line - 3) * lineHeight);
}

// For a source that assembles to no microinstruction: a run of it would
// end before it began, with nothing to show.
export function noProgramNote(name) {
  return `${name} holds no program: it has no microinstruction to run. Type one (or .include "interpreter.mic" ` +
    'for a Mac-1 program) and press F5.';
}

// F5 and the Restart button: an edited source is assembled first; with an
// error nothing changes but the list of errors.
export function restart() {
  if (editor.value === runningText) {
    engine.typeKeys([keyCodes('F5')]);
    return;
  }
  if (kind === 'program') {
    runningText = editor.value;
    openProgramFile(sourceName, new TextEncoder().encode(editor.value), false);
    return;
  }
  const result = engine.assemble(sourceName, editor.value);
  showDiagnostics(result.diagnostics);
  if (!result.ok) {
    engine.setNote(`${sourceName} has errors (listed under the editor): the program was not changed.\n`);
    return;
  }
  if (result.rows === 0) {
    engine.setNote(noProgramNote(sourceName) + ' The program was not changed.\n');
    return;
  }
  runningText = editor.value;
  engine.setNote('');
  const { state } = engine.runState();
  if ((state === 'running' || state === 'waiting') && engine.programFile().name === programName) {
    engine.setProgramFile(programName, result.bytes);
    engine.typeKeys([keyCodes('F5')]);
  } else {
    engine.openProgram(programName, result.bytes);
  }
}

export function installEditor() {
  editor = document.getElementById('editor');
  list = document.getElementById('diagnostics');
  editor.addEventListener('input', keepEdit);
  gutter = document.getElementById('gutter');
  editor.addEventListener('input', () => numberLines());
  editor.addEventListener('scroll', () => {
    gutter.scrollTop = editor.scrollTop;
  });
  numberLines(true);
}
