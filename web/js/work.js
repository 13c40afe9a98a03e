// SPDX-License-Identifier: MIT
// The student's work: the list of examples and of their own programs (an
// edited example marked, with a way back to its own text), Save source,
// Download program file, Share (the source in the page's address), and
// what the page opens with: a shared link, else the source in the editor
// when the page was left, else the showcase.

import * as engine from './engine.js';
import { EXAMPLES } from './examples.js';
import { currentSource, onEdit, retitle } from './editor.js';
import { adoptSource, openExample, openNewSource, openOwnSource, isProgramFileName, cleanName } from './files.js';
import { current, forget, keep, keptKeys, keptText } from './store.js';
import { downloadBlob } from './download.js';
import { BREAKPOINTS } from './aids.js';
import { KEPT_TESTS, KEPT_REFERENCE } from './kept_files.js';

const NEW_SOURCE = 'untitled.mic';
// Longer links get cut by mail and chat programs, or refused by servers;
// a source of a few tens of kilobytes goes as a file instead.
const MAX_LINK_LENGTH = 16000;
// What a link may unpack to: as much as a file may hold.
const MAX_SOURCE_BYTES = 1 << 20;
// The link this tab's Share put into its address (session storage).
const SHARED_HERE = 'mic1.shared-here';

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

// The texts an .include takes before the bundled files: the student's own
// sources, and the examples as edited.
function ownSources() {
  const own = new Map();
  for (const key of keptKeys()) {
    const name = ownName(key);
    if (name && !isProgramFileName(name)) own.set(name, keptText(key));
  }
  for (const example of EXAMPLES) {
    const text = keptText('example:' + example.number);
    if (text !== null && !own.has(example.source)) own.set(example.source, text);
  }
  return own;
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
  const mine = !!ownName(key);
  document.getElementById('rename-program').disabled = !mine;
  document.getElementById('delete-program').disabled = !mine;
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
export async function chooseExample(number, onlyIfNone = false, note = '') {
  try {
    await openExample(number, onlyIfNone, note);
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

// ---- The student's programs: New, Rename, Duplicate, Delete

const NUMBER = 'mic1.program-number.';

function ownName(key) {
  return key && key.startsWith('own:') ? key.slice(4) : null;
}

// name, or name-2, name-3 ... when it is taken.
function freeName(name) {
  const stem = name.replace(/\.mic$/i, '');
  for (let n = 1; ; n++) {
    const next = n === 1 ? stem + '.mic' : `${stem}-${n}.mic`;
    if (keptText('own:' + next) === null) return next;
  }
}

// A name the student types, made safe as a link's is; null for Cancel or
// a name that is taken (said so).
function askName(question, suggested) {
  const answer = window.prompt(question, suggested);
  if (answer === null || !answer.trim()) return null;
  const name = linkName(answer);
  if (keptText('own:' + name) !== null) {
    engine.setNote(`There is a program ${name} already: choose another name.\n`);
    return null;
  }
  return name;
}

function keepOrSay(name, text) {
  if (keep('own:' + name, text)) return true;
  // Nothing was made: the page holds no text under the name either.
  forget('own:' + name);
  engine.setNote(`The browser would not keep ${name} (its storage is full or turned off).\n`);
  return false;
}

// What else the page keeps of a program, under its name: its program
// file's number, its breakpoints, its test file and reference.
const programData = [];
export function keepsProgramData(prefix) {
  programData.push(prefix);
}
keepsProgramData(NUMBER);
keepsProgramData(BREAKPOINTS);
keepsProgramData(KEPT_TESTS);
keepsProgramData(KEPT_REFERENCE);

function moveProgramData(from, to, copy = false) {
  for (const prefix of programData) {
    try {
      const value = localStorage.getItem(prefix + from);
      if (value !== null && to !== null) localStorage.setItem(prefix + to, value);
      if (!copy) localStorage.removeItem(prefix + from);
    } catch {
      // Kept nowhere, then.
    }
  }
}

function newProgram() {
  const name = askName('Name of the new program:', freeName(NEW_SOURCE));
  if (!name || !keepOrSay(name, '')) return;
  openNewSource(name);
  updateList();
}

function renameProgram() {
  const { key, text } = currentSource();
  const old = ownName(key);
  if (!old || isProgramFileName(old)) {
    engine.setNote('Only a source of your own can be renamed: Duplicate makes one of this.\n');
    return;
  }
  const name = askName(`New name for ${old}:`, old);
  if (!name || !keepOrSay(name, text)) return;
  moveProgramData(old, name);
  forget(key);
  retitle(name, 'own:' + name);
  updateList();
  engine.setNote(`${old} is now ${name}.\n`, 'note');
}

function duplicateProgram() {
  const { name: shown, key, text } = currentSource();
  if (isProgramFileName(shown)) {
    engine.setNote('A program file\'s text cannot be duplicated as a source: Save source keeps a copy.\n');
    return;
  }
  const name = askName(`Name of the copy of ${shown}:`, freeName(shown.replace(/\.mic$/i, '') + '-copy.mic'));
  if (!name || !keepOrSay(name, text)) return;
  const old = ownName(key);
  if (old) moveProgramData(old, name, true);
  openOwnSource(name);
  updateList();
}

async function deleteProgram() {
  const { key } = currentSource();
  const name = ownName(key);
  if (!name) {
    engine.setNote('An example cannot be deleted; Original text throws away your edit of it.\n');
    return;
  }
  if (!window.confirm(`Delete ${name} from this browser? (Save source first keeps a copy as a file.)`)) return;
  forget(key);
  moveProgramData(name, null);
  await chooseExample(1, false, `${name} was deleted.\n`);
}

// The n of a program's file, MIC1.Dn: asked once per program of the
// student's own, kept with it; an example's is its own.
function programNumber(name) {
  try {
    const kept = localStorage.getItem(NUMBER + name);
    if (kept !== null) return Number(kept);
  } catch {
    // Asked again, then.
  }
  const answer = window.prompt(`The program file of ${name} is MIC1.Dn: which n (1 to 99)?`, '1');
  if (answer === null) return null;
  const n = Number(answer.trim());
  if (!Number.isInteger(n) || n < 1 || n > 99) {
    engine.setNote(`${answer.slice(0, 20)} is no number from 1 to 99: the program file was not downloaded.\n`);
    return null;
  }
  try {
    localStorage.setItem(NUMBER + name, String(n));
  } catch {
    // Asked again, then.
  }
  return n;
}

// ---- Downloads

// The program's file as its download is named, without asking: MIC1.Dn with
// the n the student chose for a program of their own, once chosen.
export function programFileName() {
  const own = ownName(currentSource().key);
  const file = engine.programFile().name;
  if (!own || isProgramFileName(own)) return file;
  try {
    const kept = localStorage.getItem(NUMBER + own);
    const n = Number(kept);
    if (kept !== null && Number.isInteger(n) && n >= 1 && n <= 99) return 'MIC1.D' + n;
  } catch {
    // Then the run's own name.
  }
  return file;
}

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
  const own = ownName(currentSource().key);
  let file = engine.programFile().name;
  if (own && !isProgramFileName(own)) {
    const n = programNumber(own);
    if (n === null) return;
    file = 'MIC1.D' + n;
  }
  downloadBlob(new Blob([bytes], { type: 'text/plain' }), file);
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
  try {
    sessionStorage.setItem(SHARED_HERE, link);
  } catch {
    // Then a reload opens the link as anyone would.
  }
  let copied = true;
  try {
    await navigator.clipboard.writeText(link);
  } catch {
    copied = false;
  }
  engine.setNote(`The link to ${name} is in the address bar${copied ? ' and on the clipboard' : ' (copy it from there)'}: ` +
    'whoever opens it gets this source, assembled and running.\n', 'note', true);
}

// A name from a link, made safe to show and to keep.
function linkName(name) {
  const clean = cleanName(String(name || '').replace(/[\\/]/g, '')).slice(0, 100);
  if (!clean) return NEW_SOURCE;
  return /\.mic$/i.test(clean) ? clean : clean + '.mic';
}

// Opens the source of a shared link, if the address has one; the address
// then loses it, so that a reload comes back to the kept text, not the
// link's. shown: the link's source is in the editor (run, or with its
// errors); note: why a link could not be read.
// A link is opened as a program of its own: under its name, or a free one
// next to it when a different text is kept under that name. The link this
// tab made itself (Share, then a reload) opens nothing: the kept text may
// have been edited since.
async function openSharedLink() {
  if (!location.hash.startsWith('#source=')) return { shown: false, note: '' };
  const fields = new URLSearchParams(location.hash.slice(1));
  let ownLink = false;
  try {
    ownLink = sessionStorage.getItem(SHARED_HERE) === location.href;
    sessionStorage.removeItem(SHARED_HERE);
  } catch {
    // Opened as anyone's link, then.
  }
  history.replaceState(null, '', pageAddress());
  if (ownLink) return { shown: false, note: '' };
  let text;
  try {
    const packed = fields.get('source') || '';
    if (!packed) throw new Error('it holds no source');
    text = await inflate(fromBase64Url(packed));
  } catch (error) {
    const note = `This link's source cannot be read (${error.message || 'it is cut short or damaged'}): ` +
      'ask for the link again, or for the file.\n';
    engine.setNote(note);
    return { shown: false, note };
  }
  let name = linkName(fields.get('name'));
  const kept = keptText('own:' + name);
  if (kept !== null && kept !== text) name = freeName(name);
  adoptSource(name, text, `Opened the shared program ${name}.`);
  updateList();
  return { shown: currentSource().key === 'own:' + name && currentSource().text === text, note: '' };
}

// What the page opens with (see the top of this file).
export async function restoreWork() {
  const link = await openSharedLink();
  if (!link.shown) await restoreKept();
  // The program opened instead starts afresh, its word without the link's.
  if (link.note && !engine.note().startsWith(link.note)) engine.setNote(link.note + engine.note());
  if (engine.openedCount() === 0) engine.noProgram();
}

async function restoreKept() {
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
  document.getElementById('new-program').addEventListener('click', newProgram);
  document.getElementById('rename-program').addEventListener('click', renameProgram);
  document.getElementById('duplicate-program').addEventListener('click', duplicateProgram);
  document.getElementById('delete-program').addEventListener('click', deleteProgram);
  const menu = document.getElementById('program-menu');
  for (const button of menu.querySelectorAll('button')) button.addEventListener('click', () => { menu.open = false; });
  engine.setOwnSources(ownSources);
  // A shared link pasted into this tab's address changes only the fragment.
  window.addEventListener('hashchange', () => openSharedLink());
  onEdit(updateList);
  updateList();
}
