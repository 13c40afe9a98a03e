// SPDX-License-Identifier: MIT
// The study aids beside the picture: the control store and memory words
// 0..19 as listings with the instruction being executed marked, the whole
// machine in numbers, breakpoints, a step back, and what was executing when
// a fault ended the run. The picture, the keys and the log stay the
// desktop's; everything here only reads the run or acts between its turns.

import * as engine from './engine.js';
import { inTextField } from './keys.js';
import { core, constants } from './core.js';
import { onKey } from './input.js';
import { every } from './ticker.js';
import { currentSource } from './editor.js';

// The core's door (core.js) and its sizes, once it has loaded.
let wasm = null;
let MEMORY_WORDS = 0;
let MAC1_WORDS = 0;
let REGISTERS = 0;
let MICRO_BREAKPOINTS = 0;
let base = 'dec';
let shownProgram = null;   // the checksum of the program the listings show
let shownMac1 = '';        // the text of the Mac-1 listing on the page
let microLines = [];
let mac1Lines = [];
let elements = {};

// ---- Numbers in the chosen base

function formatted(value, bits) {
  const unsigned = value & ((1 << bits) - 1);
  if (base === 'hex') return '0x' + unsigned.toString(16).toUpperCase().padStart(bits / 4, '0');
  // In fours from the right, as hex digits would be: a line of 16 digits is
  // too wide to read and to fit.
  if (base === 'bin') return unsigned.toString(2).padStart(bits, '0').replace(/\B(?=(\d{4})+$)/g, ' ');
  return String(value);
}

// ---- What the run shows now

function view() {
  return {
    memory: wasm.words16(wasm.view_memory(), MEMORY_WORDS),
    registers: wasm.words16(wasm.view_registers(), REGISTERS),
    mpc: wasm.view_mpc(),
    microCount: wasm.view_micro_count(),
    mac1: !wasm.view_microprogram_only(),
    markedMicro: wasm.view_marked_micro(),
    mac1Pc: wasm.view_mac1_pc(),
    cycles: engine.runState().cycles,
  };
}

function text(pointer) {
  return wasm.text(pointer);
}

// ---- The listings

function span(className, text) {
  const part = document.createElement('span');
  part.className = className;
  part.textContent = text;
  return part;
}

// Columns as wide as the longest label and statement, so that the
// addresses line up; the address stays in sight in a narrow listing
// (aids.css). The text of a line reads as mic1asm --list writes it.
function fillListing(list, rows, kind) {
  list.textContent = '';
  const labelWidth = Math.max(0, ...rows.map((row) => (row.label ? row.label.length + 2 : 0)));
  const statementWidth = Math.max(0, ...rows.map((row) => row.statement.length)) + 2;
  list.style.setProperty('--label-width', labelWidth + 'ch');
  list.style.setProperty('--statement-width', statementWidth + 'ch');
  const made = [];
  rows.forEach((row, address) => {
    const item = document.createElement('li');
    item.dataset.address = String(address);
    item.append(span('label', row.label ? row.label + ':' : ''));
    if (row.label) item.append(' ');
    item.append(span('statement', row.statement), ' ', span('address', '# ' + address));
    item.title = 'Click, or Enter or Space, to mark or unmark a breakpoint';
    // Said on the focus: the line's words, not the title.
    item.dataset.words = `${kind === 'micro' ? 'microinstruction' : 'word'} ${address}: ${row.label ? row.label + ': ' : ''}${row.statement}`;
    item.setAttribute('aria-label', item.dataset.words);
    // One tab stop per listing; the arrow keys move among its lines (access.js).
    item.tabIndex = address === 0 ? 0 : -1;
    item.addEventListener('click', () => toggleBreakpoint(kind, address));
    list.appendChild(item);
    made.push(item);
  });
  return made;
}

// "LABEL\tSTATEMENT\n" lines, as web_listing_rows gives them.
function listingRows(listing) {
  const all = listing.split('\n');
  all.pop();
  return all.map((line) => {
    const tab = line.indexOf('\t');
    return { label: line.slice(0, tab), statement: line.slice(tab + 1) };
  });
}

function toggleBreakpoint(kind, address) {
  if (!wasm) return;
  if (kind === 'micro') wasm.set_micro_breakpoint(address, wasm.micro_breakpoint(address) ? 0 : 1);
  else wasm.set_mac1_breakpoint(address, wasm.mac1_breakpoint(address) ? 0 : 1);
  keepBreakpoints();
  update();
}

// ---- Breakpoints that follow their lines: each is kept as its line's
// statement, the label above it and how far below that label it is, under
// the program's name, so that it comes back on the same line when lines are
// added or removed above it, and after a reload.

export const BREAKPOINTS = 'mic1.breakpoints.';
let microRows = [];
let mac1Rows = [];

// The program's own name when it came from the editor's source; a program
// file opened as it is keeps its marks by number.
function programKey() {
  const { key } = currentSource();
  if (!key || !engine.runsAssembledSource()) return null;
  return key.startsWith('own:') ? key.slice(4) : key;
}

function lineKeys(rows, addresses) {
  return addresses.filter((a) => a < rows.length).map((address) => {
    let top = address;
    while (top > 0 && !rows[top].label) top--;
    return { label: rows[top].label, offset: address - top, statement: rows[address].statement };
  });
}

// The row a kept line is now: the same statement the same way below the
// same label, else the same statement under that label nearest that far
// below it, else the same statement anywhere nearest to where it was.
function rowOf(rows, key) {
  const labelAt = rows.findIndex((row) => row.label && row.label === key.label);
  const base = key.label ? labelAt : 0;
  const wanted = base < 0 ? -1 : base + key.offset;
  if (wanted >= 0 && rows[wanted] && rows[wanted].statement === key.statement) return wanted;
  let best = -1;
  for (let a = 0; a < rows.length; a++) {
    if (rows[a].statement !== key.statement) continue;
    let top = a;
    while (top > 0 && !rows[top].label) top--;
    const sameLabel = (rows[top].label || '') === (key.label || '');
    const score = (sameLabel ? 0 : 1e6) + Math.abs(a - (wanted >= 0 ? wanted : a));
    if (best === -1 || score < best.score) best = { a, score };
  }
  return best === -1 ? -1 : best.a;
}

// The marks kept in this tab too, for when the browser keeps nothing.
const keptHere = new Map();
// The program the marks were last put back for, and the run.
let restoredFor;
let restoredRun;

function keepBreakpoints() {
  const key = programKey();
  if (!key || !wasm) return;
  const { micro, mac1 } = breakpoints();
  const lines = { micro: lineKeys(microRows, micro), mac1: lineKeys(mac1Rows, mac1) };
  keptHere.set(key, lines);
  try {
    localStorage.setItem(BREAKPOINTS + key, JSON.stringify(lines));
  } catch {
    // Then they last until the page is closed.
  }
}

// A program just listed: its kept breakpoints on the lines they were set
// on. Another program with none kept starts with none (marks by number
// would mean other lines there); the same program file opened again as it
// is keeps its marks by number.
function restoreBreakpoints() {
  const key = programKey();
  const another = key !== null && key !== restoredFor;
  if (key !== null) restoredFor = key;
  let kept = null;
  try {
    kept = key ? JSON.parse(localStorage.getItem(BREAKPOINTS + key)) : null;
  } catch {
    kept = null;
  }
  if ((!kept || typeof kept !== 'object') && key) kept = keptHere.get(key) || null;
  if (!kept || typeof kept !== 'object') {
    if (!another) return false;
    const { micro, mac1 } = breakpoints();
    if (micro.length === 0 && mac1.length === 0) return false;
    wasm.clear_breakpoints();
    return true;
  }
  wasm.clear_breakpoints();
  const count = wasm.view_micro_count();
  for (const line of Array.isArray(kept.micro) ? kept.micro : []) {
    const a = line && typeof line.statement === 'string' ? rowOf(microRows, line) : -1;
    if (a >= 0 && a < count) wasm.set_micro_breakpoint(a, 1);
  }
  for (const line of Array.isArray(kept.mac1) ? kept.mac1 : []) {
    const a = line && typeof line.statement === 'string' ? rowOf(mac1Rows, line) : -1;
    if (a >= 0 && a < MAC1_WORDS && !wasm.view_microprogram_only()) wasm.set_mac1_breakpoint(a, 1);
  }
  return true;
}

// Keeps the marked line in sight inside its listing, without moving the
// page: a third of the listing above it when it has to move. On a phone
// the bar of keys covers the foot of the screen: in a listing the student
// is looking at (two lines of it on the screen, clear of the bar) the line
// is kept in that part, and once the line moved (a step) where the
// listing's own scroll cannot bring it there, the page goes as far as it
// must for the line to stand clear of the bar.
function keepInSight(list, item, moved = false) {
  if (!item || list.clientHeight === 0) return;
  const inner = list.getBoundingClientRect().top + list.clientTop;
  let from = 0;
  let height = list.clientHeight;
  const bar = barTop();
  let looking = false;
  if (bar !== null) {
    const shownFrom = Math.max(0, -inner);
    const shown = Math.min(height, bar - inner) - shownFrom;
    if (shown >= 2 * item.offsetHeight) {
      looking = true;
      from = shownFrom;
      height = shown;
    }
  }
  const top = item.getBoundingClientRect().top - inner + list.scrollTop;
  if (top < list.scrollTop + from || top + item.offsetHeight > list.scrollTop + from + height)
    list.scrollTop = Math.max(0, top - from - height / 3);
  if (!looking || !moved) return;
  const at = item.getBoundingClientRect();
  if (at.bottom > bar) window.scrollBy(0, at.bottom - bar + 4);
  else if (at.top < 0) window.scrollBy(0, at.top - 4);
}

// The top of the phone's bar of keys on the screen, or null without one.
function barTop() {
  if (!elements.page || elements.page.dataset.layout !== 'narrow') return null;
  return elements.keyGrid.getBoundingClientRect().top;
}

// Each listing's marked line at the last update.
const markedBefore = new Map();

function markLines(lines, current, isMarked, list) {
  // The tab stop follows the marked line until the student moves it.
  const roving = lines[current] && !list.contains(document.activeElement);
  lines.forEach((item, address) => {
    item.classList.toggle('current', address === current);
    if (address === current) item.setAttribute('aria-current', 'true');
    else if (item.hasAttribute('aria-current')) item.removeAttribute('aria-current');
    if (roving && item.tabIndex !== (address === current ? 0 : -1)) item.tabIndex = address === current ? 0 : -1;
    const marked = !!isMarked(address);
    if (item.classList.contains('breakpoint') !== marked) {
      item.classList.toggle('breakpoint', marked);
      item.setAttribute('aria-label', item.dataset.words + (marked ? ', breakpoint' : ''));
    }
  });
  const moved = markedBefore.get(list) !== current;
  markedBefore.set(list, current);
  keepInSight(list, lines[current], moved && engine.runState().state !== 'running');
}

function updateListings(now) {
  const checksum = wasm.program_checksum();
  const changed = checksum !== shownProgram;
  if (changed) {
    shownProgram = checksum;
    microRows = listingRows(text(wasm.listing_rows(0)));
    microLines = fillListing(elements.listing, microRows, 'micro');
    shownMac1 = null;
    showNoProgram(false);
  }
  const mac1Text = now.mac1 ? text(wasm.listing_rows(1)) : '';
  if (mac1Text !== shownMac1) {
    shownMac1 = mac1Text;
    mac1Rows = now.mac1 ? listingRows(mac1Text) : [];
    mac1Lines = fillListing(elements.mac1Listing, mac1Rows, 'mac1');
  }
  // Once the editor shows the program's source: a program opened with its
  // source starts before the editor has the source's name. Again once the
  // new run has read its program: an edit of the Mac-1 words alone names
  // the new words before memory holds them.
  const generation = engine.logGeneration();
  if (changed || generation !== restoredRun) {
    restoredRun = generation;
    queueMicrotask(() => {
      if (restoreBreakpoints()) update();
    });
  }
  elements.mac1Part.hidden = !now.mac1;
  markLines(microLines, now.markedMicro, (a) => wasm.micro_breakpoint(a), elements.listing);
  markLines(mac1Lines, now.mac1Pc, (a) => wasm.mac1_breakpoint(a), elements.mac1Listing);
}

// A run whose program file was refused (or missing) has no program: what
// the reader had taken before it stopped is no program to show.
function showNoProgram(none) {
  elements.noProgram.hidden = !none;
  elements.listing.hidden = none;
  if (!none) return;
  shownProgram = null;
  shownMac1 = null;
  machineShape = null;
  microLines = fillListing(elements.listing, [], 'micro');
  mac1Lines = fillListing(elements.mac1Listing, [], 'mac1');
  elements.mac1Part.hidden = true;
  const note = document.createElement('p');
  note.id = 'machine-none';
  note.textContent = 'No program is loaded.';
  elements.machine.replaceChildren(note);
}

// ---- The machine view

function cell(name, value, bits, data) {
  // Roles said outright: the wide layout's two columns (aids.css) display
  // the table as blocks, which browsers take for no table at all.
  const row = document.createElement('tr');
  row.setAttribute('role', 'row');
  const label = document.createElement('th');
  label.scope = 'row';
  label.setAttribute('role', 'rowheader');
  label.textContent = name;
  const number = document.createElement('td');
  number.setAttribute('role', 'cell');
  number.textContent = formatted(value, bits);
  number.dataset.value = String(value);
  Object.assign(number.dataset, data);
  row.append(label, number);
  return row;
}

function table(caption, rows) {
  const t = document.createElement('table');
  t.setAttribute('role', 'table');
  t.setAttribute('aria-label', caption);
  const c = document.createElement('caption');
  c.textContent = caption;
  t.append(c, ...rows);
  return t;
}

const RUN_WORDS = { loading: 'loading', idle: 'has no program', running: 'runs', waiting: 'waits', ended: 'has ended' };

function registerName(r, mac1) {
  // The source's own name first, then the interpreter's.
  const own = text(wasm.source_register_name(r));
  const name = `r${r}`;
  if (own && own.toLowerCase() !== name) return name + ' ' + own;
  return mac1 ? name + ' ' + text(wasm.register_name(r)) : name;
}

// The view is made once for each set of names and then changed in place,
// each cell only when what it shows changes: made anew at every turn of a
// free run, the whole panel went through style and layout again.
let machineShape = null;
let machineCells = null;

function buildMachine(names, words) {
  const registers = names.map((name, r) => cell(name, 0, 16, { register: String(r) }));
  const memory = words.map((name, address) => cell(name, 0, 16, { memory: String(address) }));
  const summary = document.createElement('p');
  summary.id = 'machine-summary';
  const mpc = document.createElement('span');
  mpc.id = 'machine-mpc';
  const cycles = document.createElement('span');
  cycles.id = 'machine-cycles';
  const run = document.createElement('span');
  run.id = 'machine-run';
  summary.append('MPC ', mpc, ', cycle ', cycles, ', the run ', run);
  elements.machine.replaceChildren(summary, table('Registers', registers),
    table('Memory 0..19', memory.slice(0, MAC1_WORDS)), table('Memory 20..40', memory.slice(MAC1_WORDS)));
  const number = (row) => row.lastChild;
  machineCells = { registers: registers.map(number), memory: memory.map(number), mpc, cycles, run, base: null };
}

function showValue(element, value, bits, fresh) {
  if (!fresh && element.dataset.value === String(value)) return;
  element.dataset.value = String(value);
  element.textContent = formatted(value, bits);
}

function showText(element, words) {
  if (element.textContent !== words) element.textContent = words;
}

// A data word by its address and the source's label, "20 max".
function wordName(address) {
  const label = address >= MAC1_WORDS ? text(wasm.source_word_label(address)) : '';
  return label ? `${address} ${label}` : String(address);
}

// What the last step changed: the cells whose values differ from the wait
// before, marked until the next wait.
let lastWait = null;

function markChanges(now, state) {
  if (state !== 'waiting' && state !== 'ended') return;
  if (lastWait && lastWait.cycles === now.cycles) return;
  const before = lastWait;
  lastWait = { cycles: now.cycles, registers: now.registers.slice(), memory: now.memory.slice() };
  const mark = (cells, values, old) => cells.forEach((c, i) => {
    const changed = !!old && old[i] !== values[i];
    if (c.classList.contains('changed') !== changed) c.classList.toggle('changed', changed);
  });
  mark(machineCells.registers, now.registers, before && before.registers);
  mark(machineCells.memory, now.memory, before && before.memory);
}

function updateMachine(now, state) {
  const names = now.registers.map((_, r) => registerName(r, now.mac1));
  const words = now.memory.map((_, address) => wordName(address));
  const shape = `${names.join('\n')}\n${words.join('\n')}`;
  if (shape !== machineShape) {
    buildMachine(names, words);
    machineShape = shape;
    lastWait = null;
  }
  const cells = machineCells;
  const fresh = cells.base !== base;  // every number again in the new base
  cells.base = base;
  now.registers.forEach((value, r) => showValue(cells.registers[r], value, 16, fresh));
  now.memory.forEach((value, address) => showValue(cells.memory[address], value, 16, fresh));
  showValue(cells.mpc, now.mpc, 8, fresh);
  showText(cells.cycles, String(now.cycles));
  if (cells.run.dataset.state !== state) cells.run.dataset.state = state;
  showText(cells.run, RUN_WORDS[state]);
  markChanges(now, state);
}

// ---- The step back

function backOffered(state) {
  if (!wasm) return false;
  if (state === 'waiting') return !!wasm.step_back_possible(0);
  if (state === 'ended') return !!wasm.step_back_possible(1);
  return false;
}

// While the run waits or runs, the step back goes to the run as a key of
// its own, taken at its next pause point; after the end, the run starts
// again and its history leads it to its last wait.
function stepBack() {
  if (!wasm) return;
  const { state } = engine.runState();
  if (state === 'waiting' || state === 'running') {
    engine.typeKeys([[engine.STEP_BACK]]);
  } else if (state === 'ended' && wasm.prepare_step_back_after_end()) {
    engine.startAgain();
  }
}

// Backspace outside a text field is the Back button: it never reaches the
// run, not even when Back is not offered.
function onKeyDown(event) {
  if (event.key !== 'Backspace' || inTextField(event.target)) return false;
  if (event.ctrlKey || event.altKey || event.metaKey) return false;
  event.preventDefault();
  event.stopImmediatePropagation();
  if (backOffered(engine.runState().state)) stepBack();
  return true;
}

// ---- A fault's context

function updateFault(state) {
  const context = state === 'ended' && engine.runState().exit === 1 ? text(wasm.fault_context()) : '';
  elements.fault.textContent = context;
  elements.fault.hidden = context === '';
}

// ---- Everything at once

function update() {
  if (!wasm) return;
  const { state } = engine.runState();
  if (state === 'loading' || state === 'idle') return;
  // The fault's box first: it takes height from the listings, whose marked
  // lines are then kept in sight in what is left.
  updateFault(state);
  if (engine.hasProgram()) {
    const now = view();
    updateListings(now);
    updateMachine(now, state);
  } else if (state === 'ended') {
    // Until the new run has read its file, the last program stays in view.
    showNoProgram(true);
  }
  elements.back.disabled = !backOffered(state);
  showHistoryEnd(state);
}

// A pass that took more keys than the step history holds offers no Back
// past its end; the button and the message area say where it ends.
const BACK_TITLE = 'Back to the previous wait (Backspace)';
let historyNote = '';
function showHistoryEnd(state) {
  if (state === 'running') return;  // until the next wait says more
  const end = state === 'waiting' || state === 'ended' ? wasm.step_history_end(state === 'ended' ? 1 : 0) : 0;
  const words = end ? `This pass took more keys than the step history holds: it ends before wait ${end}, ` +
    'so Back is off from here on. F5 starts a new history.\n' : '';
  elements.back.title = end ? words.trim() : BACK_TITLE;
  if (words === historyNote) return;
  const shown = engine.note() === historyNote;
  historyNote = words;
  if (shown) engine.setNote(words, 'note');
}

function breakpoints() {
  const marked = (count, isMarked) => Array.from({ length: count }, (_, a) => a).filter((a) => isMarked(a));
  if (!wasm) return { micro: [], mac1: [] };
  return {
    micro: marked(MICRO_BREAKPOINTS, (a) => wasm.micro_breakpoint(a)),
    mac1: marked(MEMORY_WORDS, (a) => wasm.mac1_breakpoint(a)),
  };
}

// Marks exactly the given addresses, those that name a line of the listings.
// Lists left out, null or not arrays mark nothing.
function setBreakpoints({ micro, mac1 } = {}) {
  if (!wasm) return;
  if (!Array.isArray(micro)) micro = [];
  if (!Array.isArray(mac1)) mac1 = [];
  wasm.clear_breakpoints();
  const count = wasm.view_micro_count();
  const withMac1 = !wasm.view_microprogram_only();
  for (const a of micro) if (Number.isInteger(a) && a >= 0 && a < count) wasm.set_micro_breakpoint(a, 1);
  for (const a of mac1) if (withMac1 && Number.isInteger(a) && a >= 0 && a < MAC1_WORDS) wasm.set_mac1_breakpoint(a, 1);
  keepBreakpoints();
  update();
}

// Before the page's other controls: Backspace must be seen first.
export function installAids() {
  elements = {
    listing: document.getElementById('listing'),
    mac1Listing: document.getElementById('mac1-listing'),
    mac1Part: document.getElementById('mac1-part'),
    machine: document.getElementById('machine'),
    back: document.getElementById('back'),
    page: document.getElementById('page'),
    keyGrid: document.getElementById('key-grid'),
    fault: document.createElement('pre'),
    noProgram: document.createElement('p'),
  };
  elements.noProgram.id = 'no-program';
  elements.noProgram.className = 'no-program';
  elements.noProgram.hidden = true;
  elements.noProgram.textContent = 'No program is loaded: the last program file opened was not read (see the message above). ' +
    'Open or choose a program.';
  elements.listing.insertAdjacentElement('beforebegin', elements.noProgram);
  // A listing made smaller (a message, the fault's box, a splitter) keeps
  // its marked line in sight.
  const watch = new ResizeObserver((entries) => {
    for (const { target } of entries) keepInSight(target, target.querySelector('.current'));
  });
  watch.observe(elements.listing);
  watch.observe(elements.mac1Listing);
  elements.fault.id = 'fault';
  elements.fault.hidden = true;
  const messages = document.getElementById('messages');
  if (messages) messages.insertAdjacentElement('afterend', elements.fault);
  elements.back.addEventListener('click', stepBack);
  onKey('back', onKeyDown);
  for (const choice of document.querySelectorAll('input[name="number-base"]')) {
    choice.addEventListener('change', () => {
      base = choice.value;
      elements.machine.dataset.base = base;
      update();
    });
  }
  Object.assign(window.mic1, {
    back: () => {
      if (backOffered(engine.runState().state) || engine.runState().state === 'running') stepBack();
    },
    breakpoints,
    setBreakpoints,
  });
}

// Once the program has loaded: at every change of the run's state, and ten
// times a second while it runs.
export function aidsReady() {
  wasm = core;
  const sizes = constants();
  MEMORY_WORDS = sizes.memoryWords;
  MAC1_WORDS = sizes.firstDataWord;
  REGISTERS = sizes.registerCount;
  MICRO_BREAKPOINTS = sizes.microBreakpoints;

  engine.onChange(update);
  // A new layout moves the listings' edges: the marked lines back in sight.
  window.addEventListener('resize', update);
  every(100, () => {
    if (engine.runState().state === 'running') update();
  });
  update();
}
