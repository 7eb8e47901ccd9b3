// The registration page in Chromium: its sections and lists, the completion bar, portal numbers
// used by opening, resetting and regenerating, roll-number proposals, the occupation boxes, the
// photo size limit and crop, the checks before a save, new and edited records, and today's date
// in India before 05:30.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { newPage, usePagesAndBrowser } = require('./support/harness');
const { openAsAdmin } = require('./support/session');
const {
  field,
  optionTexts,
  radio,
  saveButton,
  resetTop,
  resetBottom,
  regenerateButton,
  choosePhoto,
  heldPhoto,
  fillRequired,
} = require('./support/pages/registration');

const env = usePagesAndBrowser();

// The school's portal prefix and year, and a class whose students have roll numbers 1, 2 and 7
// (the 7 a left student, stored as a number).
async function seedSchool() {
  const { setActiveAcademicYear } = await import('/lib/academic-year.js');
  const { saveClass, saveSchoolInfo, saveStudent } = await import('/lib/stores.js');
  await saveSchoolInfo({ name: 'Tarvelo Public School', portalPrefix: 'tps' });
  await setActiveAcademicYear('2026-27');
  const c7 = await saveClass({ name: 'Class 7', code: '', sections: 'A' });
  const c1 = await saveClass({ name: 'कक्षा 1', code: '', sections: '' });
  await saveStudent({ name: 'A', classId: c7, rollNo: '1' });
  await saveStudent({ name: 'B', classId: c7, rollNo: '2' });
  await saveStudent({ name: 'C', classId: c7, rollNo: 7, leftDate: '2026-05-01' });
  return { c7, c1 };
}

async function openRegistration(
  t,
  { seed = seedSchool, seedWith, query = '', contextOptions, before: prepare, allowConsole } = {},
) {
  const page = await newPage(env.browser, t, { contextOptions, allowConsole });
  if (prepare) await prepare(page);
  await openAsAdmin(page, env.server.url, '/students.html');
  const ids = await page.evaluate(seed, seedWith);
  await page.goto(env.server.url + '/registration.html' + query);
  await page.waitForSelector('body[data-ready="true"]');
  return { page, ids };
}

async function toastSays(page, text) {
  await page
    .waitForFunction(
      (expected) => [...document.querySelectorAll('.toast-text')].some((n) => n.textContent === expected),
      text,
      { timeout: 5000 },
    )
    .catch(async () => {
      const seen = await page.$$eval('.toast-text', (nodes) => nodes.map((n) => n.textContent));
      assert.fail(`no toast ${JSON.stringify(text)}; toasts: ${JSON.stringify(seen)}`);
    });
}

const texts = (page, selector) => page.$$eval(selector, (nodes) => nodes.map((n) => n.textContent));
const counter = (page) =>
  page.evaluate(async () => {
    const { metaGet } = await import('/lib/db.js');
    return metaGet('portalIdCounter_TPS_2026');
  });

// A JPEG of the given size in bytes: a real 800 x 600 picture, padded after its end.
async function jpegOfSize(page, size) {
  const bytes = await page.evaluate(async () => {
    const canvas = document.createElement('canvas');
    canvas.width = 800;
    canvas.height = 600;
    const context = canvas.getContext('2d');
    context.fillStyle = '#c00';
    context.fillRect(0, 0, 800, 600);
    context.fillStyle = '#00c';
    context.fillRect(100, 0, 600, 600); // the centred square is blue, the cut-off sides red
    const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/jpeg', 0.9));
    return [...new Uint8Array(await blob.arrayBuffer())];
  });
  assert.ok(bytes.length < size);
  const buffer = Buffer.alloc(size);
  Buffer.from(bytes).copy(buffer);
  return buffer;
}

test('the form: sections, lists, placeholders, completion bar and the boxes that follow choices', async (t) => {
  const { page } = await openRegistration(t);
  assert.equal(await page.textContent('#reg-title'), 'New Student Registration');
  assert.equal(await page.textContent('.page-sub'), 'Fill all required fields marked with *');
  assert.deepEqual(await texts(page, '.reg-section-title'), [
    '👤 Basic Information',
    '👨👩👧 Parents Information',
    '🏫 Previous School Details',
    '🏥 Health Information',
  ]);
  assert.deepEqual(await texts(page, '.reg-divider'), ["Father's Details", "Mother's Details", 'Other Info.']);
  assert.equal(await page.textContent('#photo-label'), 'Click to uploadMax 500KB');
  assert.deepEqual(await optionTexts(page, 'classId'), ['— Select Class —', 'Class 7', 'कक्षा 1']);
  assert.deepEqual(await optionTexts(page, 'fatherOccupation'), [
    '— Select —',
    'Private Job',
    'Government Job',
    'Business / Self-Employed',
    'Farmer',
    'Labourer / Daily Wage',
    'Shop Owner',
    'Teacher',
    'Driver',
    'Unemployed',
    'Other (specify)',
  ]);
  assert.deepEqual(await optionTexts(page, 'motherOccupation'), [
    '— Select —',
    'Homemaker',
    'Private Job',
    'Government Job',
    'Business / Self-Employed',
    'Farmer',
    'Labourer / Daily Wage',
    'Shop Owner',
    'Teacher',
    'Unemployed',
    'Other (specify)',
  ]);
  assert.deepEqual(await optionTexts(page, 'motherEdu'), [
    '— Select —',
    'Below 8th',
    '8th Pass',
    '10th Pass',
    '12th Pass',
    'Graduate',
    'Post Graduate',
    'Professional Degree',
  ]);
  assert.deepEqual(await optionTexts(page, 'bloodGroup'), [
    '— Select —',
    'A+',
    'A-',
    'B+',
    'B-',
    'AB+',
    'AB-',
    'O+',
    'O-',
  ]);
  assert.deepEqual(await optionTexts(page, 'casteCategory'), ['— Select —', 'General', 'OBC', 'SC', 'ST', 'EWS']);
  const placeholders = await page.$$eval('#reg-form [placeholder]', (nodes) =>
    Object.fromEntries(nodes.map((n) => [n.name, n.placeholder])),
  );
  assert.deepEqual(placeholders, {
    name: "Student's full name",
    aadhar: '12-digit Aadhar number',
    section: 'e.g., A, B, C',
    rollNo: 'e.g., 1',
    srNo: 'e.g., SR/2024/001',
    portalId: 'Auto-generate hogi...',
    apaarId: 'e.g., 123456789123',
    nicId: 'e.g., 123456789',
    medium: 'e.g., Hindi or English',
    fatherName: "Father's full name",
    fatherPhone: 'Mobile number',
    fatherOccupationOther: 'Specify occupation',
    motherName: "Mother's full name",
    motherPhone: 'Mobile number',
    motherOccupationOther: 'Specify occupation',
    email: 'parent@example.com',
    religion: 'e.g., Hindu, Sikh',
    address: 'Address with city and pincode',
    phone: '10-digit mobile number',
    motherTongue: 'e.g., Hindi, Rajasthani',
    lastClass: 'e.g., Class 5',
    lastSchool: 'School name',
    tcNo: 'Transfer Certificate number',
    specialDetails: 'Describe the special requirements (disability, medical condition, learning difficulty, etc.)',
    medicalRemarks: 'Any allergies, medications, or medical notes...',
  });
  assert.equal(await field(page, 'nationality').inputValue(), 'Indian');
  assert.equal(await radio(page, 'No').isChecked(), true);

  assert.equal(await page.textContent('#progress-label'), '0%');
  await field(page, 'name').fill('आशा');
  assert.equal(await page.textContent('#progress-label'), '11%');
  await radio(page, 'Other').check();
  assert.equal(await page.textContent('#progress-label'), '22%');
  await field(page, 'phone').fill('98x76-54');
  assert.equal(await field(page, 'phone').inputValue(), '987654');
  assert.equal(await page.textContent('#progress-label'), '33%');
  assert.equal(await page.getAttribute('#progress-fill', 'style'), 'width: 33%;');

  // Digits only in the number boxes, capitals in the portal box.
  await field(page, 'aadhar').fill('1234-5678');
  assert.equal(await field(page, 'aadhar').inputValue(), '12345678');
  await field(page, 'aadhar').fill('1234567890123');
  assert.equal(await field(page, 'aadhar').inputValue(), '123456789012');
  await field(page, 'fatherPhone').fill('98 765-43');
  assert.equal(await field(page, 'fatherPhone').inputValue(), '9876543');
  await field(page, 'portalId').fill('tps-2026-x');
  assert.equal(await field(page, 'portalId').inputValue(), 'TPS-2026-X');

  // "Other (specify)" shows its box; another choice hides and empties it.
  assert.equal(await field(page, 'fatherOccupationOther').isVisible(), false);
  await field(page, 'fatherOccupation').selectOption('Other (specify)');
  assert.equal(await field(page, 'fatherOccupationOther').isVisible(), true);
  await field(page, 'fatherOccupationOther').fill('Pujari');
  await field(page, 'fatherOccupation').selectOption('Farmer');
  assert.equal(await field(page, 'fatherOccupationOther').isVisible(), false);
  assert.equal(await field(page, 'fatherOccupationOther').inputValue(), '');

  assert.equal(await field(page, 'specialDetails').isVisible(), false);
  await radio(page, 'Yes').check();
  assert.equal(await field(page, 'specialDetails').isVisible(), true);
  await radio(page, 'No').check();
  assert.equal(await field(page, 'specialDetails').isVisible(), false);
});

test('portal numbers: opening uses one, reset another, regenerate another; roll numbers are proposed, never replaced', async (t) => {
  const { page } = await openRegistration(t);
  assert.equal(await field(page, 'portalId').inputValue(), 'TPS-2026-0001');
  await resetTop(page).click();
  await page.waitForFunction(() => document.querySelector('[name="portalId"]').value === 'TPS-2026-0002');
  await regenerateButton(page).click();
  await page.waitForFunction(() => document.querySelector('[name="portalId"]').value === 'TPS-2026-0003');
  assert.equal(await regenerateButton(page).getAttribute('title'), 'Regenerate');
  // Leaving without saving and opening again: the numbers taken are not given again.
  await page.goto(env.server.url + '/students.html');
  await page.goto(env.server.url + '/registration.html');
  await page.waitForSelector('body[data-ready="true"]');
  assert.equal(await field(page, 'portalId').inputValue(), 'TPS-2026-0004');
  assert.equal(await counter(page), 4);

  await field(page, 'classId').selectOption({ label: 'Class 7' });
  await page.waitForFunction(() => document.querySelector('[name="rollNo"]').value !== '');
  assert.equal(await field(page, 'rollNo').inputValue(), '8');
  await field(page, 'classId').selectOption({ label: 'कक्षा 1' });
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 200)));
  assert.equal(await field(page, 'rollNo').inputValue(), '8'); // not replaced by the other class's "1"
  await field(page, 'rollNo').fill('');
  await field(page, 'classId').selectOption({ label: 'Class 7' });
  await page.waitForFunction(() => document.querySelector('[name="rollNo"]').value !== '');
  await field(page, 'rollNo').fill('15');
  await field(page, 'classId').selectOption({ label: 'कक्षा 1' });
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 200)));
  assert.equal(await field(page, 'rollNo').inputValue(), '15');

  await resetBottom(page).click();
  await page.waitForFunction(() => document.querySelector('[name="portalId"]').value === 'TPS-2026-0005');
  assert.equal(await field(page, 'rollNo').inputValue(), '');
  assert.equal(await field(page, 'classId').inputValue(), '');
});

test('photos: exactly 512000 bytes is cropped to a 500 x 500 JPEG; one byte more is refused', async (t) => {
  const { page } = await openRegistration(t);
  await choosePhoto(page, {
    name: 'photo-ok.jpg',
    mimeType: 'image/jpeg',
    buffer: await jpegOfSize(page, 512000),
  });
  await page.waitForSelector('#photo-preview:not([hidden])');
  assert.equal(await page.textContent('#photo-label'), 'photo-ok.jpg');
  const held = await heldPhoto(page);
  assert.match(held, /^data:image\/jpeg;base64,/);
  const picture = await page.evaluate(async (src) => {
    const image = new Image();
    image.src = src;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.width;
    canvas.height = image.height;
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    const [r, , b] = context.getImageData(2, 250, 1, 1).data; // the left edge: blue if the red sides were cut
    return { width: image.width, height: image.height, r, b };
  }, held);
  assert.equal(picture.width, 500);
  assert.equal(picture.height, 500);
  assert.ok(picture.b > 150 && picture.r < 80, JSON.stringify(picture));

  await choosePhoto(page, {
    name: 'too-big.jpg',
    mimeType: 'image/jpeg',
    buffer: await jpegOfSize(page, 512001),
  });
  await toastSays(page, 'File too large! Max 500KB allowed.');
  assert.equal(await heldPhoto(page), held);
  assert.equal(await page.textContent('#photo-label'), 'photo-ok.jpg');

  await resetTop(page).click();
  await page.waitForFunction(() => document.querySelector('#photo-label').textContent === 'Click to uploadMax 500KB');
  assert.equal(await heldPhoto(page), '');
  assert.equal(await page.isVisible('#photo-preview'), false);
});

test('saving a new student: the checks, the stored record and the way back to the list', async (t) => {
  const { page, ids } = await openRegistration(t);
  await saveButton(page).click(); // the form's own check of the required boxes stops this
  assert.equal(
    (
      await page.evaluate(async () => {
        const { getAllStudents } = await import('/lib/stores.js');
        return getAllStudents();
      })
    ).length,
    3,
  );

  await fillRequired(page);
  await radio(page, 'Female')
    .uncheck()
    .catch(() => {});
  await page.evaluate(() => {
    for (const radio of document.querySelectorAll('input[name="gender"]')) radio.checked = false;
  });
  await saveButton(page).click();
  await toastSays(page, 'Please select gender');
  await radio(page, 'Female').check();

  const checks = [
    ['aadhar', '12345678901', 'Aadhar number 12 digits ka hona chahiye (sirf numbers)'],
    ['phone', '98765', 'Guardian phone number 10 digits ka hona chahiye'],
    ['fatherPhone', '987654321', 'Father ka phone number 10 digits ka hona chahiye'],
    ['motherPhone', '12', 'Mother ka phone number 10 digits ka hona chahiye'],
  ];
  for (const [name, value, message] of checks) {
    const before = await field(page, name).inputValue();
    await field(page, name).fill(value);
    await saveButton(page).click();
    await toastSays(page, message);
    assert.equal(await saveButton(page).isEnabled(), true);
    assert.equal(
      (
        await page.evaluate(async () => {
          const { getAllStudents } = await import('/lib/stores.js');
          return getAllStudents();
        })
      ).length,
      3,
      name,
    );
    await field(page, name).fill(before);
    await page.evaluate(() => document.getElementById('toast-stack')?.remove());
  }

  await field(page, 'aadhar').fill('123456789012');
  await field(page, 'section').fill(' B ');
  await field(page, 'motherOccupation').selectOption('Other (specify)');
  await field(page, 'motherOccupationOther').fill(' Anganwadi worker ');
  await radio(page, 'Yes').check();
  await field(page, 'specialDetails').fill('Needs a front seat');
  await field(page, 'portalId').fill('');
  await saveButton(page).click();
  await toastSays(page, 'Student registered successfully!');
  await page.waitForURL(/students\.html$/);
  const saved = (
    await page.evaluate(async () => {
      const { getAllStudents } = await import('/lib/stores.js');
      return getAllStudents();
    })
  ).find((s) => s.name === 'आशा वर्मा');
  assert.equal(saved.classId, ids.c1);
  assert.equal(saved.rollNo, '1');
  assert.equal(saved.section, 'B');
  assert.equal(saved.gender, 'Female');
  assert.equal(saved.aadhar, '123456789012');
  assert.equal(saved.nationality, 'Indian');
  assert.equal(saved.motherOccupation, 'Anganwadi worker');
  assert.equal(saved.fatherOccupation, '');
  assert.equal(saved.specialAttention, 'Yes');
  assert.equal(saved.specialDetails, 'Needs a front seat');
  assert.equal(saved.address, 'वार्ड 5, जयपुर, 302001');
  assert.equal(saved.portalId, 'TPS-2026-0002'); // the box was emptied: a fresh number
  assert.equal(saved.photo, '');
  assert.ok(!Number.isNaN(Date.parse(saved.createdAt)));
  assert.equal(saved.updatedAt, undefined);
});

test('editing: dates brought to the date boxes, every carried-over field kept, an identifier for an old student', async (t) => {
  const { page, ids } = await openRegistration(t, {
    seed: async () => {
      const { setActiveAcademicYear } = await import('/lib/academic-year.js');
      const { saveClass, saveSchoolInfo, saveStudent } = await import('/lib/stores.js');
      const base = await (async () => {
        await saveSchoolInfo({ name: 'S', portalPrefix: 'tps' });
        await setActiveAcademicYear('2026-27');
        return saveClass({ name: 'Class 7', code: '', sections: '' });
      })();
      const old = await saveStudent({
        name: "D'Souza <b>Neil</b>",
        classId: base,
        rollNo: 4,
        gender: 'Male',
        dob: '5/3/2012',
        admissionDate: '01-04-2019',
        fatherName: 'Peter',
        fatherPhone: '9000000001',
        motherName: 'Mary',
        address: 'Goa',
        fatherOccupation: 'Pujari',
        motherOccupation: 'Homemaker',
        fatherEdu: 'Graduate',
        specialAttention: 'Yes',
        specialDetails: 'Glasses',
        photo: 'C:\\old\\neil.jpg',
        createdAt: '2019-04-01T05:00:00.000Z',
        leftDate: '2026-05-01',
        leftReason: 'Other',
        leftRemarks: 'R',
        prevClassId: 1,
        prevClass: 'Class 6',
        promotedFrom: 'Class 6',
        promotedTo: 'Class 7',
        promotedAt: '2026-04-02T06:00:00.000Z',
        session: '2026-27',
        contact: '99',
        category: 'OBC',
        sr_no: 'S/1',
      });
      return { c7: base, old };
    },
    query: '?edit=1',
  });
  assert.equal(ids.old, 1);
  assert.equal(await page.textContent('#reg-title'), 'Edit Student');
  assert.equal(await saveButton(page).textContent(), '💾 Update Registration');
  assert.equal(await field(page, 'name').inputValue(), "D'Souza <b>Neil</b>");
  assert.equal(await field(page, 'dob').inputValue(), '2012-03-05');
  assert.equal(await field(page, 'admissionDate').inputValue(), '2019-04-01');
  assert.equal(await field(page, 'rollNo').inputValue(), '4');
  assert.equal(await field(page, 'portalId').inputValue(), ''); // no number taken until the save
  assert.equal(await field(page, 'fatherOccupation').inputValue(), 'Other (specify)');
  assert.equal(await field(page, 'fatherOccupationOther').inputValue(), 'Pujari');
  assert.equal(await field(page, 'motherOccupation').inputValue(), 'Homemaker');
  assert.equal(await field(page, 'fatherEdu').inputValue(), 'Graduate');
  assert.equal(await radio(page, 'Male').isChecked(), true);
  assert.equal(await field(page, 'specialDetails').isVisible(), true);
  assert.equal(await page.textContent('#photo-label'), 'Photo saved ✓');
  assert.equal(await counter(page), null);

  await field(page, 'name').fill('Neil DSouza');
  await saveButton(page).click();
  await toastSays(page, 'Student updated successfully!');
  await page.waitForURL(/students\.html$/);
  const saved = await page.evaluate(async () => {
    const { getStudent } = await import('/lib/stores.js');
    return getStudent(1);
  });
  const kept = [
    'createdAt',
    'leftDate',
    'leftReason',
    'leftRemarks',
    'prevClassId',
    'prevClass',
    'promotedFrom',
    'promotedTo',
    'promotedAt',
    'session',
    'contact',
    'category',
    'sr_no',
    'photo',
  ];
  assert.deepEqual(Object.fromEntries(kept.map((k) => [k, saved[k]])), {
    createdAt: '2019-04-01T05:00:00.000Z',
    leftDate: '2026-05-01',
    leftReason: 'Other',
    leftRemarks: 'R',
    prevClassId: 1,
    prevClass: 'Class 6',
    promotedFrom: 'Class 6',
    promotedTo: 'Class 7',
    promotedAt: '2026-04-02T06:00:00.000Z',
    session: '2026-27',
    contact: '99',
    category: 'OBC',
    sr_no: 'S/1',
    photo: 'C:\\old\\neil.jpg',
  });
  assert.equal(saved.name, 'Neil DSouza');
  assert.equal(saved.dob, '2012-03-05');
  assert.equal(saved.rollNo, '4');
  assert.equal(saved.portalId, 'TPS-2026-0001');
  assert.equal(saved.fatherOccupation, 'Pujari');
  assert.ok(!Number.isNaN(Date.parse(saved.updatedAt)));
  assert.equal(
    (
      await page.evaluate(async () => {
        const { getAllStudents } = await import('/lib/stores.js');
        return getAllStudents();
      })
    ).length,
    1,
  );
});

// An older record as an import or an older version left it: list values the lists lack, no
// admission date or nationality, a two-digit year, fields no form owns, and no updatedAt.
const OLDER_RECORD = {
  name: 'Asha Verma',
  classId: 1,
  section: 'A',
  rollNo: '4',
  gender: 'Female',
  dob: '05-03-12',
  fatherName: 'Ramesh',
  fatherPhone: '9000000001',
  motherName: 'Sita',
  address: 'Jaipur',
  portalId: 'TPS-2019-0004',
  casteCategory: 'obc',
  fatherEdu: 'B.A.',
  motherEdu: '10th Pass',
  healthCondition: 'Fine <b>',
  bloodGroup: 'B+ve',
  fatherOccupation: 'Farmer',
  motherOccupation: 'Homemaker',
  specialAttention: 'No',
  createdAt: '2019-04-01T05:00:00.000Z',
  contact: '99',
  admissionClass: 'LKG',
  rank: 3,
  remarks: { by: 'import' },
};

async function seedOlderRecord(record) {
  const { setActiveAcademicYear } = await import('/lib/academic-year.js');
  const { saveClass, saveSchoolInfo, saveStudent } = await import('/lib/stores.js');
  await saveSchoolInfo({ name: 'S', portalPrefix: 'tps' });
  await setActiveAcademicYear('2026-27');
  await saveClass({ name: 'Class 7', code: '', sections: '' });
  return { id: await saveStudent(record) };
}

const LISTS = ['casteCategory', 'fatherEdu', 'motherEdu', 'healthCondition', 'bloodGroup'];

async function saveEdit(page) {
  await saveButton(page).click();
  await toastSays(page, 'Student updated successfully!');
  await page.waitForURL(/students\.html$/);
}

test('editing an older record and saving it unchanged keeps every stored value, adds no presets, reads two-digit years day first', async (t) => {
  const { page, ids } = await openRegistration(t, { seed: seedOlderRecord, seedWith: OLDER_RECORD, query: '?edit=1' });
  for (const list of LISTS) assert.equal(await field(page, list).inputValue(), OLDER_RECORD[list], list);
  assert.deepEqual(await optionTexts(page, 'bloodGroup'), [
    '— Select —',
    'A+',
    'A-',
    'B+',
    'B-',
    'AB+',
    'AB-',
    'O+',
    'O-',
    'B+ve',
  ]);
  assert.equal(await field(page, 'dob').inputValue(), '2012-03-05');
  assert.equal(await field(page, 'admissionDate').inputValue(), '');
  assert.equal(await field(page, 'nationality').inputValue(), '');
  assert.equal(await page.isVisible('#dob-unreadable'), false);

  await saveEdit(page);
  const saved = await page.evaluate(async (id) => {
    const { getStudent } = await import('/lib/stores.js');
    return getStudent(id);
  }, ids.id);
  assert.ok(!Number.isNaN(Date.parse(saved.updatedAt)));
  assert.deepEqual(saved, { ...OLDER_RECORD, id: ids.id, dob: '2012-03-05', updatedAt: saved.updatedAt });

  // Choosing another entry replaces the stored value; reset leaves the lists without the extras.
  await page.goto(env.server.url + '/registration.html?edit=1');
  await page.waitForSelector('body[data-ready="true"]');
  await field(page, 'bloodGroup').selectOption('B+');
  await field(page, 'casteCategory').selectOption('OBC');
  await saveEdit(page);
  const changed = await page.evaluate(async (id) => {
    const { getStudent } = await import('/lib/stores.js');
    return getStudent(id);
  }, ids.id);
  assert.equal(changed.bloodGroup, 'B+');
  assert.equal(changed.casteCategory, 'OBC');
  assert.equal(changed.fatherEdu, 'B.A.');
  await page.goto(env.server.url + '/registration.html?edit=1');
  await page.waitForSelector('body[data-ready="true"]');
  await resetTop(page).click();
  await page.waitForFunction(() => document.querySelector('[name="portalId"]').value !== '');
  assert.deepEqual(await optionTexts(page, 'fatherEdu'), [
    '— Select —',
    'Below 8th',
    '8th Pass',
    '10th Pass',
    '12th Pass',
    'Graduate',
    'Post Graduate',
    'Professional Degree',
  ]);
  assert.equal(await field(page, 'nationality').inputValue(), 'Indian');
  assert.equal(
    await field(page, 'admissionDate').inputValue(),
    await page.evaluate(async () => {
      const { todayISO } = await import('/lib/dates.js');
      return todayISO();
    }),
  );
});

test('a stored date the form cannot read is shown as unreadable and kept, unless a date is entered', async (t) => {
  const record = { ...OLDER_RECORD, dob: '2012-02-30', admissionDate: 'Class 5' };
  const { page, ids } = await openRegistration(t, { seed: seedOlderRecord, seedWith: record, query: '?edit=1' });
  assert.equal(await field(page, 'dob').inputValue(), '');
  assert.equal(
    await page.textContent('#dob-unreadable'),
    'The stored date "2012-02-30" could not be read. It is kept as it is unless you enter a date here.',
  );
  assert.equal(await page.isVisible('#dob-unreadable'), true);
  assert.equal(await page.isVisible('#admissionDate-unreadable'), true);
  await toastSays(
    page,
    'Date of Birth: the stored date "2012-02-30" could not be read; it is kept unless you enter a date.',
  );
  await toastSays(
    page,
    'Admission Date: the stored date "Class 5" could not be read; it is kept unless you enter a date.',
  );

  // The empty date of birth keeps the stored text, so it does not stop the save.
  await saveEdit(page);
  const kept = await page.evaluate(async (id) => {
    const { getStudent } = await import('/lib/stores.js');
    return getStudent(id);
  }, ids.id);
  assert.equal(kept.dob, '2012-02-30');
  assert.equal(kept.admissionDate, 'Class 5');

  await page.goto(env.server.url + '/registration.html?edit=1');
  await page.waitForSelector('body[data-ready="true"]');
  await field(page, 'dob').fill('2012-02-29');
  assert.equal(await page.isVisible('#dob-unreadable'), false);
  await saveEdit(page);
  const mended = await page.evaluate(async (id) => {
    const { getStudent } = await import('/lib/stores.js');
    return getStudent(id);
  }, ids.id);
  assert.equal(mended.dob, '2012-02-29');
  assert.equal(mended.admissionDate, 'Class 5');
});

test('a stored photo path whose picture does not load shows the person symbol, and the path is kept', async (t) => {
  const { page, ids } = await openRegistration(t, {
    before: (p) =>
      p.addInitScript(() => {
        // The host's address for a file the web view may not read, as an older record's path gives it.
        window.tarveloHost = {
          convertFilePath: async (path) => 'tarvelo-file://localhost/' + encodeURIComponent(path),
        };
      }),
    allowConsole: [/Failed to load resource/, /Loading the image 'tarvelo-file:.*Content Security Policy/],
    seed: seedOlderRecord,
    seedWith: { ...OLDER_RECORD, photo: 'C:\\Photos\\asha.jpg' },
    query: '?edit=1',
  });
  await page.waitForFunction(
    () => {
      const img = document.getElementById('photo-preview');
      return img.getAttribute('src') !== null && img.hidden && !document.getElementById('photo-empty').hidden;
    },
    null,
    { timeout: 5000 },
  );
  assert.equal(await page.textContent('#photo-empty'), '👤');
  assert.equal(await page.textContent('#photo-label'), 'Photo saved ✓');
  await saveEdit(page);
  assert.equal(
    (
      await page.evaluate(async (id) => {
        const { getStudent } = await import('/lib/stores.js');
        return getStudent(id);
      }, ids.id)
    ).photo,
    'C:\\Photos\\asha.jpg',
  );
});

test('an edit id that names no student leaves a blank form; a failed save keeps the form for another try', async (t) => {
  const { page } = await openRegistration(t, { query: '?edit=999' });
  assert.equal(await page.textContent('#reg-title'), 'New Student Registration');
  assert.equal(await field(page, 'portalId').inputValue(), '');
  await fillRequired(page, { name: 'Ravi' });
  // The students store refuses every write, as a full disk would.
  await page.evaluate(() => {
    for (const method of ['add', 'put']) {
      const original = IDBObjectStore.prototype[method];
      IDBObjectStore.prototype[method] = function (...args) {
        if (this.name === 'students') throw new DOMException('disk full', 'QuotaExceededError');
        return original.apply(this, args);
      };
    }
  });
  await saveButton(page).click();
  await toastSays(page, 'Error: disk full');
  assert.equal(await saveButton(page).isEnabled(), true);
  assert.equal(await saveButton(page).textContent(), '💾 Save Registration');
  assert.equal(await field(page, 'name').inputValue(), 'Ravi');
  assert.match(page.url(), /registration\.html\?edit=999$/);
});

// Where a field is after a failed Save at the smallest window: focused, and wholly in the window
// below the sticky top bar.
async function fieldInView(target) {
  return target.evaluate((field) => {
    const box = field.getBoundingClientRect();
    const bar = document.querySelector('.topbar').getBoundingClientRect();
    return {
      focused: document.activeElement === field,
      below: box.top >= bar.bottom,
      inside: box.bottom <= window.innerHeight,
    };
  });
}

const SMALLEST_WINDOW = { viewport: { width: 1024, height: 650 } };

async function pressSaveFromBottom(page) {
  await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
  await saveButton(page).click();
}

test('at the smallest window a failed Save brings each empty required box into view below the top bar', async (t) => {
  const { page } = await openRegistration(t, { contextOptions: SMALLEST_WINDOW });
  const required = [
    ['name', 'Asha'],
    ['dob', '2014-04-05'],
    ['classId', null],
    ['rollNo', '3'],
    ['fatherName', 'Ramesh'],
    ['fatherPhone', '9876543210'],
    ['motherName', 'Sita'],
    ['address', 'Jaipur'],
  ];
  for (const [name, value] of required) {
    await pressSaveFromBottom(page);
    await page
      .waitForFunction((wanted) => document.activeElement && document.activeElement.name === wanted, name, {
        timeout: 5000,
      })
      .catch(() => assert.fail(`${name} was not focused`));
    assert.deepEqual(await fieldInView(field(page, name)), { focused: true, below: true, inside: true }, name);
    if (value !== null) {
      await field(page, name).fill(value);
      continue;
    }
    // Choosing the class proposes a roll number; it is taken away again to leave that box empty.
    await field(page, name).selectOption({ label: 'Class 7' });
    await page.waitForFunction(() => document.querySelector('[name="rollNo"]').value !== '');
    await field(page, 'rollNo').fill('');
  }
  await page.evaluate(() => {
    for (const radio of document.querySelectorAll('input[name="gender"]')) radio.checked = false;
  });
  await pressSaveFromBottom(page);
  await toastSays(page, 'Please select gender');
  assert.equal(
    (
      await page.evaluate(async () => {
        const { getAllStudents } = await import('/lib/stores.js');
        return getAllStudents();
      })
    ).length,
    3,
  );
});

test('at the smallest window a failed check leads to its field, with the message beside it, and toasts leave the buttons free', async (t) => {
  const { page } = await openRegistration(t, { contextOptions: SMALLEST_WINDOW });
  await fillRequired(page, { className: 'Class 7' });
  await page.evaluate(() => {
    for (const radio of document.querySelectorAll('input[name="gender"]')) radio.checked = false;
  });
  const checks = [
    // [what to do, the field led to, its message, how to mend it]
    ['gender', radio(page, 'Male'), 'Please select gender', () => radio(page, 'Male').check()],
    [
      'aadhar',
      field(page, 'aadhar'),
      'Aadhar number 12 digits ka hona chahiye (sirf numbers)',
      () => field(page, 'aadhar').fill(''),
    ],
    [
      'phone',
      field(page, 'phone'),
      'Guardian phone number 10 digits ka hona chahiye',
      () => field(page, 'phone').fill(''),
    ],
    [
      'fatherPhone',
      field(page, 'fatherPhone'),
      'Father ka phone number 10 digits ka hona chahiye',
      () => field(page, 'fatherPhone').fill('9876543210'),
    ],
    [
      'motherPhone',
      field(page, 'motherPhone'),
      'Mother ka phone number 10 digits ka hona chahiye',
      () => field(page, 'motherPhone').fill(''),
    ],
  ];
  await field(page, 'aadhar').fill('1234');
  await field(page, 'phone').fill('98765');
  await field(page, 'fatherPhone').fill('987654321');
  await field(page, 'motherPhone').fill('12');
  for (const [name, target, message, mend] of checks) {
    await pressSaveFromBottom(page);
    await toastSays(page, message);
    assert.deepEqual(await fieldInView(target), { focused: true, below: true, inside: true }, name);
    assert.equal(await page.textContent('#field-problem'), message);
    assert.equal(await page.isVisible('#field-problem'), true);
    // The message sits in the field's own group, right under it.
    assert.equal(
      await target.evaluate((wanted) =>
        document.getElementById('field-problem').closest('.form-group').contains(wanted),
      ),
      true,
      name,
    );
    await mend();
    assert.equal(await page.isVisible('#field-problem'), false, name);
  }

  // Scrolled to the end, with the longest messages in the toasts, the buttons stay free.
  await page.evaluate(async () => {
    const { showToast } = await import('/lib/toast.js');
    document.getElementById('toast-stack')?.remove();
    window.scrollTo(0, document.documentElement.scrollHeight);
    showToast('Aadhar number 12 digits ka hona chahiye (sirf numbers)', 'error');
    showToast('Error: the students store could not be written because the disk is full', 'error');
  });
  const overlaps = await page.evaluate(() => {
    const toasts = [...document.querySelectorAll('.toast')].map((n) => n.getBoundingClientRect());
    const meet = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    return ['reg-submit', 'reset-bottom'].filter((id) =>
      toasts.some((toast) => meet(toast, document.getElementById(id).getBoundingClientRect())),
    );
  });
  assert.deepEqual(overlaps, []);
  assert.ok(
    await page.evaluate(
      () => document.getElementById('reg-submit').getBoundingClientRect().bottom <= window.innerHeight,
    ),
  );
});

test("today's admission date is the date in India, also before 05:30", async (t) => {
  const { page } = await openRegistration(t, {
    contextOptions: { timezoneId: 'Asia/Kolkata' },
    // 00:30 on 1 April 2026 in India is still 31 March in UTC.
    before: (p) => p.clock.setFixedTime(new Date('2026-03-31T19:00:00Z')),
  });
  assert.equal(await field(page, 'admissionDate').inputValue(), '2026-04-01');
  await field(page, 'admissionDate').fill('2020-01-01');
  await resetTop(page).click();
  await page.waitForFunction(() => document.querySelector('[name="admissionDate"]').value === '2026-04-01');
});

test('a picture of the form with Hindi names (when screenshots are asked for)', async (t) => {
  if (!process.env.TARVELO_SCREENSHOTS) return t.skip('TARVELO_SCREENSHOTS not set');
  const { page } = await openRegistration(t);
  await fillRequired(page);
  await choosePhoto(page, {
    name: 'फोटो.jpg',
    mimeType: 'image/jpeg',
    buffer: await jpegOfSize(page, 40000),
  });
  await page.waitForSelector('#photo-preview:not([hidden])');
  await field(page, 'fatherOccupation').selectOption('Other (specify)');
  await field(page, 'fatherOccupationOther').fill('पुजारी');
  fs.mkdirSync(process.env.TARVELO_SCREENSHOTS, { recursive: true });
  await page.evaluate(() => document.fonts.ready);
  // A window as tall as the form, so the fixed sidebar and sticky top bar stay where they belong.
  await page.setViewportSize({ width: 1280, height: await page.evaluate(() => document.documentElement.scrollHeight) });
  await page.screenshot({ path: path.join(process.env.TARVELO_SCREENSHOTS, 'registration.png') });
});
