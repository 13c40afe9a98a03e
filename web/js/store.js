// SPDX-License-Identifier: MIT
// The student's texts kept in the browser (local storage), one per source:
// "example:N" for an edited example, "own:NAME" for a source of their own.
// Storage may be refused (a private window, a full quota): every call then
// says so instead of throwing.

const SOURCE = 'mic1.source.';
const CURRENT = 'mic1.current';

function storage() {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

// What the browser would not keep, held here until it does (retryKeeping):
// an edit is not lost while the page stays open.
const pending = new Map();

export function keptText(key) {
  if (pending.has(key)) return pending.get(key);
  try {
    return storage()?.getItem(SOURCE + key) ?? null;
  } catch {
    return null;
  }
}

// False when the browser would not keep it.
export function keep(key, text) {
  try {
    storage().setItem(SOURCE + key, text);
    pending.delete(key);
    return true;
  } catch {
    pending.set(key, text);
    return false;
  }
}

// Tries again to keep what the browser would not; the keys still not kept.
export function retryKeeping() {
  for (const [key, text] of pending) keep(key, text);
  return [...pending.keys()];
}

export function forget(key) {
  pending.delete(key);
  try {
    storage()?.removeItem(SOURCE + key);
  } catch {
    // Nothing was kept then.
  }
}

// The keys of every kept text, sorted.
export function keptKeys() {
  const keys = [];
  try {
    const store = storage();
    for (let i = 0; store && i < store.length; i++) {
      const key = store.key(i);
      if (key.startsWith(SOURCE)) keys.push(key.slice(SOURCE.length));
    }
  } catch {
    keys.length = 0;
  }
  for (const key of pending.keys()) if (!keys.includes(key)) keys.push(key);
  return keys.sort();
}

// The source that was in the editor last, to come back to after a reload:
// this tab's own, so that another tab (a shared link opened there) does not
// change what this one comes back to; a new tab takes the browser's last.
function tabStorage() {
  try {
    return window.sessionStorage;
  } catch {
    return null;
  }
}

export function setCurrent(key) {
  try {
    tabStorage()?.setItem(CURRENT, key);
  } catch {
    // The browser's last, then.
  }
  try {
    storage()?.setItem(CURRENT, key);
  } catch {
    // Then the next visit starts with the showcase.
  }
}

export function current() {
  try {
    const here = tabStorage()?.getItem(CURRENT) ?? null;
    if (here !== null) return here;
  } catch {
    // The browser's last, then.
  }
  try {
    return storage()?.getItem(CURRENT) ?? null;
  } catch {
    return null;
  }
}
