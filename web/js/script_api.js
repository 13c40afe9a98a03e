// SPDX-License-Identifier: MIT
// window.mic1: the page's interface for course pages and for tests. Every
// call may come at any time; what reaches a busy run takes effect at its
// next pause point.

import * as engine from './engine.js';
import { keyCodes } from './keys.js';
import { toneCount } from './sound.js';
import { openProgramFile } from './files.js';

export function installScriptInterface() {
  window.mic1 = {
    // Starts a program file as MIC1 n would (n from a MIC1.Dn name, else 1);
    // the editor shows its listing.
    open(name, bytes) {
      openProgramFile(String(name), bytes);
    },
    // Replaces the file that the next F5 reads, without restarting.
    setFile(name, bytes) {
      engine.setProgramFile(String(name), bytes);
    },
    // Key names as KeyboardEvent.key gives them: "F1".."F6", "a", "Enter",
    // "ArrowUp", ...; names the desktop keyboard cannot type are skipped.
    keys(names) {
      engine.typeKeys(names.map((name) => keyCodes(String(name))));
    },
    state() {
      return engine.runState();
    },
    log() {
      return engine.logSlice(0, engine.logLength());
    },
    logLength() {
      return engine.logLength();
    },
    logSlice(start, end) {
      return engine.logSlice(start, end);
    },
    messages() {
      return engine.messages();
    },
    // Tones played so far: every beep, and the BEL of a fatal error.
    beeps() {
      return toneCount();
    },
  };
}
