import { logoutUser } from './lib/frame.js';
import { byId } from './lib/page.js';
import { getSession } from './lib/users.js';

byId('go-back').addEventListener('click', () => history.back());
// A signed-in user with no page of their own is sent here from every page and from the login
// page, so going back leads here again: logging out is the one way on to another user.
{
  const logout = byId('logout');
  logout.hidden = !getSession();
  logout.addEventListener('click', () => logoutUser());
}
