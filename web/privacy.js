// The privacy page stands alone (no frame, no login, no database), so it imports only what it
// shows and the host's way out for mail links.
import { showMakerContacts } from './lib/contact.js';
import { openOutside } from './lib/host.js';

document.getElementById('privacy-no-contact').hidden =
  showMakerContacts(document.getElementById('privacy-contacts')) > 0;

// Inside the host, mail links go to the system's mail program through the host bridge; in an
// ordinary browser the address is followed as the link would be.
document.addEventListener('click', (event) => {
  const link = event.target.closest && event.target.closest('a[href^="mailto:"]');
  if (!link) return;
  event.preventDefault();
  openOutside(link.href).catch((error) => alert('Could not open the mail program: ' + error.message));
});
