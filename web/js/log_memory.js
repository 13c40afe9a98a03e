// SPDX-License-Identifier: MIT
// A worker that makes the trace log's next blocks ready off the page's
// thread: memory the page has never used costs a page fault per 4 KB on
// first writing, which is most of a first long free run's time when the run
// itself meets it. Asked for a block size, it answers with a buffer of that
// size whose every page has been written, handed over without a copy, or
// null when there was no memory for one.
self.onmessage = (event) => {
  let block;
  try {
    block = new Uint8Array(event.data);
  } catch (error) {
    self.postMessage(null);
    return;
  }
  for (let at = 0; at < block.length; at += 4096) block[at] = 0;
  self.postMessage(block.buffer, [block.buffer]);
};
