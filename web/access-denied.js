import { logoutUser } from './lib/frame.js';
import { getSession } from './lib/users.js';

document.getElementById('go-back').addEventListener('click', () => history.back());
// A signed-in user with no page of their own is sent here from every page and from the login
// page, so going back leads here again: logging out is the one way on to another user.
{
  const logout = document.getElementById('logout');
  logout.hidden = !getSession();
  logout.addEventListener('click', () => logoutUser());
}
