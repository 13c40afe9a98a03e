// SPDX-License-Identifier: MIT
// Where everything goes on the page, worked out again whenever the window
// changes size. Wide: the picture at the top left at the largest whole
// scale that leaves room for the column beside it; the dock (the source
// and the trace log) under the picture, the Mac-1 listing in it, or
// under the aids, wherever it gets more height. Narrow (a phone): one column, the picture as wide as the
// screen, the page scrolls down. The tabs of the dock are here too.

import { onKey } from './input.js';

// The narrowest the column beside the picture may be: the keys four to a
// row, a whole microinstruction on a line of the listing and the machine
// view in six columns (mic1.css, aids.css).
const SIDE_MIN = 600;
// mic1.css: the gap between the columns, the picture and the dock under
// it, the padding at the bottom, and the controls above the aids.
const COLUMN_GAP = 10;
const DOCK_GAP = 8;
const BOTTOM = 8;
const SIDE_PADDING = 6 + 8;
const SIDE_GAP = 6;
// aids.css: the aids' height when the dock is under them.
const aidsHeight = (height) => Math.min(800, Math.max(460, 0.48 * height));
// A dock this tall shows the source and the log one above the other.
const SPLIT_HEIGHT = 380;

let elements = null;
// The picture's size is the canvas's: the markup's before the core has
// loaded, the core's after (screen.js).
const pictureWidth = () => elements.canvas.width;
const pictureHeight = () => elements.canvas.height;
const tabListeners = [];
// The editing arrangement: the dock beside the picture in the aids' place,
// the source as tall as the column. Kept in the browser.
const EDIT_WIDE = 'mic1.layout.edit-wide';
let editWide = false;
let barWatch = null;

// The largest whole number of device pixels per picture pixel that fits.
function wholeScale(width, height) {
  const ratio = window.devicePixelRatio || 1;
  return Math.floor(Math.min((width * ratio) / pictureWidth(), (height * ratio) / pictureHeight()) + 1e-6);
}

function sizeCanvas(scale) {
  const ratio = window.devicePixelRatio || 1;
  const canvas = elements.canvas;
  canvas.style.width = (pictureWidth() * scale) / ratio + 'px';
  canvas.style.height = (pictureHeight() * scale) / ratio + 'px';
  canvas.dataset.scale = String(scale);
}

// Moving an element drops the focus and the scroll inside it: a student
// typing in the editor while the window changes size goes on typing.
function moveInto(element, parent, before = null) {
  if (element.parentElement === parent && element.nextElementSibling === before) return;
  const focused = element.contains(document.activeElement) ? document.activeElement : null;
  const scrolled = [...element.querySelectorAll('.cm-scroller, pre, ol')].map((e) => [e, e.scrollTop, e.scrollLeft]);
  parent.insertBefore(element, before);
  for (const [e, top, left] of scrolled) {
    e.scrollTop = top;
    e.scrollLeft = left;
  }
  if (focused) focused.focus({ preventScroll: true });
}

// The dock under the picture, with the Mac-1 listing beside its panels
// there, so that the microprogram listing and the machine view have the
// aids' whole width; beside the picture, the dock under the aids.
// Editing, the Mac-1 listing takes the room under the picture when there
// is some, so that the run stays in sight beside the source.
function placeDock(under, mac1Under = false) {
  const { left, right, dock, dockBody, mac1Part, checks, listings } = elements;
  if (under) {
    moveInto(dock, left);
    moveInto(mac1Part, dockBody);
  } else {
    if (mac1Under) moveInto(mac1Part, left);
    else moveInto(mac1Part, listings, checks.parentElement === listings ? checks : null);
    moveInto(dock, right);
  }
}

// Check's and Compare's buttons under the listings; editing, which hides
// the listings, at the top of the Check tab, over what they found.
function placeChecks(inDock) {
  const { checks, listings, checksPanel, testsSummary } = elements;
  if (inDock) moveInto(checks, checksPanel, testsSummary);
  else moveInto(checks, listings);
}

// The least room under the picture worth a listing: its heading and a few lines.
const MAC1_UNDER_MIN = 90;

function layOutWide(scale, height) {
  const { page, dock, controls } = elements;
  page.dataset.layout = 'wide';
  page.style.paddingBottom = '';
  document.documentElement.style.scrollPaddingBottom = '';
  if (editWide) page.dataset.edit = 'wide';
  else delete page.dataset.edit;
  sizeCanvas(scale);
  const ratio = window.devicePixelRatio || 1;
  const under = height - (pictureHeight() * scale) / ratio - DOCK_GAP - BOTTOM;
  const beside = height - SIDE_PADDING - controls.offsetHeight - aidsHeight(height) - 2 * SIDE_GAP;
  const place = !editWide && under >= beside ? 'under' : 'side';
  page.dataset.dock = place;
  placeChecks(editWide);
  placeDock(place === 'under', editWide && under >= MAC1_UNDER_MIN);
  if (!editWide && dock.getBoundingClientRect().height >= SPLIT_HEIGHT) dock.dataset.split = '';
  else delete dock.dataset.split;
}

// The picture fills the width: at a whole scale when the screen is as wide
// as the picture, so that pixels stay crisp, else at whatever fits (a phone).
function layOutNarrow(width) {
  const { page, dock, canvas } = elements;
  page.dataset.layout = 'narrow';
  page.dataset.dock = 'side';
  delete page.dataset.edit;
  // Room under the page for the bar of keys (mic1.css), so that its end
  // can be scrolled up from under the bar; again whenever the bar's height
  // changes (its words wrap once the fonts are in).
  // What the browser scrolls into view (a focused control) stops above it too.
  const bar = document.getElementById('key-grid');
  const leaveRoom = () => {
    page.style.paddingBottom = bar.offsetHeight + 'px';
    document.documentElement.style.scrollPaddingBottom = bar.offsetHeight + 'px';
  };
  leaveRoom();
  if (!barWatch) {
    barWatch = new ResizeObserver(() => {
      if (page.dataset.layout === 'narrow') leaveRoom();
    });
    barWatch.observe(bar);
  }
  delete dock.dataset.split;
  placeChecks(false);
  placeDock(false);
  if (width >= pictureWidth()) {
    sizeCanvas(wholeScale(width, Infinity));
    canvas.style.margin = '0 auto';
  } else {
    canvas.style.width = '';
    canvas.style.height = '';
    canvas.style.margin = '';
    const ratio = window.devicePixelRatio || 1;
    canvas.dataset.scale = ((width * ratio) / pictureWidth()).toFixed(3);
  }
}

export function layOut() {
  if (!elements) return;
  layOutPage();
  placeSplitters();
}

function layOutPage() {
  // The layout viewport: a phone zoomed out to a wide page must not count
  // as a wide screen.
  const width = document.documentElement.clientWidth;
  const height = window.innerHeight;
  const scale = wholeScale(width - SIDE_MIN - COLUMN_GAP, height);
  if (scale >= 1) layOutWide(scale, height);
  else layOutNarrow(width);
}

// ---- The splitters: the picture's column, the machine view under the
// listing, the aids above the dock when the dock is under them, and the
// trace log under the source when the dock shows both. What the student set is kept per size of window, as the same
// sizes make no sense on another screen; with nothing kept, the page is
// laid out as ever.

const PANES = 'mic1.layout.panes.';
// The microprogram listing keeps a few lines whatever the machine view
// takes, and the source whatever the log takes.
const LISTING_MIN = 60;
const SOURCE_MIN = 80;
// The dock under the aids keeps its tabs and a few lines.
const DOCK_MIN = 120;
const STEP = 10;
let panes = {};

const paneKey = () =>
  PANES + Math.round(document.documentElement.clientWidth / 20) * 20 + 'x' + Math.round(window.innerHeight / 20) * 20;

// Only whole, finite, non-negative numbers are taken from the browser's store.
function keptPanes() {
  try {
    const kept = JSON.parse(localStorage.getItem(paneKey()) || '{}');
    const out = {};
    if (kept && typeof kept === 'object') {
      for (const name of ['left', 'leftBefore', 'machine', 'machineBefore', 'aids', 'aidsBefore', 'log', 'logBefore']) {
        const v = kept[name];
        if (Number.isFinite(v) && v >= 0 && v < 100000) out[name] = Math.round(v);
      }
    }
    return out;
  } catch {
    return {};
  }
}

function keepPanes() {
  try {
    localStorage.setItem(paneKey(), JSON.stringify(panes));
  } catch {
    // Then they last until the page is closed.
  }
}

function setRange(splitter, min, max, now) {
  splitter.setAttribute('aria-valuemin', String(Math.round(min)));
  splitter.setAttribute('aria-valuemax', String(Math.round(max)));
  splitter.setAttribute('aria-valuenow', String(Math.round(now)));
}

const clamp = (v, min, max) => Math.min(max, Math.max(min, v));

// The picture's column: from as wide as the picture (or the dock under it)
// to what leaves the column beside it its narrowest.
function leftRange() {
  const { left, canvas } = elements;
  left.style.flexBasis = '';
  const min = Math.min(left.getBoundingClientRect().width, canvas.getBoundingClientRect().width);
  const max = Math.max(min, document.documentElement.clientWidth - SIDE_MIN - COLUMN_GAP);
  return { min, max };
}

function machineRange() {
  const { machinePart, microPart } = elements;
  machinePart.style.height = '';
  delete machinePart.dataset.collapsed;
  const natural = machinePart.getBoundingClientRect().height;
  const max = Math.max(natural, natural + microPart.getBoundingClientRect().height - LISTING_MIN);
  return { natural, max };
}

// The log's panel: from folded away to all but a few lines of the source.
function logRange() {
  const { source, logPanel } = elements;
  logPanel.style.flex = '';
  delete logPanel.dataset.collapsed;
  const natural = logPanel.getBoundingClientRect().height;
  return { max: Math.max(natural, natural + source.getBoundingClientRect().height - SOURCE_MIN) };
}

// The aids over the dock: from folded away to what leaves the dock its least.
function aidsRange() {
  const { aids, dock } = elements;
  aids.style.height = '';
  delete aids.dataset.collapsed;
  const natural = aids.getBoundingClientRect().height;
  return { max: Math.max(natural, natural + dock.getBoundingClientRect().height - DOCK_MIN) };
}

const aidsOverDock = () => elements.page.dataset.layout === 'wide' && elements.page.dataset.dock === 'side' && !elements.page.dataset.edit;

function placeSplitters() {
  const { page, dock, left, aids, machinePart, logPanel } = elements;
  if (!aidsOverDock()) {
    aids.style.height = '';
    delete aids.dataset.collapsed;
  }
  if (page.dataset.layout !== 'wide') {
    left.style.flexBasis = '';
    machinePart.style.height = '';
    delete machinePart.dataset.collapsed;
  }
  if (page.dataset.layout !== 'wide' || dock.dataset.split === undefined) {
    logPanel.style.flex = '';
    delete logPanel.dataset.collapsed;
  }
  if (page.dataset.layout !== 'wide') return;
  const l = leftRange();
  if (panes.left !== undefined) left.style.flexBasis = clamp(panes.left, l.min, l.max) + 'px';
  if (aidsOverDock()) {
    const a = aidsRange();
    if (panes.aids !== undefined) {
      const height = clamp(panes.aids, 0, a.max);
      if (height === 0) aids.dataset.collapsed = '';
      else aids.style.height = height + 'px';
    }
    // The dock shows the source and the log both once it is tall enough.
    if (dock.getBoundingClientRect().height >= SPLIT_HEIGHT) dock.dataset.split = '';
    else delete dock.dataset.split;
  }
  if (!page.dataset.edit) {
    const m = machineRange();
    if (panes.machine !== undefined) {
      const height = clamp(panes.machine, 0, m.max);
      if (height === 0) machinePart.dataset.collapsed = '';
      else machinePart.style.height = height + 'px';
    }
  }
  if (dock.dataset.split === undefined) {
    logPanel.style.flex = '';
    delete logPanel.dataset.collapsed;
  } else {
    const g = logRange();
    if (panes.log !== undefined) {
      const height = clamp(panes.log, 0, g.max);
      if (height === 0) logPanel.dataset.collapsed = '';
      else logPanel.style.flex = `0 0 ${height}px`;
    }
  }
  elements.logSplitter.classList.toggle('folded', logPanel.dataset.collapsed !== undefined);
  showValues();
}

// What the splitters say, measured only, so that it can follow the panes'
// contents as they come (a ResizeObserver) without moving anything.
function showValues() {
  const { page, dock, left, canvas, aids, microPart, machinePart, source, logPanel } = elements;
  const { columnSplitter, machineSplitter, aidsSplitter, logSplitter } = elements;
  if (page.dataset.layout !== 'wide') return;
  if (aidsOverDock()) {
    const height = aids.getClientRects().length ? aids.getBoundingClientRect().height : 0;
    setRange(aidsSplitter, 0, Math.max(height, height + dock.getBoundingClientRect().height - DOCK_MIN), height);
  }
  if (dock.dataset.split !== undefined) {
    const log = logPanel.getClientRects().length ? logPanel.getBoundingClientRect().height : 0;
    setRange(logSplitter, 0, Math.max(log, log + source.getBoundingClientRect().height - SOURCE_MIN), log);
  }
  const width = left.getBoundingClientRect().width;
  const min = canvas.getBoundingClientRect().width;
  setRange(columnSplitter, Math.min(min, width), Math.max(width, document.documentElement.clientWidth - SIDE_MIN - COLUMN_GAP), width);
  if (page.dataset.edit) return;
  const height = machinePart.getClientRects().length ? machinePart.getBoundingClientRect().height : 0;
  setRange(machineSplitter, 0, Math.max(height, height + microPart.getBoundingClientRect().height - LISTING_MIN), height);
}

const splitterOf = (name) =>
  ({ left: elements.columnSplitter, machine: elements.machineSplitter, aids: elements.aidsSplitter, log: elements.logSplitter })[name];

function setPane(name, value, keep = true) {
  const splitter = splitterOf(name);
  const min = Number(splitter.getAttribute('aria-valuemin'));
  const max = Number(splitter.getAttribute('aria-valuemax'));
  // A pane dragged nearly shut is shut.
  let v = clamp(Math.round(value), min, max);
  if (name !== 'left' && v < 24) v = 0;
  panes[name] = v;
  placeSplitters();
  if (keep) keepPanes();
}

function current(name) {
  const splitter = splitterOf(name);
  return Number(splitter.getAttribute('aria-valuenow'));
}

// Enter: folded to its least, or back to where it was.
function togglePane(name) {
  const min = name === 'left' ? Number(elements.columnSplitter.getAttribute('aria-valuemin')) : 0;
  const now = current(name);
  const before = name + 'Before';
  if (now > min) {
    panes[before] = now;
    setPane(name, min);
  } else {
    const back = panes[before];
    delete panes[before];
    if (back === undefined) {
      delete panes[name];
      placeSplitters();
      keepPanes();
    } else setPane(name, back);
  }
}

// The arrows move the splitter their way: the pane grows when it moves
// away from it (the aids are above theirs, the others below or left).
function installSplitter(splitter, name) {
  const vertical = name === 'left';
  const above = name === 'aids';
  splitter.addEventListener('keydown', (event) => {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    const now = current(name);
    const grow = vertical ? 'ArrowRight' : above ? 'ArrowDown' : 'ArrowUp';
    const shrink = vertical ? 'ArrowLeft' : above ? 'ArrowUp' : 'ArrowDown';
    if (event.key === grow) setPane(name, now + STEP);
    else if (event.key === shrink) setPane(name, now - STEP);
    else if (event.key === 'Home') setPane(name, Number(splitter.getAttribute('aria-valuemin')));
    else if (event.key === 'End') setPane(name, Number(splitter.getAttribute('aria-valuemax')));
    else if (event.key === 'Enter') togglePane(name);
    else return;
    event.preventDefault();
    event.stopPropagation();
  });
  let drag = null;
  splitter.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    event.preventDefault();
    splitter.setPointerCapture(event.pointerId);
    splitter.classList.add('dragging');
    drag = { id: event.pointerId, x: event.clientX, y: event.clientY, from: current(name) };
  });
  splitter.addEventListener('pointermove', (event) => {
    if (!drag || event.pointerId !== drag.id) return;
    const moved = vertical ? event.clientX - drag.x : above ? event.clientY - drag.y : drag.y - event.clientY;
    setPane(name, drag.from + moved, false);
  });
  const end = (event) => {
    if (!drag || event.pointerId !== drag.id) return;
    drag = null;
    splitter.classList.remove('dragging');
    keepPanes();
  };
  splitter.addEventListener('pointerup', end);
  splitter.addEventListener('pointercancel', end);
}

// Alt+Shift+S: the keyboard's way to the splitters, one after the other,
// then back to where the focus was.
let focusBefore = null;
function focusNextSplitter() {
  const shown = [elements.columnSplitter, elements.machineSplitter, elements.aidsSplitter, elements.logSplitter].filter((s) => s.getClientRects().length > 0);
  if (!shown.length) return;
  const at = shown.indexOf(document.activeElement);
  if (at < 0) focusBefore = document.activeElement;
  if (at + 1 < shown.length) shown[at + 1].focus();
  else if (focusBefore && focusBefore.isConnected) focusBefore.focus();
  else shown[0].focus();
}

// ---- The dock's tabs

export function showTab(name) {
  const { dock } = elements;
  dock.dataset.tab = name;
  for (const tab of dock.querySelectorAll('[role="tab"]')) {
    tab.setAttribute('aria-selected', String(tab.dataset.tab === name));
  }
  for (const listener of tabListeners) listener(name);
}

// Calls listener(name) whenever a tab is shown.
export function onTabShown(listener) {
  tabListeners.push(listener);
}

// ---- The editing arrangement, from its button or Alt+Shift+E

export function setEditWide(on) {
  editWide = !!on;
  const button = document.getElementById('edit-wide');
  button.setAttribute('aria-pressed', String(editWide));
  try {
    if (editWide) localStorage.setItem(EDIT_WIDE, '1');
    else localStorage.removeItem(EDIT_WIDE);
  } catch {
    // Then it lasts until the page is closed.
  }
  layOut();
}

function keptEditWide() {
  try {
    return localStorage.getItem(EDIT_WIDE) === '1';
  } catch {
    return false;
  }
}

export function installLayout() {
  elements = {
    page: document.getElementById('page'),
    left: document.getElementById('left'),
    right: document.getElementById('right'),
    dock: document.getElementById('dock'),
    dockBody: document.getElementById('dock-body'),
    controls: document.getElementById('controls'),
    mac1Part: document.getElementById('mac1-part'),
    checks: document.getElementById('checks'),
    listings: document.getElementById('listings'),
    checksPanel: document.getElementById('checks-panel'),
    testsSummary: document.getElementById('tests-summary'),
    canvas: document.getElementById('screen'),
    microPart: document.getElementById('micro-part'),
    machinePart: document.getElementById('machine-part'),
    columnSplitter: document.getElementById('column-splitter'),
    machineSplitter: document.getElementById('machine-splitter'),
    source: document.getElementById('source'),
    logPanel: document.getElementById('log-panel'),
    logSplitter: document.getElementById('log-splitter'),
    aids: document.getElementById('aids'),
    aidsSplitter: document.getElementById('aids-splitter'),
  };
  installSplitter(elements.columnSplitter, 'left');
  installSplitter(elements.machineSplitter, 'machine');
  installSplitter(elements.aidsSplitter, 'aids');
  installSplitter(elements.logSplitter, 'log');
  panes = keptPanes();
  const watch = new ResizeObserver(showValues);
  for (const e of [elements.left, elements.microPart, elements.machinePart, elements.aids, elements.source, elements.logPanel]) watch.observe(e);
  for (const tab of elements.dock.querySelectorAll('[role="tab"]')) {
    tab.addEventListener('click', () => showTab(tab.dataset.tab));
  }
  const button = document.getElementById('edit-wide');
  button.addEventListener('click', () => setEditWide(!editWide));
  onKey('layout', (event) => {
    if (event.altKey && event.shiftKey && !event.ctrlKey && !event.metaKey && event.code === 'KeyE') {
      event.preventDefault();
      setEditWide(!editWide);
    }
    if (event.altKey && event.shiftKey && !event.ctrlKey && !event.metaKey && event.code === 'KeyS') {
      event.preventDefault();
      focusNextSplitter();
    }
    return false;
  });
  editWide = keptEditWide();
  button.setAttribute('aria-pressed', String(editWide));
  layOut();
  window.addEventListener('resize', () => {
    panes = keptPanes();
    layOut();
  });
}
