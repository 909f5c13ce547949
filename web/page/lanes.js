// SPDX-License-Identifier: MIT
// Work over many items, a few at once: each of `count` lanes takes the next
// item as it finishes one; or, for items that come as they are made, a
// number of places that each takes in turn.

export async function eachAtOnce(items, count, work) {
  const list = [...items];
  const taken = { next: 0 };
  const lane = async () => {
    while (taken.next < list.length) {
      const index = taken.next;
      taken.next += 1;
      await work(list[index], index);
    }
  };
  await Promise.all(Array.from({ length: Math.max(1, Math.min(count, list.length)) }, lane));
}

// Room for `count` things at once: take() waits for a place, give() hands
// it back, and open() lets every waiting and later take() through, for work
// that is stopping.
export function slots(count) {
  let free = count;
  let opened = false;
  const waiting = [];
  return {
    take: () => {
      if (opened || free > 0) {
        free -= 1;
        return Promise.resolve();
      }
      return new Promise((resolve) => waiting.push(resolve));
    },
    give: () => {
      const next = waiting.shift();
      if (next) {
        next();
      } else {
        free += 1;
      }
    },
    open: () => {
      opened = true;
      waiting.splice(0).forEach((resolve) => resolve());
    },
  };
}
