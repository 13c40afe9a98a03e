// SPDX-License-Identifier: MIT
// The student's work: the list of examples and of their own programs (an
// edited example marked, with a way back to its own text), Save source,
// Download program file, Share (the source in the page's address), and
// what the page opens with: a shared link, else the source in the editor
// when the page was left, else the showcase.

import * as engine from './engine.js';
import { EXAMPLES } from './examples.js';
import { currentSource, onEdit } from './editor.js';
import { adoptSource, openExample, openNewSource, openOwnSource } from './files.js';
import { current, forget, keptKeys, keptText } from './store.js';
import { downloadBlob } from './download.js';

const NEW_SOURCE = 'untitled.mic';
// Longer links get cut by mail and chat programs, or refused by servers;
// a source of a few tens of kilobytes goes as a file instead.
const MAX_LINK_LENGTH = 16000;
// What a link may unpack to: as much as a file may hold.
const MAX_SOURCE_BYTES = 1 << 20;

let select = null;
let revert = null;
let shownList = '';

// ---- The list

function entryValue(key) {
  if (!key) return '';
  return key.startsWith('example:') ? key.slice('example:'.length) : key;
}

function option(value, text) {
  const item = document.createElement('option');
  item.value = value;
  item.textContent = text;
  return item;
}

function group(label, items) {
  const g = document.createElement('optgroup');
  g.label = label;
  g.append(...items);
  return g;
}

// Built again only when what it shows changes: not at every key typed.
function updateList() {
  const { key } = currentSource();
  const kept = keptKeys();
  const own = kept.filter((k) => k.startsWith('own:')).map((k) => k.slice(4));
  if (key && key.startsWith('own:') && !own.includes(key.slice(4))) own.push(key.slice(4));
  const edited = EXAMPLES.filter((e) => kept.includes('example:' + e.number)).map((e) => e.number);
  const signature = JSON.stringify([key, own, edited]);
  revert.disabled = !(key && key.startsWith('example:') && kept.includes(key));
  if (signature === shownList) return;
  shownList = signature;
  const examples = EXAMPLES.map((e) => option(String(e.number),
    `MIC1.D${e.number}: ${e.title}` + (edited.includes(e.number) ? ' (edited)' : '')));
  const yours = own.sort().map((name) => option('own:' + name, name));
  if (!own.includes(NEW_SOURCE)) yours.push(option('new', `${NEW_SOURCE}: a new program`));
  select.replaceChildren(group('Examples', examples), group('Your programs', yours));
  select.value = entryValue(key);
}

async function chooseEntry(value) {
  try {
    if (value === 'new') openNewSource(NEW_SOURCE);
    else if (value.startsWith('own:')) openOwnSource(value.slice(4));
    else await openExample(Number(value));
  } catch (error) {
    engine.setNote('Cannot load the example: ' + error.message + '\n');
  }
  updateList();
}

// Opens example n, unless onlyIfNone and a program was opened meanwhile.
export async function chooseExample(number, onlyIfNone = false) {
  try {
    await openExample(number, onlyIfNone);
  } catch (error) {
    engine.setNote('Cannot load the example: ' + error.message + '\n');
  }
  updateList();
}

function returnToOriginal() {
  const { key, name } = currentSource();
  if (!key || !key.startsWith('example:')) return;
  if (!window.confirm(`Throw away your edit of ${name} and go back to the example's own text?`)) return;
  forget(key);
  chooseExample(Number(key.slice('example:'.length)));
}

// ---- Downloads

function saveSource() {
  const { name, text } = currentSource();
  downloadBlob(new Blob([text], { type: 'text/plain' }), name);
}

function downloadProgram() {
  const bytes = engine.programFileBytes();
  if (!bytes) {
    engine.setNote('There is no program file yet: open or assemble a program first.\n');
    return;
  }
  downloadBlob(new Blob([bytes], { type: 'text/plain' }), engine.programFile().name);
}

// ---- Share: the source, deflated, in the address's fragment

function toBase64Url(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function fromBase64Url(text) {
  if (!/^[A-Za-z0-9_-]*$/.test(text)) throw new Error('not base64url');
  const binary = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
  return Uint8Array.from(binary, (c) => c.charCodeAt(0));
}

async function deflate(text) {
  const stream = new Blob([text]).stream().pipeThrough(new CompressionStream('deflate-raw'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

// At most MAX_SOURCE_BYTES: a small link must not unpack to gigabytes.
async function inflate(bytes) {
  const reader = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate-raw')).getReader();
  const parts = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    total += value.length;
    if (total > MAX_SOURCE_BYTES) {
      await reader.cancel();
      throw new Error('more than 1 MB');
    }
    parts.push(value);
  }
  return new TextDecoder('utf-8', { fatal: true }).decode(await new Blob(parts).arrayBuffer());
}

function pageAddress() {
  return location.origin + location.pathname + location.search;
}

async function share() {
  const { name, text } = currentSource();
  const link = `${pageAddress()}#source=${toBase64Url(await deflate(text))}&name=${encodeURIComponent(name)}`;
  if (link.length > MAX_LINK_LENGTH) {
    engine.setNote(`${name} is too long for a link (${link.length} characters packed, at most ${MAX_LINK_LENGTH} ` +
      'travel safely): use Save source and send the file instead.\n');
    return;
  }
  history.replaceState(null, '', link);
  let copied = true;
  try {
    await navigator.clipboard.writeText(link);
  } catch {
    copied = false;
  }
  engine.setNote(`The link to ${name} is in the address bar${copied ? ' and on the clipboard' : ' (copy it from there)'}: ` +
    'whoever opens it gets this source, assembled and running.\n', 'note');
}

// A name from a link, made safe to show and to keep.
function linkName(name) {
  const clean = String(name || '').replace(/[\u0000-\u001f\u007f\\/]/g, '').trim().slice(0, 100);
  if (!clean) return NEW_SOURCE;
  return /\.mic$/i.test(clean) ? clean : clean + '.mic';
}

// Opens the source of a shared link, if the address has one; the address
// then loses it, so that a reload comes back to the kept text, not the
// link's. True when the link's source was opened.
async function openSharedLink() {
  if (!location.hash.startsWith('#source=')) return false;
  const fields = new URLSearchParams(location.hash.slice(1));
  history.replaceState(null, '', pageAddress());
  let text;
  try {
    text = await inflate(fromBase64Url(fields.get('source') || ''));
  } catch (error) {
    engine.setNote(`This link's source cannot be read (${error.message || 'it is cut short or damaged'}): ` +
      'ask for the link again, or for the file.\n');
    return false;
  }
  const name = linkName(fields.get('name'));
  const opened = adoptSource(name, text, `Opened the shared program ${name}.`);
  updateList();
  return opened;
}

// What the page opens with (see the top of this file).
export async function restoreWork() {
  if (await openSharedLink()) return;
  if (engine.openedCount() !== 0) return;
  const key = current();
  if (key && key.startsWith('own:') && keptText(key) !== null) {
    openOwnSource(key.slice(4));
    updateList();
  } else if (key && /^example:\d+$/.test(key) && EXAMPLES.some((e) => 'example:' + e.number === key)) {
    await chooseExample(Number(key.slice('example:'.length)), true);
  } else {
    await chooseExample(1, true);
  }
}

export function installWork() {
  select = document.getElementById('examples');
  revert = document.getElementById('revert');
  select.addEventListener('change', () => chooseEntry(select.value));
  revert.addEventListener('click', returnToOriginal);
  document.getElementById('save-source').addEventListener('click', saveSource);
  document.getElementById('download-program').addEventListener('click', downloadProgram);
  document.getElementById('share').addEventListener('click', share);
  // A shared link pasted into this tab's address changes only the fragment.
  window.addEventListener('hashchange', () => openSharedLink());
  onEdit(updateList);
  updateList();
}
