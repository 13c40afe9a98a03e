// SPDX-License-Identifier: MIT
// Key names (as KeyboardEvent.key gives them) to what the PC keyboard sends:
// a character code, or 0 and a scan code for a key without one. The same
// keys as the desktop window; a name that the desktop cannot type gives null.

const EXTENDED = {
  F1: 59, F2: 60, F3: 61, F4: 62, F5: 63, F6: 64, F7: 65, F8: 66, F9: 67, F10: 68,
  F11: 133, F12: 134,
  Home: 71, ArrowUp: 72, PageUp: 73, ArrowLeft: 75, ArrowRight: 77,
  End: 79, ArrowDown: 80, PageDown: 81, Insert: 82, Delete: 83,
};

const CHARACTER = { Enter: 13, Escape: 27, Backspace: 8, Tab: 9 };

// The step keys, by name: these act wherever the focus is.
export const STEP_KEYS = ['F1', 'F2', 'F3', 'F4', 'F5', 'F6'];

// The codes of one key: [c] or [0, scan], or null when it types nothing.
// ctrl is Ctrl held without Alt: with a letter it gives the control code.
export function keyCodes(name, ctrl = false) {
  if (name in EXTENDED) return [0, EXTENDED[name]];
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
