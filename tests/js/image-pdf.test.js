// The PDF of pictures: every cross-reference points at its object, each page has its size and
// its picture where the placement puts it, and the pictures' bytes go into the file unchanged.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createImagePdf } from '../../web/lib/image-pdf.js';

const PT = 72 / 25.4;

// Bytes standing for a JPEG: every byte value, so that a text conversion anywhere would show.
function pictureBytes(seed, length) {
  return Uint8Array.from({ length }, (_, i) => (i * 31 + seed) & 0xff);
}

async function pdfOf(pages) {
  const doc = createImagePdf();
  for (const page of pages) doc.addPage(new Blob([page.bytes]), page.widthPx, page.heightPx, page.place);
  return Buffer.from(await doc.toBlob().arrayBuffer());
}

function objectText(file, offset) {
  return file.subarray(offset, offset + 200).toString('latin1');
}

const PAGES = [
  {
    bytes: pictureBytes(1, 700),
    widthPx: 2100,
    heightPx: 1400,
    place: { format: [297, 200], x: 5, y: 5, width: 287, height: 190 },
  },
  {
    bytes: pictureBytes(2, 256),
    widthPx: 1588,
    heightPx: 2000,
    place: { format: 'a4', x: 8, y: 8, width: 194, height: 244.3 },
  },
  {
    bytes: pictureBytes(3, 1),
    widthPx: 10,
    heightPx: 10,
    place: { format: [297, 320], x: 5, y: 5, width: 287, height: 310 },
  },
];

describe('a PDF of pictures', () => {
  test('the cross-reference table points at every object and the trailer at the table', async () => {
    const file = await pdfOf(PAGES);
    const text = file.toString('latin1');
    assert.ok(text.startsWith('%PDF-1.4\n'));
    assert.ok(text.endsWith('%%EOF\n'));
    const xrefAt = Number(/startxref\n(\d+)\n%%EOF\n$/.exec(text)[1]);
    assert.equal(text.slice(xrefAt, xrefAt + 5), 'xref\n');
    const [, first, count] = /^xref\n(\d+) (\d+)\n/.exec(text.slice(xrefAt));
    assert.equal(Number(first), 0);
    assert.equal(Number(count), 3 + 3 * PAGES.length);
    const rows = text
      .slice(xrefAt)
      .split('\n')
      .slice(2, 2 + Number(count));
    rows.slice(1).forEach((row, i) => {
      assert.match(row, /^\d{10} 00000 n $/);
      assert.ok(objectText(file, Number(row.slice(0, 10))).startsWith(`${i + 1} 0 obj\n`), `object ${i + 1}`);
    });
    assert.match(text, new RegExp(`trailer\\n<< /Size ${count} /Root 1 0 R >>`));
    assert.equal((text.match(/\/Type \/Page\b(?!s)/g) || []).length, PAGES.length);
  });

  test('each page: its size in points, the picture placed from the top left, its bytes unchanged', async () => {
    const file = await pdfOf(PAGES);
    const text = file.toString('latin1');
    const boxes = [...text.matchAll(/\/MediaBox \[0 0 ([\d.]+) ([\d.]+)\]/g)].map((m) => [Number(m[1]), Number(m[2])]);
    const drawings = [...text.matchAll(/q ([\d.]+) 0 0 ([\d.]+) ([\d.]+) (-?[\d.]+) cm \/Im0 Do Q/g)].map((m) =>
      m.slice(1).map(Number),
    );
    const pictures = [
      ...text.matchAll(/\/Width (\d+) \/Height (\d+) [^>]*\/Filter \/DCTDecode \/Length (\d+) >>\nstream\n/g),
    ];
    PAGES.forEach((page, i) => {
      const [width, height] = page.place.format === 'a4' ? [210, 297] : page.place.format;
      assert.ok(
        Math.abs(boxes[i][0] - width * PT) < 0.01 && Math.abs(boxes[i][1] - height * PT) < 0.01,
        `page ${i} size`,
      );
      const [w, h, x, y] = drawings[i];
      const { place } = page;
      assert.ok(
        Math.abs(w - place.width * PT) < 0.01 && Math.abs(h - place.height * PT) < 0.01,
        `page ${i} picture size`,
      );
      assert.ok(Math.abs(x - place.x * PT) < 0.01, `page ${i} left`);
      assert.ok(Math.abs(y - (height - place.y - place.height) * PT) < 0.01, `page ${i} bottom`);
      assert.deepEqual(pictures[i].slice(1, 4).map(Number), [page.widthPx, page.heightPx, page.bytes.length]);
      const start = pictures[i].index + pictures[i][0].length;
      assert.deepEqual(new Uint8Array(file.subarray(start, start + page.bytes.length)), page.bytes);
      assert.equal(
        file.subarray(start + page.bytes.length, start + page.bytes.length + 11).toString(),
        '\nendstream\n',
      );
    });
  });

  test('a reader takes the file: page count and sizes', async (t) => {
    let info;
    const dir = mkdtempSync(join(tmpdir(), 'image-pdf-'));
    try {
      const file = join(dir, 'pages.pdf');
      writeFileSync(file, await pdfOf(PAGES));
      const run = spawnSync('pdfinfo', ['-f', '1', '-l', '3', file], { encoding: 'utf8' });
      if (run.error && run.error.code === 'ENOENT') return t.skip('pdfinfo is not installed');
      assert.equal(run.status, 0, run.stderr);
      // A reader mends a damaged cross-reference table with a warning: none is allowed.
      assert.equal(run.stderr, '');
      info = run.stdout;
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
    assert.match(info, /^Pages:\s+3$/m);
    const sizes = [...info.matchAll(/^Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts/gm)].map((m) => [
      Number(m[1]),
      Number(m[2]),
    ]);
    assert.equal(sizes.length, 3);
    [
      [297, 200],
      [210, 297],
      [297, 320],
    ].forEach(([width, height], i) => {
      assert.ok(
        Math.abs(sizes[i][0] - width * PT) < 0.01 && Math.abs(sizes[i][1] - height * PT) < 0.01,
        `page ${i + 1}`,
      );
    });
  });

  test('an empty or closed document is refused', () => {
    assert.throws(() => createImagePdf().toBlob(), /no pages/);
    const doc = createImagePdf();
    doc.addPage(new Blob([pictureBytes(0, 4)]), 1, 1, PAGES[0].place);
    doc.toBlob();
    assert.throws(() => doc.toBlob(), /already closed/);
    assert.throws(() => doc.addPage(new Blob([pictureBytes(0, 4)]), 1, 1, PAGES[0].place), /already closed/);
  });

  // The file read as a reader reads it: from the cross-reference table to each object, and from
  // each stream's /Length to its end.
  function objectsOf(file) {
    const text = file.toString('latin1');
    const xrefAt = Number(/startxref\n(\d+)\n%%EOF\n$/.exec(text)[1]);
    const [, count] = /^xref\n0 (\d+)\n/.exec(text.slice(xrefAt));
    const offsets = text
      .slice(xrefAt)
      .split('\n')
      .slice(3, 2 + Number(count))
      .map((row) => Number(row.slice(0, 10)));
    return offsets.map((offset, i) => {
      const head = new RegExp(`^${i + 1} 0 obj\n(<<.*?>>)\n`, 's').exec(text.slice(offset, offset + 400));
      assert.ok(head, `object ${i + 1} at ${offset}`);
      const object = { id: i + 1, dictionary: head[1] };
      const length = /\/Length (\d+)/.exec(head[1]);
      if (length) {
        const start = offset + head[0].length;
        assert.equal(text.slice(start, start + 7), 'stream\n', `object ${i + 1} stream`);
        object.stream = file.subarray(start + 7, start + 7 + Number(length[1]));
        assert.equal(
          text.slice(start + 7 + object.stream.length, start + 7 + object.stream.length + 18),
          '\nendstream\nendobj\n',
          `object ${i + 1}: /Length ${length[1]} ends at its stream's end`,
        );
      }
      return object;
    });
  }

  // Documents of one page and of several, landscape and portrait, custom and A4 pages.
  const DOCUMENTS = [
    { name: 'one landscape page', pages: [PAGES[0]] },
    { name: 'one A4 portrait page', pages: [PAGES[1]] },
    { name: 'pages of both orientations and formats', pages: [PAGES[1], PAGES[0], PAGES[2], PAGES[0]] },
  ];

  for (const { name, pages } of DOCUMENTS) {
    test(`${name}: every object where the table says, every stream as long as its /Length`, async () => {
      const objects = objectsOf(await pdfOf(pages));
      assert.equal(objects.length, 2 + 3 * pages.length);
      assert.match(objects[1].dictionary, new RegExp(`/Count ${pages.length} >>`));
      const pageObjects = objects.filter((object) => /\/Type \/Page\b(?!s)/.test(object.dictionary));
      assert.equal(pageObjects.length, pages.length);
      pageObjects.forEach((object, i) => {
        const { place, bytes } = pages[i];
        const [width, height] = place.format === 'a4' ? [210, 297] : place.format;
        const box = /\/MediaBox \[0 0 ([\d.]+) ([\d.]+)\]/.exec(object.dictionary).slice(1).map(Number);
        assert.ok(Math.abs(box[0] - width * PT) < 0.01 && Math.abs(box[1] - height * PT) < 0.01, `page ${i + 1} size`);
        const contents = objects[Number(/\/Contents (\d+) 0 R/.exec(object.dictionary)[1]) - 1];
        assert.match(contents.stream.toString('latin1'), /^q [\d.]+ 0 0 [\d.]+ [\d.]+ -?[\d.]+ cm \/Im0 Do Q$/);
        const picture = objects[Number(/\/Im0 (\d+) 0 R/.exec(object.dictionary)[1]) - 1];
        assert.deepEqual(new Uint8Array(picture.stream), bytes, `page ${i + 1} picture`);
      });
    });
  }
});
