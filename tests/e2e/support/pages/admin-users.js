// A small page model of user management: the administrator's password form and the sub-user
// dialog by their labels, buttons by role, and the user cards.
'use strict';

function adminUsersPage(page) {
  const dialog = page.locator('#user-dialog');
  const cards = page.locator('.user-card');
  return {
    newUser: page.getByRole('button', { name: '+ New User' }),
    password: {
      current: page.getByLabel('Current Password', { exact: true }),
      next: page.getByLabel('New Password', { exact: true }),
      confirm: page.getByLabel('Confirm Password', { exact: true }),
      update: page.getByRole('button', { name: '🔒 Update Password' }),
    },
    dialog: {
      box: dialog,
      title: page.locator('#user-dialog-title'),
      username: dialog.getByLabel(/^Username/),
      role: dialog.getByLabel(/^Role/),
      password: dialog.getByLabel(/^Password/),
      confirm: dialog.getByLabel(/^Confirm/),
      // The page a sub-user may open, by its label in the list of pages.
      pageAccess: (label) => dialog.getByRole('checkbox', { name: label, exact: true }),
      save: dialog.getByRole('button', { name: '💾 Save' }),
    },
    cards,
    // The i-th card's button: '✏️ Edit' or '🗑 Delete'.
    cardButton: (i, name) => cards.nth(i).getByRole('button', { name }),
  };
}

module.exports = { adminUsersPage };
