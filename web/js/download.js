// SPDX-License-Identifier: MIT
// A large download made in the page, streamed through the page's service
// worker: the worker answers a hidden frame's request for
// mic1-download/ID/NAME with a body that it asks from the page a piece at a
// time. A Blob of the same bytes would be a whole copy, held by the browser
// until the download ends and the link is revoked; here only a few pieces
// are in flight at once.

const PIECE = 1 << 20;
// The worker answers the offer at once; the frame's request follows as
// soon as the browser starts the download.
const READY_WITHIN = 3000;
const STARTED_WITHIN = 10000;
// The frame outlives the start of the download by this much.
const FRAME_KEPT = 60000;

// A small download: the Blob through an object URL, revoked once the
// browser has surely taken it.
export function downloadBlob(blob, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

function randomId() {
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

// Hands the browser size bytes as the file name, read(start, end) giving
// them piece by piece (null once they are gone). Resolves to what came of
// it: {outcome: 'done'}, {outcome: 'unavailable'} (no worker took it: use a
// Blob), {outcome: 'gone', sent} (read gave null) or {outcome: 'stopped',
// sent} (the browser stopped it: cancelled, or no room for the file).
export function streamDownload(name, size, read) {
  const worker = navigator.serviceWorker && navigator.serviceWorker.controller;
  if (!worker || typeof MessageChannel !== 'function') return Promise.resolve({ outcome: 'unavailable' });
  return new Promise((resolve) => {
    const id = randomId();
    const channel = new MessageChannel();
    const port = channel.port1;
    let frame = null;
    let sent = 0;
    let timer = 0;
    let finished = false;
    const finish = (result) => {
      finished = true;
      clearTimeout(timer);
      port.close();
      if (frame) setTimeout(() => frame.remove(), FRAME_KEPT);
      resolve(result);
    };
    // A worker that does not answer in time may still answer late: told to
    // stop, it fails that download instead of leaving it hanging.
    const giveUp = () => {
      port.postMessage({ type: 'stop' });
      finish({ outcome: 'unavailable' });
    };
    timer = setTimeout(giveUp, READY_WITHIN);
    port.onmessage = (event) => {
      if (finished) return;
      const message = event.data || {};
      if (message.type === 'ready' && !frame) {
        clearTimeout(timer);
        timer = setTimeout(giveUp, STARTED_WITHIN);
        frame = document.createElement('iframe');
        frame.hidden = true;
        frame.src = `mic1-download/${id}/${encodeURIComponent(name)}`;
        document.body.appendChild(frame);
      } else if (message.type === 'pull') {
        clearTimeout(timer);
        const end = Math.min(size, sent + PIECE);
        const bytes = read(sent, end);
        if (!bytes) {
          port.postMessage({ type: 'stop' });
          finish({ outcome: 'gone', sent });
          return;
        }
        port.postMessage({ type: 'piece', bytes }, [bytes.buffer]);
        sent = end;
        if (sent === size) finish({ outcome: 'done' });
      } else if (message.type === 'cancelled') {
        finish({ outcome: 'stopped', sent });
      } else {
        // Refused: a worker of another build, or an offer it cannot take.
        finish({ outcome: 'unavailable' });
      }
    };
    worker.postMessage({ type: 'mic1-download', id, name, size }, [channel.port2]);
  });
}
