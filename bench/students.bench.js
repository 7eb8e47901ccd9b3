// How quickly the Students list answers a large school: 3,000 generated students in 24 classes,
// in Chromium through the page server. Each figure is the time from the input or change event
// to the end of the next drawn frame (filtering, the table redraw, style, layout and paint), the
// wait a user feels per keystroke or per filter change. The floor of a keystroke is the same
// typing into the same search box with the page's own handler held back: the box shows the letter
// and nothing else changes. A keystroke that leaves the first rows as they were redraws nothing,
// so the keystrokes that do change the rows drawn have a line of their own.
//
//   node bench/students.bench.js [--runs N] [--students N] [--photo-every N]
//
// Writes bench/results/students.md and bench/results/students.json.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startPageServer, launchBrowser, stopAll } = require('../tests/e2e/support/harness');
const { openAsAdmin } = require('../tests/e2e/support/session');

const argument = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? Number(process.argv[at + 1]) : fallback;
};
const RUNS = argument('--runs', 7);
const PHOTO_EVERY = argument('--photo-every', 3);
const STUDENTS = argument('--students', 3000);
const RESULTS = path.join(__dirname, 'results');

// Runs in the page: 24 classes and `count` students with Indian names in Latin and Devanagari
// letters, every `photoEvery`-th with a photo (none for 0), every fiftieth left.
async function seedLargeSchool([count, photoEvery]) {
  const { dbTransaction } = await import('/lib/db.js');
  const { saveClass } = await import('/lib/stores.js');
  const first = [
    'Aarav',
    'Vivaan',
    'Aditya',
    'Ananya',
    'Diya',
    'Ishaan',
    'Kavya',
    'Rohan',
    'Saanvi',
    'Arjun',
    'राहुल',
    'प्रिया',
    'अमित',
    'नेहा',
  ];
  const last = ['Sharma', 'Verma', 'Gupta', 'Singh', 'Yadav', 'Meena', 'Jain', 'Agarwal', 'शर्मा', 'वर्मा', 'सिंह'];
  const canvas = document.createElement('canvas');
  canvas.width = 500;
  canvas.height = 500;
  const context = canvas.getContext('2d');
  context.fillStyle = '#4a7';
  context.fillRect(0, 0, 500, 500);
  const photo = canvas.toDataURL('image/jpeg', 0.85);
  const classIds = [];
  for (let c = 0; c < 24; c++) {
    classIds.push(await saveClass({ name: `Class ${(c % 12) + 1}-${c < 12 ? 'A' : 'B'}`, code: '', sections: '' }));
  }
  await dbTransaction('students', 'readwrite', async (t) => {
    const store = t.objectStore('students');
    for (let i = 0; i < count; i++) {
      const name = `${first[i % first.length]} ${last[(i * 7) % last.length]}`;
      store.add({
        name,
        classId: classIds[i % classIds.length],
        rollNo: String(Math.floor(i / classIds.length) + 1),
        srNo: `SR/${2020 + (i % 6)}/${String(i).padStart(4, '0')}`,
        portalId: `SCH-2026-${String(i + 1).padStart(4, '0')}`,
        gender: i % 2 ? 'Female' : 'Male',
        dob: `201${i % 10}-0${(i % 9) + 1}-1${i % 10}`,
        fatherName: `${first[(i * 3) % first.length]} ${last[(i * 7) % last.length]}`,
        fatherPhone: String(9000000000 + i * 7919),
        admissionDate: `20${20 + (i % 7)}-0${(i % 9) + 1}-0${(i % 9) + 1}`,
        address: `House ${i}, Ward ${i % 40}, Jaipur`,
        photo: photoEvery && i % photoEvery === 0 ? photo : '',
        ...(i % 50 === 0 ? { leftDate: '2026-05-01', leftReason: 'Other' } : {}),
      });
    }
  });
}

// Runs in the page: the median, smallest and largest time of `runs` rounds of typing `term`
// (one figure per keystroke), of typing it with the page's handler held back (the floor), and of
// changing the class filter to one class and back to all.
async function measure({ runs, term }) {
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  const timed = async (change) => {
    const start = performance.now();
    change();
    await frame();
    return performance.now() - start;
  };
  const search = document.getElementById('all-search');
  const classes = document.getElementById('all-class');
  const rows = document.getElementById('all-body');
  // With the search empty and every class shown, the page's count is the number of active students.
  const active = Number(document.getElementById('student-count').textContent);
  const typing = [];
  const typingChanged = [];
  const ignored = [];
  const oneClass = [];
  const allClasses = [];
  const clearing = [];
  // Stops the search box's input events at the window, before any of the page's listeners.
  const holdBack = (event) => {
    if (event.target === search) event.stopImmediatePropagation();
  };
  // The students whose rows are drawn, in order (read between timings, never inside one).
  const drawnIds = () => [...rows.querySelectorAll('tr[data-id]')].map((row) => row.dataset.id).join(',');
  const type = (text) => {
    search.value = text;
    search.dispatchEvent(new Event('input', { bubbles: true }));
  };
  for (let run = 0; run < runs; run++) {
    const drawn = rows.innerHTML;
    window.addEventListener('input', holdBack, true);
    try {
      for (let i = 1; i <= term.length; i++) ignored.push(await timed(() => type(term.slice(0, i))));
      type(''); // the box as the page last saw it
    } finally {
      window.removeEventListener('input', holdBack, true);
    }
    if (rows.innerHTML !== drawn) throw new Error('the list changed while the search box was held back');
    for (let i = 1; i <= term.length; i++) {
      const before = drawnIds();
      const time = await timed(() => {
        search.value = term.slice(0, i);
        search.dispatchEvent(new Event('input', { bubbles: true }));
      });
      typing.push(time);
      if (drawnIds() !== before) typingChanged.push(time);
    }
    clearing.push(
      await timed(() => {
        search.value = '';
        search.dispatchEvent(new Event('input', { bubbles: true }));
      }),
    );
    oneClass.push(
      await timed(() => {
        classes.selectedIndex = 1 + (run % (classes.options.length - 1));
        classes.dispatchEvent(new Event('change', { bubbles: true }));
      }),
    );
    allClasses.push(
      await timed(() => {
        classes.selectedIndex = 0;
        classes.dispatchEvent(new Event('change', { bubbles: true }));
      }),
    );
  }
  const summary = (times) => {
    const sorted = [...times].sort((a, b) => a - b);
    return {
      median: sorted[Math.floor(sorted.length / 2)],
      min: sorted[0],
      max: sorted[sorted.length - 1],
      samples: sorted.length,
    };
  };
  return {
    active,
    rowsDrawn: document.querySelectorAll('#all-body tr[data-id]').length,
    typing: summary(typing),
    typingChanged: summary(typingChanged),
    keystrokeFloor: summary(ignored),
    clearing: summary(clearing),
    oneClass: summary(oneClass),
    allClasses: summary(allClasses),
  };
}

(async () => {
  const server = await startPageServer();
  const browser = await launchBrowser();
  let results;
  try {
    const page = await browser.newPage({ viewport: { width: 1366, height: 768 } });
    await openAsAdmin(page, server.url, '/students.html');
    await page.waitForSelector('body[data-ready="true"]');
    await page.evaluate(seedLargeSchool, [STUDENTS, PHOTO_EVERY]);
    const loadStart = Date.now();
    await page.reload();
    await page.waitForSelector('body[data-ready="true"]');
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
    const load = Date.now() - loadStart;
    // A warm-up round builds every row once, as the first minutes of use would.
    await page.evaluate(measure, { runs: 1, term: 'sharma' });
    results = {
      students: STUDENTS,
      runs: RUNS,
      loadAverage: os.loadavg(),
      term: 'sharma',
      pageLoadMs: load,
      ...(await page.evaluate(measure, { runs: RUNS, term: 'sharma' })),
    };
    results.typingToFloorRatio = results.typing.median / Math.max(results.keystrokeFloor.median, 0.1);
  } finally {
    await browser.close();
    await stopAll();
  }
  const line = (what, r) =>
    `| ${what} | ${r.median.toFixed(1)} | ${r.min.toFixed(1)} | ${r.max.toFixed(1)} | ${r.samples} |`;
  const md = [
    `Students list, ${results.students} students (${results.active} active; the table draws ${results.rowsDrawn} rows, more on scrolling), Chromium, time from the event to the next drawn frame.`,
    '',
    '| action | median ms | min ms | max ms | samples |',
    '|---|---|---|---|---|',
    line(`typing "${results.term}", per keystroke`, results.typing),
    line(`typing "${results.term}", the keystrokes that change the rows drawn`, results.typingChanged),
    line(`typing "${results.term}" with the page's handler held back (floor), per keystroke`, results.keystrokeFloor),
    line('clearing the search (all rows back)', results.clearing),
    line('class filter: one class', results.oneClass),
    line('class filter: back to All Classes', results.allClasses),
    '',
    `Per keystroke, search against the floor (medians): ${results.typingToFloorRatio.toFixed(1)}. The floor is the same box taking the letter and drawing it, nothing else.`,
    '',
    `Page load to the first drawn list: ${results.pageLoadMs} ms. Machine load average while measuring: ${results.loadAverage.map((n) => n.toFixed(1)).join(', ')} (2 cores).`,
    '',
  ].join('\n');
  fs.mkdirSync(RESULTS, { recursive: true });
  fs.writeFileSync(path.join(RESULTS, 'students.md'), md);
  fs.writeFileSync(path.join(RESULTS, 'students.json'), JSON.stringify(results, null, 2) + '\n');
  process.stdout.write(md);
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
