// SPDX-License-Identifier: MIT
// The page's controls: the keyboard, the six step buttons and Stop, the
// status line and the message area.

import * as engine from './engine.js';
import { core, constants } from './core.js';
import { onKey } from './input.js';
import { eventCodes, isControl, keyCodes, STEP_KEYS } from './keys.js';
import { restart } from './editor.js';
import { showRefusedFile } from './files.js';

// A step key, from the keyboard or a button: F5 goes through the editor,
// which reassembles an edited source first.
function stepKey(key) {
  if (key === 'F5') restart();
  else engine.typeKeys([keyCodes(key)]);
}

// Why the free run under way stops, as far as the page can tell: what it
// sent (Stop, a key), and what the log and the comparison had when it began.
let stopCause = null;
let segment = null;

function noteStop(cause) {
  if (engine.runState().state === 'running' && !stopCause) stopCause = cause;
}

function onKeyDown(event) {
  if (STEP_KEYS.includes(event.key)) {
    // Help, find, reload and the address bar: the run's keys here.
    event.preventDefault();
    stepKey(event.key);
    return;
  }
  // Browser shortcuts with Ctrl, Alt or Meta keep working, and on a
  // button, a list, a choice or the editor keys do what browsers do: only
  // the picture, or the page with no control in focus, takes the run's.
  if (event.ctrlKey || event.altKey || event.metaKey) return;
  if (event.key === 'Tab' || isControl(event.target)) return;
  const codes = eventCodes(event);
  if (!codes) return;
  event.preventDefault();
  noteStop(event.key === 'Escape' ? 'Esc' : 'key');
  engine.typeKeys([codes]);
}

const BUTTONS = [
  ['F1', 'next subcycle'],
  ['F2', 'next cycle'],
  ['F3', 'quit'],
  ['F4', 'run to the end'],
  ['F5', 'restart'],
  ['F6', 'next Mac-1 instruction'],
];

let f6Button = null;
let stopButton = null;

function addButtons(container) {
  for (const [key, action] of BUTTONS) {
    const button = document.createElement('button');
    button.type = 'button';
    button.id = 'key-' + key.toLowerCase();
    if (key === 'F5') button.id = 'restart';
    button.dataset.key = key;
    button.innerHTML = `<kbd>${key}</kbd> ${action}`;
    button.addEventListener('click', () => stepKey(key));
    container.appendChild(button);
    if (key === 'F6') f6Button = button;
  }
  stopButton = document.createElement('button');
  stopButton.type = 'button';
  stopButton.id = 'stop';
  stopButton.title = 'Stops a free run at its next pause, as any key does';
  stopButton.textContent = 'Stop';
  stopButton.disabled = true;
  stopButton.addEventListener('click', () => {
    noteStop('Stop');
    engine.stop();
  });
  container.appendChild(stopButton);
}

let messageArea = null;
// What the run wrote to standard error, then the place where the reader
// stopped in a refused program file (a link to it), then the page's own word.
function showMessages() {
  messageArea.textContent = engine.messages();
  const refusal = engine.programRefusal();
  if (refusal) {
    const link = document.createElement('a');
    link.href = '#editor';
    link.id = 'refusal';
    link.title = 'Show the file with the cursor at this place';
    link.textContent = `${refusal.name}:${refusal.line}:${refusal.column}: error: ${refusal.expected}`;
    link.addEventListener('click', (event) => {
      event.preventDefault();
      showRefusedFile();
    });
    messageArea.append(link, '\n');
  }
  const note = document.createElement('span');
  note.className = engine.noteKind();
  note.textContent = engine.note();
  if (note.textContent) messageArea.append(note);
  const standing = engine.standingNote();
  if (standing) {
    const word = document.createElement('span');
    word.className = 'error';
    word.id = 'standing-note';
    word.textContent = standing;
    messageArea.append(word);
  }
  messageArea.dataset.kind = engine.messages() || refusal || standing || engine.noteKind() !== 'note' ? 'error' : 'note';
}

// Where a wait after a free run stopped, when a breakpoint stopped it.
function breakpointStop(wasm) {
  if (!['F4', 'F6'].includes(engine.lastKey()) || wasm.view_subcycle() !== 4) return '';
  const mpc = wasm.view_mpc();
  if (wasm.micro_breakpoint(mpc)) return `Stopped at the breakpoint on microinstruction ${mpc}`;
  const pc = wasm.view_mac1_pc();
  if (mpc === 0 && !wasm.view_microprogram_only() && wasm.mac1_breakpoint(pc))
    return `Stopped at the breakpoint on the Mac-1 instruction at ${pc}`;
  return '';
}

function compareState(wasm) {
  try {
    return wasm.compare_state();
  } catch {
    return -1;
  }
}

// A difference in the start values that the free run about to go stops for.
function owedStop(wasm) {
  try {
    return !!wasm && wasm.compare_stop_owed() === 1;
  } catch {
    return false;
  }
}

// Taken when a free run (F4, F6) begins or goes on, read where it waits.
function followSegment(state) {
  const wasm = core;
  if (state === 'running') {
    if (!segment) {
      stopCause = null;
      segment = { logSteps: engine.logSteps(), compare: wasm ? compareState(wasm) : -1, owed: owedStop(wasm) };
    }
    return;
  }
  if (state !== 'waiting') {
    segment = null;
    stopCause = null;
    return;
  }
  if (!segment) return;
  const began = segment;
  segment = null;
  if (!['F4', 'F6'].includes(engine.lastKey())) {
    stopCause = null;
    return;
  }
  if (stopCause) return;
  if (engine.logSteps() > began.logSteps) stopCause = 'log';
  else if ((began.compare === 0 || began.owed) && compareState(wasm) === 2) stopCause = 'difference';
}

const STOP_WORDS = {
  Stop: 'Stopped by Stop: F4 goes on',
  Esc: 'Stopped by Esc: F4 goes on',
  key: 'Stopped by a key: F4 goes on',
  get log() {
    return `Stopped as the log passed another ${constants().logStep / (1 << 20)} MB: F4 goes on`;
  },
  difference: "Stopped at Compare's first difference (the Check tab says where): F4 goes on",
};

function statusText(state, exit) {
  const wasm = core;
  if (state === 'loading') return 'Loading';
  if (state === 'idle') return 'No program: open one, or mend the source and press F5';
  if (state === 'running') return 'Running: Stop or any key stops it';
  if (state === 'ended') {
    const fault = exit === 1 && wasm && wasm.text(wasm.fault_context()) !== '';
    return (fault ? 'Ended by a fault' : 'Ended') + (exit !== null ? ` (exit status ${exit})` : '');
  }
  if (wasm.view_subcycle() === constants().subcycleAtEnd) return 'End of Program: F3 writes the final values to the log, F5 starts over';
  return breakpointStop(wasm) || STOP_WORDS[stopCause] || 'Waiting for a key';
}

function showStatus(status) {
  const { state, exit } = engine.runState();
  followSegment(state);
  status.dataset.state = state;
  status.dataset.exit = exit === null ? '' : String(exit);
  status.textContent = statusText(state, exit);
  stopButton.disabled = state !== 'running';
  // F6 steps Mac-1 instructions: nothing to step without a Mac-1 program.
  const wasm = core;
  f6Button.disabled = state === 'loading' || state === 'idle' || !wasm || !!wasm.view_microprogram_only();
}

export function installControls() {
  const status = document.getElementById('status');
  messageArea = document.getElementById('messages');
  addButtons(document.getElementById('keys'));
  onKey('run', onKeyDown);
  engine.onChange(() => {
    showStatus(status);
    showMessages();
  });
  showStatus(status);
}
