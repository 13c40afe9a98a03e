// SPDX-License-Identifier: MIT
// The picture zoomed on a phone: two fingers on it zoom and pan the canvas
// inside its box, the page itself neither zooms nor moves; one finger
// still scrolls the page. A double tap or the button over the picture
// puts it back. The canvas is only moved and scaled on the screen: its
// pixels stay the run's (image-rendering keeps them crisp).

const MAX_SCALE = 8;
const DOUBLE_TAP_MS = 300;
// A finger that moved farther than this made no tap.
const TAP_SLOP = 10;

let box = null;
let canvas = null;
let button = null;
let page = null;
let view = { scale: 1, x: 0, y: 0 };
let pinch = null;
let tap = null;
let lastTap = 0;

const clamp = (v, min, max) => Math.min(max, Math.max(min, v));

function show() {
  // The picture's size unscaled (the layout's, which no transform changes).
  const w = canvas.offsetWidth;
  const h = canvas.offsetHeight;
  view.scale = clamp(view.scale, 1, MAX_SCALE);
  view.x = clamp(view.x, w - w * view.scale, 0);
  view.y = clamp(view.y, h - h * view.scale, 0);
  const zoomed = view.scale > 1.001;
  canvas.style.transform = zoomed ? `translate(${view.x}px, ${view.y}px) scale(${view.scale})` : '';
  canvas.dataset.zoom = zoomed ? view.scale.toFixed(2) : '';
  button.hidden = !zoomed;
}

export function resetZoom() {
  if (!canvas) return;
  view = { scale: 1, x: 0, y: 0 };
  pinch = null;
  show();
}

// Where two touches are, in the box's own coordinates.
function twoPoints(touches) {
  const r = box.getBoundingClientRect();
  const [a, b] = [touches[0], touches[1]];
  return {
    x: (a.clientX + b.clientX) / 2 - r.left,
    y: (a.clientY + b.clientY) / 2 - r.top,
    distance: Math.hypot(a.clientX - b.clientX, a.clientY - b.clientY),
  };
}

function onTouchStart(event) {
  if (page.dataset.layout !== 'narrow') return;
  if (event.touches.length >= 2) {
    event.preventDefault();
    const at = twoPoints(event.touches);
    pinch = { ...at, from: { ...view } };
    tap = null;
  } else if (event.touches.length === 1) {
    const t = event.touches[0];
    tap = { x: t.clientX, y: t.clientY };
  }
}

function onTouchMove(event) {
  if (tap && event.touches.length === 1) {
    const t = event.touches[0];
    if (Math.hypot(t.clientX - tap.x, t.clientY - tap.y) > TAP_SLOP) tap = null;
  }
  if (!pinch || event.touches.length < 2) return;
  event.preventDefault();
  const at = twoPoints(event.touches);
  const { from } = pinch;
  const scale = clamp(from.scale * (at.distance / Math.max(1, pinch.distance)), 1, MAX_SCALE);
  // The point of the picture that was between the fingers stays between them.
  const px = (pinch.x - from.x) / from.scale;
  const py = (pinch.y - from.y) / from.scale;
  view = { scale, x: at.x - px * scale, y: at.y - py * scale };
  show();
}

function onTouchEnd(event) {
  if (pinch) {
    if (event.touches.length < 2) pinch = null;
    lastTap = 0;
    return;
  }
  if (!tap || event.touches.length) return;
  tap = null;
  const now = event.timeStamp;
  if (now - lastTap < DOUBLE_TAP_MS && view.scale > 1.001) {
    event.preventDefault();
    lastTap = 0;
    resetZoom();
  } else lastTap = now;
}

export function installZoom() {
  page = document.getElementById('page');
  box = document.getElementById('picture');
  canvas = document.getElementById('screen');
  button = document.createElement('button');
  button.type = 'button';
  button.id = 'picture-reset';
  button.textContent = 'Whole picture';
  button.title = 'Back to the whole picture (or tap it twice)';
  button.hidden = true;
  button.addEventListener('click', resetZoom);
  box.appendChild(button);
  canvas.addEventListener('touchstart', onTouchStart, { passive: false });
  canvas.addEventListener('touchmove', onTouchMove, { passive: false });
  canvas.addEventListener('touchend', onTouchEnd, { passive: false });
  canvas.addEventListener('touchcancel', () => {
    pinch = null;
    tap = null;
  });
  // A screen turned lays the picture out again, unzoomed; a phone's
  // address bar coming and going as the page scrolls does not.
  let width = document.documentElement.clientWidth;
  window.addEventListener('resize', () => {
    if (document.documentElement.clientWidth === width) return;
    width = document.documentElement.clientWidth;
    resetZoom();
  });
}
