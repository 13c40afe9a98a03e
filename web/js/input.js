// SPDX-License-Identifier: MIT
// Where the page's keys and drops go, in one stated order. Keys: one
// listener on the window, before any element sees the key: the layout's
// shortcut, then Back (Backspace never reaches the run), then the run's
// keys. Drops: a test file is Check's before any element sees the drop; a
// program or source is opened after the element under it had its say. A
// handler returns true when it took the event: those after it do not see it.

const KEY_ORDER = ['layout', 'back', 'run'];
const DROP_ORDER = ['check', 'open'];

const keyHandlers = new Map();
const dropHandlers = new Map();

function dispatch(order, handlers, event) {
  for (const name of order) {
    const handler = handlers.get(name);
    if (handler && handler(event)) return;
  }
}

// handler(event) for the keys of name, one of KEY_ORDER.
export function onKey(name, handler) {
  if (!KEY_ORDER.includes(name)) throw new Error('no place for keys of ' + name);
  if (keyHandlers.size === 0) window.addEventListener('keydown', (event) => dispatch(KEY_ORDER, keyHandlers, event), true);
  keyHandlers.set(name, handler);
}

// handler(event) for the drops of name, one of DROP_ORDER.
export function onDrop(name, handler) {
  if (!DROP_ORDER.includes(name)) throw new Error('no place for drops of ' + name);
  if (dropHandlers.size === 0) {
    window.addEventListener('drop', (event) => dispatch(['check'], dropHandlers, event), true);
    document.addEventListener('dragover', (event) => event.preventDefault());
    document.addEventListener('drop', (event) => dispatch(['open'], dropHandlers, event));
  }
  dropHandlers.set(name, handler);
}
