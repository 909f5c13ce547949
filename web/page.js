// SPDX-License-Identifier: MIT
// The page: takes disk images, zip archives, gzip images and folders from
// the file inputs or a drop, has its workers convert them in the chosen
// direction, lists one row per file of the output, draws an image's
// listings and Koala pictures when its row is opened, and offers the
// converted files as one .zip and a report as CSV. The bytes are decided by
// the engine in the workers alone; this thread reads no file: it posts the
// files' handles to the workers and draws.
//
// What the tests may rely on:
//   #file-input, #folder-input       the file and folder pickers
//   #direction-both|koala|std         the direction; a change converts again
//   #results                          data-state: ready | working | done
//                                     (failed: the engine did not load);
//                                     data-run: one more per run;
//                                     data-direction: that of the last run
//   #summary                          data-converted, data-changed (names),
//                                     data-refused, data-carried
//   #results [data-path]              a row per file of the output, in the
//                                     order chosen: data-format (D64, D71,
//                                     D81, zip, gzip, ... or ''),
//                                     data-entries and data-changed (images
//                                     only), data-status: converted | carried
//                                     | refused; data-packed="gzip" for a
//                                     gzip image; data-given, the path as
//                                     chosen, when it was renamed. The list
//                                     draws the rows around its scroll
//                                     position: the first 600 at the top.
//   #results [data-path] button.open  opens the row: section.image
//                                     [data-file=path][data-run] in #details,
//                                     with its listings, pictures and
//                                     [data-download] button
//   #messages li                      one per file refused, in the order
//                                     chosen, with the program's text
//   #download-zip, #download-report   the .zip and the CSV report, whose
//                                     columns are path, format (a gzip
//                                     image's as "D64 (gzip)"), entries,
//                                     changed, status (converted, carried
//                                     over or the message) and note
//                                     (renamed from "the path it had")
//   #cancel                           stops the run

/* global D64_WORKER_SOURCE, fflate */

(() => {
  'use strict';

  const PADDING = 0xA0;         // fills a name or disk name after its last character
  const NAME_LENGTH = 16;
  const QUOTE_COLUMN = 5;       // a C64 lines up the names' opening quotes here
  const KOALA_WIDTH = 160;      // a Koala picture's pixels are two screen pixels wide
  const KOALA_HEIGHT = 200;
  const ZIP_NAME = 'd64marker-images.zip';
  const REPORT_NAME = 'd64marker-report.csv';
  const POOL_SIZE = Math.max(1, Math.min(navigator.hardwareConcurrency || 4, 8));
  // The list draws this many rows at most, of a fixed height, around its
  // scroll position, and draws them anew when the view nears their edge.
  const ROW_HEIGHT = 32;
  const WINDOW_ROWS = 600;
  const WINDOW_MARGIN = 100;
  // Messages shown at most; the report has every one.
  const MESSAGES_SHOWN = 1000;
  // While a run goes on, the list and the counts are drawn this often.
  const DRAW_INTERVAL_MS = 250;
  // The .zip is gathered into a Blob of its own every so many bytes, which
  // the browser may keep on the disk.
  const ZIP_PART_BYTES = 16 * 1024 ** 2;

  const byId = (id) => document.getElementById(id);
  const fileInput = byId('file-input');
  const folderInput = byId('folder-input');
  const dropZone = byId('drop-zone');
  const progressBox = byId('progress-box');
  const progress = byId('progress');
  const progressText = byId('progress-text');
  const cancelButton = byId('cancel');
  const status = byId('status');
  const zipButton = byId('download-zip');
  const reportButton = byId('download-report');
  const zipNote = byId('zip-note');
  const messagesBox = byId('messages-box');
  const messages = byId('messages');
  const messagesMore = byId('messages-more');
  const results = byId('results');
  const summary = byId('summary');
  const rowsBox = byId('rows-box');
  const rowList = byId('rows');
  const details = byId('details');

  const plural = (count, one, many) => `${count.toLocaleString('en')} ${count === 1 ? one : many}`;
  const hex = (byte) => `0x${byte.toString(16).toUpperCase().padStart(2, '0')}`;
  const baseName = (path) => path.slice(path.lastIndexOf('/') + 1);

  // The workers, each with the engine, and the jobs waiting for one. A job
  // is a promise; a "file" job also hands each file of its output to
  // onItem as it comes.
  const pool = (() => {
    const url = URL.createObjectURL(new Blob([D64_WORKER_SOURCE], { type: 'text/javascript' }));
    const queue = [];
    const idle = [];
    const running = new Map();
    let nextJob = 0;

    function dispatch() {
      while (idle.length > 0 && queue.length > 0) {
        const worker = idle.pop();
        const task = queue.shift();
        task.worker = worker;
        running.set(task.job, task);
        worker.postMessage({ job: task.job, type: task.type, ...task.args });
      }
    }

    function finish(task, settle) {
      running.delete(task.job);
      idle.push(task.worker);
      settle();
      dispatch();
    }

    function spawn() {
      const worker = new Worker(url);
      const started = new Promise((resolve, reject) => {
        worker.onmessage = ({ data }) => {
          if (data.ready) {
            resolve();
            idle.push(worker);
            dispatch();
            return;
          }
          if (data.broken) {
            reject(new Error(data.broken));
            return;
          }
          const task = running.get(data.job);
          if (!task) {
            return;
          }
          if (data.item) {
            task.onItem(data.item);
          } else if (data.error) {
            finish(task, () => task.reject(new Error(data.error)));
          } else {
            finish(task, () => task.resolve(data.failed ? { failed: data.failed } : data.done));
          }
        };
        worker.onerror = (event) => {
          const error = new Error(event.message || 'a worker stopped');
          reject(error);
          // A worker that stops in the middle of a job gives the job up, so
          // that the run still ends, and another takes its place.
          const lost = [...running.values()].filter((task) => task.worker === worker);
          if (lost.length > 0) {
            worker.terminate();
            lost.forEach((task) => {
              running.delete(task.job);
              task.reject(error);
            });
            spawn().catch(failed);
          }
        };
      });
      return started;
    }

    const start = () => Promise.all(Array.from({ length: POOL_SIZE }, spawn));

    function run(type, args, { onItem = () => {}, first = false } = {}) {
      return new Promise((resolve, reject) => {
        const task = { job: (nextJob += 1), type, args, onItem, resolve, reject };
        if (first) {
          queue.unshift(task);
        } else {
          queue.push(task);
        }
        dispatch();
      });
    }

    // Drops the waiting jobs of that type and stops the workers that run
    // one, starting others in their place. Their promises never settle.
    function cancel(type) {
      const kept = queue.filter((task) => task.type !== type);
      queue.length = 0;
      queue.push(...kept);
      for (const task of [...running.values()].filter((t) => t.type === type)) {
        running.delete(task.job);
        task.worker.terminate();
        spawn().catch(failed);
      }
    }

    return { start, run, cancel };
  })();

  // The glyph of each byte, as the engine gives it; asked for once.
  let glyphs = [];
  const glyph = (byte) => glyphs[byte];

  // The chosen files: { file, path, out }, out being where the file lands
  // in the output. Kept, so that a new direction converts them again; their
  // bytes are read by a worker each time.
  let inputs = [];
  // Per chosen file, the files of the output it gave, and their rows in
  // order.
  let outputs = [];
  let rows = [];
  let rowsStale = false;
  let counts = {};
  let taken = new Set();
  let currentRun = 0;
  // The run whose answers count: none once it is cancelled.
  let liveRun = 0;
  let runInfo = null;
  let openPath = null;
  let windowStart = 0;

  function direction() {
    return document.querySelector('input[name="direction"]:checked').value;
  }

  // Where a file lands: an archive's files in a folder named after it.
  const landing = (path) => path.replace(/\.zip$/i, '');

  // A name of the form "name (2).d64" that no other file has taken.
  function freeName(path, names) {
    const slash = path.lastIndexOf('/') + 1;
    const dot = path.lastIndexOf('.');
    const [stem, extension] = dot > slash ? [path.slice(0, dot), path.slice(dot)] : [path, ''];
    let count = 2;
    while (names.has(`${stem} (${count})${extension}`)) {
      count += 1;
    }
    return `${stem} (${count})${extension}`;
  }

  // Two chosen files that would land on the same path: the later ones are
  // named apart, in the order chosen.
  function plan(chosen) {
    const names = new Set(chosen.map(({ path }) => landing(path)));
    const seen = new Set();
    return chosen.map(({ file, path }) => {
      let out = landing(path);
      if (seen.has(out)) {
        out = freeName(out, names);
        names.add(out);
      }
      seen.add(out);
      return { file, path, out: out + path.slice(landing(path).length) };
    });
  }

  // The bytes of a name as text, up to the padding: for labels, not for
  // the listing, which shows every byte.
  function nameText(bytes) {
    const end = bytes.indexOf(PADDING);
    return bytes.slice(0, end < 0 ? bytes.length : end).map((byte) => glyph(byte).text).join('');
  }

  // One name byte as a C64 shows it: its character, in reverse video when a
  // C64 shows it so, with the byte's value on hover. A first character that
  // the conversion changes is marked in both listings, for the eye and for
  // a screen reader.
  function byteSpan(byte, change) {
    const { text, reversed } = glyph(byte);
    const span = document.createElement('span');
    span.className = reversed ? 'ch reversed' : 'ch';
    span.textContent = text;
    span.title = hex(byte);
    if (!change) {
      return span;
    }
    const mark = document.createElement('mark');
    mark.className = 'changed';
    mark.title = `${hex(change.from)} becomes ${hex(change.to)}`;
    const note = document.createElement('span');
    note.className = 'visually-hidden';
    note.textContent = change.before ? ' (changes)' : ' (changed)';
    mark.append(span, note);
    return mark;
  }

  function appendBytes(line, bytes, changeAt0) {
    bytes.forEach((byte, index) => line.append(byteSpan(byte, index === 0 ? changeAt0 : null)));
  }

  // The directory as LOAD"$",8 and LIST show it: the header line in reverse
  // video, a line per file in use, the blocks free. changes[i] says how file
  // i's first byte changes, or is null.
  function listingElement(listing, changes, before, labelIds) {
    const pre = document.createElement('pre');
    pre.className = before ? 'listing before' : 'listing after';
    // The listing may be wider than a phone: it scrolls in its own box, which
    // a keyboard must reach too, and which then needs a name. A group, not
    // a region: two landmarks per image would crowd a screen reader's list.
    pre.tabIndex = 0;
    pre.setAttribute('role', 'group');
    pre.setAttribute('aria-labelledby', labelIds);

    const header = document.createElement('span');
    header.className = 'line header-line';
    header.append('0 "');
    appendBytes(header, listing.disk_name, null);
    header.append('" ');
    appendBytes(header, listing.disk_id, null);
    pre.append(header, '\n');

    listing.files.forEach((file, index) => {
      const line = document.createElement('span');
      line.className = 'line';
      // The block count is the line number of a BASIC listing: LIST puts a
      // space after it, the drive pads short numbers so the quotes line up.
      line.append(`${String(file.blocks).padEnd(QUOTE_COLUMN - 1)} "`);
      // The closing quote stands where the padding begins; the bytes after
      // it still show, so no byte of the name is hidden.
      const end = file.name.indexOf(PADDING);
      const inside = end < 0 ? NAME_LENGTH : end;
      const change = changes[index] ? { ...changes[index], before } : null;
      appendBytes(line, file.name.slice(0, inside), change);
      line.append('"');
      file.name.slice(inside).forEach((byte) => line.append(byteSpan(byte, null)));
      line.append(` ${file.type_text}`);
      pre.append(line, '\n');
    });

    const free = document.createElement('span');
    free.className = 'line';
    free.textContent = `${listing.blocks_free} BLOCKS FREE.`;
    pre.append(free);
    return pre;
  }

  // A thumbnail per Koala picture on the disk: 160 pixels of double width
  // by 200, scaled to 320 by 200 with the style sheet.
  function thumbnails({ after, pictures }, sectionName) {
    const box = document.createElement('div');
    box.className = 'thumbnails';
    pictures.forEach((rgba, index) => {
      if (!rgba) {
        return;
      }
      const name = nameText(after.files[index].name);
      const figure = document.createElement('figure');
      figure.className = 'thumbnail';
      const canvas = document.createElement('canvas');
      [canvas.width, canvas.height] = [KOALA_WIDTH, KOALA_HEIGHT];
      canvas.dataset.koala = name;
      canvas.setAttribute('role', 'img');
      canvas.setAttribute('aria-label', `Koala picture "${name}" on ${sectionName}`);
      canvas.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(rgba.buffer), KOALA_WIDTH, KOALA_HEIGHT), 0, 0);
      const caption = document.createElement('figcaption');
      caption.textContent = name;
      figure.append(canvas, caption);
      box.append(figure);
    });
    return box.childElementCount > 0 ? box : null;
  }

  // Hands a Blob to the browser as a download of the given name.
  function save(blob, name) {
    const url = URL.createObjectURL(blob);
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    link.hidden = true;
    document.body.append(link);
    link.click();
    link.remove();
    // The download has its own copy by the time the page has moved on.
    setTimeout(() => URL.revokeObjectURL(url), 60_000);
  }

  // The section of an opened row: its path, what changed, its download,
  // both listings and its pictures.
  function imageSection(row, described) {
    const { before, after } = described;
    const section = document.createElement('section');
    section.className = 'image';
    section.dataset.file = row.path;
    section.dataset.run = currentRun;
    section.setAttribute('aria-labelledby', 'image-heading');

    const heading = document.createElement('h2');
    heading.id = 'image-heading';
    heading.textContent = row.path;

    const text = document.createElement('p');
    text.className = 'summary';
    const changes = before.files.map((file, i) => {
      const from = file.name[0];
      const to = after.files[i].name[0];
      return from === to ? null : { from, to };
    });
    const changed = changes.filter(Boolean).length;
    text.textContent = `${plural(row.entries, 'entry', 'entries')} in use, `
      + `${plural(changed, 'first character', 'first characters')} changed.`;

    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'download';
    button.dataset.download = row.path;
    button.textContent = `Download ${baseName(row.given)}`;
    button.addEventListener('click', () => save(row.blob, baseName(row.given)));
    section.append(heading, text, button);

    const listings = document.createElement('div');
    listings.className = 'listings';
    for (const [label, listing, isBefore] of [['Before', before, true], ['After', after, false]]) {
      const figure = document.createElement('figure');
      figure.className = 'listing-box';
      const caption = document.createElement('figcaption');
      caption.id = `image-${isBefore ? 'before' : 'after'}`;
      caption.textContent = label;
      figure.append(caption, listingElement(listing, changes, isBefore, `${heading.id} ${caption.id}`));
      listings.append(figure);
    }
    section.append(listings);
    const pictures = thumbnails(described, row.path);
    if (pictures) {
      section.append(pictures);
    }
    return section;
  }

  async function openRow(path, { show = false } = {}) {
    openPath = path;
    const row = rows.find((candidate) => candidate.path === path && candidate.status === 'converted');
    if (!row) {
      details.replaceChildren();
      return;
    }
    const run = currentRun;
    const described = await pool.run('describe', { blob: row.blob, changes: row.changes, packed: row.packed },
      { first: true });
    if (run === currentRun && openPath === path) {
      details.replaceChildren(imageSection(row, described));
      if (show) {
        details.scrollIntoView({ block: 'nearest' });
      }
    }
  }

  function rowElement(row) {
    const item = document.createElement('li');
    item.className = `row ${row.status}`;
    item.dataset.path = row.path;
    item.dataset.format = row.format;
    item.dataset.status = row.status;
    if (row.status === 'converted') {
      item.dataset.entries = row.entries;
      item.dataset.changed = row.changed;
    }
    if (row.packed) {
      item.dataset.packed = row.packed;
    }
    if (row.given !== row.path && row.status !== 'refused') {
      item.dataset.given = row.given;
    }
    let name;
    if (row.status === 'converted') {
      name = document.createElement('button');
      name.type = 'button';
      name.className = 'open';
      name.setAttribute('aria-controls', 'details');
      name.addEventListener('click', () => openRow(row.path, { show: true }).catch(failed));
    } else {
      name = document.createElement('span');
    }
    name.classList.add('path');
    name.textContent = row.path;
    name.title = row.message ?? row.path;
    const cells = [
      row.packed ? `${row.format} (${row.packed})` : row.format || '—',
      row.status === 'converted' ? plural(row.entries, 'entry', 'entries') : '',
      row.status === 'converted' ? `${row.changed.toLocaleString('en')} changed` : '',
      { converted: 'converted', carried: 'carried over', refused: 'refused' }[row.status],
    ].map((text) => {
      const cell = document.createElement('span');
      cell.textContent = text;
      return cell;
    });
    item.append(name, ...cells);
    return item;
  }

  // A row's element is made once and then only moved, so that a list that
  // grows leaves no elements behind for the collector, and the browser lays
  // out only the rows that came or moved.
  const rowElements = new WeakMap();
  function placedRow(row, index) {
    let item = rowElements.get(row);
    if (!item) {
      item = rowElement(row);
      rowElements.set(row, item);
    }
    const top = `${index * ROW_HEIGHT}px`;
    if (item.style.top !== top) {
      item.style.top = top;
    }
    // A screen reader hears where the row stands in the whole list, of which
    // only a part is drawn.
    item.setAttribute('aria-posinset', index + 1);
    item.setAttribute('aria-setsize', rows.length);
    return item;
  }

  // Makes the list's children these elements, in this order (the order a
  // screen reader and the keyboard follow), touching only those that differ.
  function showElements(elements) {
    let cursor = rowList.firstChild;
    for (const element of elements) {
      if (element === cursor) {
        cursor = cursor.nextSibling;
      } else {
        rowList.insertBefore(element, cursor);
      }
    }
    while (cursor) {
      const next = cursor.nextSibling;
      cursor.remove();
      cursor = next;
    }
  }

  // Draws the rows around the scroll position; only when the view nears
  // the edge of those drawn, unless the rows changed.
  function drawRows(changed) {
    if (rowsStale) {
      rows = outputs.flat();
      rowsStale = false;
    }
    rowList.style.height = `${rows.length * ROW_HEIGHT}px`;
    const first = Math.floor(rowsBox.scrollTop / ROW_HEIGHT);
    const last = first + Math.ceil(rowsBox.clientHeight / ROW_HEIGHT);
    const near = (first < windowStart + WINDOW_MARGIN && windowStart > 0)
      || (last > windowStart + WINDOW_ROWS - WINDOW_MARGIN && windowStart + WINDOW_ROWS < rows.length);
    if (!changed && !near) {
      return;
    }
    const start = Math.max(0, Math.min(Math.floor((first + last - WINDOW_ROWS) / 2), rows.length - WINDOW_ROWS));
    windowStart = start;
    showElements(rows.slice(start, start + WINDOW_ROWS).map((row, i) => placedRow(row, start + i)));
    rowsBox.hidden = rows.length === 0;
  }

  function drawCounts() {
    summary.dataset.converted = counts.converted;
    summary.dataset.changed = counts.changed;
    summary.dataset.refused = counts.refused;
    summary.dataset.carried = counts.carried;
    summary.textContent = `${plural(counts.converted, 'image', 'images')} converted, `
      + `${plural(counts.changed, 'name', 'names')} changed, ${plural(counts.refused, 'file', 'files')} refused, `
      + `${plural(counts.carried, 'other file', 'other files')} carried over.`;
    if (runInfo) {
      const seconds = Math.max((performance.now() - runInfo.started) / 1000, 0.001);
      progress.value = runInfo.done;
      progressText.textContent = `${runInfo.done.toLocaleString('en')} of ${inputs.length.toLocaleString('en')}`
        + ` files, ${Math.round(runInfo.done / seconds).toLocaleString('en')} files/s,`
        + ` ${(runInfo.bytes / seconds / 1e6).toFixed(1)} MB/s`;
    }
  }

  let drawTimer = null;
  function drawSoon() {
    drawTimer ??= setTimeout(() => {
      drawTimer = null;
      drawCounts();
      drawRows(true);
    }, DRAW_INTERVAL_MS);
  }

  function count(item, sign) {
    counts[item.status] += sign;
    counts.changed += sign * (item.changed ?? 0);
  }

  // A file of the output of chosen file `index`. An archive's file that
  // would land on a path already taken is named apart.
  function addItem(index, item) {
    const row = { ...item };
    if (row.fromArchive && row.status !== 'refused') {
      if (taken.has(row.path)) {
        row.given = row.path;
        row.path = freeName(row.path, taken);
      }
      taken.add(row.path);
    }
    outputs[index].push(row);
    count(row, 1);
    rowsStale = true;
    drawSoon();
  }

  // An archive that turned out damaged: what it gave is dropped, and it is
  // named instead.
  function replaceItems(index, item) {
    outputs[index].forEach((row) => count(row, -1));
    outputs[index] = [];
    addItem(index, item);
  }

  function showMessages() {
    const refused = rows.filter(({ status: state }) => state === 'refused');
    messages.replaceChildren(...refused.slice(0, MESSAGES_SHOWN).map(({ message }) => {
      const item = document.createElement('li');
      item.className = 'message';
      item.textContent = message;
      return item;
    }));
    messagesMore.hidden = refused.length <= MESSAGES_SHOWN;
    messagesMore.textContent = `${plural(refused.length - MESSAGES_SHOWN, 'more file', 'more files')} refused: `
      + 'the report names each one.';
    messagesBox.hidden = refused.length === 0;
  }

  function renameNote() {
    const renamed = rows.filter((row) => row.given !== row.path && row.status !== 'refused');
    zipNote.hidden = renamed.length === 0;
    zipNote.textContent = renamed.length === 0 ? ''
      : 'Some files would land on the same path; in the .zip they are named '
        + renamed.slice(0, 20).map((row) => `"${row.path}" (from "${row.given}")`).join(', ')
        + (renamed.length > 20 ? `, and ${renamed.length - 20} more: see the report.` : '.');
  }

  function setWorking(working) {
    results.dataset.state = working ? 'working' : 'done';
    results.setAttribute('aria-busy', working);
    progressBox.hidden = !working;
    zipButton.disabled = working || !rows.some((row) => row.blob);
    reportButton.disabled = working || rows.length === 0;
  }

  // Converts every chosen file in the chosen direction, on all workers at
  // once; a new run stops the one before.
  async function convertAll() {
    const run = (currentRun += 1);
    liveRun = run;
    pool.cancel('file');
    results.dataset.run = run;
    const way = direction();
    outputs = inputs.map(() => []);
    rows = [];
    rowsStale = false;
    counts = { converted: 0, changed: 0, refused: 0, carried: 0 };
    taken = new Set(inputs.map(({ out }) => out));
    runInfo = { started: performance.now(), done: 0, bytes: 0, way };
    messages.replaceChildren();
    messagesBox.hidden = true;
    details.replaceChildren();
    progress.max = inputs.length;
    rowsBox.scrollTop = 0;
    setWorking(true);
    drawCounts();
    drawRows(true);
    status.textContent = `Converting ${plural(inputs.length, 'file', 'files')}…`;

    await Promise.all(inputs.map(async ({ file, path, out }, index) => {
      let answer;
      try {
        answer = await pool.run('file', { file, out, given: path, direction: way },
          { onItem: (item) => run === liveRun && addItem(index, item) });
      } catch {
        answer = { failed: { path, given: path, format: '', status: 'refused',
          message: `ERROR: File '${path}' could not be read.` } };
      }
      if (run !== liveRun) {
        return;
      }
      if (answer?.failed) {
        replaceItems(index, answer.failed);
      }
      runInfo.done += 1;
      runInfo.bytes += file.size;
      progress.value = runInfo.done;
    }));
    if (run === liveRun) {
      finishRun(way);
    }
  }

  function finishRun(way, note = '') {
    clearTimeout(drawTimer);
    drawTimer = null;
    drawCounts();
    drawRows(true);
    runInfo = null;
    showMessages();
    renameNote();
    setWorking(false);
    const told = [`${plural(counts.converted, 'image', 'images')} converted`];
    if (counts.refused > 0) {
      told.push(`${plural(counts.refused, 'file', 'files')} refused`);
    }
    if (counts.carried > 0) {
      told.push(`${plural(counts.carried, 'other file', 'other files')} carried over`);
    }
    status.textContent = `${note}${told.join(', ')}.`;
    results.dataset.direction = way;
    if (openPath) {
      openRow(openPath).catch(failed);
    }
  }

  // Stops the run: what is converted so far stays, and may be downloaded.
  function cancel() {
    if (results.dataset.state !== 'working') {
      return;
    }
    pool.cancel('file');
    liveRun = 0;
    rowsStale = true;
    const note = `Cancelled after ${runInfo.done.toLocaleString('en')} of ${plural(inputs.length, 'file', 'files')}: `;
    finishRun(runInfo.way, note);
  }

  function choose(chosen) {
    if (chosen.length === 0) {
      return;
    }
    inputs = plan(chosen);
    openPath = null;
    convertAll().catch(failed);
  }

  function failed(error) {
    results.dataset.state = 'failed';
    progressBox.hidden = true;
    status.textContent = `The files could not be converted: ${error.message}`;
  }

  // The .zip of every file that lands in the output, deflated by the
  // workers a few at a time ahead of the one added, and gathered as Blobs.
  async function downloadZip() {
    const landed = rows.filter((row) => row.blob);
    zipButton.disabled = true;
    const parts = [];
    let pending = [];
    let pendingBytes = 0;
    let failure = null;
    const zip = new fflate.Zip((error, chunk, final) => {
      if (error) {
        failure = error;
        return;
      }
      pending.push(chunk);
      pendingBytes += chunk.length;
      if (final || pendingBytes >= ZIP_PART_BYTES) {
        parts.push(new Blob(pending));
        pending = [];
        pendingBytes = 0;
      }
    });
    const mtime = Date.now();
    const deflated = [];
    try {
      for (let i = 0; i < landed.length && !failure; i += 1) {
        for (let ahead = deflated.length; ahead < Math.min(landed.length, i + 2 * POOL_SIZE); ahead += 1) {
          const deflating = pool.run('deflate', { blob: landed[ahead].blob });
          // Only the file being added may end the .zip; one further on
          // that fails is reported when its turn comes.
          deflating.catch(() => {});
          deflated.push(deflating);
        }
        const { data, crc, size } = await deflated[i].catch((error) => {
          throw new Error(`'${landed[i].path}' could not be read (${error.message})`);
        });
        deflated[i] = null;
        // An entry whose bytes are deflated already: fflate writes its
        // headers and the sizes and CRC it is given.
        const entry = { filename: landed[i].path, compression: 8, flag: 0, mtime, size, crc };
        zip.add(entry);
        entry.ondata(null, data, true);
        zipNote.hidden = false;
        zipNote.textContent = `Packing the .zip: ${i + 1} of ${landed.length} files.`;
      }
      zip.end();
      if (failure) {
        throw failure;
      }
      save(new Blob(parts, { type: 'application/zip' }), ZIP_NAME);
    } finally {
      renameNote();
      zipButton.disabled = results.dataset.state !== 'done' || !rows.some((row) => row.blob);
    }
  }

  // A field of RFC 4180: quoted when it holds a quote, a comma or a line end.
  const csvField = (value) => {
    const text = String(value ?? '');
    return /[",\r\n]/.test(text) ? `"${text.replaceAll('"', '""')}"` : text;
  };

  function report() {
    const lines = [['path', 'format', 'entries', 'changed', 'status', 'note'], ...rows.map((row) => [
      row.path,
      row.packed ? `${row.format} (${row.packed})` : row.format,
      row.status === 'converted' ? row.entries : '',
      row.status === 'converted' ? row.changed : '',
      { converted: 'converted', carried: 'carried over', refused: row.message }[row.status],
      row.given !== row.path && row.status !== 'refused' ? `renamed from "${row.given}"` : '',
    ])];
    return new Blob([lines.map((fields) => fields.map(csvField).join(',')).join('\r\n'), '\r\n'],
      { type: 'text/csv' });
  }

  // A dropped folder's files, with their paths from the folder on, its
  // children in the order of their names. Chromium gives a folder as a
  // handle (its entries do not open from file://); other browsers as an
  // entry, which lists its children a batch at a time, until an empty one.
  const byName = (a, b) => (a.name < b.name ? -1 : Number(a.name > b.name));
  async function walkHandle(handle, path, found) {
    if (handle.kind === 'file') {
      found.push({ file: await handle.getFile(), path });
      return;
    }
    const children = [];
    for await (const child of handle.values()) {
      children.push(child);
    }
    for (const child of children.sort(byName)) {
      await walkHandle(child, `${path}/${child.name}`, found);
    }
  }
  async function walkEntry(entry, found) {
    if (entry.isFile) {
      const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
      found.push({ file, path: entry.fullPath.replace(/^\//, '') });
      return;
    }
    const reader = entry.createReader();
    const batch = () => new Promise((resolve, reject) => reader.readEntries(resolve, reject));
    const children = [];
    for (let next = await batch(); next.length > 0; next = await batch()) {
      children.push(...next);
    }
    for (const child of children.sort(byName)) {
      await walkEntry(child, found);
    }
  }

  // Dropped files and folders. Each item is asked for all it can be at
  // once, while the drop event lasts; the first that reads is taken.
  function droppedFiles(transfer) {
    const items = [...transfer.items].filter((item) => item.kind === 'file').map((item) => ({
      handle: item.getAsFileSystemHandle?.() ?? null,
      entry: item.webkitGetAsEntry?.() ?? null,
      file: item.getAsFile(),
    }));
    return (async () => {
      const found = [];
      for (const { handle, entry, file } of items) {
        const opened = await handle?.catch(() => null);
        if (opened) {
          await walkHandle(opened, opened.name, found);
        } else if (entry) {
          await walkEntry(entry, found);
        } else if (file) {
          found.push({ file, path: file.name });
        }
      }
      return found;
    })();
  }

  fileInput.addEventListener('change', () => choose([...fileInput.files].map((file) => ({ file, path: file.name }))));
  folderInput.addEventListener('change', () => choose([...folderInput.files].map(
    (file) => ({ file, path: file.webkitRelativePath || file.name }))));

  for (const radio of document.querySelectorAll('input[name="direction"]')) {
    radio.addEventListener('change', () => {
      if (inputs.length > 0) {
        convertAll().catch(failed);
      }
    });
  }

  // A file carried over is read from the disk only now: one moved or
  // deleted since it was chosen leaves the converted images as they are.
  zipButton.addEventListener('click', () => downloadZip().catch((error) => {
    zipNote.hidden = false;
    zipNote.textContent = `The .zip could not be made: ${error.message}. Choose the files again.`;
  }));
  reportButton.addEventListener('click', () => save(report(), REPORT_NAME));
  cancelButton.addEventListener('click', cancel);
  rowsBox.addEventListener('scroll', () => requestAnimationFrame(() => drawRows(false)), { passive: true });

  // A file dropped beside the box would make the browser leave the page to
  // open it: every drop is caught, and the box takes it.
  for (const type of ['dragover', 'drop']) {
    window.addEventListener(type, (event) => event.preventDefault());
  }
  dropZone.addEventListener('dragover', (event) => {
    event.dataTransfer.dropEffect = 'copy';
    dropZone.classList.add('dragging');
  });
  dropZone.addEventListener('dragleave', () => dropZone.classList.remove('dragging'));
  dropZone.addEventListener('drop', (event) => {
    dropZone.classList.remove('dragging');
    const { files } = event.dataTransfer;
    droppedFiles(event.dataTransfer).then((found) => {
      if (found.every(({ file, path }) => file.name === path)) {
        // The input then names the dropped files, as if they had been chosen.
        fileInput.files = files;
      }
      choose(found);
    }).catch(failed);
  });

  pool.start()
    .then(() => pool.run('glyphs', {}))
    .then(
      (table) => {
        glyphs = table;
        if (inputs.length === 0) {
          status.textContent = 'Choose disk images, archives or a folder.';
        }
        results.dataset.state = results.dataset.state || 'ready';
      },
      (error) => {
        results.dataset.state = 'failed';
        status.textContent = `The converter could not be loaded: ${error.message}`;
      });
})();
