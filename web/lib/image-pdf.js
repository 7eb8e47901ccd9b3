// A PDF file of JPEG pictures, one picture per page, assembled as a Blob from the pictures' own
// Blobs. The pictures never enter the script heap as strings or byte arrays, so making the PDF of
// a whole class holds little more than the file itself, which the browser keeps outside the heap.

const POINTS_PER_MM = 72 / 25.4;
const A4_MM = [210, 297];

// A page format in mm: 'a4' or [width, height].
function pageSizeMm(format) {
  return format === 'a4' ? A4_MM : format;
}

const number = (value) => String(Math.round(value * 1000) / 1000);

export function createImagePdf() {
  // Strings (ASCII, so their length is their size in bytes) and Blobs, in file order.
  const parts = ['%PDF-1.4\n'];
  let size = parts[0].length;
  const offsets = [];
  const pageIds = [];

  const write = (part) => {
    parts.push(part);
    size += typeof part === 'string' ? part.length : part.size;
  };
  const begin = (id) => {
    offsets[id] = size;
    write(`${id} 0 obj\n`);
  };

  // Object ids: 1 the catalogue, 2 the page tree, then three per page (page, contents, picture).
  let nextId = 3;
  return {
    // `jpeg` is a Blob of a baseline RGB JPEG `widthPx` × `heightPx`; `place` is {format, x, y,
    // width, height} in mm, x and y from the page's top left corner.
    addPage(jpeg, widthPx, heightPx, place) {
      if (offsets[1] !== undefined) throw new Error('The PDF is already closed');
      const [pageWidth, pageHeight] = pageSizeMm(place.format).map((mm) => mm * POINTS_PER_MM);
      const page = nextId;
      nextId += 3;
      pageIds.push(page);
      begin(page);
      write(
        `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${number(pageWidth)} ${number(pageHeight)}] ` +
          `/Resources << /XObject << /Im0 ${page + 2} 0 R >> >> /Contents ${page + 1} 0 R >>\nendobj\n`,
      );
      const width = place.width * POINTS_PER_MM;
      const height = place.height * POINTS_PER_MM;
      const left = place.x * POINTS_PER_MM;
      const bottom = pageHeight - place.y * POINTS_PER_MM - height;
      const drawing = `q ${number(width)} 0 0 ${number(height)} ${number(left)} ${number(bottom)} cm /Im0 Do Q`;
      begin(page + 1);
      write(`<< /Length ${drawing.length} >>\nstream\n${drawing}\nendstream\nendobj\n`);
      begin(page + 2);
      write(
        `<< /Type /XObject /Subtype /Image /Width ${widthPx} /Height ${heightPx} /ColorSpace /DeviceRGB ` +
          `/BitsPerComponent 8 /Filter /DCTDecode /Length ${jpeg.size} >>\nstream\n`,
      );
      write(jpeg);
      write('\nendstream\nendobj\n');
    },

    get pageCount() {
      return pageIds.length;
    },

    // Closes the file; no page can be added after it.
    toBlob() {
      if (!pageIds.length) throw new Error('The PDF has no pages');
      if (offsets[1] !== undefined) throw new Error('The PDF is already closed');
      begin(1);
      write('<< /Type /Catalog /Pages 2 0 R >>\nendobj\n');
      begin(2);
      write(
        `<< /Type /Pages /Kids [${pageIds.map((id) => `${id} 0 R`).join(' ')}] /Count ${pageIds.length} >>\nendobj\n`,
      );
      const xref = size;
      const rows = ['0000000000 65535 f \n'];
      for (let id = 1; id < nextId; id++) rows.push(`${String(offsets[id]).padStart(10, '0')} 00000 n \n`);
      write(
        `xref\n0 ${nextId}\n${rows.join('')}trailer\n<< /Size ${nextId} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`,
      );
      return new Blob(parts, { type: 'application/pdf' });
    },
  };
}
