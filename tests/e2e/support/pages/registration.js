// A small page model of the registration form: its boxes by their labels, its choices and buttons
// by role, the photo picked through the photo area as a user picks it, and the photo the form holds.
'use strict';

// Each box of the form by the record field it fills, found by its label (or its aria-label where
// the box has no label of its own). Anchored, so that "Class" is not "Last Class Attended" and a
// father's occupation list is not the box under it.
const LABELS = {
  name: /^Full Name/,
  dob: /^Date of Birth/,
  aadhar: /^Aadhar No\./,
  classId: /^Class/,
  section: /^Section/,
  rollNo: /^Roll No\./,
  srNo: /^SR \/ Enrollment No\./,
  portalId: /Portal ID/,
  casteCategory: /^Caste Category/,
  apaarId: /^APAAR ID/,
  nicId: /^NIC ID/,
  medium: /^Medium/,
  fatherName: /^Father's Name/,
  fatherPhone: /^Father's Phone/,
  fatherEdu: /^Father's Education/,
  fatherOccupation: /^Father's Occupation$/,
  fatherOccupationOther: /^Father's occupation$/,
  motherName: /^Mother's Name/,
  motherPhone: /^Mother's Phone/,
  motherEdu: /^Mother's Education/,
  motherOccupation: /^Mother's Occupation$/,
  motherOccupationOther: /^Mother's occupation$/,
  email: /^Parent Email/,
  religion: /^Religion/,
  address: /^Address/,
  phone: /^Guardian Phone/,
  nationality: /^Nationality/,
  motherTongue: /^Mother Tongue/,
  lastClass: /^Last Class Attended/,
  lastSchool: /^Last School Attended/,
  tcNo: /^TC Number/,
  admissionDate: /^Admission Date/,
  healthCondition: /^General Health Condition/,
  bloodGroup: /^Blood Group/,
  specialDetails: /^Special requirements/,
  medicalRemarks: /^Medical Remarks/,
};

function field(page, name) {
  if (!LABELS[name]) throw new Error(`the registration form has no box for ${name}`);
  return page.getByLabel(LABELS[name]);
}

// The texts of a drop-down's entries.
const optionTexts = (page, name) => field(page, name).locator('option').allTextContents();

// A choice of the radio rows: gender 'Male', 'Female', 'Other'; special attention 'Yes', 'No'.
const radio = (page, label) => page.getByRole('radio', { name: label, exact: true });

const saveButton = (page) => page.getByRole('button', { name: /Save Registration|Update Registration/ });
const resetTop = (page) => page.getByRole('button', { name: '🔄 Reset', exact: true });
const resetBottom = (page) => page.getByRole('button', { name: '🔄 Reset Form', exact: true });
const regenerateButton = (page) => page.getByRole('button', { name: 'Regenerate' });

// Picks a photo file through the photo area, as a click on it opens the file chooser.
async function choosePhoto(page, file) {
  const chooser = page.waitForEvent('filechooser');
  await page.getByRole('button', { name: 'Student photo' }).click();
  await (await chooser).setFiles(file);
}

// The photo a save would store now, read from the page's module.
function heldPhoto(page) {
  return page.evaluate(async () => {
    const { heldPhoto } = await import('/registration.js');
    return heldPhoto();
  });
}

// Fills every required box of a valid registration.
async function fillRequired(page, { name = 'आशा वर्मा', className = 'कक्षा 1' } = {}) {
  await field(page, 'name').fill(name);
  await field(page, 'dob').fill('2014-04-05');
  await radio(page, 'Female').check();
  await field(page, 'classId').selectOption({ label: className });
  await page.waitForFunction(() => document.querySelector('[name="rollNo"]').value !== '');
  await field(page, 'fatherName').fill('रमेश वर्मा');
  await field(page, 'fatherPhone').fill('9876543210');
  await field(page, 'motherName').fill('सीता वर्मा');
  await field(page, 'address').fill('वार्ड 5, जयपुर, 302001');
}

module.exports = {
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
};
