// SPDX-License-Identifier: MIT
// The page asks for nothing beyond itself over a whole session: it loads,
// takes images, an archive and a gzip image from the file input and from a
// drop, converts them both ways and again in another direction, refuses
// one, shows a Koala picture, and gives downloads one by one, as a .zip and
// as a report; its workers ask for nothing either. Only the page's own file
// and data: or blob: URLs of its own making may be requested. The page's
// policy forbids the rest, and a request it blocks is a console error,
// which fails the test too. Served by a plain static web server, the page
// converts as well, and asks that server for nothing but itself.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { pathToFileURL } from 'node:url';

import {
  changeDirection, convertFiles, currentRun, demoImage, download, downloadImage, downloadZip, messages,
  noProblems, openPage, openRow, pagePath, requireModule, rows, runProgram, waitForRunAfter, withBrowser,
} from './browser.mjs';
import { blankImage, interleaved, setEntry, writeFile } from './d64.mjs';

// A disk with one Koala picture of plain black over 40 sectors.
function pictureDisk() {
  const image = blankImage({ diskName: 'ONE PICTURE' });
  const picture = new Uint8Array(10_003);
  picture[1] = 0x60;
  const sectors = [...interleaved(1), ...interleaved(2)];
  setEntry(image, [18, 1], 0, { name: '?BLACK', start: sectors[0], blocks: writeFile(image, sectors, picture) });
  return image;
}

// Drops the files on the drop box as a browser would hand them over.
async function dropFiles(page, files, direction) {
  await page.check(`#direction-${direction}`);
  const run = await currentRun(page);
  await page.evaluate((dropped) => {
    const transfer = new DataTransfer();
    for (const { name, base64 } of dropped) {
      transfer.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], name));
    }
    const zone = document.getElementById('drop-zone');
    for (const type of ['dragenter', 'dragover', 'drop']) {
      zone.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }
  }, files.map(({ name, bytes }) => ({ name, base64: Buffer.from(bytes).toString('base64') })));
  await waitForRunAfter(page, run, direction);
}

await withBrowser(async (browser) => {
  const pageUrl = pathToFileURL(pagePath()).href;
  const { page, problems, requests } = await openPage(browser);
  const policy = await page.getAttribute('meta[http-equiv="Content-Security-Policy"]', 'content');
  assert.match(policy ?? '', /(^|;)\s*default-src 'none'/, 'the page forbids requests by default');

  const demo = demoImage();
  const pictures = { name: 'pictures.d64', bytes: pictureDisk() };
  const short = { name: 'short.d64', bytes: new Uint8Array(1000) };
  const { zipSync, gzipSync } = requireModule('fflate');
  const release = { name: 'release.zip', bytes: zipSync({ 'disk.d64': demo.bytes, 'release.nfo': new Uint8Array(9) }) };
  const packed = { name: 'packed.d64.gz', bytes: gzipSync(demo.bytes) };

  await convertFiles(page, [demo, pictures, short, release, packed], 'both');
  // The page takes the chosen files and empties the input, which would
  // otherwise keep them all as the page's state.
  assert.equal(await page.evaluate(() => document.getElementById('file-input').files.length), 0,
    'the input keeps the chosen files');
  assert.equal(await (await openRow(page, pictures.name)).locator('canvas[data-picture]').count(), 1,
    'the picture has a thumbnail');
  assert.deepEqual(await messages(page), [runProgram('both', short.name, short.bytes).message]);
  const single = await downloadImage(page, demo.name);
  assert.ok(single.bytes.equals(runProgram('both', demo.name, demo.bytes).bytes));

  await changeDirection(page, 'std');
  const zip = await downloadZip(page);
  assert.deepEqual(Object.keys(zip.files).sort(), [demo.name, packed.name, pictures.name, release.name],
    'each chosen file as one entry, the archive as itself');
  assert.deepEqual(Object.keys(zip.landed).sort(),
    [demo.name, packed.name, pictures.name, 'release/disk.d64', 'release/release.nfo']);
  assert.ok(Buffer.from(zip.landed['release/disk.d64']).equals(runProgram('std', 'disk.d64', demo.bytes).bytes),
    'the image inside the archive, converted');
  assert.ok(Buffer.from(zip.files[demo.name]).equals(runProgram('std', demo.name, demo.bytes).bytes));
  const report = await download(page, '#download-report');
  assert.match(report.bytes.toString('utf8'), /^path,format,entries,changed,status,note\r\n(.*\r\n){6}$/,
    'a header and a line per file');

  // A drop replaces the chosen images, and the page stays where it is.
  await dropFiles(page, [demo], 'koala');
  assert.equal(page.url(), pageUrl, 'a drop made the browser leave the page');
  assert.deepEqual(await rows(page), [{ path: demo.name, status: 'converted' }]);
  const dropped = await downloadImage(page, demo.name);
  assert.ok(dropped.bytes.equals(runProgram('koala', demo.name, demo.bytes).bytes));

  // The conversions ran in workers of the page's own making, whose requests
  // the recording holds too.
  const workers = page.workers().map((worker) => worker.url());
  assert.ok(workers.length > 0 && workers.every((url) => url.startsWith('blob:')),
    `the page's workers: ${workers.join(', ')}`);
  assert.ok(requests.includes(pageUrl), 'the page itself is among the requests: the recording works');
  const foreign = requests.filter((url) => url !== pageUrl && !/^(data|blob):/.test(url));
  assert.deepEqual(foreign, [], 'requests beyond the page');
  console.log(`network: ${requests.length} requests, all the page's own`);
  noProblems(problems);

  // The same page from a web server on the loopback, which records what it
  // is asked for and answers everything but the page with 404.
  const served = [];
  const server = createServer((request, response) => {
    served.push(request.url);
    if (request.url === '/d64marker.html') {
      response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      response.end(readFileSync(pagePath()));
    } else {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  try {
    const url = `http://127.0.0.1:${server.address().port}/d64marker.html`;
    const http = await openPage(browser, { url });
    await convertFiles(http.page, [demo], 'std');
    const overHttp = await downloadImage(http.page, demo.name);
    assert.ok(overHttp.bytes.equals(runProgram('std', demo.name, demo.bytes).bytes),
      'the served page converts as the program does');
    assert.deepEqual(http.requests.filter((request) => !/^(data|blob):/.test(request)), [url]);
    assert.deepEqual(served, ['/d64marker.html'], 'the server was asked for more than the page');
    noProblems(http.problems);
    console.log('network: served over HTTP, 1 request, the page itself');
  } finally {
    server.close();
  }
});
