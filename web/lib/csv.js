// CSV files: the one writer of the text of every CSV file the application saves.

// The text of a CSV file from rows (arrays of values): a UTF-8 byte-order mark, then every value
// in double quotes with inner quotes doubled, values joined by commas, rows by line feeds. Every
// CSV file the application writes comes from here: without the mark, spreadsheet programs read
// the file in the system's code page and Hindi names turn to garbage.
export function toCsv(rows) {
  const text = rows
    .map((row) =>
      row.map((v) => '"' + String(v === null || v === undefined ? '' : v).replace(/"/g, '""') + '"').join(','),
    )
    .join('\n');
  return '\uFEFF' + text;
}
