// The 640 x 480 frame of colour numbers, painted on the canvas with the
// standard 16 colours. The canvas holds the frame pixel for pixel; the page
// scales it by a whole number of device pixels, so pixels stay crisp.

export const WIDTH = 640;
export const HEIGHT = 480;

let canvas = null;
let context = null;
let image = null;
let pixels = null;
// The palette as the canvas stores pixels: bytes R, G, B, A in memory.
const rgba = new Uint32Array(16);

// palette: the program's 16 colours as 0xRRGGBB, by colour number.
export function attachScreen(element, palette) {
  canvas = element;
  canvas.width = WIDTH;
  canvas.height = HEIGHT;
  context = canvas.getContext('2d');
  image = context.createImageData(WIDTH, HEIGHT);
  pixels = new Uint32Array(image.data.buffer);
  const bytes = new Uint8Array(4);
  const word = new Uint32Array(bytes.buffer);
  palette.forEach((rgb, i) => {
    bytes[0] = rgb >> 16;
    bytes[1] = (rgb >> 8) & 255;
    bytes[2] = rgb & 255;
    bytes[3] = 255;
    rgba[i] = word[0];
  });
  pixels.fill(rgba[0]);
  context.putImageData(image, 0, 0);
  fitScreen();
  window.addEventListener('resize', fitScreen);
}

// frame: 640 * 480 colour numbers, row by row.
export function paintFrame(frame) {
  if (!context) return;
  for (let i = 0; i < frame.length; i++) pixels[i] = rgba[frame[i] & 15];
  context.putImageData(image, 0, 0);
}

// Room the rest of the page takes beside and around the picture, in CSS
// pixels (mic1.css: the controls, the source at its narrowest, the gaps).
const SIDE_WIDTH = 300 + 260 + 2 * 12;
const MARGIN = 24;

// The largest whole scale, in device pixels, at which the picture fits the
// window beside the side column; at least 1.
export function screenScale() {
  const ratio = window.devicePixelRatio || 1;
  const width = (window.innerWidth - SIDE_WIDTH - MARGIN) * ratio;
  const height = (window.innerHeight - MARGIN) * ratio;
  return Math.max(1, Math.floor(Math.min(width / WIDTH, height / HEIGHT) + 1e-6));
}

export function fitScreen() {
  if (!canvas) return;
  const ratio = window.devicePixelRatio || 1;
  const scale = screenScale();
  canvas.style.width = (WIDTH * scale) / ratio + 'px';
  canvas.style.height = (HEIGHT * scale) / ratio + 'px';
  canvas.dataset.scale = String(scale);
}
