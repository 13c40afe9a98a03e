// The source beside the picture: the editor, the assembler's errors and
// warnings as links to their places, and F5 that reassembles an edited
// source and restarts with it. An edit with an error runs nothing: the
// last good program stays.

import * as engine from './engine.js';
import { keyCodes } from './keys.js';

let editor = null;
let list = null;
// What the editor holds: the source's name for the assembler, the program
// file it runs as, and the text the running program came from (null when
// it has not assembled yet).
let sourceName = 'squares.mic';
let programName = 'MIC1.D1';
let runningText = null;

export function showSource(name, text, program, assembled = true) {
  sourceName = name;
  programName = program;
  editor.value = text;
  runningText = assembled ? text : null;
  editor.scrollTop = 0;
}

// The assembler's lines, "NAME:LINE:COL: error: ..." each; those of the
// editor's source become links to their places.
export function showDiagnostics(text) {
  list.textContent = '';
  for (const line of text.split('\n')) {
    if (!line) continue;
    const item = document.createElement('li');
    const match = /^(.*?):(\d+):(\d+): (error|warning): (.*)$/.exec(line);
    if (match && match[1] === sourceName) {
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
}

// Puts the cursor at line, column (both from 1) and scrolls it into view.
export function placeCursor(line, column) {
  const lines = editor.value.split('\n');
  let offset = 0;
  for (let i = 0; i < line - 1 && i < lines.length; i++) offset += lines[i].length + 1;
  offset += Math.min(column - 1, (lines[line - 1] || '').length);
  editor.focus();
  editor.setSelectionRange(offset, offset);
  const lineHeight = parseFloat(getComputedStyle(editor).lineHeight) || 16;
  editor.scrollTop = Math.max(0, (line - 3) * lineHeight);
}

// F5 and the Restart button: an edited source is assembled first; with an
// error nothing changes but the list of errors.
export function restart() {
  if (editor.value === runningText) {
    engine.typeKeys([keyCodes('F5')]);
    return;
  }
  const result = engine.assemble(sourceName, editor.value);
  showDiagnostics(result.diagnostics);
  if (!result.ok) {
    engine.setNote(`${sourceName} has errors (listed under the editor): the program was not changed.\n`);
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
}
