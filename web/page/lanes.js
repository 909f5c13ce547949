// SPDX-License-Identifier: MIT
// Work over many items, a few at once: each of `count` lanes takes the next
// item as it finishes one.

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
