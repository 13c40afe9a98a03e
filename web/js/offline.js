// SPDX-License-Identifier: MIT
// The service worker that keeps the page working without a network
// (service_worker.js, written by make web). Only where the browser allows
// one: a page from a web server, over https or on this machine.

export function installOffline() {
  if (!('serviceWorker' in navigator) || !window.isSecureContext || location.protocol === 'file:') return;
  // Once the page is idle: taking a build whole (every file fetched and
  // checked) would otherwise take its time from the page's start and first run.
  const register = () => navigator.serviceWorker.register('service_worker.js', { updateViaCache: 'none' }).catch(() => {});
  const whenIdle = () => (window.requestIdleCallback ? requestIdleCallback(register, { timeout: 3000 }) : setTimeout(register, 1000));
  if (document.readyState === 'complete') whenIdle();
  else window.addEventListener('load', whenIdle, { once: true });
}
