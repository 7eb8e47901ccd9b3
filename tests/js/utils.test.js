// The pure shared helpers of utils.js: escaping, rounding, dates, money, words, CSV, file names,
// sorting, roll numbers, mail links, themes and the navigation table.
process.env.TZ = 'Asia/Kolkata';

import { describe, test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { freshDatabase, dropDatabase } from './support/load.js';
import { toCsv } from '../../web/lib/csv.js';
import {
  formatDate,
  formatDateDMY,
  localDateISO,
  parseDayFirstDate,
  parseLocalDate,
  todayISO,
} from '../../web/lib/dates.js';
import { safeFileName } from '../../web/lib/download.js';
import { SafeHtml, escHtml, safeHtml } from '../../web/lib/escape.js';
import { formatRs, formatRupee, numberToWords, roundHalfUp, roundRupee, toFixedHalfUp } from '../../web/lib/format.js';
import { sidebarSectionsFor } from '../../web/lib/frame.js';
import { buildMailtoUrl } from '../../web/lib/host.js';
import { suggestRollNo } from '../../web/lib/page.js';
import { compareNatural, nextRollNo } from '../../web/lib/sort.js';
import { saveClass, saveStudent } from '../../web/lib/stores.js';
import { getThemeSettings, themeQuickMode } from '../../web/lib/theme.js';

describe('escaping', () => {
  test('escHtml escapes the five characters and nothing else', () => {
    const cases = [
      [`<img src=x onerror="alert('x')">`, '&lt;img src=x onerror=&quot;alert(&#39;x&#39;)&quot;&gt;'],
      ['Tom & Jerry', 'Tom &amp; Jerry'],
      ['&amp;', '&amp;amp;'],
      ['राम श्याम ₹', 'राम श्याम ₹'],
      [null, ''],
      [undefined, ''],
      [0, '0'],
      [false, 'false'],
    ];
    for (const [input, expected] of cases) assert.equal(escHtml(input), expected, String(input));
  });

  test('safeHtml escapes every value but keeps its own markup and nested SafeHtml', () => {
    const name = `O'Brien <script>`;
    const inner = safeHtml`<i>${'a&b'}</i>`;
    const html = safeHtml`<b>${name}</b> will be permanently deleted. ${inner}`;
    assert.ok(html instanceof SafeHtml);
    assert.equal(html.html, '<b>O&#39;Brien &lt;script&gt;</b> will be permanently deleted. <i>a&amp;b</i>');
    assert.equal(String(safeHtml`${{ toString: () => '<x>' }}`), '&lt;x&gt;');
  });
});

describe('rounding', () => {
  test('whole rupees and fixed decimals round halves upward without float noise', () => {
    const cases = [
      // [value, digits, rounded]
      [2.5, 0, 3],
      [25.5, 0, 26],
      [255 * 0.1, 0, 26], // 25.500000000000004
      [0.1 * 3 * 5, 0, 2], // 1.5000000000000002
      [2.675, 2, 2.68], // toFixed gives 2.67
      [1.005, 2, 1.01],
      [1.255, 2, 1.26],
      [8.345, 2, 8.35],
      [1.45, 1, 1.5],
      [-2.5, 0, -2],
      [-0.4, 0, 0],
      [1e21, 0, 1e21],
      [1.23e-7, 2, 0],
      ['12.5', 0, 13],
      ['', 0, 0],
      ['abc', 0, 0],
      [NaN, 0, 0],
      [Infinity, 0, 0],
    ];
    for (const [value, digits, expected] of cases) {
      assert.ok(
        Object.is(roundHalfUp(value, digits), expected),
        `${value} to ${digits}: ${roundHalfUp(value, digits)}`,
      );
    }
    assert.equal(roundRupee(1234.5), 1235);
    assert.equal(toFixedHalfUp(2.675, 2), '2.68');
    assert.equal(toFixedHalfUp(5, 2), '5.00');
    assert.equal(toFixedHalfUp(1.005, 2), '1.01');
  });
});

describe('dates', () => {
  test('today is the local calendar date, also just after midnight in India', () => {
    assert.equal(todayISO(new Date('2026-03-31T18:45:00Z')), '2026-04-01');
    assert.equal(todayISO(new Date('2026-03-31T18:29:00Z')), '2026-03-31');
    assert.equal(localDateISO(new Date(2026, 0, 5)), '2026-01-05');
  });

  test('a stored date is read as a local date, never as UTC', () => {
    const d = parseLocalDate('2026-04-01');
    assert.deepEqual([d.getFullYear(), d.getMonth(), d.getDate(), d.getHours()], [2026, 3, 1, 0]);
    for (const bad of ['', '2026-02-30', '2026-13-01', '01/04/2026', null, 'x'])
      assert.equal(parseLocalDate(bad), null, String(bad));
  });

  test('day-first parsing', () => {
    const cases = [
      ['5/4/2026', '2026-04-05'],
      ['05/04/2026', '2026-04-05'],
      ['5-4-2026', '2026-04-05'],
      ['05.04.2026', '2026-04-05'],
      [' 31-12-2026 ', '2026-12-31'],
      ['2026-04-05', '2026-04-05'],
      ['29/2/2024', '2024-02-29'],
      ['29/2/2026', null],
      ['31/04/2026', null],
      ['4/13/2026', null], // month first is refused, not swapped
      ['5/4/26', null],
      ['', null],
      ['<script>', null],
    ];
    for (const [input, expected] of cases) assert.equal(parseDayFirstDate(input), expected, input);
  });

  test('day-first parsing of two-digit years, for dates in the past', () => {
    const pastAsOf = new Date(2026, 5, 1);
    const cases = [
      ['5/3/12', '2012-03-05'],
      ['05-03-12', '2012-03-05'],
      ['05.03.12', '2012-03-05'],
      ['31/12/26', '2026-12-31'], // this year is not after this year
      ['1/1/27', '1927-01-01'], // next year would be in the future
      ['15/8/47', '1947-08-15'],
      ['29/2/00', '2000-02-29'],
      ['29/2/01', null],
      ['3/13/12', null], // month first is refused, not swapped
      ['5/3/2012', '2012-03-05'], // four digits stay as written
      ['5/3/012', null],
      ['5/3/1', null],
      ['5/3/12/1', null],
      ['05-03-12<script>', null],
      ['५/३/१२', null], // Devanagari digits are not read as dates
      ['2012-02-30', null],
    ];
    for (const [input, expected] of cases) assert.equal(parseDayFirstDate(input, { pastAsOf }), expected, input);
    // Without the moment of reading, a century is not guessed.
    assert.equal(parseDayFirstDate('5/3/12'), null);
    assert.equal(parseDayFirstDate('5/3/12', { pastAsOf: new Date('x') }), null);
    assert.equal(parseDayFirstDate('1/1/99', { pastAsOf: new Date(2100, 0, 1) }), '2099-01-01');
  });

  test('document forms', () => {
    const cases = [
      // [value, formatDate, DD-MM-YYYY, DD/MM/YYYY]
      ['2026-04-05', '05 Apr 2026', '05-04-2026', '05/04/2026'],
      ['2026-09-30', '30 Sep 2026', '30-09-2026', '30/09/2026'],
      ['2026-03-31T18:45:00.000Z', '01 Apr 2026', '01-04-2026', '01/04/2026'],
      ['', '—', '', ''],
      [null, '—', '', ''],
      ['not a date', 'not a date', 'not a date', 'not a date'],
    ];
    for (const [value, long, dashed, slashed] of cases) {
      assert.equal(formatDate(value), long, String(value));
      assert.equal(formatDateDMY(value), dashed, String(value));
      assert.equal(formatDateDMY(value, '/'), slashed, String(value));
    }
  });
});

describe('money', () => {
  test('rupee and Rs. forms with Indian grouping', () => {
    const cases = [
      // [value, formatRupee, formatRs]
      [undefined, '₹0', 'Rs.0'],
      ['', '₹0', 'Rs.0'],
      [null, '₹0', 'Rs.0'],
      [0, '₹0', 'Rs.0'],
      [999, '₹999', 'Rs.999'],
      [1000, '₹1,000', 'Rs.1,000'],
      [123456.5, '₹1,23,456.5', 'Rs.1,23,456.5'],
      [12345678, '₹1,23,45,678', 'Rs.1,23,45,678'],
      [1234567890.125, '₹1,23,45,67,890.125', 'Rs.1,23,45,67,890.125'],
      [0.1 + 0.2, '₹0.3', 'Rs.0.3'],
      [2.3456, '₹2.346', 'Rs.2.346'],
      [-1500, '₹-1,500', 'Rs.-1,500'],
      ['2500', '₹2,500', 'Rs.2,500'],
    ];
    for (const [value, rupee, rs] of cases) {
      assert.equal(formatRupee(value), rupee, String(value));
      assert.equal(formatRs(value), rs, String(value));
    }
  });

  test('amounts in words, Indian style', () => {
    const cases = [
      [0, 'Zero'],
      [7, 'Seven'],
      [19, 'Nineteen'],
      [20, 'Twenty'],
      [45, 'Forty Five'],
      [100, 'One Hundred'],
      [1001, 'One Thousand One'],
      [12345, 'Twelve Thousand Three Hundred Forty Five'],
      [150000, 'One Lakh Fifty Thousand'],
      [2500075, 'Twenty Five Lakh Seventy Five'],
      [10000000, 'One Crore'],
      [1234567890, 'One Hundred Twenty Three Crore Forty Five Lakh Sixty Seven Thousand Eight Hundred Ninety'],
      [999.99, 'Nine Hundred Ninety Nine'],
      ['', 'Zero'],
    ];
    for (const [value, words] of cases) assert.equal(numberToWords(value), words, String(value));
  });
});

describe('files and sorting', () => {
  test('CSV: a byte-order mark, then every value quoted, quotes doubled, LF rows', () => {
    const rows = [
      ['Name', 'Note'],
      ['Ram "Raju"', 'a,b'],
      ['राम', 'line1\nline2'],
      [null, 0],
    ];
    const expected = '"Name","Note"\n"Ram ""Raju""","a,b"\n"राम","line1\nline2"\n"","0"';
    assert.equal(toCsv(rows), '\uFEFF' + expected);
    assert.equal(toCsv([]), '\uFEFF');
    // One mark at the very start: spreadsheet programs then read the file as UTF-8.
    const bytes = Buffer.from(toCsv([['राम'], ['श्याम']]), 'utf8');
    assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
    assert.equal(bytes.indexOf(Buffer.from([0xef, 0xbb, 0xbf]), 1), -1);
  });

  test('file names lose separators and reserved characters, keep letters', () => {
    const cases = [
      ['Fee Report 2026-27.csv', 'Fee Report 2026-27.csv'],
      ['../../etc/passwd', '_._etc_passwd'],
      ['a/b\\c:d*e?f"g<h>i|j', 'a_b_c_d_e_f_g_h_i_j'],
      ['राम_कुमार TC.pdf', 'राम_कुमार TC.pdf'],
      ['  .hidden. ', 'hidden'],
      ['tab\there\u0000', 'tab_here_'],
      ['', 'file'],
      ['...', 'file'],
      [null, 'file'],
    ];
    for (const [input, expected] of cases) assert.equal(safeFileName(input), expected, String(input));
    assert.equal(safeFileName('x'.repeat(400)).length, 150);
  });

  test('numeric-aware order', () => {
    const sorted = ['Class 10', 'class 2', 'Class 1', 'LKG', '10', '2', 'Class 2A', ''].sort(compareNatural);
    assert.deepEqual(sorted, ['', '2', '10', 'Class 1', 'class 2', 'Class 2A', 'Class 10', 'LKG']);
  });

  test('next roll number', () => {
    const cases = [
      [[1, 2, '7A', 10], '11'],
      [[], '1'],
      [['A', '', null, undefined], '1'],
      [['3', ' 4 ', '02'], '5'],
    ];
    for (const [rolls, next] of cases) assert.equal(nextRollNo(rolls), next, JSON.stringify(rolls));
  });

  test('mail links percent-encode subject and body', () => {
    const url = buildMailtoUrl(
      'support@example.com',
      '[Tarvelo Support] Data & more — राम',
      'Name: A&B\nMessage:\n100% ok?',
    );
    assert.equal(
      url,
      'mailto:support@example.com?subject=%5BTarvelo%20Support%5D%20Data%20%26%20more%20%E2%80%94%20%E0%A4%B0%E0%A4%BE%E0%A4%AE' +
        '&body=Name%3A%20A%26B%0D%0AMessage%3A%0D%0A100%25%20ok%3F',
    );
  });
});

describe('themes and navigation data', () => {
  test('stored theme values are checked; quick mode only for all-ocean or all-dark', () => {
    localStorage.clear();
    assert.deepEqual(getThemeSettings(), { header: 'ocean', sidebar: 'ocean', content: 'ocean' });
    localStorage.setItem('tarvelo-theme-header', 'red;background:url(x)');
    localStorage.setItem('tarvelo-theme-sidebar', 'green');
    assert.deepEqual(getThemeSettings(), { header: 'ocean', sidebar: 'green', content: 'ocean' });
    localStorage.clear();
    const cases = [
      [{ header: 'ocean', sidebar: 'ocean', content: 'ocean' }, 'ocean'],
      [{ header: 'dark', sidebar: 'dark', content: 'dark' }, 'dark'],
      [{ header: 'ocean', sidebar: 'green', content: 'ocean' }, null],
      [{ header: 'teal', sidebar: 'teal', content: 'teal' }, null],
    ];
    for (const [settings, mode] of cases) assert.equal(themeQuickMode(settings), mode, JSON.stringify(settings));
  });

  test('the sidebar table and its per-page variations', () => {
    const labels = (page) =>
      sidebarSectionsFor(page).map((s) => `${s.label}: ${s.links.map((l) => l.text).join(', ')}`);
    assert.deepEqual(labels('index.html'), [
      'Main: Dashboard, New Registration, Students',
      'Academic: Class & Subjects, Attendance, Marks Entry, ID Cards, Transfer Certificate',
      'Finance: Fee Management, Transport, Staff Salary, Stationery & Dress',
      'Reports: Results, Reports, Permission Letter, Promote Students, Letter Pad',
      'Settings: School Setup, User Management, Backup & Restore',
    ]);
    const pagesOf = (page, label) =>
      sidebarSectionsFor(page)
        .find((s) => s.label === label)
        .links.map((l) => l.page);
    assert.deepEqual(pagesOf('admission-register.html', 'Main'), [
      'index.html',
      'registration.html',
      'students.html',
      'admission-register.html',
    ]);
    assert.deepEqual(pagesOf('simple-finance.html', 'Finance'), [
      'finance.html',
      'simple-finance.html',
      'transport.html',
      'staff-salary.html',
      'stationery.html',
    ]);
    assert.deepEqual(pagesOf('students.html', 'Main'), ['index.html', 'registration.html', 'students.html']);
  });
});

describe('roll number suggestion from the store', () => {
  beforeEach(freshDatabase);
  afterEach(dropDatabase);

  test('largest roll number of the class plus one', async () => {
    const classId = await saveClass({ name: 'Class 5' });
    for (const rollNo of [1, 2, '7A', 10]) await saveStudent({ classId, rollNo });
    await saveStudent({ classId: classId + 1, rollNo: 50 });
    assert.equal(await suggestRollNo(classId), '11');
    assert.equal(await suggestRollNo(String(classId)), '11');
    assert.equal(await suggestRollNo(''), '');
    assert.equal(await suggestRollNo(classId + 7), '1');
  });
});
