import { showMakerContacts } from './lib/contact.js';

document.getElementById('privacy-no-contact').hidden =
  showMakerContacts(document.getElementById('privacy-contacts')) > 0;

// Inside the host, mail links go to the system's mail program through the host bridge; in an
// ordinary browser the link is simply followed.
document.addEventListener('click', (event) => {
  const link = event.target.closest && event.target.closest('a[href^="mailto:"]');
  const host = window.tarveloHost;
  if (!link || !host || typeof host.openOutside !== 'function') return;
  event.preventDefault();
  host.openOutside(link.href).catch((error) => alert('Could not open the mail program: ' + error.message));
});
