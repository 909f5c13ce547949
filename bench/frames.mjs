// SPDX-License-Identifier: MIT
// What the page benchmarks measure inside the page, given to page.evaluate:
// the longest gap between two animation frames since the last call of
// window.frameGap.reset(), and the gap of the browser's own taking of the
// chosen files, before the input's change reaches the page.

// The time a frame's callback runs, not the frame's own time stamp: a frame
// that waited out a long task bears the time it was due, from before a
// reset.
export const watchFrames = () => {
  let last = performance.now();
  let longest = 0;
  const frame = () => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  window.frameGap = {
    reset: () => { longest = 0; last = performance.now(); },
    longest: () => Math.max(longest, performance.now() - last),
  };
  // Caught on its way down to the input, before the page's own listener: the
  // browser's work of taking the files ends here, and the page's begins.
  document.addEventListener('change', () => {
    window.takingGap = window.frameGap.longest();
    window.frameGap.reset();
  }, { capture: true });
};
