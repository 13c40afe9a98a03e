// SPDX-License-Identifier: MIT
// The service worker that keeps the page working without a network
// (service_worker.js, written by make web). Only where the browser allows
// one: a page from a web server, over https or on this machine.

export function installOffline() {
  if (!('serviceWorker' in navigator) || !window.isSecureContext || location.protocol === 'file:') return;
  navigator.serviceWorker.register('service_worker.js', { updateViaCache: 'none' }).catch(() => {});
}
