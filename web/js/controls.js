// The page's controls: the keyboard, the six step buttons, the examples
// list, the status line and the message area.

import * as engine from './engine.js';
import { eventCodes, inTextField, keyCodes, STEP_KEYS } from './keys.js';
import { EXAMPLES } from './examples.js';
import { openExample } from './files.js';
import { restart } from './editor.js';

// A step key, from the keyboard or a button: F5 goes through the editor,
// which reassembles an edited source first.
function stepKey(key) {
  if (key === 'F5') restart();
  else engine.typeKeys([keyCodes(key)]);
}

function onKeyDown(event) {
  if (STEP_KEYS.includes(event.key)) {
    // Help, find, reload and the address bar: the run's keys here.
    event.preventDefault();
    stepKey(event.key);
    return;
  }
  if (event.key === 'Tab' || inTextField(event.target)) return;
  const codes = eventCodes(event);
  if (!codes) return;
  // Browser shortcuts with Ctrl, Alt or Meta keep working.
  if (!event.ctrlKey && !event.altKey && !event.metaKey) event.preventDefault();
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
  }
}

function addExamples(select) {
  for (const example of EXAMPLES) {
    const option = document.createElement('option');
    option.value = String(example.number);
    option.textContent = `MIC1.D${example.number}: ${example.title}`;
    select.appendChild(option);
  }
  select.addEventListener('change', () => chooseExample(Number(select.value)));
}

// Opens example n, unless onlyIfNone and a program was opened meanwhile.
export async function chooseExample(number, onlyIfNone = false) {
  try {
    document.getElementById('examples').value = String(number);
    await openExample(number, onlyIfNone);
  } catch (error) {
    engine.setNote('Cannot load the example: ' + error.message + '\n');
  }
}

let messageArea = null;
// What the run wrote to standard error, then the page's own word.
function showMessages() {
  messageArea.textContent = engine.messages() + engine.note();
}

function showStatus(status) {
  const { state, exit } = engine.runState();
  status.dataset.state = state;
  status.dataset.exit = exit === null ? '' : String(exit);
  const words = {
    loading: 'Loading',
    running: 'Running',
    waiting: 'Waiting for a key',
    ended: 'Ended',
  };
  status.textContent = words[state] + (state === 'ended' && exit !== null ? ` (exit status ${exit})` : '');
}

export function installControls() {
  const status = document.getElementById('status');
  messageArea = document.getElementById('messages');
  addButtons(document.getElementById('keys'));
  addExamples(document.getElementById('examples'));
  window.addEventListener('keydown', onKeyDown, true);
  engine.onChange(() => {
    showStatus(status);
    showMessages();
  });
  showStatus(status);
}
