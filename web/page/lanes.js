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

// Room for `count` places at once: take(n) waits for n of them (or, for
// more than there are, for all of them free), give(n) hands them back, in
// the order they were asked for; open() lets every waiting and later
// take() through, for work that is stopping.
export function slots(count) {
  let free = count;
  let opened = false;
  const waiting = [];
  const wake = () => {
    while (waiting.length > 0 && (waiting[0].n <= free || free === count)) {
      const { n, resolve } = waiting.shift();
      free -= n;
      resolve();
    }
  };
  return {
    take: (n = 1) => {
      if (opened || (waiting.length === 0 && (n <= free || free === count))) {
        free -= n;
        return Promise.resolve();
      }
      return new Promise((resolve) => waiting.push({ n, resolve }));
    },
    give: (n = 1) => {
      free += n;
      wake();
    },
    open: () => {
      opened = true;
      waiting.splice(0).forEach(({ resolve }) => resolve());
    },
  };
}
