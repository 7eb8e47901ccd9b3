// The registration page's logic: the completion figure, stored dates for the date boxes, the
// occupation boxes, the checks before a save, the saved record (new and edited) and the photo crop.
process.env.TZ = 'Asia/Kolkata';

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import './support/load.js';
import {
  BLOOD_GROUPS,
  FATHER_OCCUPATIONS,
  MOTHER_OCCUPATIONS,
  PHOTO_MAX_BYTES,
  REGISTRATION_TEXT_FIELDS,
  buildStudentRecord,
  completionPercent,
  listChoicesFor,
  normaliseFormDate,
  occupationFormState,
  occupationValue,
  photoCropBox,
  registrationCheck,
  registrationProblem,
  storedDateUnreadable,
} from '../../web/registration-logic.js';

describe('completion bar', () => {
  test('nine items, rounded', () => {
    const full = {
      name: 'A',
      classId: '1',
      rollNo: '1',
      dob: '2014-01-01',
      phone: '9',
      address: 'X',
      fatherName: 'F',
      motherName: 'M',
      gender: 'Male',
    };
    assert.equal(completionPercent({}), 0);
    assert.equal(completionPercent(full), 100);
    assert.equal(completionPercent({ name: 'A' }), 11);
    assert.equal(completionPercent({ name: '   ', gender: 'Female' }), 11);
    assert.equal(completionPercent({ ...full, motherName: '' }), 89);
    assert.equal(completionPercent({ name: 'A', rollNo: 5, gender: 'Other' }), 33);
  });
});

describe('stored dates for the date boxes', () => {
  test('ISO stays, day-first is rearranged, anything else read as a date or dropped', () => {
    const cases = [
      ['2012-03-05', '2012-03-05'],
      ['5/3/2012', '2012-03-05'],
      ['05/03/2012', '2012-03-05'],
      ['5-3-2012', '2012-03-05'],
      ['31-12-2011', '2011-12-31'],
      ['31/02/2012', ''],
      ['March 5, 2012', '2012-03-05'],
      ['2012-03-05T10:00:00', '2012-03-05'],
      ['rubbish', ''],
      ['', ''],
      [null, ''],
      [undefined, ''],
      [new Date(2012, 2, 5), '2012-03-05'],
    ];
    for (const [stored, shown] of cases) assert.equal(normaliseFormDate(stored), shown, String(stored));
  });

  test('two-digit years are past years, never month first; impossible dates are unreadable, never rolled over', () => {
    const now = new Date(2026, 5, 1);
    const cases = [
      // [stored, shown, unreadable]
      ['5/3/12', '2012-03-05', false],
      ['05-03-12', '2012-03-05', false],
      ['12/3/2012', '2012-03-12', false],
      ['1/1/30', '1930-01-01', false],
      ['2012/3/5', '2012-03-05', false],
      ['2012-3-5', '2012-03-05', false],
      ['2012-02-30', '', true],
      ['2012-13-01', '', true],
      ['3/25/12', '', true], // month first: refused, not swapped
      ['30/2/12', '', true],
      ['5/3/1', '', true],
      ['0/0/0', '', true],
      ['<script>', '', true],
      ['जन्म 2012', '', true],
      ['Class 5', '', true], // the engine's own reading would make it 1 May 2001
      ['2012', '', true],
      ['12', '', true],
      ['March 5, 2012', '2012-03-05', false],
      ['05-Mar-2012', '2012-03-05', false],
      ['5 March 2012', '2012-03-05', false],
      ['2012-03-05T20:00:00.000Z', '2012-03-06', false], // a moment, by its day in India
      ['  ', '', false],
      ['', '', false],
      [null, '', false],
    ];
    for (const [stored, shown, unreadable] of cases) {
      assert.equal(normaliseFormDate(stored, now), shown, String(stored));
      assert.equal(storedDateUnreadable(stored, now), unreadable, String(stored));
    }
  });
});

describe('lists', () => {
  test('a stored value the list lacks becomes an extra entry; a known or empty one adds nothing', () => {
    const cases = [
      ['B+', BLOOD_GROUPS],
      [' B+ ', BLOOD_GROUPS],
      ['', BLOOD_GROUPS],
      [undefined, BLOOD_GROUPS],
      ['B+ve', [...BLOOD_GROUPS, 'B+ve']],
      ['b+', [...BLOOD_GROUPS, 'b+']], // no guessing at what was meant
      ['<img src=x>', [...BLOOD_GROUPS, '<img src=x>']],
    ];
    for (const [stored, items] of cases) assert.deepEqual(listChoicesFor(BLOOD_GROUPS, stored), items, String(stored));
  });
});

describe('occupations', () => {
  test('a preset selects itself, other text selects "Other (specify)" with the text, empty selects nothing', () => {
    assert.deepEqual(occupationFormState('Farmer', FATHER_OCCUPATIONS), { choice: 'Farmer', other: '' });
    assert.deepEqual(occupationFormState('Homemaker', MOTHER_OCCUPATIONS), { choice: 'Homemaker', other: '' });
    assert.deepEqual(occupationFormState('Homemaker', FATHER_OCCUPATIONS), {
      choice: 'Other (specify)',
      other: 'Homemaker',
    });
    assert.deepEqual(occupationFormState('Pujari <b>', FATHER_OCCUPATIONS), {
      choice: 'Other (specify)',
      other: 'Pujari <b>',
    });
    assert.deepEqual(occupationFormState('', FATHER_OCCUPATIONS), { choice: '', other: '' });
    assert.equal(occupationValue('Other (specify)', '  Pujari '), 'Pujari');
    assert.equal(occupationValue('Farmer', 'ignored'), 'Farmer');
    assert.equal(occupationValue('', ''), '');
  });
});

describe('checks before a save', () => {
  test('in order, first failure only; empty optional numbers pass', () => {
    const ok = { gender: 'Male', aadhar: '', phone: '', fatherPhone: '9876543210', motherPhone: '' };
    const cases = [
      [ok, ''],
      [{ ...ok, gender: '', aadhar: '1' }, 'Please select gender'],
      [{ ...ok, aadhar: '12345678901' }, 'Aadhar number 12 digits ka hona chahiye (sirf numbers)'],
      [{ ...ok, aadhar: '1234 5678 901' }, 'Aadhar number 12 digits ka hona chahiye (sirf numbers)'],
      [{ ...ok, aadhar: '123456789012' }, ''],
      [{ ...ok, phone: '98765', fatherPhone: '1' }, 'Guardian phone number 10 digits ka hona chahiye'],
      [{ ...ok, fatherPhone: '987654321' }, 'Father ka phone number 10 digits ka hona chahiye'],
      [{ ...ok, motherPhone: '98765432100' }, 'Mother ka phone number 10 digits ka hona chahiye'],
      [{ ...ok, motherPhone: '9876543210', phone: '9876543211' }, ''],
    ];
    for (const [values, message] of cases) assert.equal(registrationProblem(values), message, JSON.stringify(values));
  });

  test('each failed check names the field to lead the user to', () => {
    const ok = { gender: 'Male', aadhar: '', phone: '', fatherPhone: '9876543210', motherPhone: '' };
    const cases = [
      [ok, null],
      [{ ...ok, gender: '', phone: '1' }, 'gender'],
      [{ ...ok, aadhar: '12ab' }, 'aadhar'],
      [{ ...ok, phone: '98765', motherPhone: '1' }, 'phone'],
      [{ ...ok, fatherPhone: '98765 43210' }, 'fatherPhone'],
      [{ ...ok, motherPhone: '<script>' }, 'motherPhone'],
    ];
    for (const [values, field] of cases)
      assert.equal(registrationCheck(values)?.field ?? null, field, JSON.stringify(values));
  });
});

describe('the saved record', () => {
  const now = new Date('2026-06-01T04:00:00.000Z');
  const form = () => {
    const values = {};
    for (const field of REGISTRATION_TEXT_FIELDS) values[field] = '';
    return Object.assign(values, {
      name: '  Asha  ',
      dob: '2014-04-05',
      rollNo: ' 7 ',
      portalId: ' sch-2026-0009 ',
      address: ' Jaipur ',
      fatherName: 'Ramesh',
      fatherPhone: '9876543210',
      motherName: 'Sita',
      nationality: 'Indian',
      admissionDate: '2026-04-01',
      specialDetails: ' typed ',
      classId: '3',
      gender: 'Female',
      specialAttention: '',
      fatherOccupation: 'Other (specify)',
      fatherOccupationOther: ' Pujari ',
      motherOccupation: 'Homemaker',
      motherOccupationOther: '',
      photo: 'data:image/jpeg;base64,AA',
    });
  };

  test('a new registration: trimmed texts, class as a number, choices, occupations, creation time', () => {
    const record = buildStudentRecord(form(), { now });
    assert.equal(record.name, 'Asha');
    assert.equal(record.rollNo, '7');
    assert.equal(record.classId, 3);
    assert.equal(record.portalId, 'SCH-2026-0009');
    assert.equal(record.specialAttention, 'No');
    assert.equal(record.specialDetails, 'typed');
    assert.equal(record.fatherOccupation, 'Pujari');
    assert.equal(record.motherOccupation, 'Homemaker');
    assert.equal(record.photo, 'data:image/jpeg;base64,AA');
    assert.equal(record.createdAt, '2026-06-01T04:00:00.000Z');
    assert.equal('id' in record, false);
    assert.equal('updatedAt' in record, false);
    assert.equal(
      buildStudentRecord({ ...form(), portalId: '  ' }, { now, portalId: 'SCH-2026-0010' }).portalId,
      'SCH-2026-0010',
    );
  });

  test('an edit keeps creation time, leaving, promotion and imported fields, and updates the rest', () => {
    const existing = {
      id: 12,
      name: 'Old',
      classId: 2,
      rollNo: 1,
      createdAt: '2024-04-01T05:00:00.000Z',
      leftDate: '2026-05-01',
      leftReason: 'Other',
      leftRemarks: 'R',
      prevClassId: 1,
      prevClass: 'Class 1',
      promotedFrom: 'Class 1',
      promotedTo: 'Class 2',
      promotedAt: '2026-04-02T06:00:00.000Z',
      session: '2026-27',
      contact: '99',
      category: 'OBC',
      sr_no: 'S/1',
      photo: 'C:\\old.jpg',
    };
    const record = buildStudentRecord({ ...form(), photo: 'C:\\old.jpg' }, { existing, now });
    for (const field of [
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
    ]) {
      assert.deepEqual(record[field], existing[field], field);
    }
    assert.equal(record.id, 12);
    assert.equal(record.name, 'Asha');
    assert.equal(record.classId, 3);
    assert.equal(record.updatedAt, '2026-06-01T04:00:00.000Z');
  });

  test('an edit adds no empty fields the record lacked, and keeps stored dates the form could not read', () => {
    const existing = {
      id: 4,
      name: 'Asha',
      classId: 3,
      rollNo: '7',
      gender: 'Female',
      dob: '2012-02-30',
      admissionDate: 'sometime in 2019',
      fatherName: 'Ramesh',
      fatherPhone: '9876543210',
      motherName: 'Sita',
      address: 'Jaipur',
      bloodGroup: 'B+ve',
      rank: 3,
    };
    const values = {
      ...form(),
      nationality: '',
      admissionDate: '',
      dob: '',
      specialDetails: '',
      fatherOccupation: '',
      fatherOccupationOther: '',
      motherOccupation: '',
      photo: '',
      bloodGroup: 'B+ve',
    };
    const record = buildStudentRecord(values, { existing, now });
    assert.equal(record.dob, '2012-02-30');
    assert.equal(record.admissionDate, 'sometime in 2019');
    assert.equal(record.bloodGroup, 'B+ve');
    assert.equal(record.rank, 3);
    for (const field of [
      'nationality',
      'specialDetails',
      'fatherOccupation',
      'motherOccupation',
      'photo',
      'email',
      'casteCategory',
    ]) {
      assert.equal(field in record, false, field);
    }
    // A date typed over the unreadable one replaces it; an emptied readable one is emptied.
    assert.equal(buildStudentRecord({ ...values, dob: '2012-02-29' }, { existing, now }).dob, '2012-02-29');
    assert.equal(buildStudentRecord(values, { existing: { ...existing, dob: '2012-02-29' }, now }).dob, '');
    // A field the record holds is emptied when its box is emptied.
    assert.equal(buildStudentRecord(values, { existing: { ...existing, nationality: 'Indian' }, now }).nationality, '');
  });
});

describe('photo crop', () => {
  test('the largest centred square', () => {
    assert.deepEqual(photoCropBox(800, 600), { sx: 100, sy: 0, side: 600 });
    assert.deepEqual(photoCropBox(600, 801), { sx: 0, sy: 100, side: 600 });
    assert.deepEqual(photoCropBox(500, 500), { sx: 0, sy: 0, side: 500 });
    assert.equal(PHOTO_MAX_BYTES, 512000);
  });
});
