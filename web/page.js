// SPDX-License-Identifier: MIT
// The page: takes D64 images from the file input or a drop, converts each with
// the engine in the chosen direction, lists its directory before and after,
// shows its Koala pictures and offers the converted images for download, one
// by one or together in a .zip. The bytes are decided by the engine alone;
// this file only shows them.

/* global loadD64Engine, fflate */

(() => {
  'use strict';

  const PADDING = 0xA0;         // fills a name or disk name after its last character
  const NAME_LENGTH = 16;
  const QUOTE_COLUMN = 5;       // a C64 lines up the names' opening quotes here
  const ZIP_NAME = 'd64marker-images.zip';

  const input = document.getElementById('file-input');
  const dropZone = document.getElementById('drop-zone');
  const progressBox = document.getElementById('progress-box');
  const progress = document.getElementById('progress');
  const status = document.getElementById('status');
  const zipButton = document.getElementById('download-zip');
  const zipNote = document.getElementById('zip-note');
  const messagesBox = document.getElementById('messages-box');
  const messages = document.getElementById('messages');
  const results = document.getElementById('results');

  const enginePromise = loadD64Engine();

  // The chosen files, read once, so that a new direction converts them again
  // without asking for them again.
  let sources = [];
  // What the download-all button zips: the images the last run accepted.
  let converted = [];
  // Each run takes a number; a run that sees a newer number stops, so a new
  // choice or direction in the middle of a long run wins.
  let currentRun = 0;

  const hex = (byte) => `0x${byte.toString(16).toUpperCase().padStart(2, '0')}`;

  function direction() {
    return document.querySelector('input[name="direction"]:checked').value;
  }

  // Two sources of the same name would overwrite each other in a .zip: the
  // later ones become "name (2).d64", "name (3).d64" and so on.
  function uniqueNames(names) {
    const taken = new Set(names);
    const seen = new Set();
    return names.map((name) => {
      if (!seen.has(name)) {
        seen.add(name);
        return name;
      }
      const dot = name.lastIndexOf('.');
      const stem = dot > 0 ? name.slice(0, dot) : name;
      const extension = dot > 0 ? name.slice(dot) : '';
      let count = 2;
      while (taken.has(`${stem} (${count})${extension}`)) {
        count += 1;
      }
      const unique = `${stem} (${count})${extension}`;
      taken.add(unique);
      seen.add(unique);
      return unique;
    });
  }

  // The bytes of a name as text, up to the padding: for labels, not for
  // the listing, which shows every byte.
  function nameText(engine, bytes) {
    const end = bytes.indexOf(PADDING);
    return bytes.slice(0, end < 0 ? bytes.length : end).map((byte) => engine.glyph(byte).text).join('');
  }

  // One name byte as a C64 shows it: its character, in reverse video when a
  // C64 shows it so, with the byte's value on hover. A first character that
  // the conversion changes is marked in both listings, for the eye and for
  // a screen reader.
  function byteSpan(engine, byte, change) {
    const glyph = engine.glyph(byte);
    const span = document.createElement('span');
    span.className = glyph.reversed ? 'ch reversed' : 'ch';
    span.textContent = glyph.text;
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

  function appendBytes(engine, line, bytes, changeAt0) {
    bytes.forEach((byte, index) => line.append(byteSpan(engine, byte, index === 0 ? changeAt0 : null)));
  }

  // The directory as LOAD"$",8 and LIST show it: the header line in reverse
  // video, a line per file in use, the blocks free. changes[i] says how file
  // i's first byte changes, or is null.
  function listingElement(engine, listing, changes, before, labelIds) {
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
    appendBytes(engine, header, listing.disk_name, null);
    header.append('" ');
    appendBytes(engine, header, listing.disk_id, null);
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
      appendBytes(engine, line, file.name.slice(0, inside), change);
      line.append('"');
      file.name.slice(inside).forEach((byte) => line.append(byteSpan(engine, byte, null)));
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
  function thumbnails(engine, bytes, before, after, sectionName) {
    const box = document.createElement('div');
    box.className = 'thumbnails';
    before.files.forEach((file, index) => {
      if (!file.koala) {
        return;
      }
      const rgba = engine.koala_rgba(bytes, file.start);
      if (!rgba) {
        return;
      }
      const name = nameText(engine, after.files[index].name);
      const figure = document.createElement('figure');
      figure.className = 'thumbnail';
      const canvas = document.createElement('canvas');
      canvas.width = engine.KOALA_WIDTH;
      canvas.height = engine.KOALA_HEIGHT;
      canvas.dataset.koala = name;
      canvas.setAttribute('role', 'img');
      canvas.setAttribute('aria-label', `Koala picture "${name}" on ${sectionName}`);
      canvas.getContext('2d').putImageData(
        new ImageData(rgba, engine.KOALA_WIDTH, engine.KOALA_HEIGHT), 0, 0);
      const caption = document.createElement('figcaption');
      caption.textContent = name;
      figure.append(canvas, caption);
      box.append(figure);
    });
    return box.childElementCount > 0 ? box : null;
  }

  // Hands bytes to the browser as a download of the given name.
  function save(bytes, name, type) {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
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

  // The section of one accepted image: its name, what changed, its download,
  // both listings and its pictures.
  // The engine converts only an image whose directory chain it can follow,
  // so both listings are there.
  function imageSection(engine, source, index, result) {
    const before = engine.list(source.bytes);
    const after = engine.list(result.bytes);
    const section = document.createElement('section');
    section.className = 'image';
    section.dataset.file = source.uniqueName;
    const headingId = `image-${index}-heading`;
    section.setAttribute('aria-labelledby', headingId);

    const heading = document.createElement('h2');
    heading.id = headingId;
    heading.textContent = source.uniqueName;

    const summary = document.createElement('p');
    summary.className = 'summary';
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'download';
    button.dataset.download = source.uniqueName;
    button.textContent = `Download ${source.name}`;
    button.addEventListener('click', () => save(result.bytes, source.name, 'application/octet-stream'));
    section.append(heading, summary, button);

    const changes = before.files.map((file, i) => {
      const from = file.name[0];
      const to = after.files[i].name[0];
      return from === to ? null : { from, to };
    });
    const changed = changes.filter(Boolean).length;
    summary.textContent = `${result.entries} ${result.entries === 1 ? 'entry' : 'entries'} in use, `
      + `${changed} first ${changed === 1 ? 'character' : 'characters'} changed.`;

    const listings = document.createElement('div');
    listings.className = 'listings';
    for (const [label, listing, isBefore] of [['Before', before, true], ['After', after, false]]) {
      const figure = document.createElement('figure');
      figure.className = 'listing-box';
      const caption = document.createElement('figcaption');
      caption.id = `image-${index}-${isBefore ? 'before' : 'after'}`;
      caption.textContent = label;
      figure.append(caption,
        listingElement(engine, listing, changes, isBefore, `${headingId} ${caption.id}`));
      listings.append(figure);
    }
    section.append(listings);

    const pictures = thumbnails(engine, source.bytes, before, after, source.uniqueName);
    if (pictures) {
      section.append(pictures);
    }
    return section;
  }

  function showMessage(text) {
    const item = document.createElement('li');
    item.className = 'message';
    item.textContent = text;
    messages.append(item);
    messagesBox.hidden = false;
  }

  function plural(count, one, many) {
    return `${count} ${count === 1 ? one : many}`;
  }

  // Converts every chosen source in the chosen direction and shows the
  // outcome, one source at a time, giving the browser a turn between them so
  // the progress bar moves.
  async function convertAll() {
    const run = ++currentRun;
    results.dataset.run = run;
    results.dataset.state = 'working';
    zipButton.disabled = true;
    converted = [];
    const engine = await enginePromise;
    if (run !== currentRun) {
      return;
    }
    const way = direction();
    results.replaceChildren();
    messages.replaceChildren();
    messagesBox.hidden = true;
    progress.max = sources.length;
    progress.value = 0;
    progressBox.hidden = sources.length < 2;

    // Said once, not per image: the status is read out on every change.
    status.textContent = `Converting ${plural(sources.length, 'image', 'images')}…`;
    const accepted = [];
    for (const [index, source] of sources.entries()) {
      source.bytes ??= new Uint8Array(await source.file.arrayBuffer());
      if (run !== currentRun) {
        return;
      }
      const result = engine.convert(source.bytes, source.name, way);
      if (result.ok) {
        results.append(imageSection(engine, source, index, result));
        accepted.push({ name: source.uniqueName, bytes: result.bytes });
      } else {
        showMessage(result.message);
      }
      progress.value = index + 1;
      await new Promise((resolve) => setTimeout(resolve, 0));
      if (run !== currentRun) {
        return;
      }
    }

    converted = accepted;
    zipButton.disabled = accepted.length === 0;
    progressBox.hidden = true;
    const refused = sources.length - accepted.length;
    status.textContent = `${plural(accepted.length, 'image', 'images')} converted`
      + (refused > 0 ? `, ${plural(refused, 'image', 'images')} refused.` : '.');
    results.dataset.direction = way;
    results.dataset.state = 'done';
  }

  function choose(files) {
    if (files.length === 0) {
      return;
    }
    const names = uniqueNames(files.map((file) => file.name));
    sources = files.map((file, i) => ({ file, name: file.name, uniqueName: names[i], bytes: null }));
    const renamed = sources.filter((source) => source.uniqueName !== source.name);
    zipNote.hidden = renamed.length === 0;
    zipNote.textContent = renamed.length === 0 ? ''
      : 'Some images share a name; in the .zip they are named '
        + renamed.map((source) => `"${source.uniqueName}" (from "${source.name}")`).join(', ') + '.';
    convertAll().catch(failed);
  }

  function failed(error) {
    results.dataset.state = 'failed';
    progressBox.hidden = true;
    status.textContent = `The images could not be converted: ${error.message}`;
  }

  input.addEventListener('change', () => choose([...input.files]));

  for (const radio of document.querySelectorAll('input[name="direction"]')) {
    radio.addEventListener('change', () => {
      if (sources.length > 0) {
        convertAll().catch(failed);
      }
    });
  }

  zipButton.addEventListener('click', () => {
    const files = Object.fromEntries(converted.map((image) => [image.name, image.bytes]));
    save(fflate.zipSync(files, { level: 6 }), ZIP_NAME, 'application/zip');
  });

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
    const files = [...event.dataTransfer.files];
    if (files.length > 0) {
      // The input then names the dropped files, as if they had been chosen.
      input.files = event.dataTransfer.files;
      choose(files);
    }
  });

  enginePromise.then(
    () => {
      if (sources.length === 0) {
        status.textContent = 'Choose one or more D64 images.';
      }
      results.dataset.state = results.dataset.state || 'ready';
    },
    (error) => {
      results.dataset.state = 'failed';
      status.textContent = `The converter could not be loaded: ${error.message}`;
    });
})();
