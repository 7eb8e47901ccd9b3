// The school setup page: the school's profile with its logo and signature, the parent-portal
// identifier settings, and the activation of the parent portal at the maker's service.
import { loadActiveAcademicYear } from './lib/academic-year.js';
import { blobToDataUrl } from './lib/download.js';
import { isImageDataUrl } from './lib/host.js';
import { byId, el, errorText, startPage } from './lib/page.js';
import { connectionFailureText, postToService, serviceUrl } from './lib/service.js';
import { loadSchoolInfo, saveSchoolProfile, setSchoolSyncToken } from './lib/stores.js';
import { showToast } from './lib/toast.js';
import {
  SETUP_LOGO_SIZE,
  SETUP_TEXT,
  activationBody,
  activationOutcome,
  buildSchoolRecord,
  cleanPortalPrefix,
  installationDeviceId,
  logoOutputType,
  logoRefusal,
  parentsPortalAddress,
  portalPreviewText,
  profileReportBody,
  schoolFormValues,
  setupFormProblem,
  signRefusal,
  storedPicture,
} from './school-setup-logic.js';

// The page's working state: the current logo and signature, data URLs (or what an older record
// holds, see storedPicture).
let logoBase64 = '';
let signBase64 = '';
let portalActive = false;

// The logo and signature a save would store now (read by tests).
export function heldPictures() {
  return { logo: logoBase64, sign: signBase64 };
}

const SETUP_INPUTS = {
  name: 'school-name',
  address: 'school-address',
  contact1: 'school-contact1',
  contact2: 'school-contact2',
  email: 'school-email',
  affiliation: 'school-affiliation',
  principal: 'school-principal',
  pspCode: 'school-psp',
  board: 'school-board',
  boardNo: 'school-boardno',
  portalPrefix: 'portal-prefix',
  portalStartNum: 'portal-start',
};

function readSetupForm() {
  const fields = {};
  for (const [key, id] of Object.entries(SETUP_INPUTS)) fields[key] = byId(id).value;
  return fields;
}

function showSetupMessage(text, kind) {
  const box = byId('setup-message');
  box.textContent = text;
  box.dataset.kind = kind;
  box.hidden = false;
}

function setPortalStatus(text, state) {
  const box = byId('portal-status');
  box.textContent = text;
  box.dataset.state = state;
}

function updatePreview() {
  byId('portal-preview').textContent = portalPreviewText(byId('portal-prefix').value, byId('portal-start').value);
}

function showPicture(containerId, picture, emptyText) {
  const box = byId(containerId);
  if (isImageDataUrl(picture)) {
    const img = el('img');
    img.src = picture;
    img.alt = '';
    box.replaceChildren(img);
  } else {
    box.replaceChildren(el('span', '', picture ? SETUP_TEXT.pictureNotShown : emptyText));
  }
}

// The school's number and the parents' address, once the portal has given the school a number.
function showParentsPortal(schoolId) {
  const address = parentsPortalAddress(serviceUrl(''), schoolId);
  byId('parents-portal').hidden = !address;
  if (!address) return;
  byId('portal-school-number').textContent = String(schoolId);
  byId('parents-portal-address').textContent = address;
}

function showPortalActive() {
  portalActive = true;
  byId('activate-button').textContent = SETUP_TEXT.reactivate;
  byId('activate-note').hidden = false;
}

// Fills the form from the school record that the header has just read.
function loadExisting(school) {
  if (school) {
    const values = schoolFormValues(school);
    for (const [key, id] of Object.entries(SETUP_INPUTS)) byId(id).value = values[key];
    logoBase64 = storedPicture(school.logo);
    signBase64 = storedPicture(school.directorSign);
    showPicture('logo-preview', logoBase64, 'No logo');
    showPicture('sign-preview', signBase64, 'No signature');
    byId('save-button').textContent = SETUP_TEXT.update;
    if (school.syncToken) {
      setPortalStatus(SETUP_TEXT.active, 'success');
      showPortalActive();
      showParentsPortal(school.portalSchoolId);
    }
  }
  updatePreview();
}

function loadImage(url) {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error(SETUP_TEXT.imageUnreadable));
    img.src = url;
  });
}

// The logo stretched over an 80 x 80 canvas: PNG keeps its transparency, anything else is
// drawn on white and encoded as JPEG at quality 0.85.
async function drawLogo(file) {
  const url = URL.createObjectURL(file);
  try {
    const img = await loadImage(url);
    const canvas = document.createElement('canvas');
    canvas.width = SETUP_LOGO_SIZE;
    canvas.height = SETUP_LOGO_SIZE;
    const context = canvas.getContext('2d');
    const type = logoOutputType(file);
    if (type === 'image/jpeg') {
      context.fillStyle = '#ffffff';
      context.fillRect(0, 0, SETUP_LOGO_SIZE, SETUP_LOGO_SIZE);
    }
    context.drawImage(img, 0, 0, SETUP_LOGO_SIZE, SETUP_LOGO_SIZE);
    return type === 'image/png' ? canvas.toDataURL('image/png') : canvas.toDataURL('image/jpeg', 0.85);
  } finally {
    URL.revokeObjectURL(url);
  }
}

async function handleLogo(event) {
  const input = event.target;
  const file = input.files && input.files[0];
  if (!file) return;
  const refusal = logoRefusal(file);
  try {
    if (refusal) throw new Error(refusal);
    logoBase64 = await drawLogo(file);
    showPicture('logo-preview', logoBase64, 'No logo');
    byId('logo-done').hidden = false;
    byId('setup-message').hidden = true;
  } catch (error) {
    showSetupMessage(error.message, 'error');
  } finally {
    input.value = '';
  }
}

async function handleSign(event) {
  const input = event.target;
  const file = input.files && input.files[0];
  if (!file) return;
  const refusal = signRefusal(file);
  try {
    if (refusal) throw new Error(refusal);
    const dataUrl = await blobToDataUrl(file);
    if (!isImageDataUrl(dataUrl)) throw new Error(SETUP_TEXT.signNotPng);
    signBase64 = dataUrl;
    showPicture('sign-preview', signBase64, 'No signature');
    byId('sign-done').hidden = false;
    byId('setup-message').hidden = true;
  } catch (error) {
    showSetupMessage(error.message, 'error');
  } finally {
    input.value = '';
  }
}

// Tells the maker's service about the saved profile. Not awaited; whatever happens to the
// request, the user sees nothing of it: the report is a courtesy that never stands in the way of
// the save.
function reportProfile(record) {
  postToService('/api/track.php', profileReportBody(record, installationDeviceId())).catch(() => {});
}

async function saveSetup() {
  const button = byId('save-button');
  if (button.disabled) return;
  const fields = readSetupForm();
  const problem = setupFormProblem(fields);
  if (problem) {
    showSetupMessage(problem, 'error');
    return;
  }
  const label = button.textContent;
  button.disabled = true;
  button.textContent = SETUP_TEXT.saving;
  let record;
  try {
    record = buildSchoolRecord(fields, { logo: logoBase64, sign: signBase64, now: new Date() });
    await saveSchoolProfile(record);
  } catch (error) {
    showSetupMessage(errorText(error), 'error');
    button.disabled = false;
    button.textContent = label;
    return;
  }
  reportProfile(record);
  showSetupMessage(SETUP_TEXT.saved, 'success');
  setTimeout(() => location.replace('index.html'), 1500);
}

function showSetupKey(key) {
  const panel = byId('setup-key-panel');
  byId('setup-key').textContent = key;
  byId('copy-key').textContent = '📋 Copy Key';
  panel.hidden = !key;
}

async function copySetupKey() {
  const key = byId('setup-key').textContent;
  try {
    await navigator.clipboard.writeText(key);
    byId('copy-key').textContent = SETUP_TEXT.copied;
  } catch (error) {
    // Select the key so that Ctrl+C copies it by hand.
    const range = document.createRange();
    range.selectNodeContents(byId('setup-key'));
    const selection = window.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
    showToast('Could not copy — please note it manually', 'warning');
  }
}

async function activatePortal() {
  const button = byId('activate-button');
  if (button.disabled) return;
  button.disabled = true;
  button.textContent = SETUP_TEXT.activating;
  setPortalStatus(SETUP_TEXT.connecting, 'connecting');
  const finish = (text, state) => {
    setPortalStatus(text, state);
    button.disabled = false;
    button.textContent = portalActive ? SETUP_TEXT.reactivate : SETUP_TEXT.activate;
  };
  try {
    const school = await loadSchoolInfo();
    if (!school || !String(school.name || '').trim()) return finish(SETUP_TEXT.saveFirst, 'warning');
    let response;
    try {
      // A school that is active already proves it with its current token; the service
      // re-activates no school without it.
      response = await postToService('/api/portal/auto_register.php', activationBody(school, installationDeviceId()), {
        token: school.syncToken,
      });
    } catch (error) {
      return finish(connectionFailureText(navigator.onLine), 'error');
    }
    let body = null;
    try {
      body = await response.json();
    } catch (error) {
      body = null;
    }
    const outcome = activationOutcome(response.ok, body);
    if (!outcome.ok) return finish(outcome.text, 'error');
    if (!(await setSchoolSyncToken(outcome.token, outcome.schoolId))) return finish(SETUP_TEXT.saveFirst, 'warning');
    showSetupKey(outcome.setupKey);
    showPortalActive();
    showParentsPortal(outcome.schoolId);
    finish(SETUP_TEXT.activated, 'success');
  } catch (error) {
    finish('❌ ' + errorText(error), 'error');
  }
}

function cleanPrefixBox(event) {
  const input = event.target;
  const cleaned = cleanPortalPrefix(input.value);
  if (cleaned !== input.value) {
    // Keep the caret after the characters the user typed before it.
    const caret = cleanPortalPrefix(input.value.slice(0, input.selectionStart || 0)).length;
    input.value = cleaned;
    input.setSelectionRange(caret, caret);
  }
  updatePreview();
}

function wireSetupPage() {
  byId('portal-prefix').addEventListener('input', cleanPrefixBox);
  byId('portal-start').addEventListener('input', updatePreview);
  byId('logo-file').addEventListener('change', handleLogo);
  byId('sign-file').addEventListener('change', handleSign);
  byId('activate-button').addEventListener('click', activatePortal);
  byId('copy-key').addEventListener('click', copySetupKey);
  byId('setup-form').addEventListener('submit', (event) => {
    event.preventDefault();
    saveSetup();
  });
}

// A failure to read the stored profile is shown where every message of this page appears.
startPage(
  'school-setup.html',
  async () => {
    try {
      await loadActiveAcademicYear();
      wireSetupPage();
      loadExisting(await loadSchoolInfo());
    } catch (error) {
      console.error('School setup error:', error);
      showSetupMessage(errorText(error), 'error');
    }
  },
  { admin: true, context: 'School setup error' },
);
