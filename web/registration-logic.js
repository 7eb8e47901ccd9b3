// The registration page's logic without the DOM: the form's lists, the completion figure, reading
// stored dates, the occupation boxes, the checks before a save, the record that is saved and the
// photo crop. Node tests import it; registration.js wires the form.

// ---------------------------------------------------------------------------------------------
// The form's fields and lists.

import { calendarDateOf, datePad2, localDateISO, parseDayFirstDate } from './lib/dates.js';

const EDUCATION_LEVELS = [
  'Below 8th',
  '8th Pass',
  '10th Pass',
  '12th Pass',
  'Graduate',
  'Post Graduate',
  'Professional Degree',
];
export const OCCUPATION_OTHER = 'Other (specify)';
export const FATHER_OCCUPATIONS = [
  'Private Job',
  'Government Job',
  'Business / Self-Employed',
  'Farmer',
  'Labourer / Daily Wage',
  'Shop Owner',
  'Teacher',
  'Driver',
  'Unemployed',
  OCCUPATION_OTHER,
];
export const MOTHER_OCCUPATIONS = [
  'Homemaker',
  'Private Job',
  'Government Job',
  'Business / Self-Employed',
  'Farmer',
  'Labourer / Daily Wage',
  'Shop Owner',
  'Teacher',
  'Unemployed',
  OCCUPATION_OTHER,
];
const CASTE_CATEGORIES = ['General', 'OBC', 'SC', 'ST', 'EWS'];
const HEALTH_CONDITIONS = ['Good', 'Average', 'Poor'];
export const BLOOD_GROUPS = ['A+', 'A-', 'B+', 'B-', 'AB+', 'AB-', 'O+', 'O-'];

// The drop-down lists of the form by the record field each fills (occupations apart: they have
// their "Other (specify)" box).
export const REGISTRATION_LISTS = {
  casteCategory: CASTE_CATEGORIES,
  fatherEdu: EDUCATION_LEVELS,
  motherEdu: EDUCATION_LEVELS,
  healthCondition: HEALTH_CONDITIONS,
  bloodGroup: BLOOD_GROUPS,
};

export const REGISTRATION_DATE_FIELDS = ['dob', 'admissionDate'];

// The text fields of the form, by the record field each fills (the boxes carry these names).
export const REGISTRATION_TEXT_FIELDS = [
  'name',
  'dob',
  'aadhar',
  'section',
  'rollNo',
  'srNo',
  'portalId',
  'casteCategory',
  'apaarId',
  'nicId',
  'medium',
  'fatherName',
  'fatherPhone',
  'fatherEdu',
  'motherName',
  'motherPhone',
  'motherEdu',
  'email',
  'religion',
  'address',
  'phone',
  'nationality',
  'motherTongue',
  'lastClass',
  'lastSchool',
  'tcNo',
  'admissionDate',
  'healthCondition',
  'bloodGroup',
  'specialDetails',
  'medicalRemarks',
];

// The photo file limit: 500 KB counted as 512000 bytes; a file of exactly that size is accepted.
export const PHOTO_MAX_BYTES = 512000;
export const PHOTO_SIDE = 500;
export const PHOTO_QUALITY = 0.85;

export function regText(value) {
  return value === null || value === undefined ? '' : String(value);
}

// ---------------------------------------------------------------------------------------------
// Completion bar: nine items, the rounded percentage of those present.

export function completionPercent(values) {
  const texts = ['name', 'classId', 'rollNo', 'dob', 'phone', 'address', 'fatherName', 'motherName'];
  let present = texts.filter((field) => regText(values[field]).trim() !== '').length;
  if (regText(values.gender) !== '') present++;
  return Math.round((present / 9) * 100);
}

// ---------------------------------------------------------------------------------------------
// Dates of stored records, brought to "YYYY-MM-DD" for the date boxes.

// Only texts that name the month in words beside a four-digit year ("March 5, 2012",
// "05-Mar-2012") and moments ("2012-03-05T10:00:00") go to the engine's general date reading:
// given anything else it invents a date ("Class 5" reads as 1 May 2001, "2012" as 1 January).
const GENERAL_DATE_TEXT =
  /^\d{4}-\d{2}-\d{2}T|\b(jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)[a-z]*\b.*\b\d{4}\b|\b\d{4}\b.*\b(jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)[a-z]*\b/i;

// A real "YYYY-MM-DD" stays; day/month/year with slashes, hyphens or dots (Indian order, one- or
// two-digit day and month, a two-digit year read as a past year as of `now`) is rearranged with
// zero padding, and so is year/month/day; a month in words or a moment is read as a general date
// and written by its local calendar day; '' when it cannot be read.
export function normaliseFormDate(value, now = new Date()) {
  if (value === null || value === undefined || value === '') return '';
  if (value instanceof Date) return Number.isNaN(value.getTime()) ? '' : localDateISO(value);
  const text = String(value).trim();
  const dayFirst = parseDayFirstDate(text, { pastAsOf: now });
  if (dayFirst) return dayFirst;
  const yearFirst = /^(\d{4})[/.-](\d{1,2})[/.-](\d{1,2})$/.exec(text);
  if (yearFirst) {
    const parts = calendarDateOf(Number(yearFirst[1]), Number(yearFirst[2]), Number(yearFirst[3]));
    return parts ? `${parts.year}-${datePad2(parts.month)}-${datePad2(parts.day)}` : '';
  }
  if (!GENERAL_DATE_TEXT.test(text)) return '';
  const parsed = new Date(text);
  return Number.isNaN(parsed.getTime()) ? '' : localDateISO(parsed);
}

// A stored date that holds text but no date the form can show: it is kept as it stands, and the
// user is told, rather than saved back empty.
export function storedDateUnreadable(value, now = new Date()) {
  return regText(value).trim() !== '' && normaliseFormDate(value, now) === '';
}

// ---------------------------------------------------------------------------------------------
// Lists: a stored value that is not one of the list's entries (from an import, or an older
// spelling such as "B+ve") is offered as an extra entry, so that saving keeps it.

export function listChoicesFor(items, stored) {
  const value = regText(stored).trim();
  return value === '' || items.includes(value) ? items : [...items, value];
}

// ---------------------------------------------------------------------------------------------
// Occupations: a preset of the list, or any text typed under "Other (specify)".

// What the list and the box show for a stored occupation.
export function occupationFormState(stored, presets) {
  const text = regText(stored).trim();
  if (!text) return { choice: '', other: '' };
  if (presets.includes(text) && text !== OCCUPATION_OTHER) return { choice: text, other: '' };
  return { choice: OCCUPATION_OTHER, other: text };
}

// The occupation stored for the list's choice and the box's text.
export function occupationValue(choice, other) {
  if (choice === OCCUPATION_OTHER) return regText(other).trim();
  return regText(choice);
}

// ---------------------------------------------------------------------------------------------
// Checks and the saved record.

// The first problem of the form's values: {field, message} with the field to lead the user to and
// the message its error toast says, or null. The required boxes are checked by the form itself
// before this runs.
export function registrationCheck(values) {
  if (!values.gender) return { field: 'gender', message: 'Please select gender' };
  const aadhar = regText(values.aadhar).trim();
  if (aadhar && !/^\d{12}$/.test(aadhar))
    return { field: 'aadhar', message: 'Aadhar number 12 digits ka hona chahiye (sirf numbers)' };
  const phones = [
    ['phone', 'Guardian phone number 10 digits ka hona chahiye'],
    ['fatherPhone', 'Father ka phone number 10 digits ka hona chahiye'],
    ['motherPhone', 'Mother ka phone number 10 digits ka hona chahiye'],
  ];
  for (const [field, message] of phones) {
    const phone = regText(values[field]).trim();
    if (phone && !/^\d{10}$/.test(phone)) return { field, message };
  }
  return null;
}

// The message of the first problem, '' when there is none.
export function registrationProblem(values) {
  const problem = registrationCheck(values);
  return problem ? problem.message : '';
}

// The record to save. `values` holds the form: every text field by name, classId as chosen,
// gender and specialAttention from the choices, fatherOccupation/motherOccupation as the list's
// choice with fatherOccupationOther/motherOccupationOther the boxes, and photo as held.
// `existing` is the stored record when editing: every field of it the form does not hold (the
// creation time, the leaving and promotion fields, imported extras) is carried over unchanged, a
// field it lacks is not added empty, and a stored date the form could not read stays as it was
// while its box is left empty. `portalId` is the identifier to use when the box is empty.
export function buildStudentRecord(values, { existing = null, now = new Date(), portalId = '' } = {}) {
  const fields = {};
  for (const field of REGISTRATION_TEXT_FIELDS) fields[field] = regText(values[field]).trim();
  fields.portalId = fields.portalId.toUpperCase() || regText(portalId).trim().toUpperCase();
  fields.classId = Number(values.classId);
  fields.gender = regText(values.gender);
  fields.specialAttention = values.specialAttention === 'Yes' ? 'Yes' : 'No';
  fields.fatherOccupation = occupationValue(values.fatherOccupation, values.fatherOccupationOther);
  fields.motherOccupation = occupationValue(values.motherOccupation, values.motherOccupationOther);
  fields.photo = regText(values.photo);
  if (!existing) return { ...fields, createdAt: now.toISOString() };
  for (const field of REGISTRATION_DATE_FIELDS) {
    if (fields[field] === '' && storedDateUnreadable(existing[field], now)) fields[field] = existing[field];
  }
  for (const field of Object.keys(fields)) {
    if (fields[field] === '' && existing[field] === undefined) delete fields[field];
  }
  return { ...existing, ...fields, id: existing.id, updatedAt: now.toISOString() };
}

// The largest centred square of an image: {sx, sy, side}.
export function photoCropBox(width, height) {
  const side = Math.min(width, height);
  return { sx: Math.floor((width - side) / 2), sy: Math.floor((height - side) / 2), side };
}

// The date boxes by name, as the notes about an unreadable stored date name them.
export const DATE_FIELD_LABELS = { dob: 'Date of Birth', admissionDate: 'Admission Date' };
