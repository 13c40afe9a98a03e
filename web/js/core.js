// SPDX-License-Identifier: MIT
// The one door into the compiled core (mic1.js and mic1.wasm): every call
// of the page's modules into it goes through here, by the export's name
// without its "web_" (core.view_mpc() calls web_view_mpc), and so do its
// memory, its files and its constants (from web_constants, never copied).
//
// The rule for calls while the run is suspended. The run (web_run) hands
// the page the thread at every wait and turn (ASYNCIFY) and stays on its
// way until it ends. Meanwhile any call listed in ANY_TIME may be made:
// each returns at once and never waits. The calls in BETWEEN_RUNS may be
// made only while no run is on its way, and throw otherwise: the reader
// that web_list runs ends through the run's own exit, and web_run would
// start a second run. No call goes through ccall but the run's start:
// while the run is suspended, ccall takes the call for the run's own and
// leaves the run's promise unresolved. Check's calls are of the first
// kind: each runs as many cycles as it is given, on a machine of its own,
// and leaves every section of the run as it found it; there is one
// instance of the compiled program, the page's.

const ANY_TIME = [
  // The machine as the run leaves it at a wait (aids_exports.cpp).
  'view_memory', 'view_registers', 'view_mpc', 'view_micro_count', 'view_microprogram_only', 'view_marked_micro',
  'view_mac1_pc', 'view_subcycle', 'cycles', 'palette', 'fault_context',
  // What the step sentence reads (access_exports.cpp).
  'view_datapath', 'view_fields',
  'program_file_refused', 'program_file_line', 'program_file_column', 'program_file_expected', 'program_checksum',
  'listing_rows', 'register_name', 'source_register_name', 'source_word_label',
  'micro_breakpoint', 'mac1_breakpoint', 'set_micro_breakpoint', 'set_mac1_breakpoint', 'clear_breakpoints',
  'step_back_possible', 'prepare_step_back_after_end', 'step_history_end',
  // Keys for the run, and its end (browser_backend.cpp).
  'push_key_code', 'push_extended_key', 'push_step_back', 'request_quit',
  // The comparison with a reference log (compare_exports.cpp).
  'compare_start', 'compare_feed', 'compare_finish', 'compare_end', 'compare_state', 'compare_report',
  'compare_stop_owed',
  // The assembler and its tables (web_assembler.cpp, tables_exports.cpp).
  'assemble', 'assembled_rows', 'use_source_names', 'result_text', 'result_length', 'diagnostic_text',
  'diagnostic_length', 'diagnostics_json', 'lint', 'tables',
  // The profile and the timeline (profile_exports.cpp).
  'profile_install', 'profile_counting', 'profile_layout', 'profile_settled', 'profile_trace', 'profile_trace_length',
  'profile_start_memory', 'profile_start_registers', 'opcode_name', 'choose_cycle',
  // Check (checks_exports.cpp).
  'check_start', 'check_advance', 'check_total', 'check_cycles', 'check_next_name', 'check_message', 'check_count', 'check_passed',
  'check_line', 'check_name', 'check_program', 'check_program_length', 'check_note',
];
const BETWEEN_RUNS = ['list'];

// A door onto one instance of the compiled program. underWay tells
// whether a run is on its way in it.
function door(instance, underWay) {
  const calls = {};
  for (const name of [...ANY_TIME, ...BETWEEN_RUNS]) {
    if (typeof instance['_web_' + name] !== 'function') throw new Error(`the compiled core has no web_${name}`);
  }
  for (const name of ANY_TIME) {
    const exported = instance['_web_' + name];
    calls[name] = (...args) => exported(...args);
  }
  for (const name of BETWEEN_RUNS) {
    const exported = instance['_web_' + name];
    calls[name] = (...args) => {
      if (underWay()) throw new Error(`web_${name} while the run is on its way`);
      return exported(...args);
    };
  }
  Object.assign(calls, {
    fs: instance.FS,
    // A NUL-ended text the core keeps, as a string.
    text: (pointer) => instance.UTF8ToString(pointer),
    // A copy of length bytes of the core's memory.
    bytes: (pointer, length) => instance.HEAPU8.slice(pointer, pointer + length),
    // Copies of count 16-bit words or 32-bit words.
    words16: (pointer, count) => Array.from(instance.HEAP16.subarray(pointer >> 1, (pointer >> 1) + count)),
    words32: (pointer, count) => Array.from(instance.HEAPU32.subarray(pointer >> 2, (pointer >> 2) + count)),
    floats64: (pointer, count) => instance.HEAPF64.slice(pointer >> 3, (pointer >> 3) + count),
    // A view of count 32-bit words, not a copy: good until the core's
    // memory grows, so only for the moment of the call.
    view32: (pointer, count) => instance.HEAPU32.subarray(pointer >> 2, (pointer >> 2) + count),
    // Calls use with the texts as NUL-ended strings in the core's memory,
    // freed after.
    withStrings(texts, use) {
      const pointers = texts.map((text) => {
        const size = instance.lengthBytesUTF8(text) + 1;
        const pointer = instance._malloc(size);
        instance.stringToUTF8(text, pointer, size);
        return pointer;
      });
      try {
        return use(...pointers);
      } finally {
        for (const pointer of pointers) instance._free(pointer);
      }
    },
    // Calls use with a buffer of size bytes in the core's memory, and a
    // function that copies bytes into it; freed after.
    withBuffer(size, use) {
      const pointer = instance._malloc(size);
      try {
        return use(pointer, (bytes) => instance.HEAPU8.set(bytes, pointer));
      } finally {
        instance._free(pointer);
      }
    },
  });
  return calls;
}

let instance = null;
let running = false;
let table = null;
let made = false;

// The door onto the page's own instance, once loadCore has made it.
export let core = null;

// Makes the page's instance, the only one: page is what the backend calls
// (Module.mic1Page), output and error take standard output's and
// standard error's bytes.
export async function loadCore(page, output, error) {
  if (typeof window.createMic1 !== 'function') throw new Error('mic1.js did not load');
  if (made) throw new Error('the page has one instance of the compiled core');
  made = true;
  instance = await window.createMic1({
    mic1Page: page,
    preRun: [(m) => m.FS.init(null, output, error)],
  });
  table = JSON.parse(instance.UTF8ToString(instance._web_constants()));
  core = door(instance, () => running);
  return core;
}

// The core's constants (web/core_constants.cpp), or null before it loads.
export function constants() {
  return table;
}

// Starts the run as MIC1 argument would: a promise of its exit status.
export function startRun(argument) {
  if (running) return Promise.reject(new Error('web_run while the run is on its way'));
  running = true;
  return instance.ccall('web_run', 'number', ['string'], [argument], { async: true }).finally(() => {
    running = false;
  });
}

export function runUnderWay() {
  return running;
}
