// The month's attendance printed in the real host: a class of forty students with Hindi names and
// a month of records gives A4 pages with every student's row, all the day columns and
// the totals, and the Hindi names in the embedded Mukta font.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./support/harness');

const host = h.usePrintingHost({ binary: h.HOST_BIN });

const STUDENTS = 40;
// A month that is over whatever day the test runs on.
const MONTH = '2025-11';

async function seedMonth(session) {
  await session.navigate('tarvelo://app/login.html');
  await h.waitFor('the login page', () => session.execute(() => document.body.dataset.ready === 'true'));
  const answer = await session.executeAsync(
    async (count, month) => {
      const { dbReady } = await import('/lib/db.js');
      const { saveAttendanceBatch, saveClass, saveSchoolProfile, saveStudent } = await import('/lib/stores.js');
      const { adminSession, setSession, setupAdmin } = await import('/lib/users.js');
      await dbReady;
      await setupAdmin('principal', 'admin123', 'ABCDEF-GHJKLM-NPQRST-UVWXYZ');
      setSession(adminSession('principal'));
      await saveSchoolProfile({ name: 'सरस्वती विद्या मंदिर', address: 'स्टेशन रोड, जयपुर' });
      const classId = await saveClass({ name: 'कक्षा 5', sections: 'A' });
      const ids = [];
      for (let i = 1; i <= count; i++) {
        const name = i === 1 ? 'Mohammed Abdul Rahman Siddiqui Khan' : `कमल नयन ${i}`;
        ids.push(await saveStudent({ name, classId, section: 'A', rollNo: String(i) }));
      }
      // Every day but Sundays: mostly present, some absent, late and on leave.
      const statuses = ['absent', 'late', 'leave', 'present', 'present', 'present', 'present', 'present'];
      const records = [];
      for (let day = 1; day <= 30; day++) {
        const date = `${month}-${String(day).padStart(2, '0')}`;
        const [y, m] = month.split('-').map(Number);
        if (new Date(y, m - 1, day).getDay() === 0) continue;
        ids.forEach((studentId, i) =>
          records.push({ studentId, classId, date, status: statuses[(i + day) % statuses.length] }),
        );
      }
      await saveAttendanceBatch(records);
      return classId;
    },
    STUDENTS,
    MONTH,
  );
  assert.equal(typeof answer.value, 'number', JSON.stringify(answer));
  return answer.value;
}

test("a class's month prints on A4 with every row and column whole", async () => {
  const { session } = host.app;
  const classId = await seedMonth(session);
  await session.navigate(`tarvelo://app/attendance.html?tab=monthly&class=${classId}&month=${MONTH}`);
  await h.waitFor('the attendance page', () =>
    session.execute(() => document.body.dataset.ready === 'true' && !!document.querySelector('#mo-body tr')),
  );
  const onScreen = await session.execute(() =>
    [...document.querySelectorAll('#mo-body tr')].map((row) => [...row.cells].map((cell) => cell.textContent)),
  );
  assert.equal(onScreen.length, STUDENTS);
  await session.execute(() => document.getElementById('mo-print').click());

  const pdf = await h.printedPdf(host.profile.pdf, 'Monthly Attendance', { layout: true });
  if (process.env.TARVELO_SCREENSHOTS) {
    fs.mkdirSync(process.env.TARVELO_SCREENSHOTS, { recursive: true });
    fs.copyFileSync(pdf.file, path.join(process.env.TARVELO_SCREENSHOTS, 'attendance-month.pdf'));
  }
  const info = execFileSync('pdfinfo', [pdf.file], { encoding: 'utf8' });
  // The host prints on its own A4 sheet, which may be upright: the grid must fit either way.
  assert.match(info, /Page size:\s+(84[12](\.\d+)? x 595|595(\.\d+)? x 84[12])(\.\d+)? pts/, 'A4');
  const text = pdf.text.normalize('NFKC');
  // Words with conjuncts come back from a PDF's text layer in pieces; the heading's class name is
  // one, the students' names are not.
  assert.match(text, /Monthly Attendance — .+ 5 — November 2025/);
  // Every student's row whole: each day's cell, the counts and the percentage as on screen.
  const lines = text.split('\n');
  for (const row of onScreen) {
    const cells = row.slice(1).map((cell) => cell.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'));
    const whole = new RegExp(`(^|\\s)${cells.join('\\s+')}$`);
    assert.ok(
      lines.some((line) => whole.test(line.trim())),
      `the printed row of ${row[0]}: ${row.slice(1).join(' ')}`,
    );
  }
  assert.match(text, /Mohammed Abdul/);
  assert.match(text, new RegExp(`${STUDENTS}\\. कमल नयन ${STUDENTS}`));
  // The day numbers stay whole: no two-digit day broken over two lines.
  assert.match(text, /\b9\s+10\s+11\b.*\b29\s+30\s+P\s+A\s+L\s+LV\s+H\s+%/);
  assert.match(execFileSync('pdffonts', [pdf.file], { encoding: 'utf8' }), /Mukta/);
});
