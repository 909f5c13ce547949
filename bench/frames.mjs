// SPDX-License-Identifier: MIT
// What the page benchmarks measure and do inside the page, given to
// page.evaluate: the longest gap between two animation frames since the
// last call of window.frameGap.reset(), the gap of the browser's own taking
// of the chosen files, before the input's change reaches the page, and a
// scroll box scrolled to its end a step per frame.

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
  // The browser's own account of each frame over 50 ms: the longest since
  // the reset, how much of it went to the page's scripts that ran 5 ms or
  // more each (the browser names no shorter ones), and to drawing it. A frame begun before the reset, which
  // the browser tells of only after it, is left out.
  let longFrame = null;
  let since = 0;
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      if (entry.startTime >= since && (!longFrame || entry.duration > longFrame.duration)) {
        longFrame = {
          duration: entry.duration,
          scripts: entry.scripts.reduce((sum, script) => sum + script.duration, 0),
          drawing: entry.renderStart > 0 ? entry.startTime + entry.duration - entry.renderStart : 0,
        };
      }
    }
  }).observe({ type: 'long-animation-frame' });
  window.frameGap = {
    reset: () => {
      longest = 0;
      last = performance.now();
      since = last;
      longFrame = null;
    },
    longest: () => Math.max(longest, performance.now() - last),
    longFrame: () => longFrame,
  };
  // Caught on its way down to the input, before the page's own listener: the
  // browser's work of taking the files ends here, and the page's begins.
  document.addEventListener('change', () => {
    window.takingGap = window.frameGap.longest();
    window.frameGap.reset();
  }, { capture: true });
};

// Scrolls the box of this id to its end a step per frame, and resolves two
// frames after the last step, once what it drew is on the screen.
export const scrollThrough = ({ id, steps }) => new Promise((resolve) => {
  const box = document.getElementById(id);
  let step = 0;
  const next = () => {
    step += 1;
    box.scrollTop = ((box.scrollHeight - box.clientHeight) * step) / steps;
    if (step < steps) {
      requestAnimationFrame(next);
    } else {
      requestAnimationFrame(() => requestAnimationFrame(resolve));
    }
  };
  requestAnimationFrame(next);
});
