// SPDX-License-Identifier: MIT
// The source beside the picture: the editor (CodeMirror, with the
// source's language from source_mode.js), the assembler's errors and warnings marked at their lines and listed as
// links to their places, and F5 that reassembles an edited source and
// restarts with it. An edit with an error runs nothing: the last good
// program stays. What is typed is kept in the browser as it is typed
// (store.js), under the source's key.

import * as engine from './engine.js';
import { keyCodes } from './keys.js';
import { keep, forget, setCurrent, retryKeeping } from './store.js';
import { showTab } from './layout.js';
import {
  EditorView, EditorState, EditorSelection, StateField, StateEffect, RangeSet, GutterMarker, keymap, lineNumbers,
  highlightActiveLine, highlightActiveLineGutter, drawSelection, highlightSpecialChars, gutterLineClass,
  defaultKeymap, history, historyKeymap, toggleComment, search, searchKeymap, highlightSelectionMatches,
  bracketMatching, closeBrackets, closeBracketsKeymap, completionKeymap, setDiagnostics, lintKeymap, indentUnit, linter,
} from './lib/codemirror.js';
import { sourceSupport, setTables, tabKeys } from './source_mode.js';

let view = null;
let list = null;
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

// ---- The marks at the line numbers: each error's and warning's line,
// moved with the text as it is edited until the next assembly.

class LineMark extends GutterMarker {
  constructor(kind) {
    super();
    this.elementClass = kind;
  }
  eq(other) {
    return other.elementClass === this.elementClass;
  }
}
const MARKS = { error: new LineMark('error'), warning: new LineMark('warning') };
const setLineMarks = StateEffect.define();
const lineMarks = StateField.define({
  create: () => RangeSet.empty,
  update(marks, transaction) {
    for (const effect of transaction.effects) if (effect.is(setLineMarks)) return effect.value;
    return marks.map(transaction.changes);
  },
  provide: (field) => gutterLineClass.from(field),
});

const theme = EditorView.theme({
  '&': { height: '100%', backgroundColor: '#101010', color: '#f0f0f0', fontSize: '12px' },
  '.cm-scroller': { fontFamily: 'ui-monospace, monospace', lineHeight: '1.35' },
  '.cm-content': { caretColor: '#55ffff' },
  '&.cm-focused': { outline: '1px solid #55ffff', outlineOffset: '-1px' },
  '.cm-cursor, .cm-dropCursor': { borderLeftColor: '#55ffff' },
  '.cm-gutters': { backgroundColor: '#181818', color: '#707070', border: 'none' },
  '.cm-activeLine': { backgroundColor: '#1a1a22' },
  '.cm-activeLineGutter': { backgroundColor: '#24242e' },
  '.cm-gutterElement.error': { backgroundColor: '#501818', color: '#ff9090' },
  '.cm-gutterElement.warning': { backgroundColor: '#4a3a10', color: '#ffd080' },
  '&.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground, .cm-selectionBackground': { backgroundColor: '#2a4a6a' },
  '.cm-panels': { backgroundColor: '#202020', color: '#f0f0f0' },
  '.cm-tooltip': { backgroundColor: '#202028', color: '#f0f0f0', border: '1px solid #555' },
  '.cm-matchingBracket': { backgroundColor: '#335533', outline: '1px solid #55aa55' },
}, { dark: true });

// The assembler's errors and warnings as the student types, a moment after
// the last key: the run and its program stay as they are (engine.lintSource).
function marksOf(text, marks) {
  return marks.filter((m) => m.offset >= 0 && m.offset <= text.length).map((m) => {
    const word = /^[.\w]+|^\S/.exec(text.slice(m.offset, text.indexOf('\n', m.offset) === -1 ? undefined : text.indexOf('\n', m.offset)));
    return { from: m.offset, to: m.offset + (word ? word[0].length : 0), severity: m.severity, message: m.message, source: 'mic1asm' };
  });
}

const typingLint = linter((editorView) => {
  if (!engine.assemblerTables()) return [];
  const now = editorView.state.doc.toString();
  try {
    return marksOf(now, engine.lintSource(sourceName, now, original !== null && now === original));
  } catch {
    return [];
  }
}, { delay: 600 });

function extensionsFor(sourceKind) {
  return [
    lineNumbers(),
    highlightActiveLineGutter(),
    highlightSpecialChars(),
    history(),
    drawSelection(),
    EditorState.allowMultipleSelections.of(true),
    EditorState.tabSize.of(8),
    indentUnit.of('        '),
    bracketMatching(),
    closeBrackets(),
    highlightActiveLine(),
    highlightSelectionMatches(),
    search({ top: true }),
    lineMarks,
    sourceKind === 'program' ? [] : [sourceSupport(), typingLint],
    keymap.of([
      ...tabKeys,
      ...closeBracketsKeymap,
      { key: 'Mod-/', run: toggleComment },
      ...defaultKeymap,
      ...searchKeymap,
      ...historyKeymap,
      ...completionKeymap,
      ...lintKeymap,
    ]),
    theme,
    // tabindex: what checkers take for focusable; the label says how Tab leaves.
    EditorView.contentAttributes.of({ id: 'editor', 'aria-label': 'Source: Tab indents; Escape, then Tab, leaves the editor', tabindex: '0', spellcheck: 'false', autocorrect: 'off', autocapitalize: 'off' }),
    // A text shown is a new state, not an update: every change here is the
    // student's.
    EditorView.updateListener.of((update) => {
      if (update.docChanged) keepEdit();
    }),
  ];
}

// options: assembled (the text is what runs), key, original, kind.
export function showSource(name, text, program, options = {}) {
  const { assembled = true, key: storeKey = 'own:' + name, original: originalText = null, kind: sourceKind = 'source' } = options;
  sourceName = name;
  programName = program;
  view.setState(EditorState.create({ doc: text, extensions: extensionsFor(sourceKind) }));
  runningText = assembled ? text : null;
  kind = sourceKind;
  key = storeKey;
  original = originalText;
  if (key) setCurrent(key);
  for (const listener of editListeners) listener();
}

function text() {
  return view.state.doc.toString();
}

// The same text under another name (a program renamed): the run and the
// editor's state stay as they are.
export function retitle(name, storeKey) {
  sourceName = name;
  key = storeKey;
  if (key) setCurrent(key);
  for (const listener of editListeners) listener();
}

// The page's word on the includes a source took from the student's own
// programs rather than the bundled files, or ''.
export function includeNote(name, result) {
  // A source that includes itself is told so by its error.
  const own = (result.ownIncludes || []).filter((include) => include !== name);
  if (!own.length) return '';
  const instead = own.some((include) => (result.bundledNames || []).includes(include)) ? ', not the bundled one' : '';
  return `${name} includes your own ${own.join(', ')} (from your programs)${instead}.\n`;
}

// What the editor holds now; runs: its text, or an earlier one, is what
// the run's program came from.
export function currentSource() {
  return { name: sourceName, text: text(), program: programName, kind, key, runs: runningText !== null };
}

// Calls listener after every edit and every text shown.
export function onEdit(listener) {
  editListeners.push(listener);
}

function keepEdit() {
  engine.actionTaken();
  const now = text();
  if (key) {
    if (original !== null && now === original) forget(key);
    else if (!keep(key, now)) unkeptNames.set(key, sourceName);
    showUnkept();
  }
  for (const listener of editListeners) listener();
}

// Edits the browser would not keep (store.js holds them meanwhile), by
// their sources' names: said until they are kept, and tried again now and
// then, since room may come back.
const unkeptNames = new Map();
const RETRY_KEEPING = 3000;
let retrying = 0;

// A text the browser would not keep, opened from elsewhere (a file, a link).
export function holdUnkept(storeKey, name) {
  unkeptNames.set(storeKey, name);
  showUnkept();
}

function showUnkept() {
  const left = retryKeeping();
  for (const name of [...unkeptNames.keys()]) if (!left.includes(name)) unkeptNames.delete(name);
  if (unkeptNames.size && !retrying) retrying = setInterval(showUnkept, RETRY_KEEPING);
  if (!unkeptNames.size && retrying) {
    clearInterval(retrying);
    retrying = 0;
  }
  const names = [...unkeptNames.values()].join(', ');
  engine.setStandingNote(names ? `The browser would not keep what you typed in ${names} (its storage is full or turned off). ` +
    'The page holds it while it stays open and keeps trying; Save source keeps it as a file, ' +
    'and closing or reloading the page before then loses it.\n' : '');
}

// For the page's tests and scripts: the whole text replaced as if typed,
// the cursor's offset, and the lines marked.
export function replaceText(next) {
  view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: next }, userEvent: 'input.paste' });
}

export function cursorOffset() {
  return view.state.selection.main.head;
}

export function markedLines() {
  const marked = [];
  const cursor = view.state.field(lineMarks).iter();
  for (; cursor.value; cursor.next()) marked.push([view.state.doc.lineAt(cursor.from).number, cursor.value.elementClass]);
  return marked;
}

// The place of line, column (both from 1) in the text, within it.
function offsetOf(line, column) {
  const { doc } = view.state;
  const at = doc.line(Math.max(1, Math.min(line, doc.lines)));
  return at.from + Math.max(0, Math.min(column - 1, at.length));
}

// The assembler's lines, "NAME:LINE:COL: error: ..." each; those of the
// editor's source become links to their places, marks at their lines and
// lint marks under their words with the messages.
export function showDiagnostics(diagnosticText) {
  list.textContent = '';
  const found = [];
  const lines = new Map();
  for (const line of diagnosticText.split('\n')) {
    if (!line) continue;
    const item = document.createElement('li');
    const match = /^(.*?):(\d+):(\d+): (error|warning): (.*)$/.exec(line);
    if (match && match[1] === sourceName) {
      const number = Number(match[2]);
      const severity = match[4];
      if (number <= view.state.doc.lines) {
        if (severity === 'error' || !lines.has(number)) lines.set(number, severity);
        const from = offsetOf(number, Number(match[3]));
        const rest = view.state.doc.sliceString(from, view.state.doc.lineAt(from).to);
        const word = /^[.\w]+|^\S/.exec(rest);
        found.push({ from, to: from + (word ? word[0].length : 0), severity, message: match[5], source: 'mic1asm' });
      }
      const link = document.createElement('a');
      link.href = '#editor';
      link.textContent = line;
      link.className = severity;
      link.addEventListener('click', (event) => {
        event.preventDefault();
        placeCursor(number, Number(match[3]));
      });
      item.appendChild(link);
    } else {
      item.textContent = line;
    }
    list.appendChild(item);
  }
  const marks = [...lines].sort((a, b) => a[0] - b[0]).map(([number, severity]) =>
    MARKS[severity].range(view.state.doc.line(number).from));
  const marksChange = setDiagnostics(view.state, found);
  view.dispatch({ ...marksChange, effects: [...[marksChange.effects || []].flat(), setLineMarks.of(RangeSet.of(marks))] });
}

// Puts the cursor at line, column (both from 1) and scrolls it into view.
export function placeCursor(line, column) {
  showTab('source');
  const at = offsetOf(line, column);
  view.focus();
  view.dispatch({ selection: EditorSelection.cursor(at), effects: EditorView.scrollIntoView(at, { y: 'center' }) });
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
  if (text() === runningText) {
    engine.typeKeys([keyCodes('F5')]);
    return;
  }
  if (kind === 'program') {
    runningText = text();
    // The file's own text runs as that program file, its listing not shown.
    engine.openProgram(sourceName.split(/[\\/]/).pop(), new TextEncoder().encode(runningText));
    return;
  }
  const source = text();
  const result = engine.assemble(sourceName, source, original !== null && source === original);
  showDiagnostics(result.diagnostics);
  if (!result.ok) {
    engine.setNote(`${sourceName} has errors (listed under the editor): the program was not changed.\n` + includeNote(sourceName, result));
    return;
  }
  if (result.rows === 0) {
    engine.setNote(noProgramNote(sourceName) + ' The program was not changed.\n');
    return;
  }
  runningText = source;
  const used = includeNote(sourceName, result);
  engine.setNote(used, used ? 'note' : 'error');
  const { state } = engine.runState();
  if ((state === 'running' || state === 'waiting') && engine.programFile().name === programName) {
    engine.setProgramFile(programName, result.bytes);
    engine.typeKeys([keyCodes('F5')]);
  } else {
    engine.openProgram(programName, result.bytes, null, used);
  }
}

export function installEditor() {
  list = document.getElementById('diagnostics');
  const frame = document.getElementById('editor-frame');
  view = new EditorView({ state: EditorState.create({ doc: '', extensions: extensionsFor('source') }), parent: frame });
}

// Once the engine is there: the assembler's tables for the colours, the
// completion and the help.
export function editorReady() {
  setTables(engine.assemblerTables());
  if (view.state.doc.length) view.setState(EditorState.create({ doc: view.state.doc, selection: view.state.selection, extensions: extensionsFor(kind) }));
}
