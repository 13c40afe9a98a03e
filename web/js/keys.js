// SPDX-License-Identifier: MIT
// Key names (as KeyboardEvent.key gives them) to what the PC keyboard sends:
// a character code, or 0 and a scan code for a key without one. The same
// keys as the desktop window; a name that the desktop cannot type gives null.

import { constants } from './core.js';

// The extended keys' scan codes are the core's (core.js): none before it
// has loaded, when there is no run to type into either.
const EXTENDED_NAMES = ['F1', 'F2', 'F3', 'F4', 'F5', 'F6', 'F7', 'F8', 'F9', 'F10', 'F11', 'F12', 'Home', 'ArrowUp',
  'PageUp', 'ArrowLeft', 'ArrowRight', 'End', 'ArrowDown', 'PageDown', 'Insert', 'Delete'];

function extended(name) {
  const table = constants();
  return table && EXTENDED_NAMES.includes(name) ? table.scan[name] : undefined;
}

const CHARACTER = { Enter: 13, Escape: 27, Backspace: 8, Tab: 9 };

// The step keys, by name: these act wherever the focus is.
export const STEP_KEYS = ['F1', 'F2', 'F3', 'F4', 'F5', 'F6'];

// The codes of one key: [c] or [0, scan], or null when it types nothing.
// ctrl is Ctrl held without Alt: with a letter it gives the control code.
export function keyCodes(name, ctrl = false) {
  if (EXTENDED_NAMES.includes(name)) {
    const scan = extended(name);
    return scan === undefined ? null : [0, scan];
  }
  if (name in CHARACTER) return [CHARACTER[name]];
  if (name.length !== 1) return null;
  const c = name.charCodeAt(0);
  if (ctrl) {
    const lower = name.toLowerCase();
    if (lower >= 'a' && lower <= 'z') return [lower.charCodeAt(0) - 96];
  }
  return c >= 32 && c < 127 ? [c] : null;
}

// The codes of a keyboard event, or null.
export function eventCodes(event) {
  return keyCodes(event.key, event.ctrlKey && !event.altKey);
}

// Where typed keys belong to the field, not to the run.
export function inTextField(target) {
  if (!target || !target.tagName) return false;
  if (target.isContentEditable || target.tagName === 'TEXTAREA') return true;
  if (target.tagName !== 'INPUT') return false;
  const type = (target.type || 'text').toLowerCase();
  return !['button', 'checkbox', 'radio', 'range', 'color', 'file', 'submit', 'reset', 'image'].includes(type);
}

// A control that takes keys of its own (a button, a list, a choice, a
// field, a link): the run's keys do not come from it. The picture, or the
// page with nothing in focus, is no control.
export function isControl(target) {
  if (!target || !target.tagName || target.id === 'screen') return false;
  if (inTextField(target)) return true;
  return !!target.closest('button, select, input, textarea, a[href], summary, [contenteditable], [tabindex]');
}
