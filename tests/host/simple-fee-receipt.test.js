// The simple-mode fee receipt printed in the real host: collecting a payment with a late fee on
// the simple fee page and printing its receipt gives one A4 page with the parent's and the
// school's copy, amounts in "Rs.", the discount and net fee, the amount in words and the Hindi
// names in the embedded Mukta font.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./support/harness');

const host = h.usePrintingHost({ binary: h.HOST_BIN });

// A school, a class with a simple structure of 24,500 a year in a past year, and a student with
// Hindi names and a discount of 10%.
async function seedSimpleFees(session) {
  await session.navigate('tarvelo://app/login.html');
  await h.waitFor('the login page', () => session.execute(() => document.body.dataset.ready === 'true'));
  const result = await session.executeAsync(async () => {
    const { dbReady, metaSet } = await import('/lib/db.js');
    const { saveClass, saveSimpleDiscount, saveSimpleFee, saveSchoolProfile, saveStudent } = await import(
      '/lib/stores.js'
    );
    const { adminSession, setSession, setupAdmin } = await import('/lib/users.js');
    await dbReady;
    await setupAdmin('principal', 'admin123', 'ABCDEF-GHJKLM-NPQRST-UVWXYZ');
    setSession(adminSession('principal'));
    await saveSchoolProfile({
      name: 'सरस्वती विद्या मंदिर',
      address: 'स्टेशन रोड, जयपुर',
      contact1: '9876543210',
      contact2: '0141-2222222',
    });
    const classId = await saveClass({ name: 'कक्षा 5', sections: 'A' });
    await saveSimpleFee({
      classId,
      tuitionFee: 20000,
      admissionFee: 2500,
      otherFee: 2000,
      annualFee: 24500,
      lateFeePerMonth: 50,
      academicYear: '2024-25',
    });
    const studentId = await saveStudent({
      name: 'भारत कमल',
      fatherName: 'सुरेश कुमार',
      classId,
      section: 'A',
      rollNo: '7',
      srNo: 'SR/12',
    });
    await saveSimpleDiscount({ studentId, type: 'percent', value: 10, academicYear: '2024-25' });
    await metaSet('activeAcademicYear', '2024-25');
    return 'ok';
  });
  assert.deepEqual(result, { value: 'ok' });
}

const printedPdf = (marker) => h.printedPdf(host.profile.pdf, marker, { layout: true });

test('a simple-mode payment prints as two copies on one A4 page', async () => {
  await seedSimpleFees(host.app.session);
  await host.app.session.navigate('tarvelo://app/simple-finance.html?tab=collection');
  await h.waitFor('the simple fee page', () => host.app.session.execute(() => document.body.dataset.ready === 'true'));
  const answer = await host.app.session.executeAsync(async () => {
    const until = async (test) => {
      for (let i = 0; i < 200 && !test(); i++) await new Promise((r) => setTimeout(r, 50));
      if (!test()) throw new Error('timed out');
    };
    document.querySelector('#col-body button[data-action="collect"]').click();
    await until(
      () => !document.getElementById('collect-modal').hidden && document.getElementById('collect-receipt').value,
    );
    document.getElementById('collect-late').value = '150';
    document.getElementById('collect-amount').value = '12150';
    document.getElementById('collect-remarks').value = 'पहली किस्त';
    document.getElementById('collect-save').click();
    await until(() => !document.getElementById('receipt-modal').hidden);
    document.getElementById('receipt-print').click();
    return document.getElementById('collect-receipt').value;
  });
  assert.deepEqual(answer, { value: 'SRCP-1001' });

  const pdf = await printedPdf('FEE RECEIPT');
  if (process.env.TARVELO_SCREENSHOTS) {
    fs.mkdirSync(process.env.TARVELO_SCREENSHOTS, { recursive: true });
    fs.copyFileSync(pdf.file, path.join(process.env.TARVELO_SCREENSHOTS, 'simple-fee-receipt.pdf'));
  }
  const info = execFileSync('pdfinfo', [pdf.file], { encoding: 'utf8' });
  assert.match(info, /Pages:\s+1\n/);
  assert.match(info, /Page size:\s+595(\.\d+)? x 84[12](\.\d+)? pts \(A4\)/);
  const text = pdf.text.normalize('NFKC');
  assert.equal(text.match(/FEE RECEIPT/g).length, 2);
  assert.equal(text.match(/\(School Copy\)/g).length, 1);
  assert.equal(text.match(/Authorised Signature/g).length, 1);
  assert.equal(text.match(/Receipt No\.: SRCP-1001/g).length, 2);
  for (const line of [
    /Annual Fee\s+Rs\.24,500/,
    /Discount\s+- Rs\.2,450/,
    /Net Fee\s+Rs\.22,050/,
    /Late Fee\s+Rs\.150/,
    /Received now\s+Rs\.12,000/,
    /Balance\s+Rs\.10,050/,
    /Amount Received\s+Rs\.12,150/,
    /Rupees Twelve Thousand One Hundred Fifty Only/,
    /Ph: 9876543210, 0141-2222222/,
  ])
    assert.equal((text.match(new RegExp(line.source, 'g')) || []).length, 2, String(line));
  assert.ok(!text.includes('₹'));
  // Words without conjuncts: a PDF's text layer gives ligatures back as single glyphs.
  assert.match(text, /Student: भारत कमल/);
  assert.match(text, /Father: सुरेश कुमार/);
  assert.match(execFileSync('pdffonts', [pdf.file], { encoding: 'utf8' }), /Mukta/);
});
