// Importing students from a CSV file that the office keeps in a spreadsheet: reading the file's
// lines and fields, turning each row into a student record (class by name, dates day first, the
// number fields as numbers), and writing all of them in one transaction. Only the fields a
// student record has are taken from the file; every other column is reported and left out.

import { openPortalIdSeries } from './counters.js';
import { toYMD } from './dates.js';
import { dbReady, dbTransaction } from './db.js';
import { isImageDataUrl } from './host.js';

// Every field a student record has (those the registration form writes, those other pages
// write, and those older imports brought that pages still read). An import takes only these,
// so a column can never give a record its key or a member such as __proto__.
export const STUDENT_FIELDS = [
  'name',
  'classId',
  'section',
  'rollNo',
  'srNo',
  'portalId',
  'gender',
  'dob',
  'nationality',
  'motherTongue',
  'casteCategory',
  'aadhar',
  'apaarId',
  'nicId',
  'medium',
  'lastClass',
  'lastSchool',
  'tcNo',
  'admissionDate',
  'phone',
  'email',
  'address',
  'religion',
  'fatherName',
  'fatherEdu',
  'fatherOccupation',
  'fatherPhone',
  'motherName',
  'motherEdu',
  'motherOccupation',
  'motherPhone',
  'healthCondition',
  'bloodGroup',
  'specialAttention',
  'specialDetails',
  'medicalRemarks',
  'photo',
  'createdAt',
  'updatedAt',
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
  'admissionClass',
  'father',
  'mother',
  'srno',
  'sr_no',
  'rank',
];
const IMPORT_COLUMNS = new Set([...STUDENT_FIELDS, 'className']);

// The columns of the sample file, in order.
export const TEMPLATE_COLUMNS = [
  'nicId',
  'name',
  'fatherName',
  'motherName',
  'rollNo',
  'className',
  'section',
  'medium',
  'srNo',
  'casteCategory',
  'gender',
  'dob',
  'religion',
  'fatherPhone',
  'motherPhone',
  'address',
  'aadhar',
  'apaarId',
  'admissionDate',
  'nationality',
  'motherTongue',
  'fatherEdu',
  'fatherOccupation',
  'motherEdu',
  'motherOccupation',
  'email',
  'bloodGroup',
  'lastClass',
  'lastSchool',
  'tcNo',
];
export const TEMPLATE_FILE_NAME = 'student_data_template.csv';

// The sample file's rows: the header and one invented student.
export function templateRows() {
  const sample = {
    nicId: 'NIC1234567',
    name: 'Aarav Sharma',
    fatherName: 'Rajesh Sharma',
    motherName: 'Sunita Sharma',
    rollNo: '1',
    className: 'Class 1',
    section: 'A',
    medium: 'Hindi',
    srNo: 'SR/2026/001',
    casteCategory: 'General',
    gender: 'Male',
    dob: '15/8/2019',
    religion: 'Hindu',
    fatherPhone: '9876543210',
    motherPhone: '9876543211',
    address: 'Ward 5, Civil Lines, Jaipur',
    aadhar: '1234 5678 9012',
    apaarId: '1234 5678 9012',
    admissionDate: '1/4/2026',
    nationality: 'Indian',
    motherTongue: 'Hindi',
    fatherEdu: 'Graduate',
    fatherOccupation: 'Shopkeeper',
    motherEdu: '12th Pass',
    motherOccupation: 'Homemaker',
    email: 'rajesh.sharma@example.com',
    bloodGroup: 'B+',
    lastClass: 'UKG',
    lastSchool: 'Little Flowers School',
    tcNo: 'TC/2026/15',
  };
  return [TEMPLATE_COLUMNS, TEMPLATE_COLUMNS.map((c) => sample[c])];
}

// The fields of one line: a double quote opens or closes a quoted part, two double quotes inside
// one give a quote, a comma outside quotes ends the field. Fields are trimmed, and a pair of
// quotes left around a field (from blanks before its opening quote) is removed.
export function splitCsvLine(line) {
  const fields = [];
  let field = '';
  let quoted = false;
  for (let i = 0; i < line.length; i++) {
    const ch = line[i];
    if (ch === '"') {
      if (quoted && line[i + 1] === '"') {
        field += '"';
        i++;
      } else quoted = !quoted;
    } else if (ch === ',' && !quoted) {
      fields.push(field);
      field = '';
    } else field += ch;
  }
  fields.push(field);
  return fields.map((f) => {
    const trimmed = f.trim();
    return trimmed.length > 1 && trimmed.startsWith('"') && trimmed.endsWith('"') ? trimmed.slice(1, -1) : trimmed;
  });
}

// The lines of a file: every line feed, carriage return or pair of them ends a line; the
// byte-order mark that spreadsheet programs write is dropped.
export function csvLines(text) {
  return String(text)
    .replace(/^\uFEFF/, '')
    .split(/\r\n|\r|\n/);
}

const DATE_FIELDS = ['dob', 'admissionDate'];
const ISO_DATE = /^\d{4}-\d{2}-\d{2}$/;

// The student records of a CSV file's text, and what could not be taken. `classes` are the
// stored classes. Returns {records, unknownClasses, dateProblems, rowErrors, ignoredColumns};
// records still lack a portal identifier where the file gives none (importStudents adds it).
export function studentsFromCsv(text, classes) {
  const lines = csvLines(text);
  const header = splitCsvLine(lines[0] || '');
  const ignoredColumns = header.filter((name) => name && !IMPORT_COLUMNS.has(name));
  const columns = header.map((name) => (IMPORT_COLUMNS.has(name) ? name : null));
  const hasClassName = columns.includes('className');
  const classByName = new Map();
  for (const c of classes) {
    const key = String(c.name || '')
      .trim()
      .toLowerCase();
    if (key && !classByName.has(key)) classByName.set(key, c);
  }
  const classIds = new Set(classes.map((c) => c.id));
  const records = [];
  const unknownClasses = [];
  const dateProblems = [];
  const rowErrors = [];
  for (let n = 1; n < lines.length; n++) {
    if (!lines[n].trim()) continue;
    const values = splitCsvLine(lines[n]);
    const record = {};
    columns.forEach((name, i) => {
      if (name) record[name] = values[i] === undefined ? '' : values[i];
    });
    const rowName = `Row ${n + 1}`;
    const who = record.name || rowName;
    if (hasClassName) {
      const found = classByName.get(String(record.className).trim().toLowerCase());
      if (!found) {
        if (!unknownClasses.includes(record.className)) unknownClasses.push(record.className);
        rowErrors.push(`${rowName}: class "${record.className}" not found`);
        continue;
      }
      record.classId = found.id;
      delete record.className;
    } else if (record.classId !== undefined && record.classId !== '') {
      const classId = Number(record.classId);
      if (!classIds.has(classId)) {
        rowErrors.push(`${rowName}: there is no class with the id "${record.classId}"`);
        continue;
      }
      record.classId = classId;
    }
    if (record.rollNo !== undefined && record.rollNo !== '' && /^\d+$/.test(record.rollNo)) {
      record.rollNo = Number(record.rollNo);
    }
    const badDates = [];
    for (const field of DATE_FIELDS) {
      if (record[field] === undefined || record[field] === '') continue;
      const converted = toYMD(record[field]);
      if (ISO_DATE.test(converted)) record[field] = converted;
      else badDates.push(`${field}: ${record[field]}`);
    }
    if (badDates.length) dateProblems.push(`${who} (${badDates.join(', ')})`);
    for (const field of ['aadhar', 'apaarId']) {
      if (typeof record[field] === 'string') record[field] = record[field].replace(/\s+/g, '');
    }
    if (record.photo && !isImageDataUrl(record.photo)) {
      rowErrors.push(`${rowName}: the photo is not a picture (only data:image addresses are taken); left out`);
      delete record.photo;
    }
    records.push(record);
  }
  return { records, unknownClasses, dateProblems, rowErrors, ignoredColumns };
}

// Writes the records of studentsFromCsv in one transaction, giving a portal identifier to each
// student without one; all are stored or, when a write fails, none. Resolves with the number
// stored.
export async function importStudents(records, now = new Date()) {
  if (!records.length) return 0;
  await dbReady;
  return dbTransaction(['students', 'school', 'appMeta'], 'readwrite', async (t) => {
    const store = t.objectStore('students');
    let series = null;
    for (const record of records) {
      const copy = { ...record };
      if (copy.portalId === undefined || String(copy.portalId).trim() === '') {
        if (!series) series = await openPortalIdSeries(t, now);
        copy.portalId = series.next();
      }
      store.add(copy);
    }
    if (series) series.finish();
    return records.length;
  });
}
