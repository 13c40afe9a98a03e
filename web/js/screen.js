// SPDX-License-Identifier: MIT
// The frame of colour numbers, painted on the canvas with the standard 16
// colours. The canvas holds the frame pixel for pixel, at the core's size
// (core.js); the page scales it (layout.js).

import { constants } from './core.js';

let canvas = null;
let context = null;
let image = null;
let pixels = null;
// The palette as the canvas stores pixels: bytes R, G, B, A in memory.
const rgba = new Uint32Array(16);

function setColours(palette) {
  const bytes = new Uint8Array(4);
  const word = new Uint32Array(bytes.buffer);
  palette.forEach((rgb, i) => {
    bytes[0] = rgb >> 16;
    bytes[1] = (rgb >> 8) & 255;
    bytes[2] = rgb & 255;
    bytes[3] = 255;
    rgba[i] = word[0];
  });
}

// palette: the program's 16 colours as 0xRRGGBB, by colour number.
export function attachScreen(element, palette) {
  const { screenWidth, screenHeight } = constants();
  canvas = element;
  canvas.width = screenWidth;
  canvas.height = screenHeight;
  context = canvas.getContext('2d');
  image = context.createImageData(screenWidth, screenHeight);
  pixels = new Uint32Array(image.data.buffer);
  setColours(palette);
  pixels.fill(rgba[0]);
  context.putImageData(image, 0, 0);
}

// Other colours for the same colour numbers (the page's high-contrast
// picture): the frame on the canvas is painted again in them at once.
export function setPicturePalette(palette) {
  if (!context) return;
  // Of two numbers with one colour, the lower: the picture draws with 0, 1, 11 and 12.
  const before = new Map(Array.from(rgba, (colour, i) => [colour, i]).reverse());
  setColours(palette);
  for (let i = 0; i < pixels.length; i++) pixels[i] = rgba[before.get(pixels[i]) ?? 0];
  context.putImageData(image, 0, 0);
}

// frame: the frame's colour numbers, row by row.
export function paintFrame(frame) {
  if (!context) return;
  for (let i = 0; i < frame.length; i++) pixels[i] = rgba[frame[i] & 15];
  context.putImageData(image, 0, 0);
}
