// The fee receipt printed in the real host: collecting a payment on the fee page and printing its
// receipt gives one A4 page with the parent's and the school's copy, amounts in "Rs.", the amount
// in words and the Hindi names in the embedded Mukta font.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./support/harness');

const host = h.usePrintingHost({ binary: h.HOST_BIN });

// A school, a class with a structure of 20,000 a year in a past year (every instalment overdue
// whatever the day), and a student with Hindi names.
async function seedFees(session) {
  await session.navigate('tarvelo://app/login.html');
  await h.waitFor('the login page', () => session.execute(() => document.body.dataset.ready === 'true'));
  const result = await session.executeAsync(async () => {
    const { dbReady, metaSet } = await import('/lib/db.js');
    const { saveClass, saveFee, saveSchoolProfile, saveStudent } = await import('/lib/stores.js');
    const { splitAnnualFee } = await import('/lib/fees.js');
    const { adminSession, setSession, setupAdmin } = await import('/lib/users.js');
    await dbReady;
    await setupAdmin('principal', 'admin123', 'ABCDEF-GHJKLM-NPQRST-UVWXYZ');
    setSession(adminSession('principal'));
    await saveSchoolProfile({ name: 'सरस्वती विद्या मंदिर', address: 'स्टेशन रोड, जयपुर', contact1: '9876543210' });
    const classId = await saveClass({ name: 'कक्षा 5', sections: 'A' });
    await saveFee({
      classId,
      tuitionFee: 20000,
      ...splitAnnualFee(20000, 0, 0),
      lateFeePerInst: 100,
      academicYear: '2024-25',
    });
    await saveStudent({
      name: 'भारत कमल',
      fatherName: 'सुरेश कुमार',
      classId,
      section: 'A',
      rollNo: '7',
      srNo: 'SR/12',
    });
    await metaSet('activeAcademicYear', '2024-25');
    return 'ok';
  });
  assert.deepEqual(result, { value: 'ok' });
}

const printedPdf = (marker) => h.printedPdf(host.profile.pdf, marker, { layout: true });

test('a collected payment prints as two copies on one A4 page', async () => {
  await seedFees(host.app.session);
  await host.app.session.navigate('tarvelo://app/finance.html?tab=collection');
  await h.waitFor('the fee page', () => host.app.session.execute(() => document.body.dataset.ready === 'true'));
  const answer = await host.app.session.executeAsync(async () => {
    const until = async (test) => {
      for (let i = 0; i < 200 && !test(); i++) await new Promise((r) => setTimeout(r, 50));
      if (!test()) throw new Error('timed out');
    };
    document.querySelector('#col-body button[data-action="collect"]').click();
    await until(
      () => !document.getElementById('collect-modal').hidden && document.getElementById('collect-receipt').value,
    );
    document.getElementById('collect-amount').value = '15100';
    document.getElementById('collect-save').click();
    await until(() => !document.getElementById('receipt-modal').hidden);
    document.getElementById('receipt-print').click();
    return document.getElementById('collect-receipt').value;
  });
  assert.deepEqual(answer, { value: 'RCP-1001' });

  const pdf = await printedPdf('FEE RECEIPT');
  if (process.env.TARVELO_SCREENSHOTS) {
    fs.mkdirSync(process.env.TARVELO_SCREENSHOTS, { recursive: true });
    fs.copyFileSync(pdf.file, path.join(process.env.TARVELO_SCREENSHOTS, 'fee-receipt.pdf'));
  }
  const info = execFileSync('pdfinfo', [pdf.file], { encoding: 'utf8' });
  assert.match(info, /Pages:\s+1\n/);
  assert.match(info, /Page size:\s+595(\.\d+)? x 84[12](\.\d+)? pts \(A4\)/);
  const text = pdf.text.normalize('NFKC');
  assert.equal(text.match(/FEE RECEIPT/g).length, 2);
  assert.match(text, /\(School Copy\)/);
  assert.match(text, /Receipt No\.: RCP-1001/);
  assert.match(text, /Rs\.15,100/);
  assert.match(text, /Rupees Fifteen Thousand One Hundred Only/);
  assert.match(text, /Authorised Signature/);
  assert.ok(!text.includes('₹'));
  // Words without conjuncts: a PDF's text layer gives ligatures back as single glyphs.
  assert.match(text, /Student: भारत कमल/);
  assert.match(text, /Father: सुरेश कुमार/);
  assert.match(execFileSync('pdffonts', [pdf.file], { encoding: 'utf8' }), /Mukta/);
});
