// SPDX-License-Identifier: MIT
// The memory the browser takes: the PSS of all of its processes, the page's
// workers and the browser's own among them, sampled while something runs.

import { readFileSync, readdirSync } from 'node:fs';

// The PSS, in bytes, of every process below this one: the browser that the
// driver started and all of its children.
export function treePss() {
  const children = new Map();
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const parent = readFileSync(`/proc/${pid}/stat`, 'utf8').match(/\) \S+ (\d+)/)[1];
      children.set(parent, [...(children.get(parent) ?? []), pid]);
    } catch {
      // The process ended while the list was read.
    }
  }
  let total = 0;
  const pending = [...(children.get(String(process.pid)) ?? [])];
  while (pending.length > 0) {
    const pid = pending.pop();
    pending.push(...(children.get(pid) ?? []));
    try {
      total += 1024 * Number(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m)[1]);
    } catch {
      // Ended, or not ours to read.
    }
  }
  return total;
}

// Samples the PSS every `interval` milliseconds until the function it gives
// is called, which gives the peak.
export function samplePss(interval = 250) {
  let peak = treePss();
  const timer = setInterval(() => { peak = Math.max(peak, treePss()); }, interval);
  timer.unref(); // a test that fails before the end does not wait for it
  return () => {
    clearInterval(timer);
    return Math.max(peak, treePss());
  };
}
