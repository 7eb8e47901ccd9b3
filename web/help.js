// The help page: questions and answers, the maker's contacts and a support message handed to the
// mail program. It needs no login, so it starts on its own rather than through startPage.
import { makerContactSettings, showMakerContacts } from './lib/contact.js';
import { injectSchoolHeader } from './lib/frame.js';
import { buildMailtoUrl, openOutside } from './lib/host.js';
import { byId } from './lib/page.js';
import { showToast } from './lib/toast.js';

// The maker's support address for the contact form, from the build ('' when it has none).
function helpSupportAddress() {
  return makerContactSettings().email.trim();
}

// The required fields in the order they are checked, with their messages.
const HELP_REQUIRED = [
  ['help-name', 'Please enter your name'],
  ['help-school', 'Please enter school name'],
  ['help-subject', 'Please select a subject'],
  ['help-message', 'Please write your message'],
];

function helpValue(id) {
  return byId(id).value.trim();
}

function sendHelpMessage(event) {
  event.preventDefault();
  for (const [id, message] of HELP_REQUIRED) {
    if (!helpValue(id)) {
      showToast('⚠️ ' + message, 'warning', 3000);
      byId(id).focus();
      return;
    }
  }
  const address = helpSupportAddress();
  if (!address) {
    showToast('This copy of Tarvelo Pro has no support e-mail address to send to', 'error');
    return;
  }
  const subject = helpValue('help-subject');
  const school = helpValue('help-school');
  const body = [
    'Name: ' + helpValue('help-name'),
    'School: ' + school,
    'Contact: ' + (helpValue('help-contact') || 'N/A'),
    '',
    'Message:',
    helpValue('help-message'),
    '',
    '---',
    'Sent from Tarvelo School Management Software',
  ].join('\n');
  const url = buildMailtoUrl(address, '[Tarvelo Support] ' + subject + ' — ' + school, body);
  handHelpMessageOver(url);
}

// Success is shown only once the mail program has taken the message; when it cannot be opened,
// the form stays as it is, so nothing the user wrote is lost.
async function handHelpMessageOver(url) {
  try {
    await openOutside(url);
  } catch (error) {
    showToast('Could not open the mail program: ' + error.message, 'error');
    return;
  }
  setTimeout(() => {
    byId('help-form').hidden = true;
    byId('help-success').hidden = false;
  }, 800);
}

function resetHelpForm() {
  const form = byId('help-form');
  const school = form.dataset.school || '';
  form.reset();
  byId('help-school').value = school;
  form.hidden = false;
  byId('help-success').hidden = true;
}

// One question open at a time.
byId('faq').addEventListener(
  'toggle',
  (event) => {
    if (!event.target.open) return;
    for (const item of document.querySelectorAll('#faq details[open]')) if (item !== event.target) item.open = false;
  },
  true,
);

byId('help-contact-card').hidden = !showMakerContacts(byId('help-contacts'));
byId('help-no-address').hidden = Boolean(helpSupportAddress());

byId('help-form').addEventListener('submit', sendHelpMessage);
byId('help-again').addEventListener('click', resetHelpForm);

// The help form works without a sign-in; the school's name, where there is one, fills its box.
async function startHelpPage() {
  try {
    const school = await injectSchoolHeader();
    if (school && school.name) {
      const field = byId('help-school');
      byId('help-form').dataset.school = school.name;
      if (!field.value) field.value = school.name;
    }
  } catch (error) {
    showToast('Could not load the school details: ' + error.message, 'error');
  }
  document.body.dataset.ready = 'true';
}

startHelpPage();
