// SPDX-License-Identifier: MIT
// Check's test file and Compare's reference, kept in the browser with the
// program they were chosen for (by its source's name, as its breakpoints
// are), so that a reload brings them back and another program never runs
// them unasked. Large files are not kept: local storage holds a few MB.

import { currentSource } from './editor.js';

export const KEPT_TESTS = 'mic1.tests.';
export const KEPT_REFERENCE = 'mic1.reference.';
// Of the files' bytes together; base64 makes a third more of them.
export const MAX_KEPT_BYTES = 1 << 20;

// The program the files go with: its source's name, or null (nothing kept).
export function programKey() {
  const { key } = currentSource();
  if (!key) return null;
  return key.startsWith('own:') ? key.slice(4) : key;
}

function toBase64(bytes) {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

function fromBase64(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// files: [{name, bytes}]. False when they are too large or the browser
// would not keep them.
export function keepFiles(prefix, key, files) {
  if (!key) return false;
  let total = 0;
  for (const file of files) total += file.bytes.length;
  try {
    if (total > MAX_KEPT_BYTES) {
      localStorage.removeItem(prefix + key);
      return false;
    }
    localStorage.setItem(prefix + key, JSON.stringify(files.map((f) => ({ name: f.name, bytes: toBase64(f.bytes) }))));
    return true;
  } catch {
    return false;
  }
}

// The kept files of key, or null; anything damaged counts as none.
export function keptFiles(prefix, key) {
  if (!key) return null;
  try {
    const kept = JSON.parse(localStorage.getItem(prefix + key));
    if (!Array.isArray(kept) || !kept.length) return null;
    const files = [];
    for (const file of kept) {
      if (!file || typeof file.name !== 'string' || typeof file.bytes !== 'string') return null;
      files.push({ name: file.name, bytes: fromBase64(file.bytes) });
    }
    return files;
  } catch {
    return null;
  }
}

export function forgetFiles(prefix, key) {
  try {
    if (key) localStorage.removeItem(prefix + key);
  } catch {
    // Nothing was kept then.
  }
}
