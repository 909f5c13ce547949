// SPDX-License-Identifier: MIT
// What the engine says of the kinds of file it knows (d64_source_kinds):
// their names, extensions and lengths, and which of them it converts. The
// page and the workers tell files apart by these alone.

// An archive's own kinds, which the workers unpack rather than convert.
export const ARCHIVE_KINDS = new Set(['zip', 'gzip']);
// No disk image is this large: an image-named entry declared larger is
// refused before a byte of it is inflated.
export const LARGEST_IMAGE = 16 * 1024 ** 2;

const extensionOf = (name) => {
  const slash = name.lastIndexOf('/');
  const dot = name.lastIndexOf('.');
  return dot > slash ? name.slice(dot + 1).toLowerCase() : '';
};

// Reads the engine's answer into the tests the page makes on names and
// lengths.
export function readKinds(json) {
  const { kinds } = JSON.parse(json);
  const converted = kinds.filter((kind) => kind.converted);
  const imageExtensions = new Set(converted.flatMap((kind) => kind.extensions));
  const imageSizes = new Set(converted.flatMap((kind) => kind.sizes));
  const extensionKind = new Map(kinds.flatMap((kind) => kind.extensions.map((extension) => [extension, kind.name])));
  return {
    kinds,
    // What the file input offers: every kind the page takes.
    accept: [...new Set(kinds.flatMap((kind) => kind.extensions))].map((extension) => `.${extension}`).join(','),
    imageNamed: (name) => imageExtensions.has(extensionOf(name)),
    imageSized: (size) => imageSizes.has(size),
    // An archive's entry is an image by its declared length or its name.
    isImageEntry: (name, size) => imageSizes.has(size) || imageExtensions.has(extensionOf(name)),
    archiveNamed: (name) => ARCHIVE_KINDS.has(extensionKind.get(extensionOf(name))),
    kindNamed: (name) => extensionKind.get(extensionOf(name)) ?? '',
    // The name without its extension when the extension is the kind's own:
    // 'release.zip' as a folder, 'disk.d64.gz' as what it holds.
    withoutExtension: (name, kind) => (extensionKind.get(extensionOf(name)) === kind
      ? name.slice(0, name.lastIndexOf('.')) : name),
  };
}
