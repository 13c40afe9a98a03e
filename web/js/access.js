// SPDX-License-Identifier: MIT
// The page for a student who cannot see the picture or use a mouse: one
// sentence per step in a polite live region, from the same values the
// picture marks in red; the dock's tabs and the listings' lines by the
// arrow keys; the picture's high-contrast colours when asked for. The
// picture's own colours, the desktop window and the log stay as they are.

import * as engine from './engine.js';
import { core, constants } from './core.js';
import { logSlice, logGeneration } from './log_store.js';
import { setPicturePalette } from './screen.js';

const SAY_KEY = 'mic1.access.say';
const CONTRAST_KEY = 'mic1.access.picture-contrast';
// How much the sentence says: every step, once a cycle, or only where a
// free run (F4, F6) or the program stopped.
const SAY_LEVELS = ['subcycle', 'cycle', 'stops'];
let say = 'subcycle';
let region = null;
let lastSaid = '';
let lastWait = '';

// The picture's colours when the student asks for more contrast: white
// lines and boxes, dark blue outlines, a red that reads on white and on
// black alike. Colour numbers as the picture uses them.
const CONTRAST_COLOURS = { 1: 0x0000c0, 11: 0xffffff, 12: 0xec0000 };

function kept(name, fallback) {
  try {
    return localStorage.getItem(name) ?? fallback;
  } catch {
    return fallback;
  }
}

function keep(name, value) {
  try {
    if (value === null) localStorage.removeItem(name);
    else localStorage.setItem(name, value);
  } catch {
    // Then it lasts until the page is closed.
  }
}

// ---- The sentence of a step

// The log's last lines, enough for one cycle's block.
function logTail() {
  const bytes = logSlice(-6000);
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return text.split('\n');
}

// The lines of the last subcycle 4 in the log, as facts.
function cycleFacts(lines) {
  const at = lines.lastIndexOf('Subcycle 4:');
  const facts = { register: null, value: null, mpc: null, read: null, written: null };
  if (at < 0) return facts;
  for (const line of lines.slice(at + 1)) {
    let m;
    if (line === '') break;
    if ((m = /^ {3}Load register (\d+) with (-?\d+)$/.exec(line))) [facts.register, facts.value] = [Number(m[1]), Number(m[2])];
    else if ((m = /^ {3}MPC changed to (\d+)$/.exec(line))) facts.mpc = Number(m[1]);
    else if ((m = /^ {3}(-?\d+) read into MBR register from memory location (\d+)$/.exec(line))) facts.read = [Number(m[1]), Number(m[2])];
    else if ((m = /^ {3}(-?\d+) written to memory location (\d+)$/.exec(line))) facts.written = [Number(m[1]), Number(m[2])];
  }
  return facts;
}

function lastFetch(lines) {
  for (let i = lines.length - 1; i >= 0; i--) {
    const m = /^Subcycle 1: Fetch microinstruction (\d+)$/.exec(lines[i]);
    if (m) return Number(m[1]);
  }
  return null;
}

function registerWords(wasm, r) {
  const own = wasm.text(wasm.source_register_name(r));
  const name = own || (wasm.view_microprogram_only() ? '' : wasm.text(wasm.register_name(r)));
  return name && name.toLowerCase() !== 'r' + r ? `register ${r} (${name})` : `register ${r}`;
}

// DatapathState and MicroFields as machine/machine.h lays them out.
function datapath(wasm) {
  const [mbr, mar, aLatch, bLatch, cBus, aluOut] = wasm.words16(wasm.view_datapath(), 6);
  const fields = wasm.bytes(wasm.view_fields(), 13);
  return { mbr, mar: mar & 0xffff, aLatch, bLatch, cBus, aluOut, amux: fields[0], loadsMbr: fields[4], loadsMar: fields[5] };
}

// What subcycle 4 did, as the picture marks it: a register, the MBR, a
// memory word, the MPC. done: said as a whole cycle (F2).
function cycleWords(wasm, facts, d, done) {
  const parts = [];
  // A whole cycle also says what its subcycle 3 put into the MAR.
  if (done && d.loadsMar) parts.push(`MAR ${d.mar}`);
  if (facts.register !== null) {
    parts.push(done ? `${registerWords(wasm, facts.register)} is ${facts.value}`
      : `${facts.value} into ${registerWords(wasm, facts.register)}`);
  }
  if (d.loadsMbr && !facts.read) parts.push(done ? `MBR is ${d.cBus}` : `${d.cBus} into MBR`);
  if (facts.read) parts.push(`${facts.read[0]} read from word ${facts.read[1]} into MBR`);
  if (facts.written) parts.push(`${facts.written[0]} written to word ${facts.written[1]}`);
  parts.push(`MPC ${facts.mpc}`);
  return parts.join('; ');
}

// The Mac-1 instruction the run stands at, in the instruction table's words.
function mac1Words(wasm) {
  const pc = wasm.view_mac1_pc();
  const line = document.querySelector(`#mac1-listing li[data-address="${pc}"] .statement`);
  const statement = line ? line.textContent.trim() : '';
  const tables = engine.assemblerTables();
  const mnemonic = statement.split(/\s+/)[0].toUpperCase();
  const entry = tables && tables.mac1.find((e) => e.mnemonic === mnemonic);
  const words = entry && entry.words ? ` (${entry.words})` : '';
  return `next Mac-1 instruction, word ${pc}: ${statement || 'not an instruction'}${words}`;
}

// The sentence for the wait the run stands at, or '' when the setting says
// nothing here.
export function stepSentence() {
  const wasm = core;
  if (!wasm || !engine.hasProgram()) return '';
  const { state, cycles, exit } = engine.runState();
  const key = engine.lastKey();
  const freeRun = key === 'F4' || key === 'F6';
  if (state === 'ended') return exit === null ? 'The run has ended' : `The run has ended after ${cycles} cycles (exit status ${exit})`;
  if (state !== 'waiting') return '';
  const subcycle = wasm.view_subcycle();
  if (subcycle === constants().subcycleAtEnd) return `End of Program after ${cycles} cycles: F3 writes the final values to the log, F5 starts over`;
  if (subcycle === 0) return say === 'stops' ? '' : 'Ready at the start: F1 steps a subcycle, F2 a cycle, F4 runs to the end';
  const lines = logTail();
  // The count of cycles takes in the cycle under way at its subcycle 4.
  const cycle = subcycle === 4 ? cycles : cycles + 1;
  if (freeRun) {
    const status = document.getElementById('status').textContent;
    const where = subcycle === 4 ? `cycle ${cycle} done, MPC ${wasm.view_mpc()}` : `cycle ${cycle}, subcycle ${subcycle}`;
    const stop = /^Stopped at/.test(status) ? status : (key === 'F6' ? 'Stopped' : 'Run stopped');
    if (key === 'F6' && subcycle === 4 && !wasm.view_microprogram_only()) return `${stop} after ${where}; ${mac1Words(wasm)}`;
    return `${stop} at ${where}`;
  }
  if (say === 'stops') return '';
  if (say === 'cycle' && subcycle !== 4) return '';
  const d = datapath(wasm);
  const head = `Cycle ${cycle}, subcycle ${subcycle}: `;
  switch (subcycle) {
    case 1: return head + `fetch microinstruction ${lastFetch(lines)}`;
    case 2: return head + `A latch ${d.aLatch}, B latch ${d.bLatch}`;
    case 3: return head + `ALU input ${d.amux ? d.mbr : d.aLatch}, ALU output ${d.aluOut}, shifter ${d.cBus}` +
      (d.loadsMar ? `; MAR ${d.mar}` : '');
    default: {
      const facts = cycleFacts(lines);
      if (key === 'F2' || say === 'cycle') return `Cycle ${cycle} done: ${cycleWords(wasm, facts, d, true)}`;
      return head + cycleWords(wasm, facts, d, false);
    }
  }
}

function speak() {
  const { state } = engine.runState();
  const wasm = core;
  if (state !== 'waiting' && state !== 'ended') return;
  // One sentence per wait: the state changes more often than the run moves.
  const wait = [logGeneration(), engine.runState().cycles, state, wasm ? wasm.view_subcycle() : -1].join(' ');
  if (wait === lastWait) return;
  lastWait = wait;
  const sentence = stepSentence();
  if (!sentence) return;
  // The same words again are said again: a new text node each time.
  region.textContent = sentence === lastSaid ? sentence + '.' : sentence;
  lastSaid = region.textContent;
}

// ---- The dock's tabs: the ARIA tabs pattern, one tab stop, arrows move

function installTabs() {
  const list = document.getElementById('dock-tabs');
  if (!list) return;
  const tabs = () => [...list.querySelectorAll('[role="tab"]')].filter((t) => !t.hidden);
  const rove = () => {
    for (const tab of tabs()) tab.tabIndex = tab.getAttribute('aria-selected') === 'true' ? 0 : -1;
  };
  list.addEventListener('keydown', (event) => {
    const all = tabs();
    const at = all.indexOf(event.target);
    if (at < 0 || event.altKey || event.ctrlKey || event.metaKey) return;
    const to = { ArrowLeft: at - 1, ArrowRight: at + 1, Home: 0, End: all.length - 1 }[event.key];
    if (to === undefined) return;
    event.preventDefault();
    const next = all[(to + all.length) % all.length];
    next.click();
    next.focus();
  });
  new MutationObserver(rove).observe(list, { subtree: true, childList: true, attributes: true, attributeFilter: ['aria-selected', 'hidden'] });
  rove();
}

// ---- The listings: one tab stop each; arrows move, Enter or Space marks

function installListing(list) {
  // A line clicked or reached is the list's tab stop.
  list.addEventListener('focusin', (event) => {
    const item = event.target.closest('li');
    if (!item || item.parentElement !== list) return;
    for (const other of list.querySelectorAll('li[tabindex="0"]')) if (other !== item) other.tabIndex = -1;
    item.tabIndex = 0;
  });
  list.addEventListener('keydown', (event) => {
    const item = event.target.closest('li');
    if (!item || item.parentElement !== list || event.altKey || event.ctrlKey || event.metaKey) return;
    const items = [...list.children];
    const at = items.indexOf(item);
    let to = null;
    if (event.key === 'ArrowDown') to = at + 1;
    else if (event.key === 'ArrowUp') to = at - 1;
    else if (event.key === 'Home') to = 0;
    else if (event.key === 'End') to = items.length - 1;
    else if (event.key === 'PageDown') to = at + 10;
    else if (event.key === 'PageUp') to = at - 10;
    else if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      item.click();
      return;
    } else return;
    event.preventDefault();
    const next = items[Math.max(0, Math.min(items.length - 1, to))];
    if (!next) return;
    item.tabIndex = -1;
    next.tabIndex = 0;
    next.focus();
  });
}

// ---- Panels that scroll take the focus, so that the keys scroll them

const SCROLLING = ['messages', 'compare', 'tests', 'diagnostics', 'fault'];

function keepScrollersFocusable() {
  for (const id of SCROLLING) {
    const panel = document.getElementById(id);
    if (!panel) continue;
    const scrolls = panel.scrollHeight > panel.clientHeight + 1 || panel.scrollWidth > panel.clientWidth + 1;
    if (scrolls && panel.tabIndex !== 0) panel.tabIndex = 0;
    else if (!scrolls && panel.hasAttribute('tabindex')) panel.removeAttribute('tabindex');
  }
}

// ---- The picture's colours

function usePictureContrast(on) {
  const base = engine.palette();
  setPicturePalette(on ? base.map((rgb, i) => CONTRAST_COLOURS[i] ?? rgb) : base);
  document.getElementById('screen').dataset.contrast = on ? 'high' : '';
}

export function installAccess() {
  region = document.getElementById('narration');
  const choice = document.getElementById('say');
  say = SAY_LEVELS.includes(kept(SAY_KEY, 'subcycle')) ? kept(SAY_KEY, 'subcycle') : 'subcycle';
  if (choice) {
    choice.value = say;
    choice.addEventListener('change', () => {
      say = SAY_LEVELS.includes(choice.value) ? choice.value : 'subcycle';
      keep(SAY_KEY, say === 'subcycle' ? null : say);
    });
  }
  const skip = document.getElementById('skip');
  if (skip) {
    skip.addEventListener('click', (event) => {
      event.preventDefault();
      document.getElementById('key-f1').focus();
    });
  }
  installTabs();
  for (const id of ['listing', 'mac1-listing']) installListing(document.getElementById(id));
}

// Once the program has loaded.
export function accessReady() {
  const contrast = document.getElementById('picture-contrast');
  if (contrast) {
    contrast.checked = kept(CONTRAST_KEY, '') === '1';
    if (contrast.checked) usePictureContrast(true);
    contrast.addEventListener('change', () => {
      keep(CONTRAST_KEY, contrast.checked ? '1' : null);
      usePictureContrast(contrast.checked);
    });
  }
  engine.onChange(speak);
  speak();
  const resize = new ResizeObserver(keepScrollersFocusable);
  const change = new MutationObserver(keepScrollersFocusable);
  for (const id of SCROLLING) {
    const panel = document.getElementById(id);
    if (!panel) continue;
    resize.observe(panel);
    change.observe(panel, { childList: true, subtree: true, characterData: true });
  }
  keepScrollersFocusable();
}
