// The registration page: the one form through which a student record is created and edited, with
// the photo crop, the roll-number proposal, the parent-portal identifier and the completion bar.
import { loadActiveAcademicYear } from './lib/academic-year.js';
import { generatePortalId } from './lib/counters.js';
import { todayISO } from './lib/dates.js';
import { photoSrc } from './lib/host.js';
import {
  byId,
  el,
  errorText,
  fillSelect,
  populateClassSelect,
  runAction,
  startPage,
  suggestRollNo,
} from './lib/page.js';
import { getStudent, saveStudent } from './lib/stores.js';
import { showToast } from './lib/toast.js';
import {
  DATE_FIELD_LABELS,
  FATHER_OCCUPATIONS,
  MOTHER_OCCUPATIONS,
  OCCUPATION_OTHER,
  PHOTO_MAX_BYTES,
  PHOTO_QUALITY,
  PHOTO_SIDE,
  REGISTRATION_DATE_FIELDS,
  REGISTRATION_LISTS,
  REGISTRATION_TEXT_FIELDS,
  buildStudentRecord,
  completionPercent,
  listChoicesFor,
  normaliseFormDate,
  occupationFormState,
  photoCropBox,
  regText,
  registrationCheck,
  storedDateUnreadable,
} from './registration-logic.js';

// The form's working state: the photo held for the save (a data URL, or an older record's path),
// and the record being edited.
const regPage = {
  photo: '',
  editId: null,
  existing: null,
  saving: false,
};

// The photo a save would store now (read by tests).
export function heldPhoto() {
  return regPage.photo;
}

function regForm() {
  return byId('reg-form');
}

function regField(name) {
  return regForm().elements.namedItem(name);
}

function regChecked(name) {
  const checked = regForm().querySelector(`input[name="${name}"]:checked`);
  return checked ? checked.value : '';
}

// Where a failure of the form's actions is logged (and shown as an error toast).
const REG_CONTEXT = 'Registration error';

// A drop-down of texts that are their own values, after "— Select —".
function fillList(select, items) {
  fillSelect(
    select,
    items.map((item) => [item, item]),
    '— Select —',
  );
}

function fillRegistrationLists(student = {}) {
  for (const [field, items] of Object.entries(REGISTRATION_LISTS))
    fillList(regField(field), listChoicesFor(items, student[field]));
}

// A box that keeps only digits, at most `max` of them, whatever is typed or pasted.
function digitsOnly(box, max) {
  box.addEventListener('input', () => {
    const cleaned = box.value.replace(/\D/g, '').slice(0, max);
    if (cleaned !== box.value) box.value = cleaned;
  });
}

// The note under a date box about the stored text it could not show, or none (raw = '').
function showUnreadableDate(field, raw) {
  const note = byId(field + '-unreadable');
  note.textContent = raw
    ? `The stored date "${raw}" could not be read. It is kept as it is unless you enter a date here.`
    : '';
  note.hidden = !raw || regField(field).value !== '';
  // An empty box keeps the stored text, so it is no missing date.
  if (field === 'dob') regField(field).required = !raw;
}

function updateProgress() {
  const values = {};
  for (const name of ['name', 'classId', 'rollNo', 'dob', 'phone', 'address', 'fatherName', 'motherName'])
    values[name] = regField(name).value;
  values.gender = regChecked('gender');
  const percent = completionPercent(values);
  byId('progress-fill').style.width = percent + '%';
  byId('progress-label').textContent = percent + '%';
}

// ---- Photo ----

// The picture area: the photo, or the camera sign inviting an upload.
function showPhotoPreview(src, label) {
  const img = byId('photo-preview');
  const empty = byId('photo-empty');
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
  byId('photo-label').textContent = label;
}

// A held photo that does not load (a path from older data whose file is gone or that the web view
// may not read) shows the person sign instead of a broken picture; the record keeps the path.
function photoNotShown() {
  byId('photo-preview').hidden = true;
  byId('photo-empty').textContent = '👤';
  byId('photo-empty').hidden = false;
}

function dropPhoto() {
  regPage.photo = '';
  byId('photo-input').value = '';
  showPhotoPreview('', '');
  byId('photo-label').replaceChildren('Click to upload', el('br'), 'Max 500KB');
}

// The image of a file, cropped to the largest centred square, 500 x 500, as a JPEG data URL.
async function cropPhotoFile(file) {
  const bitmap = await createImageBitmap(file);
  try {
    const { sx, sy, side } = photoCropBox(bitmap.width, bitmap.height);
    const canvas = el('canvas');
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
  const input = byId('photo-input');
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
  byId('special-details-group').hidden = regChecked('specialAttention') !== 'Yes';
}

function setTitle(editing) {
  byId('reg-title').textContent = editing ? 'Edit Student' : 'New Student Registration';
  byId('reg-submit').textContent = editing ? '💾 Update Registration' : '💾 Save Registration';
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
    if (unreadable)
      showToast(
        `${DATE_FIELD_LABELS[field]}: the stored date "${regText(student[field])}" could not be read; it is kept unless you enter a date.`,
        'warning',
        6000,
      );
  }
  if (student.classId !== undefined && student.classId !== null) regField('classId').value = String(student.classId);
  for (const [who, presets] of [
    ['father', FATHER_OCCUPATIONS],
    ['mother', MOTHER_OCCUPATIONS],
  ]) {
    const state = occupationFormState(student[who + 'Occupation'], presets);
    regField(who + 'Occupation').value = state.choice;
    toggleOccupationOther(who);
    regField(who + 'OccupationOther').value = state.other;
  }
  for (const radio of regForm().querySelectorAll('input[name="gender"]'))
    radio.checked = radio.value === student.gender;
  const special = student.specialAttention === 'Yes' ? 'Yes' : 'No';
  for (const radio of regForm().querySelectorAll('input[name="specialAttention"]'))
    radio.checked = radio.value === special;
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
  const note = byId('field-problem');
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
  const note = byId('field-problem');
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
  const button = byId('reg-submit');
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
    showToast(errorText(error), 'error', 5000);
    button.disabled = false;
    button.textContent = label;
    regPage.saving = false;
  }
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
  regField('classId').addEventListener('change', () => runAction(null, onClassChange, REG_CONTEXT));
  regField('fatherOccupation').addEventListener('change', () => toggleOccupationOther('father'));
  regField('motherOccupation').addEventListener('change', () => toggleOccupationOther('mother'));
  for (const radio of form.querySelectorAll('input[name="specialAttention"]'))
    radio.addEventListener('change', toggleSpecial);
  for (const field of REGISTRATION_DATE_FIELDS) {
    const note = byId(field + '-unreadable');
    regField(field).addEventListener('input', () => {
      if (note.textContent) note.hidden = regField(field).value !== '';
    });
  }

  byId('photo-preview').addEventListener('error', photoNotShown);
  const photoInput = byId('photo-input');
  byId('photo-area').addEventListener('click', () => photoInput.click());
  byId('photo-area').addEventListener('keydown', (event) => {
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      photoInput.click();
    }
  });
  photoInput.addEventListener('change', () => runAction(null, () => handlePhoto(photoInput.files[0]), REG_CONTEXT));

  const regenerate = byId('portal-regenerate');
  regenerate.addEventListener('click', () => runAction(regenerate, regeneratePortalId, REG_CONTEXT));
  for (const id of ['reset-top', 'reset-bottom']) {
    const reset = byId(id);
    reset.addEventListener('click', () => runAction(reset, resetForm, REG_CONTEXT));
  }
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    // The save button stays disabled from a successful save until the list opens, so the
    // save keeps its own guard rather than the toolkit's.
    runAction(null, submitRegistration, REG_CONTEXT);
  });
}

startPage(
  'registration.html',
  async () => {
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
  },
  { context: REG_CONTEXT },
);
