// SPDX-License-Identifier: MIT
// Where everything goes on the page, worked out again whenever the window
// changes size. Wide: the picture at the top left at the largest whole
// scale that leaves room for the column beside it; the dock (the source
// and the trace log) under the picture, the Mac-1 listing in it, or
// under the aids, wherever it gets more height. Narrow (a phone): one column, the picture as wide as the
// screen, the page scrolls down. The tabs of the dock are here too.

import { onKey } from './input.js';
import { WIDTH, HEIGHT } from './screen.js';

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
const tabListeners = [];
// The editing arrangement: the dock beside the picture in the aids' place,
// the source as tall as the column. Kept in the browser.
const EDIT_WIDE = 'mic1.layout.edit-wide';
let editWide = false;
let barWatch = null;

// The largest whole number of device pixels per picture pixel that fits.
function wholeScale(width, height) {
  const ratio = window.devicePixelRatio || 1;
  return Math.floor(Math.min((width * ratio) / WIDTH, (height * ratio) / HEIGHT) + 1e-6);
}

function sizeCanvas(scale) {
  const ratio = window.devicePixelRatio || 1;
  const canvas = elements.canvas;
  canvas.style.width = (WIDTH * scale) / ratio + 'px';
  canvas.style.height = (HEIGHT * scale) / ratio + 'px';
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
function placeDock(under) {
  const { left, right, dock, dockBody, mac1Part, checks } = elements;
  if (under) {
    moveInto(dock, left);
    moveInto(mac1Part, dockBody);
  } else {
    moveInto(mac1Part, checks.parentElement, checks);
    moveInto(dock, right);
  }
}

function layOutWide(scale, height) {
  const { page, dock, controls } = elements;
  page.dataset.layout = 'wide';
  page.style.paddingBottom = '';
  if (editWide) page.dataset.edit = 'wide';
  else delete page.dataset.edit;
  sizeCanvas(scale);
  const ratio = window.devicePixelRatio || 1;
  const under = height - (HEIGHT * scale) / ratio - DOCK_GAP - BOTTOM;
  const beside = height - SIDE_PADDING - controls.offsetHeight - aidsHeight(height) - 2 * SIDE_GAP;
  const place = !editWide && under >= beside ? 'under' : 'side';
  page.dataset.dock = place;
  placeDock(place === 'under');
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
  const bar = document.getElementById('key-grid');
  page.style.paddingBottom = bar.offsetHeight + 'px';
  if (!barWatch) {
    barWatch = new ResizeObserver(() => {
      if (page.dataset.layout === 'narrow') page.style.paddingBottom = bar.offsetHeight + 'px';
    });
    barWatch.observe(bar);
  }
  delete dock.dataset.split;
  placeDock(false);
  if (width >= WIDTH) {
    sizeCanvas(wholeScale(width, Infinity));
    canvas.style.margin = '0 auto';
  } else {
    canvas.style.width = '';
    canvas.style.height = '';
    canvas.style.margin = '';
    const ratio = window.devicePixelRatio || 1;
    canvas.dataset.scale = ((width * ratio) / WIDTH).toFixed(3);
  }
}

export function layOut() {
  if (!elements) return;
  // The layout viewport: a phone zoomed out to a wide page must not count
  // as a wide screen.
  const width = document.documentElement.clientWidth;
  const height = window.innerHeight;
  const scale = wholeScale(width - SIDE_MIN - COLUMN_GAP, height);
  if (scale >= 1) layOutWide(scale, height);
  else layOutNarrow(width);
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
    canvas: document.getElementById('screen'),
  };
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
    return false;
  });
  editWide = keptEditWide();
  button.setAttribute('aria-pressed', String(editWide));
  layOut();
  window.addEventListener('resize', layOut);
}
