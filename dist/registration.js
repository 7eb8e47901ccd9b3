// The registration page: the one form through which a student record is created and edited, with
// the photo crop, the roll-number proposal, the parent-portal identifier and the completion bar.
//
// The first part is logic without the DOM (the form's lists, the completion figure, reading stored
// dates, the occupation boxes, the checks before a save and the record that is saved). Node tests
// load this file after database.js and utils.js and call these directly. The second part wires
// the page; it runs only in a browser.

// ---------------------------------------------------------------------------------------------
// The form's fields and lists.

const EDUCATION_LEVELS = ['Below 8th', '8th Pass', '10th Pass', '12th Pass', 'Graduate', 'Post Graduate', 'Professional Degree'];
const OCCUPATION_OTHER = 'Other (specify)';
const FATHER_OCCUPATIONS = ['Private Job', 'Government Job', 'Business / Self-Employed', 'Farmer', 'Labourer / Daily Wage',
  'Shop Owner', 'Teacher', 'Driver', 'Unemployed', OCCUPATION_OTHER];
const MOTHER_OCCUPATIONS = ['Homemaker', 'Private Job', 'Government Job', 'Business / Self-Employed', 'Farmer',
  'Labourer / Daily Wage', 'Shop Owner', 'Teacher', 'Unemployed', OCCUPATION_OTHER];
const CASTE_CATEGORIES = ['General', 'OBC', 'SC', 'ST', 'EWS'];
const HEALTH_CONDITIONS = ['Good', 'Average', 'Poor'];
const BLOOD_GROUPS = ['A+', 'A-', 'B+', 'B-', 'AB+', 'AB-', 'O+', 'O-'];

// The drop-down lists of the form by the record field each fills (occupations apart: they have
// their "Other (specify)" box).
const REGISTRATION_LISTS = {
  casteCategory: CASTE_CATEGORIES,
  fatherEdu: EDUCATION_LEVELS,
  motherEdu: EDUCATION_LEVELS,
  healthCondition: HEALTH_CONDITIONS,
  bloodGroup: BLOOD_GROUPS,
};

const REGISTRATION_DATE_FIELDS = ['dob', 'admissionDate'];

// The text fields of the form, by the record field each fills (the boxes carry these names).
const REGISTRATION_TEXT_FIELDS = [
  'name', 'dob', 'aadhar', 'section', 'rollNo', 'srNo', 'portalId', 'casteCategory', 'apaarId', 'nicId', 'medium',
  'fatherName', 'fatherPhone', 'fatherEdu', 'motherName', 'motherPhone', 'motherEdu', 'email', 'religion', 'address',
  'phone', 'nationality', 'motherTongue', 'lastClass', 'lastSchool', 'tcNo', 'admissionDate',
  'healthCondition', 'bloodGroup', 'specialDetails', 'medicalRemarks',
];

// The photo file limit: 500 KB counted as 512000 bytes; a file of exactly that size is accepted.
const PHOTO_MAX_BYTES = 512000;
const PHOTO_SIDE = 500;
const PHOTO_QUALITY = 0.85;

function regText(value) {
  return value === null || value === undefined ? '' : String(value);
}

// ---------------------------------------------------------------------------------------------
// Completion bar: nine items, the rounded percentage of those present.

function completionPercent(values) {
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
const GENERAL_DATE_TEXT = /^\d{4}-\d{2}-\d{2}T|\b(jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)[a-z]*\b.*\b\d{4}\b|\b\d{4}\b.*\b(jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)[a-z]*\b/i;

// A real "YYYY-MM-DD" stays; day/month/year with slashes, hyphens or dots (Indian order, one- or
// two-digit day and month, a two-digit year read as a past year as of `now`) is rearranged with
// zero padding, and so is year/month/day; a month in words or a moment is read as a general date
// and written by its local calendar day; '' when it cannot be read.
function normaliseFormDate(value, now = new Date()) {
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
function storedDateUnreadable(value, now = new Date()) {
  return regText(value).trim() !== '' && normaliseFormDate(value, now) === '';
}

// ---------------------------------------------------------------------------------------------
// Lists: a stored value that is not one of the list's entries (from an import, or an older
// spelling such as "B+ve") is offered as an extra entry, so that saving keeps it.

function listChoicesFor(items, stored) {
  const value = regText(stored).trim();
  return value === '' || items.includes(value) ? items : [...items, value];
}

// ---------------------------------------------------------------------------------------------
// Occupations: a preset of the list, or any text typed under "Other (specify)".

// What the list and the box show for a stored occupation.
function occupationFormState(stored, presets) {
  const text = regText(stored).trim();
  if (!text) return { choice: '', other: '' };
  if (presets.includes(text) && text !== OCCUPATION_OTHER) return { choice: text, other: '' };
  return { choice: OCCUPATION_OTHER, other: text };
}

// The occupation stored for the list's choice and the box's text.
function occupationValue(choice, other) {
  if (choice === OCCUPATION_OTHER) return regText(other).trim();
  return regText(choice);
}

// ---------------------------------------------------------------------------------------------
// Checks and the saved record.

// The first problem of the form's values: {field, message} with the field to lead the user to and
// the message its error toast says, or null. The required boxes are checked by the form itself
// before this runs.
function registrationCheck(values) {
  if (!values.gender) return { field: 'gender', message: 'Please select gender' };
  const aadhar = regText(values.aadhar).trim();
  if (aadhar && !/^\d{12}$/.test(aadhar)) return { field: 'aadhar', message: 'Aadhar number 12 digits ka hona chahiye (sirf numbers)' };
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
function registrationProblem(values) {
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
function buildStudentRecord(values, { existing = null, now = new Date(), portalId = '' } = {}) {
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
function photoCropBox(width, height) {
  const side = Math.min(width, height);
  return { sx: Math.floor((width - side) / 2), sy: Math.floor((height - side) / 2), side };
}

// ---------------------------------------------------------------------------------------------
// The page. Everything below runs only in a browser.

const regPage = {
  photo: '',
  editId: null,
  existing: null,
  saving: false,
};

function regById(id) {
  return document.getElementById(id);
}

function regForm() {
  return regById('reg-form');
}

function regField(name) {
  return regForm().elements.namedItem(name);
}

function regChecked(name) {
  const checked = regForm().querySelector(`input[name="${name}"]:checked`);
  return checked ? checked.value : '';
}

async function regRun(work) {
  try {
    await work();
  } catch (error) {
    console.error('Registration error:', error);
    showToast('Error: ' + (error && error.message ? error.message : String(error)), 'error', 5000);
  }
}

function fillList(select, items, first = '— Select —') {
  select.replaceChildren(new Option(first, ''), ...items.map((item) => new Option(item, item)));
}

function fillRegistrationLists(student = {}) {
  for (const [field, items] of Object.entries(REGISTRATION_LISTS)) fillList(regField(field), listChoicesFor(items, student[field]));
}

// ---- Stored dates the form cannot read ----

const DATE_FIELD_LABELS = { dob: 'Date of Birth', admissionDate: 'Admission Date' };

// The note under a date box about the stored text it could not show, or none (raw = '').
function showUnreadableDate(field, raw) {
  const note = regById(field + '-unreadable');
  note.textContent = raw ? `The stored date "${raw}" could not be read. It is kept as it is unless you enter a date here.` : '';
  note.hidden = !raw || regField(field).value !== '';
  // An empty box keeps the stored text, so it is no missing date.
  if (field === 'dob') regField(field).required = !raw;
}

function updateProgress() {
  const values = {};
  for (const name of ['name', 'classId', 'rollNo', 'dob', 'phone', 'address', 'fatherName', 'motherName']) values[name] = regField(name).value;
  values.gender = regChecked('gender');
  const percent = completionPercent(values);
  regById('progress-fill').style.width = percent + '%';
  regById('progress-label').textContent = percent + '%';
}

// ---- Photo ----

// The picture area: the photo, or the camera sign inviting an upload.
function showPhotoPreview(src, label) {
  const img = regById('photo-preview');
  const empty = regById('photo-empty');
  empty.textContent = '📷';
  if (src) {
    img.src = src;
    img.hidden = false;
    empty.hidden = true;
  } else {
    img.removeAttribute('src');
    img.hidden = true;
    empty.hidden = false;
  }
  regById('photo-label').textContent = label;
}

// A held photo that does not load (a path from older data whose file is gone or that the web view
// may not read) shows the person sign instead of a broken picture; the record keeps the path.
function photoNotShown() {
  regById('photo-preview').hidden = true;
  regById('photo-empty').textContent = '👤';
  regById('photo-empty').hidden = false;
}

function dropPhoto() {
  regPage.photo = '';
  regById('photo-input').value = '';
  showPhotoPreview('', '');
  regById('photo-label').replaceChildren(document.createTextNode('Click to upload'), document.createElement('br'), document.createTextNode('Max 500KB'));
}

// The image of a file, cropped to the largest centred square, 500 x 500, as a JPEG data URL.
async function cropPhotoFile(file) {
  const bitmap = await createImageBitmap(file);
  try {
    const { sx, sy, side } = photoCropBox(bitmap.width, bitmap.height);
    const canvas = document.createElement('canvas');
    canvas.width = PHOTO_SIDE;
    canvas.height = PHOTO_SIDE;
    const context = canvas.getContext('2d');
    // JPEG has no transparency: a transparent picture gets a white background, not a black one.
    context.fillStyle = '#ffffff';
    context.fillRect(0, 0, PHOTO_SIDE, PHOTO_SIDE);
    context.drawImage(bitmap, sx, sy, side, side, 0, 0, PHOTO_SIDE, PHOTO_SIDE);
    return canvas.toDataURL('image/jpeg', PHOTO_QUALITY);
  } finally {
    bitmap.close();
  }
}

async function handlePhoto(file) {
  if (!file) return;
  const input = regById('photo-input');
  if (file.size > PHOTO_MAX_BYTES) {
    input.value = '';
    showToast('File too large! Max 500KB allowed.', 'error');
    return;
  }
  let dataUrl;
  try {
    dataUrl = await cropPhotoFile(file);
  } catch (error) {
    input.value = '';
    showToast('This file could not be read as a picture. Please choose a JPG or PNG photo.', 'error', 5000);
    return;
  }
  regPage.photo = dataUrl;
  showPhotoPreview(dataUrl, file.name);
}

// ---- Portal identifier, class, occupations, special attention ----

async function regeneratePortalId() {
  const id = await generatePortalId();
  regField('portalId').value = id;
  return id;
}

async function onClassChange() {
  const classId = regField('classId').value;
  const roll = regField('rollNo');
  if (!classId || roll.value.trim() !== '') return;
  const suggestion = await suggestRollNo(Number(classId));
  // The user may have typed a roll number, or chosen another class, while the students were read.
  if (roll.value.trim() === '' && regField('classId').value === classId) {
    roll.value = suggestion;
    updateProgress();
  }
}

function toggleOccupationOther(who) {
  const select = regField(who + 'Occupation');
  const box = regField(who + 'OccupationOther');
  const other = select.value === OCCUPATION_OTHER;
  box.hidden = !other;
  if (!other) box.value = '';
}

function toggleSpecial() {
  regById('special-details-group').hidden = regChecked('specialAttention') !== 'Yes';
}

function setTitle(editing) {
  regById('reg-title').textContent = editing ? 'Edit Student' : 'New Student Registration';
  regById('reg-submit').textContent = editing ? '💾 Update Registration' : '💾 Save Registration';
}

// ---- Edit ----

async function loadForEdit(id) {
  const student = await getStudent(id);
  if (!student) return false;
  regPage.editId = student.id;
  regPage.existing = student;
  setTitle(true);
  fillRegistrationLists(student);
  // Every box shows what the record holds, and a field the record lacks stays empty: the presets
  // of a new registration (today's admission date, "Indian") are no part of an older record.
  const now = new Date();
  for (const field of REGISTRATION_TEXT_FIELDS) {
    const stored = student[field];
    if (REGISTRATION_DATE_FIELDS.includes(field)) regField(field).value = normaliseFormDate(stored, now);
    else if (field in REGISTRATION_LISTS) regField(field).value = regText(stored).trim();
    else regField(field).value = regText(stored);
  }
  for (const field of REGISTRATION_DATE_FIELDS) {
    const unreadable = storedDateUnreadable(student[field], now);
    showUnreadableDate(field, unreadable ? regText(student[field]) : '');
    if (unreadable) showToast(`${DATE_FIELD_LABELS[field]}: the stored date "${regText(student[field])}" could not be read; it is kept unless you enter a date.`, 'warning', 6000);
  }
  if (student.classId !== undefined && student.classId !== null) regField('classId').value = String(student.classId);
  for (const [who, presets] of [['father', FATHER_OCCUPATIONS], ['mother', MOTHER_OCCUPATIONS]]) {
    const state = occupationFormState(student[who + 'Occupation'], presets);
    regField(who + 'Occupation').value = state.choice;
    toggleOccupationOther(who);
    regField(who + 'OccupationOther').value = state.other;
  }
  for (const radio of regForm().querySelectorAll('input[name="gender"]')) radio.checked = radio.value === student.gender;
  const special = student.specialAttention === 'Yes' ? 'Yes' : 'No';
  for (const radio of regForm().querySelectorAll('input[name="specialAttention"]')) radio.checked = radio.value === special;
  toggleSpecial();
  if (regText(student.photo)) {
    regPage.photo = regText(student.photo);
    showPhotoPreview('', 'Photo saved ✓');
    photoNotShown();
    const src = await photoSrc(student.photo);
    if (src && regPage.photo === regText(student.photo)) showPhotoPreview(src, 'Photo saved ✓');
  }
  updateProgress();
  return true;
}

// ---- Reset and save ----

async function resetForm() {
  const form = regForm();
  form.reset(); // every box to its preset: nationality "Indian", special attention "No", lists at their first entry
  fillRegistrationLists(); // without the extra entries of an edited record's values
  for (const field of REGISTRATION_DATE_FIELDS) showUnreadableDate(field, '');
  for (const who of ['father', 'mother']) toggleOccupationOther(who);
  dropPhoto();
  regPage.editId = null;
  regPage.existing = null;
  clearFieldProblem();
  setTitle(false);
  toggleSpecial();
  regField('admissionDate').value = todayISO();
  regField('portalId').value = '';
  updateProgress();
  await regeneratePortalId();
}

function formValues() {
  const values = {};
  for (const field of REGISTRATION_TEXT_FIELDS) values[field] = regField(field).value;
  values.classId = regField('classId').value;
  values.gender = regChecked('gender');
  values.specialAttention = regChecked('specialAttention');
  for (const who of ['father', 'mother']) {
    values[who + 'Occupation'] = regField(who + 'Occupation').value;
    values[who + 'OccupationOther'] = regField(who + 'OccupationOther').value;
  }
  values.photo = regPage.photo;
  return values;
}

// Leads the user to the field of a failed check: scrolled into the middle of the window, focused,
// and the message under it, where it stays until the field changes. The toast alone sat at the
// bottom of the window, far from the field.
function showFieldProblem({ field, message }) {
  const target = regForm().querySelector(`[name="${field}"]`);
  const group = target.closest('.form-group');
  const note = regById('field-problem');
  note.textContent = message;
  note.hidden = false;
  group.append(note);
  group.classList.add('has-problem');
  const clear = () => {
    group.classList.remove('has-problem');
    if (note.parentElement === group) note.hidden = true; // unless it has moved to a later problem
  };
  group.addEventListener('input', clear, { once: true });
  group.addEventListener('change', clear, { once: true });
  target.scrollIntoView({ block: 'center' });
  target.focus({ preventScroll: true });
}

function clearFieldProblem() {
  const note = regById('field-problem');
  note.hidden = true;
  const group = note.closest('.form-group');
  if (group) group.classList.remove('has-problem');
}

async function submitRegistration() {
  if (regPage.saving) return;
  const values = formValues();
  const problem = registrationCheck(values);
  clearFieldProblem();
  if (problem) {
    showFieldProblem(problem);
    showToast(problem.message, 'error');
    return;
  }
  const button = regById('reg-submit');
  const label = button.textContent;
  regPage.saving = true;
  button.disabled = true;
  button.textContent = '⏳ Saving...';
  try {
    const portalId = values.portalId.trim() ? '' : await generatePortalId();
    const record = buildStudentRecord(values, { existing: regPage.editId ? regPage.existing : null, portalId });
    await saveStudent(record);
    showToast(regPage.editId ? 'Student updated successfully!' : 'Student registered successfully!');
    setTimeout(() => location.assign('students.html'), 1400);
  } catch (error) {
    showToast('Error: ' + (error && error.message ? error.message : String(error)), 'error', 5000);
    button.disabled = false;
    button.textContent = label;
    regPage.saving = false;
  }
}

// ---- Wiring ----

function digitsOnly(box, max) {
  box.addEventListener('input', () => {
    const cleaned = box.value.replace(/\D/g, '').slice(0, max);
    if (cleaned !== box.value) box.value = cleaned;
  });
}

function wireRegistrationPage() {
  const form = regForm();
  fillRegistrationLists();
  fillList(regField('fatherOccupation'), FATHER_OCCUPATIONS);
  fillList(regField('motherOccupation'), MOTHER_OCCUPATIONS);

  digitsOnly(regField('aadhar'), 12);
  for (const name of ['fatherPhone', 'motherPhone', 'phone']) digitsOnly(regField(name), 10);
  const portal = regField('portalId');
  portal.addEventListener('input', () => {
    const upper = portal.value.toUpperCase();
    if (upper !== portal.value) {
      const at = portal.selectionStart;
      portal.value = upper;
      portal.setSelectionRange(at, at);
    }
  });

  form.addEventListener('input', updateProgress);
  form.addEventListener('change', updateProgress);
  regField('classId').addEventListener('change', () => regRun(onClassChange));
  regField('fatherOccupation').addEventListener('change', () => toggleOccupationOther('father'));
  regField('motherOccupation').addEventListener('change', () => toggleOccupationOther('mother'));
  for (const radio of form.querySelectorAll('input[name="specialAttention"]')) radio.addEventListener('change', toggleSpecial);
  for (const field of REGISTRATION_DATE_FIELDS) {
    const note = regById(field + '-unreadable');
    regField(field).addEventListener('input', () => {
      if (note.textContent) note.hidden = regField(field).value !== '';
    });
  }

  regById('photo-preview').addEventListener('error', photoNotShown);
  const photoInput = regById('photo-input');
  regById('photo-area').addEventListener('click', () => photoInput.click());
  regById('photo-area').addEventListener('keydown', (event) => {
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      photoInput.click();
    }
  });
  photoInput.addEventListener('change', () => regRun(() => handlePhoto(photoInput.files[0])));

  regById('portal-regenerate').addEventListener('click', () => regRun(regeneratePortalId));
  for (const id of ['reset-top', 'reset-bottom']) regById(id).addEventListener('click', () => regRun(resetForm));
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    regRun(submitRegistration);
  });
}

async function startRegistrationPage() {
  const session = await requireLogin('registration.html');
  if (!session) return;
  await injectSchoolHeader();
  await loadActiveAcademicYear();
  wireRegistrationPage();
  await populateClassSelect(regField('classId'));
  const editParam = new URLSearchParams(location.search).get('edit');
  if (editParam !== null) {
    const id = Number(editParam);
    if (!(Number.isInteger(id) && id > 0 && (await loadForEdit(id)))) {
      // An id that names no student leaves a blank new registration; an identifier is given on save.
      setTitle(false);
      regField('admissionDate').value = todayISO();
    }
  } else {
    regField('admissionDate').value = todayISO();
    await regeneratePortalId();
  }
  updateProgress();
  document.body.dataset.ready = 'true';
}

if (typeof window !== 'undefined' && typeof document !== 'undefined') {
  window.addEventListener('load', () => regRun(startRegistrationPage));
}
