// SPDX-License-Identifier: MIT
// The editor's knowledge of a source: its two languages (the microprogram
// of .micro, the Mac-1 program of .mac1 and .data, and .registers) coloured
// by the assembler's own tables, completion of mnemonics, registers, fields
// and the program's labels, hover help, and Tab to the examples' columns.

import {
  StreamLanguage, HighlightStyle, syntaxHighlighting, tags, hoverTooltip, autocompletion, indentLess,
  indentMore, EditorSelection,
} from './lib/codemirror.js';

const SECTIONS = ['micro', 'mac1', 'data', 'registers'];
const DIRECTIVES = ['.micro', '.mac1', '.data', '.registers', '.include', '.word'];
// The words of a microinstruction's statements.
const MICRO_KEYWORDS = ['rd', 'wr', 'nop', 'goto', 'if', 'then', 'fields', 'bits', 'band', 'inv', 'lshift', 'rshift'];
const MICRO_TARGETS = ['mar', 'mbr', 'alu'];
const FLAGS = ['n', 'z'];

// The tables, from the assembler (engine.assemblerTables()); empty until
// the engine has loaded, when the editor takes them again.
let tables = { mac1: [], registers: [], fields: [], names: [] };
let mnemonics = new Map();
let registers = new Map();
let fields = new Map();
let datapathNames = new Map();

export function setTables(next) {
  if (!next) return;
  tables = next;
  mnemonics = new Map(tables.mac1.map((entry) => [entry.mnemonic.toLowerCase(), entry]));
  registers = new Map();
  for (const entry of tables.registers) {
    for (const name of [entry.name, entry.also, 'r' + entry.number]) {
      if (name) registers.set(name.toLowerCase(), entry);
    }
  }
  fields = new Map(tables.fields.map((entry) => [entry.name, entry]));
  datapathNames = new Map((tables.names || []).map((entry) => [entry.name, entry]));
}

// ---- Colouring

function tokenize(stream, state) {
  if (stream.sol()) state.statementStart = true;
  if (stream.eatSpace()) return null;
  const atStart = state.statementStart;
  state.statementStart = false;
  if (stream.peek() === '#') {
    stream.skipToEnd();
    return 'comment';
  }
  if (stream.peek() === '"') {
    stream.next();
    while (!stream.eol() && stream.next() !== '"') { /* to the closing quote */ }
    return 'string';
  }
  if (stream.match(/^\.[A-Za-z_]\w*/)) {
    const name = stream.current().slice(1).toLowerCase();
    if (SECTIONS.includes(name)) state.section = name;
    return DIRECTIVES.includes('.' + name) ? 'directive' : 'invalid';
  }
  if (stream.match(/^-?(0[xX][0-9A-Fa-f]+|0[bB][01]+|\d+)/)) return 'number';
  if (stream.match(/^[A-Za-z_]\w*/)) {
    const word = stream.current();
    const name = word.toLowerCase();
    if (stream.match(/^\s*:(?!=)/, false)) {
      state.statementStart = true;
      return 'labelDefinition';
    }
    if (state.section === 'mac1' || state.section === 'data') {
      if (atStart && mnemonics.has(name)) return 'mnemonic';
      return 'label';
    }
    if (registers.has(name)) return 'register';
    if (MICRO_KEYWORDS.includes(name) || FLAGS.includes(name)) return 'keyword';
    if (MICRO_TARGETS.includes(name)) return 'register';
    return 'label';
  }
  if (stream.match(':=')) return 'operator';
  if (stream.match(/^[+\-=]/)) return 'operator';
  if (stream.match(/^[()]/)) return 'paren';
  if (stream.match(/^[;:,]/)) {
    if (stream.current() === ';') state.statementStart = true;
    return 'punctuation';
  }
  stream.next();
  return null;
}

const language = StreamLanguage.define({
  name: 'mic1',
  startState: () => ({ section: 'micro', statementStart: true }),
  copyState: (state) => ({ ...state }),
  token: tokenize,
  languageData: { commentTokens: { line: '#' }, closeBrackets: { brackets: ['(', '"'] } },
  tokenTable: {
    directive: tags.processingInstruction,
    mnemonic: tags.keyword,
    keyword: tags.controlKeyword,
    register: tags.variableName,
    label: tags.labelName,
    labelDefinition: tags.definition(tags.labelName),
    invalid: tags.invalid,
  },
});

const colours = HighlightStyle.define([
  { tag: tags.comment, color: '#8a9a8a', fontStyle: 'italic' },
  { tag: tags.processingInstruction, color: '#ff80ff' },
  { tag: tags.keyword, color: '#55ffff', fontWeight: 'bold' },
  { tag: tags.controlKeyword, color: '#80c0ff' },
  { tag: tags.variableName, color: '#ffd080' },
  { tag: tags.definition(tags.labelName), color: '#80ff80', fontWeight: 'bold' },
  { tag: tags.labelName, color: '#a0e0a0' },
  { tag: tags.number, color: '#ffa0a0' },
  { tag: tags.string, color: '#e0c0ff' },
  { tag: tags.operator, color: '#d0d0d0' },
  { tag: tags.invalid, color: '#ff6060', textDecoration: 'underline' },
]);

// ---- Where a place is: its section and the labels of the whole text

// The section in force at pos: the last section line above it.
export function sectionAt(doc, pos) {
  const upTo = doc.sliceString(0, doc.lineAt(pos).from);
  let section = 'micro';
  for (const match of upTo.matchAll(/^[ \t]*\.(micro|mac1|data|registers)\b/gim)) section = match[1].toLowerCase();
  return section;
}

// The labels the text defines, by section.
export function labelsOf(text) {
  const labels = [];
  let section = 'micro';
  for (const line of text.split('\n')) {
    const directive = /^[ \t]*\.(micro|mac1|data|registers)\b/i.exec(line);
    if (directive) section = directive[1].toLowerCase();
    const match = /^[ \t]*([A-Za-z_]\w*)[ \t]*:(?!=)/.exec(line);
    if (match) labels.push({ name: match[1], section });
  }
  return labels;
}

// ---- Completion

function complete(context) {
  const word = context.matchBefore(/\.?[A-Za-z_]\w*/);
  if (!word && !context.explicit) return null;
  const from = word ? word.from : context.pos;
  const line = context.state.doc.lineAt(context.pos);
  const before = line.text.slice(0, from - line.from);
  if (before.includes('#')) return null;
  const options = [];
  if (!word || word.text.startsWith('.')) {
    for (const name of DIRECTIVES) options.push({ label: name, type: 'keyword' });
    if (word) return { from, options };
  }
  const section = sectionAt(context.state.doc, context.pos);
  const text = context.state.doc.toString();
  const labels = labelsOf(text);
  if (section === 'mac1' || section === 'data') {
    const statementStart = /^[ \t]*([A-Za-z_]\w*[ \t]*:[ \t]*)?$/.test(before);
    if (statementStart) {
      for (const entry of tables.mac1) {
        options.push({ label: entry.mnemonic, type: 'keyword', detail: operandWords(entry.operand) });
      }
    } else {
      for (const label of labels) {
        if (label.section !== 'micro') options.push({ label: label.name, type: 'variable', detail: label.section });
      }
    }
  } else if (section === 'micro') {
    for (const entry of tables.registers) {
      const name = entry.name || entry.constant;
      if (name) options.push({ label: name, type: 'variable', detail: 'r' + entry.number });
    }
    for (const name of [...MICRO_KEYWORDS, ...MICRO_TARGETS]) options.push({ label: name, type: 'keyword' });
    for (const label of labels) {
      if (label.section === 'micro') options.push({ label: label.name, type: 'function', detail: 'label' });
    }
  } else {
    for (const entry of tables.registers) if (entry.name) options.push({ label: entry.name, type: 'variable' });
  }
  return { from, options, validFor: /^\.?\w*$/ };
}

// ---- Hover help

const OPERAND_WORDS = {
  none: 'no operand',
  address: 'x is a memory word: m[x]',
  target: 'x is where to jump: pc := x',
  constant: 'x is the value itself, 0..4095',
  offset: 'x counts from the stack pointer: m[sp + x]',
  constant8: 'x is the value itself, 0..255',
};

function operandWords(kind) {
  return OPERAND_WORDS[kind] || '';
}

function hex(value, digits) {
  return value.toString(16).toUpperCase().padStart(digits, '0');
}

// What a word of the source means, in the table's words, or null; place
// is where a microinstruction's word stands: 'target' (before :=),
// 'source' (after it) or anything else (a field, as in fields mbr=1).
export function helpFor(word, section, place = '') {
  const name = word.toLowerCase();
  if (section === 'mac1' || section === 'data') {
    const entry = mnemonics.get(name);
    if (!entry) return null;
    const operand = entry.operand === 'none' ? '' : ' x';
    const words = entry.words ? ': ' + entry.words : '';
    return `${entry.mnemonic}${operand}${words}\n${operandWords(entry.operand)}; the word is ${hex(entry.bits, 4)} (hex)` +
      (entry.operand === 'none' ? '' : ' + x');
  }
  if (section === 'micro') {
    const register = registers.get(name);
    if (register) {
      const names = [register.name, register.constant, register.also].filter(Boolean).join(', ');
      return `register r${register.number}${names ? ' (' + names + ')' : ''}; ${register.initial} unless the source sets it` +
        (register.words ? '\n' + register.words : '');
    }
    const datapath = datapathNames.get(name);
    if (datapath && place === 'target') return `${datapath.name} := ...: ${datapath.target}`;
    if (datapath && place === 'source') {
      return datapath.source ? `${datapath.name} as an ALU input: ${datapath.source}`
        : `${datapath.name} is no ALU input: an ALU input is a register or mbr`;
    }
    const field = fields.get(name);
    if (field) {
      const bits = field.width === 1 ? `bit ${field.first}` : `bits ${field.first}..${field.first + field.width - 1}`;
      return `field ${field.name} of the microinstruction: ${bits} (from the left), ${field.width} bit${field.width === 1 ? '' : 's'}` +
        (field.words ? '\n' + field.words : '');
    }
  }
  return null;
}

// Where the word at start..end of a microinstruction's line stands: before
// := it is written, after := in its statement it is read.
function placeOf(text, start, end) {
  if (/^\s*:=/.test(text.slice(end))) return 'target';
  if (/^\s*=/.test(text.slice(end))) return 'field';
  const statement = text.slice(text.lastIndexOf(';', start) + 1, start);
  return statement.includes(':=') ? 'source' : '';
}

const hover = hoverTooltip((view, pos) => {
  const line = view.state.doc.lineAt(pos);
  const offset = pos - line.from;
  let start = offset;
  let end = offset;
  while (start > 0 && /\w/.test(line.text[start - 1])) start--;
  while (end < line.text.length && /\w/.test(line.text[end])) end++;
  if (start === end) return null;
  const hash = line.text.indexOf('#');
  if (hash !== -1 && hash < start) return null;
  const text = helpFor(line.text.slice(start, end), sectionAt(view.state.doc, pos), placeOf(line.text, start, end));
  if (!text) return null;
  return {
    pos: line.from + start,
    end: line.from + end,
    above: true,
    create() {
      const dom = document.createElement('div');
      dom.className = 'source-help';
      dom.textContent = text;
      return { dom };
    },
  };
});

// ---- Tab and Shift-Tab: the examples' columns

// Statements at 8; comments at 24 in the Mac-1 program and its data, at 56
// in the microprogram; every 8 past them.
export function columnsOf(section) {
  return section === 'micro' ? [8, 56] : [8, 24];
}

export function nextColumn(column, section) {
  for (const stop of columnsOf(section)) if (stop > column) return stop;
  return (Math.floor(column / 8) + 1) * 8;
}

export function previousColumn(column, section) {
  const stops = columnsOf(section);
  let best = 0;
  for (const stop of stops) if (stop < column) best = stop;
  const last = stops[stops.length - 1];
  if (column > last + 8) best = Math.ceil(column / 8) * 8 - 8;
  else if (column > last) best = last;
  return best;
}

function multiLine(state) {
  return state.selection.ranges.some((range) => state.doc.lineAt(range.from).number !== state.doc.lineAt(range.to).number);
}

function tabForward(view) {
  const { state } = view;
  if (multiLine(state)) return indentMore(view);
  view.dispatch(state.changeByRange((range) => {
    const line = state.doc.lineAt(range.from);
    const column = range.from - line.from;
    const spaces = ' '.repeat(nextColumn(column, sectionAt(state.doc, range.from)) - column);
    return {
      changes: { from: range.from, to: range.to, insert: spaces },
      range: EditorSelection.cursor(range.from + spaces.length),
    };
  }), { scrollIntoView: true, userEvent: 'input.indent' });
  return true;
}

// Back to the column before, taking only blanks just before the cursor (or
// the line's indentation when the cursor is in it).
function tabBack(view) {
  const { state } = view;
  if (multiLine(state)) return indentLess(view);
  view.dispatch(state.changeByRange((range) => {
    const line = state.doc.lineAt(range.head);
    const column = range.head - line.from;
    let blanks = 0;
    while (blanks < column && line.text[column - blanks - 1] === ' ') blanks++;
    if (blanks === 0) {
      // The cursor in a word: its line's indentation goes back instead.
      const indent = /^ */.exec(line.text)[0].length;
      if (indent === 0) return { range };
      const target = previousColumn(indent, sectionAt(state.doc, range.head));
      const cut = indent - target;
      return {
        changes: { from: line.from + target, to: line.from + indent },
        range: EditorSelection.cursor(Math.max(line.from + target, range.head - cut)),
      };
    }
    const target = Math.max(column - blanks, previousColumn(column, sectionAt(state.doc, range.head)));
    return {
      changes: { from: line.from + target, to: range.head },
      range: EditorSelection.cursor(line.from + target),
    };
  }), { scrollIntoView: true, userEvent: 'delete.dedent' });
  return true;
}

// Enter after a label's line: the next statement under this one's (the
// examples write a label and its statement on one line); else as usual.
function newLine(view) {
  const { state } = view;
  if (state.selection.ranges.length !== 1 || !state.selection.main.empty) return false;
  const pos = state.selection.main.head;
  const line = state.doc.lineAt(pos);
  const label = /^([A-Za-z_]\w*[ \t]*:(?!=)[ \t]*)\S/.exec(line.text);
  if (!label || sectionAt(state.doc, pos) === 'registers' || pos - line.from < label[1].length) {
    return false;
  }
  const indent = ' '.repeat(Math.max(8, label[1].length));
  view.dispatch(state.update({
    changes: { from: pos, insert: '\n' + indent },
    selection: EditorSelection.cursor(pos + 1 + indent.length),
    scrollIntoView: true,
    userEvent: 'input',
  }));
  return true;
}

export const tabKeys = [
  { key: 'Tab', run: tabForward, shift: tabBack },
  { key: 'Enter', run: newLine },
];

// Everything a source's editor adds: its language, colours, completion
// and hover help.
export function sourceSupport() {
  return [
    language,
    syntaxHighlighting(colours),
    autocompletion({ override: [complete], activateOnTyping: false, icons: false }),
    hover,
  ];
}
