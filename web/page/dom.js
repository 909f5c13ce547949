// SPDX-License-Identifier: MIT
// The page's elements, found once, and the small helpers every part uses to
// word counts and bytes.

const IDS = {
  fileInput: 'file-input',
  folderInput: 'folder-input',
  chooseFiles: 'choose-files',
  openFolder: 'open-folder',
  outputFolder: 'output-folder',
  outputFolderHint: 'output-folder-hint',
  outputFolderName: 'output-folder-name',
  outputFolderClear: 'output-folder-clear',
  dropZone: 'drop-zone',
  progressBox: 'progress-box',
  progress: 'progress',
  progressText: 'progress-text',
  cancel: 'cancel',
  status: 'status',
  zipButton: 'download-zip',
  reportButton: 'download-report',
  saveBox: 'save-box',
  saveBack: 'save-back',
  saveBackName: 'save-back-name',
  saveProgress: 'save-progress',
  saveBar: 'save-bar',
  saveText: 'save-text',
  saveCancel: 'save-cancel',
  saveMessages: 'save-messages',
  replaceDialog: 'replace-dialog',
  replaceText: 'replace-text',
  replaceConfirm: 'replace-confirm',
  replaceCancel: 'replace-cancel',
  zipNote: 'zip-note',
  messagesBox: 'messages-box',
  messages: 'messages',
  messagesMore: 'messages-more',
  messagesCount: 'messages-count',
  filters: 'filters',
  filterText: 'filter-text',
  filterNote: 'filter-note',
  results: 'results',
  summary: 'summary',
  rowsBox: 'rows-box',
  rowList: 'rows',
  details: 'details',
  gallery: 'gallery',
  galleryHeading: 'gallery-heading',
  galleryBox: 'gallery-box',
  galleryGrid: 'gallery-grid',
  galleryDownload: 'gallery-download',
  galleryFormat: 'gallery-format',
  galleryDialog: 'gallery-dialog',
  galleryDialogTitle: 'gallery-dialog-title',
  galleryDialogPath: 'gallery-dialog-path',
  galleryDialogPrev: 'gallery-dialog-prev',
  galleryDialogNext: 'gallery-dialog-next',
  galleryDialogCanvas: 'gallery-dialog-canvas',
  galleryDialogClose: 'gallery-dialog-close',
  galleryDialogPng: 'gallery-dialog-png',
  galleryDialogFile: 'gallery-dialog-file',
};

// The list's filter buttons, by the kind of row each leaves.
const FILTER_IDS = {
  all: 'show-all', changed: 'show-changed', refused: 'show-refused', carried: 'show-carried',
};

const byId = (ids) => Object.fromEntries(Object.entries(ids).map(([key, id]) => [key, document.getElementById(id)]));

export const findElements = () => ({ ...byId(IDS), filterButtons: byId(FILTER_IDS) });

export const plural = (count, one, many) => `${count.toLocaleString('en')} ${count === 1 ? one : many}`;
export const hex = (byte) => `0x${byte.toString(16).toUpperCase().padStart(2, '0')}`;
export const baseName = (path) => path.slice(path.lastIndexOf('/') + 1);
// A size for the eye, in MB, or in KB below 1 MB, where a PNG of a few KB
// would read "0.0 MB".
export const megabytes = (bytes) => (bytes < 1e6 ? `${(bytes / 1e3).toFixed(1)} KB` : `${(bytes / 1e6).toFixed(1)} MB`);

// A task after the next frame, so that what was drawn before is on the
// screen: a frame's callback, or, where the page is not shown and draws no
// frames, a timer.
const FRAME_WAIT_MS = 100;
export const afterFrame = () => new Promise((resolve) => {
  const timer = setTimeout(resolve, FRAME_WAIT_MS);
  requestAnimationFrame(() => {
    clearTimeout(timer);
    setTimeout(resolve, 0);
  });
});

// Whether the browser picks folders as handles, which can be written into.
export const canPickFolder = () => typeof window.showDirectoryPicker === 'function';
