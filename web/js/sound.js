// SPDX-License-Identifier: MIT
// The tone, through Web Audio: a square wave, like the PC speaker. Tones
// follow one another on the audio clock, so beeps in a row stay apart.

let context = null;
let freeAt = 0;
const VOLUME = 0.06;

function audio() {
  if (!context) {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return null;
    context = new Context();
  }
  // Browsers start audio only after a gesture; every key and click is one.
  if (context.state === 'suspended') context.resume();
  return context;
}

let tones = 0;

export function toneCount() {
  return tones;
}

export function tone(hertz, milliseconds) {
  tones++;
  const ctx = audio();
  if (!ctx) return;
  const start = Math.max(ctx.currentTime, freeAt);
  const end = start + milliseconds / 1000;
  const oscillator = ctx.createOscillator();
  const gain = ctx.createGain();
  oscillator.type = 'square';
  oscillator.frequency.value = hertz;
  gain.gain.value = VOLUME;
  oscillator.connect(gain).connect(ctx.destination);
  oscillator.start(start);
  oscillator.stop(end);
  freeAt = end;
}

// The desktop's beep: 660 Hz for 50 ms.
export function beep() {
  tone(660, 50);
}
