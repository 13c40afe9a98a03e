// SPDX-License-Identifier: MIT
// Where the cycles go: a count and a bar of its share beside each line of
// the listings, the memory words of the machine view shaded by their
// accesses, a chart of the cycles per Mac-1 opcode, and a timeline of the
// run (the MPC, the Mac-1 PC, the words picked in the machine view, N and
// Z) in which a click goes to that cycle through the step back. Everything
// is read from the counts and the trace the core keeps beside the run
// (web/profile_exports.cpp); nothing here changes the run but the jump.

import * as engine from './engine.js';
import { core } from './core.js';
import { showTab } from './layout.js';
import { uPlot } from './lib/uplot.js';

// The layout of web_profile_settled's numbers and the tables' sizes, from
// the core (web_profile_layout) once it has loaded.
let AT = null;
let MEMORY_WORDS = 0;
let MAC1_WORDS = 0;
let ADDRESS_SLOTS = 0;
let OPCODES = 0;
let SETTLED_SIZE = 0;
// The counts that "Reset counts" starts again from; the fewest and most
// cycles of an instruction are not among them.
let SUMMED = [];

function takeLayout(layout) {
  AT = layout;
  MEMORY_WORDS = layout.memoryWords;
  MAC1_WORDS = layout.mac1Words;
  ADDRESS_SLOTS = layout.addressSlots;
  OPCODES = layout.opcodes;
  SETTLED_SIZE = layout.size;
  SUMMED = [[AT.cycles, 1], [AT.executions, 2 * layout.microRows], [AT.reads, 2 * MEMORY_WORDS]];
}

let wasm = null;
let elements = {};
let opcodeNames = [];
let baseline = null;      // the numbers at "Reset counts"
let counts = null;        // the numbers shown: since the reset
let selectedOpcode = -1;
let chart = null;         // the uPlot chart of cycles per opcode
let chartOpcodes = [];    // the opcode of each of its bars
let chartKey = '';        // what it shows, to set its data only on a change
let framePending = false;

// ---- The counts

function settledNumbers() {
  return wasm.floats64(wasm.profile_settled(), SETTLED_SIZE);
}

function sinceReset(numbers) {
  if (baseline && (baseline[AT.pass] !== numbers[AT.pass] || baseline[AT.cycles] > numbers[AT.cycles])) baseline = null;
  if (!baseline) return numbers;
  const shown = numbers.slice();
  const subtract = (from, count) => {
    for (let i = from; i < from + count; i++) shown[i] -= baseline[i];
  };
  for (const [from, count] of SUMMED) subtract(from, count);
  for (const from of [AT.byAddress, AT.byOpcode]) {
    const slots = from === AT.byAddress ? ADDRESS_SLOTS : OPCODES;
    for (let s = 0; s < slots; s++) {
      shown[from + 4 * s] -= baseline[from + 4 * s];
      shown[from + 4 * s + 1] -= baseline[from + 4 * s + 1];
      if (baseline[from + 4 * s]) shown[from + 4 * s + 2] = shown[from + 4 * s + 3] = NaN;
    }
  }
  return shown;
}

function cost(numbers, from, slot) {
  const at = from + 4 * slot;
  return { executions: numbers[at], cycles: numbers[at + 1], fewest: numbers[at + 2], most: numbers[at + 3] };
}

// "1 time", "2 times": a count and its word, as the page writes them.
const counted = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;

function costTitle(c) {
  if (!c.executions) return 'not executed';
  const each = Number.isNaN(c.fewest) ? '' :
    `; per execution ${c.fewest} to ${c.most}, ${(c.cycles / c.executions).toFixed(2)} on average`;
  return `${counted(c.executions, 'execution')}, ${counted(c.cycles, 'cycle')}${each}`;
}

// ---- The listings' count column

function countCell(item) {
  let cell = item.querySelector(':scope > .count');
  if (!cell) {
    cell = document.createElement('span');
    cell.className = 'count';
    item.prepend(cell);
  }
  return cell;
}

function showCount(item, count, share, title) {
  // The count is drawn by the style sheet from data-count, so that the
  // line's text stays the listing's.
  const cell = countCell(item);
  const words = String(count);
  if (cell.dataset.count !== words) cell.dataset.count = words;
  const width = (100 * Math.min(1, Math.max(0, share))).toFixed(1) + '%';
  if (cell.style.getPropertyValue('--share') !== width) cell.style.setProperty('--share', width);
  if (cell.title !== title) cell.title = title;
}

// The count column as wide as its largest count, so that a narrow listing
// (the Mac-1 one beside the source) keeps room for its statements.
function fitCounts(list, most) {
  const width = Math.max(3, String(most).length) + 'ch';
  if (list.style.getPropertyValue('--count-width') !== width) list.style.setProperty('--count-width', width);
}

// ---- A free run's counts

// During a free run the counts of the lines in sight are drawn on a canvas
// laid over each listing's count column, in the cells' place and colours:
// a change to the cells themselves makes the browser restyle, lay out and
// paint the page in that frame, all of it time the run waits for, while a
// canvas is only drawn. The canvas is made once and kept: putting it in and
// taking it out would change the page under the mouse pointer, which costs
// the frame a hover test and a layout. The pause clears it and brings the
// cells up to date, titles and all.
const boards = new Map();   // listing -> its canvas and the cells' geometry
let inked = false;          // the canvases show counts

function boardOf(list) {
  let board = boards.get(list);
  if (board && !board.stale) return board;
  const first = list.firstElementChild;
  if (!first || !list.clientWidth) return null;
  const cell = countCell(first);
  const style = getComputedStyle(cell);
  let canvas = board && board.canvas;
  if (!canvas) {
    canvas = document.createElement('canvas');
    canvas.className = 'live-counts';
    canvas.setAttribute('aria-hidden', 'true');
    list.after(canvas);
  }
  const count = list.children.length;
  board = {
    canvas,
    g: board ? board.g : canvas.getContext('2d'),
    place: board && board.place,
    stale: false,
    top: first.offsetTop,
    line: count > 1 ? (list.lastElementChild.offsetTop - first.offsetTop) / (count - 1) : first.offsetHeight,
    left: cell.offsetLeft,
    width: cell.offsetWidth,
    pad: parseFloat(style.paddingRight) || 0,
    font: style.font,
    text: style.color,
    ground: getComputedStyle(list).backgroundColor,
    rows: null,
  };
  if (!boards.size) window.addEventListener('scroll', redrawBoards, { capture: true, passive: true });
  // A listing made again has lines of its own: its old canvas goes.
  for (const [other, { canvas: drawn }] of boards) {
    if (!other.isConnected) {
      drawn.remove();
      boards.delete(other);
    }
  }
  boards.set(list, board);
  return board;
}

// A scroll of the listing or the page moves the lines under the canvas.
function redrawBoards() {
  if (!inked) return;
  for (const [list, board] of boards) drawBoard(list, board);
}

// The canvas covers the column's part in sight, as tall as the listing's
// client box.
function drawBoard(list, board) {
  const { canvas, g } = board;
  const box = list.getBoundingClientRect();
  const x = board.left - list.scrollLeft;
  const left = Math.max(0, x);
  const width = Math.max(0, Math.min(list.clientWidth, x + board.width) - left);
  const height = list.clientHeight;
  const ratio = window.devicePixelRatio || 1;
  const place = [box.left + list.clientLeft + left, box.top + list.clientTop, width, height].map((n) => n + 'px');
  if (board.place !== place.join()) {
    board.place = place.join();
    [canvas.style.left, canvas.style.top, canvas.style.width, canvas.style.height] = place;
  }
  if (canvas.width !== Math.round(width * ratio) || canvas.height !== Math.round(height * ratio)) {
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
  }
  if (!board.rows || !width || !height) return;
  g.setTransform(ratio, 0, 0, ratio, -left * ratio, 0);
  g.clearRect(left, 0, width, height);
  g.font = board.font;
  g.textAlign = 'right';
  g.textBaseline = 'middle';
  const from = Math.max(0, Math.floor((list.scrollTop - board.top) / board.line));
  const to = Math.min(list.children.length, Math.ceil((list.scrollTop + height - board.top) / board.line));
  for (let i = from; i < to; i++) {
    const item = list.children[i];
    // rows(address): the line's count and share.
    const [count, share] = board.rows(Number(item.dataset.address));
    const y = board.top + i * board.line - list.scrollTop;
    g.fillStyle = item.classList.contains('current') ? getComputedStyle(item).backgroundColor : board.ground;
    g.fillRect(x, y, board.width, board.line);
    g.fillStyle = '#1f3f73';
    g.fillRect(x, y, board.width * Math.min(1, Math.max(0, share)), board.line);
    g.fillStyle = board.text;
    g.fillText(String(count), x + board.width - board.pad, y + board.line / 2, Math.max(1, board.width - board.pad));
  }
}

// The canvases cleared, their geometry measured again at the next run (the
// count column may have widened).
function clearBoards() {
  if (!inked) return;
  inked = false;
  for (const board of boards.values()) {
    board.g.setTransform(1, 0, 0, 1, 0, 0);
    board.g.clearRect(0, 0, board.canvas.width, board.canvas.height);
    board.stale = true;
    board.rows = null;
  }
}

function drawLive(list, rows) {
  const board = boardOf(list);
  if (!board) return;
  board.rows = rows;
  inked = true;
  drawBoard(list, board);
}

let shownTotal = -1;   // the cycles counted when the counts were last shown

function updateListings(numbers, live) {
  const total = numbers[AT.cycles];
  // Nothing counted since the counts shown (counting off): nothing to draw.
  const unchanged = total === shownTotal;
  shownTotal = total;
  if (live) {
    if (unchanged && !inked) return;
    drawLive(elements.listing, (address) => {
      const executed = numbers[AT.executions + address] || 0;
      return [executed, total ? executed / total : 0];
    });
    drawLive(elements.mac1Listing, (address) => {
      const c = cost(numbers, AT.byAddress, address);
      return [c.executions, total ? c.cycles / total : 0];
    });
    markSelected(numbers);
    return;
  }
  clearBoards();
  let most = 0;
  for (const item of elements.listing.children) most = Math.max(most, numbers[AT.executions + Number(item.dataset.address)] || 0);
  fitCounts(elements.listing, most);
  most = 0;
  for (const item of elements.mac1Listing.children) most = Math.max(most, cost(numbers, AT.byAddress, Number(item.dataset.address)).executions || 0);
  fitCounts(elements.mac1Listing, most);
  for (const item of elements.listing.children) {
    const address = Number(item.dataset.address);
    const executed = numbers[AT.executions + address] || 0;
    const taken = numbers[AT.taken + address] || 0;
    showCount(item, executed, total ? executed / total : 0,
      `${counted(executed, 'cycle')} (${total ? (100 * executed / total).toFixed(2) : '0.00'} %), branch taken ${counted(taken, 'time')}`);
  }
  for (const item of elements.mac1Listing.children) {
    const address = Number(item.dataset.address);
    const c = cost(numbers, AT.byAddress, address);
    showCount(item, c.executions, total ? c.cycles / total : 0, costTitle(c));
  }
  markSelected(numbers);
}

// The Mac-1 lines of the opcode picked in the chart.
function markSelected(numbers) {
  for (const item of elements.mac1Listing.children) {
    const address = Number(item.dataset.address);
    const opcode = numbers[AT.addressOpcode + address];
    const executed = cost(numbers, AT.byAddress, address).executions > 0;
    item.classList.toggle('selected', selectedOpcode >= 0 && executed && opcode === selectedOpcode);
  }
}

// ---- The machine view's memory column

// The shade last written to each cell: the style gives it back in other
// words, so comparing with it would write every cell each time.
const shades = new WeakMap();

// live: during a free run, when the titles are left for the pause.
function updateMemory(numbers, live) {
  let most = 0;
  const accesses = [];
  for (let w = 0; w < MEMORY_WORDS; w++) {
    accesses.push(numbers[AT.reads + w] + numbers[AT.writes + w]);
    most = Math.max(most, accesses[w]);
  }
  for (const cell of elements.machine.querySelectorAll('td[data-memory]')) {
    const w = Number(cell.dataset.memory);
    const shade = most ? accesses[w] / most : 0;
    // No darker than the value's text can be read on (4.5:1).
    const colour = shade ? `rgba(255, 170, 40, ${(0.08 + 0.32 * shade).toFixed(3)})` : '';
    if (shades.get(cell) !== colour) {
      cell.style.backgroundColor = colour;
      shades.set(cell, colour);
    }
    if (live) continue;
    const title = `read ${counted(numbers[AT.reads + w], 'time')}, written ${counted(numbers[AT.writes + w], 'time')}`;
    if (cell.title !== title) cell.title = title;
  }
}

// ---- The chart of cycles per opcode

function shortNumber(n) {
  if (n >= 1e6) return +(n / 1e6).toFixed(1) + 'M';
  if (n >= 1e3) return +(n / 1e3).toFixed(1) + 'k';
  return String(n);
}

// Bars of the opcodes that ran, tallest the most cycles; a click on one
// marks its lines in the Mac-1 listing.
function makeChart(width, height) {
  const bars = uPlot.paths.bars({ size: [0.7, 48], align: 0 });
  return new uPlot({
    width,
    height,
    legend: { show: false },
    cursor: { drag: { x: false, y: false }, points: { show: false }, y: false },
    select: { show: false },
    scales: {
      x: { time: false, range: (u, min, max) => [min - 0.5, max + 0.5] },
      y: { range: (u, min, max) => [0, Math.max(1, max) * 1.08] },
    },
    axes: [
      { stroke: '#ccc', font: '10px sans-serif', grid: { show: false }, ticks: { show: false }, space: 10, incrs: [1],
        values: (u, splits) => splits.map((i) => (chartOpcodes[i] === undefined ? '' : opcodeNames[chartOpcodes[i]])) },
      { stroke: '#ccc', font: '10px sans-serif', grid: { stroke: '#333', width: 1 }, ticks: { stroke: '#333' }, size: 44,
        values: (u, splits) => splits.map(shortNumber) },
    ],
    series: [
      {},
      { label: 'cycles', paths: bars, points: { show: false }, width: 0, fill: '#4f8fd8' },
      { label: 'selected', paths: bars, points: { show: false }, width: 0, fill: '#ffb03a' },
    ],
  }, [[], [], []], elements.chartBox);
}

function drawChart(numbers) {
  const box = elements.chartBox;
  if (!box.clientWidth) return;
  const width = box.clientWidth;
  const height = box.clientHeight || 130;
  if (!chart) {
    chart = makeChart(width, height);
    chart.over.addEventListener('click', () => {
      const i = chart.cursor.idx;
      const opcode = i === null || i === undefined ? -1 : chartOpcodes[i];
      selectedOpcode = opcode !== undefined && opcode !== selectedOpcode ? opcode : -1;
      update();
    });
  } else if (chart.width !== width || chart.height !== height) {
    chart.setSize({ width, height });
  }
  const opcodes = [];
  const cycles = [];
  if (numbers[AT.mac1]) {
    for (let op = 0; op < OPCODES; op++) {
      const c = cost(numbers, AT.byOpcode, op);
      if (c.cycles > 0) {
        opcodes.push(op);
        cycles.push(c.cycles);
      }
    }
  }
  const key = `${opcodes.join(',')}/${cycles.join(',')}/${selectedOpcode}`;
  elements.chartNote.textContent = !numbers[AT.mac1] ? 'No Mac-1 program: no opcodes to count.' :
    opcodes.length ? '' : 'No Mac-1 instruction has run yet.';
  elements.chartBox.title = opcodes.map((op) => `${opcodeNames[op]}: ${costTitle(cost(numbers, AT.byOpcode, op))}`).join('\n');
  if (key === chartKey) return;
  chartKey = key;
  chartOpcodes = opcodes;
  const x = opcodes.map((_, i) => i);
  chart.setData([x, cycles.map((c, i) => (opcodes[i] === selectedOpcode ? null : c)),
    cycles.map((c, i) => (opcodes[i] === selectedOpcode ? c : null))]);
}

// ---- Everything at once: at each change of the run, and at the page's
// frame rate while it runs.

// During a free run the memory column's shades, the chart and the summary
// are brought up to date less often than the counts: each is a change to
// the page, which the browser restyles, lays out and paints in that frame.
const LIVE_MS = 500;
let liveDrawn = -Infinity;
let wasLive = false;

function update() {
  if (!wasm || !engine.hasProgram()) return;
  const live = engine.runState().state === 'running';
  counts = sinceReset(settledNumbers());
  updateListings(counts, live);
  const now = performance.now();
  // The pause before a free run brought them up to date: the run's first
  // frames leave them.
  if (live && !wasLive) liveDrawn = now;
  wasLive = live;
  if (live && now - liveDrawn < LIVE_MS) {
    timeline.update();
    return;
  }
  liveDrawn = now;
  updateMemory(counts, live);
  if (panelShown()) {
    drawChart(counts);
    const total = counts[AT.cycles];
    elements.summary.textContent = baseline ?
      `${total} cycles since the reset at cycle ${baseline[AT.cycles]}` : `${total} cycles`;
  }
  timeline.update();
}

// Whether the panel is shown. During a free run from what an observer last
// saw, since asking the page would make it lay itself out in every frame,
// before the other panels' changes and again after them.
let panelSeen = false;
function panelShown() {
  if (engine.runState().state === 'running') return panelSeen;
  return elements.panel.offsetParent !== null;
}

// In the frame after the change rather than in it: the run's change is
// told to every panel at once, and the next turn of the run waits for them.
function frame() {
  framePending = false;
  update();
  if (engine.runState().state !== 'running') return;
  framePending = true;
  requestAnimationFrame(frame);
}

function onRunChange() {
  if (framePending) return;
  framePending = true;
  requestAnimationFrame(frame);
}

function resetCounts() {
  if (!wasm) return;
  baseline = settledNumbers();
  update();
}

// ---- The jump to a cycle

// The page's state at cycle n (completed cycles; 0 is the start) is the one
// a forward run has there: the run goes back through the step back, which
// runs the pass again from its start to that cycle's last pause point.
function goToCycle(n) {
  if (!wasm) return false;
  n = Math.round(n);
  const { state, cycles } = engine.runState();
  if (state === 'waiting' || state === 'running') {
    const subcycle = wasm.view_subcycle();
    if (state === 'waiting' && n === cycles && (subcycle === 4 || (n === 0 && subcycle === 0))) return true;
    if (!wasm.choose_cycle(n)) return false;
    engine.typeKeys([[engine.STEP_BACK]]);
    return true;
  }
  if (state === 'ended') {
    if (!wasm.choose_cycle(n)) return false;
    if (!wasm.prepare_step_back_after_end()) return false;
    engine.startAgain();
    return true;
  }
  return false;
}

// ---- The timeline

// A uPlot chart of lanes stacked in one plot: each lane a scale of its own
// whose range puts the lane's values into its band. The page samples the
// cycles in view, one sample per device pixel column (each its cycles'
// least and greatest value), and sets the data, the x range and so every
// lane's range in one batch, so that no lane is drawn on the bounds of the
// samples before. Zoom and pan are the page's own: each change samples the
// new range.
const timeline = (() => {
  const LABEL = 64;         // the lanes' names and bounds, left of the plot
  const AXIS = 20;          // the cycles, under it
  const TOP = 4;
  const GAP = 3;
  let box = null;           // #timeline: the focusable control, the chart's home
  let note = null;          // the range in words
  let plot = null;
  let plotKey = '';         // the lanes it was made for
  let shown = [];           // the lanes drawn: each with its band and bounds
  let sampleEnd = 0;        // the cycle after the last sample
  let pointerCycle = null;  // the cycle under the pointer
  let picked = [];          // { kind: 'register' | 'memory', index, name }
  let range = null;         // [first, last) cycles in view; null: all
  let series = new Map();   // key -> { pass, length, values: Int16Array }
  let pass = -1;
  let length = 0;
  let drag = null;
  const pointers = new Map();

  function trace() {
    return wasm.view32(wasm.profile_trace(), 2 * length);
  }

  // A word's value after each cycle, from the writes the trace holds,
  // extended as the run goes on.
  function valuesOf(item) {
    const key = item.kind + item.index;
    let s = series.get(key);
    if (!s || s.pass !== pass) {
      s = { pass, length: 0, values: new Int16Array(0), value: 0 };
      const start = item.kind === 'register' ? wasm.profile_start_registers() : wasm.profile_start_memory();
      s.value = wasm.words16(start + 2 * item.index, 1)[0];
      series.set(key, s);
    }
    if (s.length < length) {
      if (s.values.length < length) {
        const grown = new Int16Array(Math.max(length, 2 * s.values.length));
        grown.set(s.values.subarray(0, s.length));
        s.values = grown;
      }
      const t = trace();
      let v = s.value;
      const register = item.kind === 'register';
      for (let i = s.length; i < length; i++) {
        const low = t[2 * i];
        if (register) {
          if ((low & 0x1000) && ((low >> 13) & 15) === item.index) v = (t[2 * i + 1] << 16) >> 16;
        } else if (((low >> 10) & 3) === 2 && ((low >> 17) & 255) === item.index) {
          v = t[2 * i + 1] >> 16;
        }
        s.values[i] = v;
      }
      s.value = v;
      s.length = length;
    }
    return s.values;
  }

  function lanes() {
    const mac1 = counts && counts[AT.mac1];
    const list = [{ name: 'MPC', height: 70, kind: 'mpc' }];
    if (mac1) list.push({ name: 'PC', height: 44, kind: 'register', index: 0 });
    for (const item of picked) list.push({ name: item.name, height: 44, kind: item.kind, index: item.index });
    list.push({ name: 'N', height: 12, kind: 'flag', bit: 8 }, { name: 'Z', height: 12, kind: 'flag', bit: 9 });
    let top = 0;
    for (const lane of list) {
      lane.top = top;
      top += lane.height + GAP;
    }
    return list;
  }

  const lanesHeight = (list) => list.reduce((sum, lane) => sum + lane.height + GAP, -GAP);

  function view() {
    if (!range) return [0, Math.max(1, length)];
    return range;
  }

  // The range of lane k's scale: its least value at the foot of its band,
  // its greatest at the top (a flag's 0 and 1 at the band's edges).
  function laneRange(k) {
    const lane = shown[k];
    const height = lanesHeight(shown);
    const pad = lane.kind === 'flag' ? 0 : 2;
    // A value that stays the same sits in the middle of its band.
    const least = !(lane.least <= lane.most) ? 0 : lane.least === lane.most && pad ? lane.least - 0.5 : lane.least;
    const span = lane.least < lane.most ? lane.most - lane.least : 1;
    const perPixel = span / (lane.height - 2 * pad);
    const max = least + (lane.top + lane.height - pad) * perPixel;
    return [max - height * perPixel, max];
  }

  // Each sample a rectangle from its least to its greatest value, as wide as
  // its cycles; a flag's a band over the lane where it was 1.
  function columnPaths(u, seriesIndex) {
    const lane = shown[(seriesIndex - 1) >> 1];
    const xs = u.data[0];
    const high = u.data[seriesIndex];
    const low = u.data[seriesIndex + 1];
    const scale = u.series[seriesIndex].scale;
    const left = u.bbox.left;
    const right = left + u.bbox.width;
    const fill = new Path2D();
    const position = (cycle) => Math.round(u.valToPos(cycle, 'x', true));
    const flagTop = Math.round(u.valToPos(1, scale, true));
    const flagBottom = Math.round(u.valToPos(0, scale, true));
    const steps = lane.kind === 'register' || lane.kind === 'memory';
    const last = lane.last;
    let before = null;
    let x = position(xs[0]);
    for (let i = 0; i < xs.length; i++) {
      const next = position(i + 1 < xs.length ? xs[i + 1] : sampleEnd);
      const from = Math.max(left, x);
      const to = Math.min(right, Math.max(x + 1, next));
      x = next;
      if (high[i] === null) continue;
      const previous = before;
      if (steps) before = last[i];
      if (to <= from) continue;
      if (lane.kind === 'flag') {
        if (high[i] === 1) fill.rect(from, flagTop, to - from, flagBottom - flagTop);
        continue;
      }
      // A word holds its value between writes: its samples joined as steps.
      // The MPC's are addresses, each a point of the microprogram's pattern.
      let hi = high[i];
      let lo = low[i];
      if (previous !== null) {
        hi = Math.max(hi, previous);
        lo = Math.min(lo, previous);
      }
      const top = Math.round(u.valToPos(hi, scale, true));
      const bottom = Math.round(u.valToPos(lo, scale, true));
      fill.rect(from, top, to - from, Math.max(1, bottom - top + 1));
    }
    return { stroke: null, fill, clip: null, band: null, gaps: null, flags: 0 };
  }

  // Whole cycles between the axis's ticks.
  const CYCLE_STEPS = [];
  for (let ten = 1; ten <= 1e9; ten *= 10) CYCLE_STEPS.push(ten, 2 * ten, 5 * ten);
  const COLOURS = { mpc: '#7fb7ff', register: '#e8c35a', memory: '#e8c35a' };

  function makePlot(list, width) {
    const scales = { x: { time: false }, lanes: { auto: false, range: () => [0, lanesHeight(list)] } };
    const plotSeries = [{}];
    list.forEach((lane, k) => {
      scales['lane' + k] = { range: () => laneRange(k) };
      const colour = lane.kind === 'flag' ? (lane.name === 'N' ? '#d85f5f' : '#5fc46a') : COLOURS[lane.kind];
      plotSeries.push({ label: lane.name, scale: 'lane' + k, paths: columnPaths, points: { show: false }, width: 0, fill: colour },
        { label: lane.name + ' least', scale: 'lane' + k, show: false });
    });
    const height = lanesHeight(list);
    // Each lane's name at its middle, its greatest and least value at its top
    // and foot, on a scale of the plot's own pixels.
    const labelSplits = () => {
      const splits = [];
      for (const lane of shown) {
        splits.push(height - lane.top - lane.height / 2);
        if (lane.kind !== 'flag' && lane.least <= lane.most) splits.push(height - lane.top - 6, height - lane.top - lane.height + 6);
      }
      return splits;
    };
    const labelValues = () => {
      const values = [];
      for (const lane of shown) {
        values.push(lane.name);
        if (lane.kind !== 'flag' && lane.least <= lane.most) values.push(String(lane.most), lane.least === lane.most ? '' : String(lane.least));
      }
      return values;
    };
    const made = new uPlot({
      width,
      height: height + AXIS + TOP,
      padding: [TOP, 18, 0, 0],
      legend: { show: false },
      cursor: {
        y: false,
        points: { show: false },
        drag: { x: false, y: false, setScale: false },
        // The page's own pointer handlers zoom, pan and go to a cycle.
        bind: { mousedown: () => null, mouseup: () => null, dblclick: () => null },
      },
      select: { show: false },
      scales,
      axes: [
        { stroke: '#ccc', font: '10px sans-serif', size: AXIS, space: 60, incrs: CYCLE_STEPS,
          grid: { stroke: '#3a3a3a', width: 1 }, ticks: { stroke: '#555', size: 4 },
          values: (u, splits) => splits.map((c) => String(Math.round(c))) },
        { scale: 'lanes', side: 3, size: LABEL, gap: 2, alignTo: 2, align: 1, stroke: '#ccc', font: '11px monospace',
          grid: { show: false }, ticks: { show: false }, splits: labelSplits, values: labelValues },
      ],
      series: plotSeries,
      hooks: {
        // The lanes' grounds under the series, the cursor at the current cycle over them.
        drawClear: [(u) => {
          const g = u.ctx;
          const ratio = uPlot.pxRatio;
          g.fillStyle = '#262626';
          for (const lane of shown) {
            g.fillRect(u.bbox.left, u.bbox.top + Math.round(lane.top * ratio), u.bbox.width, Math.round(lane.height * ratio));
          }
        }],
        draw: [(u) => {
          const now = engine.runState().cycles;
          const [first, last] = view();
          if (now < first || now > last) return;
          const x = u.valToPos(now, 'x', true);
          u.ctx.fillStyle = '#ff5050';
          u.ctx.fillRect(Math.round(x - 0.5 * uPlot.pxRatio), u.bbox.top, Math.max(1, Math.round(1.5 * uPlot.pxRatio)), u.bbox.height);
        }],
        setCursor: [(u) => {
          const left = u.cursor.left;
          pointerCycle = left === undefined || left === null || left < 0 ? null : Math.round(u.posToVal(left, 'x'));
          describe();
        }],
      },
    }, [[]].concat(list.flatMap(() => [[], []])), box);
    installPointer(made.over);
    return made;
  }

  // The cycles in view, one sample per pixel column: each lane's least and
  // greatest value among its cycles, so that a million cycles cost one pass
  // over the trace per lane and a column's spikes still show. Zoomed in past
  // a cycle a column, each cycle is a sample.
  function sample(list, first, last, columns) {
    const t = trace();
    const perCycle = last - first <= columns;
    const start = perCycle ? Math.floor(first) : first;
    const count = perCycle ? Math.max(0, Math.min(length, Math.ceil(last)) - start) : Math.max(0, columns);
    const step = perCycle ? 1 : (last - first) / columns;
    const xs = new Array(count);
    for (let c = 0; c < count; c++) xs[c] = start + c * step;
    sampleEnd = perCycle ? start + count : last;
    const data = [xs];
    for (const lane of list) {
      const values = lane.kind === 'register' || lane.kind === 'memory' ? valuesOf(lane) : null;
      const high = new Array(count);
      const low = new Array(count);
      const last = values ? new Array(count) : null;
      let least = Infinity;
      let most = -Infinity;
      for (let c = 0; c < count; c++) {
        const from = Math.max(0, Math.floor(start + c * step));
        const to = Math.min(length, Math.max(from + 1, Math.floor(start + (c + 1) * step)));
        let lo = Infinity;
        let hi = -Infinity;
        for (let i = from; i < to; i++) {
          let v;
          if (lane.kind === 'mpc') v = t[2 * i] & 255;
          else if (lane.kind === 'flag') v = (t[2 * i] >> lane.bit) & 1;
          else v = values[i];
          if (v < lo) lo = v;
          if (v > hi) hi = v;
        }
        if (lo > hi) {
          high[c] = low[c] = null;
          if (last) last[c] = null;
          continue;
        }
        high[c] = hi;
        low[c] = lo;
        if (last) last[c] = values[to - 1];
        if (lo < least) least = lo;
        if (hi > most) most = hi;
      }
      lane.least = least;
      lane.most = most;
      lane.last = last;
      data.push(high, low);
    }
    return data;
  }

  function describe() {
    if (!note) return;
    const [first, last] = view();
    const now = engine.runState().cycles;
    const at = pointerCycle === null ? '' : `; pointer at cycle ${Math.max(0, Math.min(length, pointerCycle))}`;
    const words = `cycles ${Math.round(first)} to ${Math.round(last)} of ${length}; now ${now}${at}`;
    if (note.textContent !== words) note.textContent = words;
  }

  function draw() {
    if (!box || !box.clientWidth || !wasm) return;
    const list = lanes();
    const key = list.map((lane) => lane.kind + lane.index + lane.name).join();
    const width = box.clientWidth;
    if (plot && key !== plotKey) {
      plot.destroy();
      plot = null;
    }
    shown = list;
    if (!plot) {
      plotKey = key;
      plot = makePlot(list, width);
    }
    const [first, last] = view();
    plot.batch(() => {
      if (plot.width !== width) plot.setSize({ width, height: plot.height });
      const columns = Math.max(1, Math.floor(plot.bbox.width));
      plot.setData(sample(list, first, last, columns), false);
      plot.setScale('x', { min: first, max: last });
    });
    describe();
    box.dataset.first = String(first);
    box.dataset.last = String(last);
    box.dataset.length = String(length);
  }

  function update() {
    if (!wasm) return;
    const settledPass = counts ? counts[AT.pass] : -1;
    if (settledPass !== pass) {
      pass = settledPass;
      series = new Map();
      range = null;
    }
    if (picked.length) markPicked();
    // Not during a free run: the trace is made for the drawing (by running
    // the pass again silently), and that would be time the run does not
    // get. Each pause draws it.
    if (!box || engine.runState().state === 'running' || box.offsetParent === null) return;
    length = wasm.profile_trace_length();
    draw();
  }

  // The cycle at x CSS pixels from the plot's left edge.
  function cycleAt(x) {
    const [first, last] = view();
    const width = plot ? Math.max(1, plot.over.clientWidth) : 1;
    return first + Math.max(0, Math.min(1, x / width)) * (last - first);
  }

  function setRange(first, last) {
    const total = Math.max(1, length);
    let span = Math.min(total, Math.max(8, last - first));
    first = Math.max(0, Math.min(total - span, first));
    range = span >= total ? null : [first, first + span];
    draw();
  }

  function zoom(factor, around) {
    const [first, last] = view();
    setRange(around - (around - first) * factor, around + (last - around) * factor);
  }

  function pan(cycles) {
    const [first, last] = view();
    setRange(first + cycles, last + cycles);
  }

  const plotX = (event) => event.clientX - plot.over.getBoundingClientRect().left;

  function onWheel(event) {
    if (!plot) return;
    event.preventDefault();
    if (event.shiftKey || Math.abs(event.deltaX) > Math.abs(event.deltaY)) {
      const [first, last] = view();
      pan((event.deltaX || event.deltaY) / Math.max(1, plot.over.clientWidth) * (last - first));
    } else {
      zoom(event.deltaY > 0 ? 1.25 : 0.8, cycleAt(plotX(event)));
    }
  }

  function onPointerDown(event) {
    plot.over.setPointerCapture(event.pointerId);
    pointers.set(event.pointerId, { x: plotX(event) });
    drag = { x: plotX(event), range: view(), moved: false, pinch: pointers.size === 2 ? pinchState() : null };
  }

  function pinchState() {
    const [a, b] = [...pointers.values()];
    return { distance: Math.max(1, Math.abs(a.x - b.x)), centre: cycleAt((a.x + b.x) / 2), range: view() };
  }

  function onPointerMove(event) {
    if (!drag || !pointers.has(event.pointerId)) return;
    const x = plotX(event);
    pointers.set(event.pointerId, { x });
    if (pointers.size === 2 && drag.pinch) {
      const [a, b] = [...pointers.values()];
      const factor = drag.pinch.distance / Math.max(1, Math.abs(a.x - b.x));
      const [first, last] = drag.pinch.range;
      const centre = drag.pinch.centre;
      setRange(centre - (centre - first) * factor, centre + (last - centre) * factor);
      drag.moved = true;
      return;
    }
    const dx = x - drag.x;
    if (Math.abs(dx) > 3) drag.moved = true;
    if (!drag.moved) return;
    const [first, last] = drag.range;
    const perPixel = (last - first) / Math.max(1, plot.over.clientWidth);
    setRange(first - dx * perPixel, last - dx * perPixel);
  }

  function onPointerUp(event) {
    pointers.delete(event.pointerId);
    if (!drag) return;
    const clicked = !drag.moved && pointers.size === 0;
    if (pointers.size === 0) drag = null;
    if (clicked && event.type === 'pointerup') goToCycle(cycleAt(plotX(event)));
  }

  function installPointer(over) {
    over.addEventListener('pointerdown', onPointerDown);
    over.addEventListener('pointermove', onPointerMove);
    over.addEventListener('pointerup', onPointerUp);
    over.addEventListener('pointercancel', onPointerUp);
  }

  function onKeyDown(event) {
    const [first, last] = view();
    const span = last - first;
    const now = engine.runState().cycles;
    const keys = {
      '+': () => zoom(0.8, Math.max(first, Math.min(last, now))),
      '=': () => zoom(0.8, Math.max(first, Math.min(last, now))),
      '-': () => zoom(1.25, Math.max(first, Math.min(last, now))),
      ArrowLeft: () => pan(-span / 10),
      ArrowRight: () => pan(span / 10),
      Home: () => setRange(0, span),
      End: () => setRange(length - span, length),
      0: () => setRange(0, length),
    };
    const action = keys[event.key];
    if (!action || event.ctrlKey || event.altKey || event.metaKey) return;
    event.preventDefault();
    event.stopPropagation();
    action();
  }

  // A name in the machine view picks its word for the timeline, or drops it.
  function onMachineClick(event) {
    const name = event.target.closest('th');
    if (!name) return;
    const value = name.parentElement && name.parentElement.querySelector('td');
    if (!value) return;
    let item = null;
    if (value.dataset.register !== undefined) {
      item = { kind: 'register', index: Number(value.dataset.register), name: name.textContent.split(' ').pop() };
    } else if (value.dataset.memory !== undefined) {
      item = { kind: 'memory', index: Number(value.dataset.memory), name: 'm[' + value.dataset.memory + ']' };
    }
    if (!item) return;
    const at = picked.findIndex((p) => p.kind === item.kind && p.index === item.index);
    if (at >= 0) picked.splice(at, 1);
    else picked.push(item);
    markPicked();
    draw();
  }

  // The names of the picked words underlined, also in a machine view made anew.
  function markPicked() {
    for (const cell of elements.machine.querySelectorAll('td[data-register], td[data-memory]')) {
      const kind = cell.dataset.register !== undefined ? 'register' : 'memory';
      const index = Number(kind === 'register' ? cell.dataset.register : cell.dataset.memory);
      const on = picked.some((p) => p.kind === kind && p.index === index);
      const name = cell.previousElementSibling;
      if (name && name.classList.contains('picked') !== on) name.classList.toggle('picked', on);
    }
  }

  function install(element, range) {
    box = element;
    note = range;
    box.addEventListener('wheel', onWheel, { passive: false });
    box.addEventListener('keydown', onKeyDown);
    elements.machine.addEventListener('click', onMachineClick);
  }

  // What the plot shows of each lane, for the tests: the bounds of its
  // samples in view, where its scale puts them (CSS pixels from the plot's
  // top) and its band.
  function shownLanes() {
    if (!plot) return [];
    return shown.map((lane, k) => {
      const samples = plot.data.slice(1 + 2 * k, 3 + 2 * k).flat().filter((v) => v !== null);
      return { name: lane.name, top: lane.top, height: lane.height, least: Math.min(...samples), most: Math.max(...samples),
        leastAt: plot.valToPos(Math.min(...samples), 'lane' + k), mostAt: plot.valToPos(Math.max(...samples), 'lane' + k),
        samples: plot.data[0].length };
    });
  }

  return { install, update, draw, lanes: shownLanes, picked: () => picked.map((p) => ({ ...p })), setRange,
    view: () => view(), length: () => length,
    pick: (kind, index, name) => {
      if (!picked.some((p) => p.kind === kind && p.index === index)) picked.push({ kind, index, name });
      draw();
    } };
})();

// The profile as the script interface gives it: the same numbers as
// mic1run --profile's tables.
function profileTables() {
  if (!wasm || !counts) return null;
  const n = counts;
  const micro = [];
  for (let a = 0; a < n[AT.microCount]; a++) micro.push({ address: a, executions: n[AT.executions + a], taken: n[AT.taken + a] });
  const mac1 = [];
  const opcodes = [];
  if (n[AT.mac1]) {
    for (let s = 0; s < ADDRESS_SLOTS; s++) {
      const c = cost(n, AT.byAddress, s);
      if (s < MAC1_WORDS || c.executions) mac1.push({ address: s === MEMORY_WORDS ? 'other' : s, opcode: c.executions ? opcodeNames[n[AT.addressOpcode + s]] : '', ...c });
    }
    for (let op = 0; op < OPCODES; op++) {
      const c = cost(n, AT.byOpcode, op);
      if (op < OPCODES - 1 || c.executions) opcodes.push({ opcode: opcodeNames[op], ...c });
    }
  }
  const memory = [];
  for (let w = 0; w < MEMORY_WORDS; w++) memory.push({ address: w, reads: n[AT.reads + w], writes: n[AT.writes + w] });
  return { cycles: n[AT.cycles], micro, mac1, opcodes, memory };
}

export function installProfile() {
  elements = {
    panel: document.getElementById('profile'),
    chartBox: document.getElementById('profile-chart'),
    chartNote: document.getElementById('profile-chart-note'),
    summary: document.getElementById('profile-summary'),
    listing: document.getElementById('listing'),
    mac1Listing: document.getElementById('mac1-listing'),
    machine: document.getElementById('machine'),
  };
  document.getElementById('reset-counts').addEventListener('click', resetCounts);
  document.getElementById('profile-close').addEventListener('click', () => showTab('source'));
  timeline.install(document.getElementById('timeline'), document.getElementById('timeline-range'));
  new IntersectionObserver((entries) => {
    panelSeen = entries[entries.length - 1].isIntersecting;
  }).observe(elements.panel);
  Object.assign(window.mic1, {
    profile: () => { update(); return profileTables(); },
    resetCounts,
    // For bench/web_profile_cost.js: from the next program on.
    profileCounting: (on) => wasm && wasm.profile_counting(on ? 1 : 0),
    goToCycle: (n) => (Number.isInteger(n) && n >= 0 ? goToCycle(n) : false),
    timeline: {
      view: () => timeline.view(),
      length: () => timeline.length(),
      setRange: (first, last) => timeline.setRange(first, last),
      draw: () => {
        const start = performance.now();
        timeline.update();
        return performance.now() - start;
      },
      picked: () => timeline.picked(),
      lanes: () => timeline.lanes(),
    },
    selectOpcode: (name) => {
      selectedOpcode = opcodeNames.indexOf(name);
      update();
      return [...elements.mac1Listing.querySelectorAll('li.selected')].map((li) => Number(li.dataset.address));
    },
  });
}

// Once the program has loaded. The aids' listener is first, so that the
// listings and the machine view are made before this fills them.
export function profileReady() {
  wasm = core;
  takeLayout(JSON.parse(wasm.text(wasm.profile_layout())));
  wasm.profile_install();
  opcodeNames = Array.from({ length: OPCODES }, (_, op) => wasm.text(wasm.opcode_name(op)));
  engine.onChange(onRunChange);
  window.addEventListener('resize', update);
  document.getElementById('tab-profile').addEventListener('click', () => requestAnimationFrame(update));
  update();
}
