// SPDX-License-Identifier: MIT
// The report as CSV: a record per row of the output.

export const REPORT_NAME = 'd64marker-report.csv';

// A field of RFC 4180: quoted when it holds a quote, a comma or a line end.
const csvField = (value) => {
  const text = String(value ?? '');
  return /[",\r\n]/.test(text) ? `"${text.replaceAll('"', '""')}"` : text;
};

export function report(rows) {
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

