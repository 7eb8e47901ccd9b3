// Signs a browser page in without going through the login form: the administrator (and any
// sub-users) are written straight into the page's database, and the session into its session
// storage. Tests of other pages start from here; the login form has its own tests.
'use strict';

const ADMIN = { username: 'principal', password: 'admin123' };
const RECOVERY_KEY = 'ABCDEF-GHJKLM-NPQRST-UVWXYZ';

// subUsers: [{ username, role, password, labels: ['TC / Docs', ...] }]
async function seedUsers(page, baseUrl, { subUsers = [] } = {}) {
  await page.goto(baseUrl + '/login.html');
  await page.waitForSelector('#panel-setup:not([hidden])');
  await page.evaluate(
    async ({ admin, key, subUsers }) => {
      const { makeSecretHash, resolvePages, saveSubUser, setupAdmin } = await import('/lib/users.js');
      await setupAdmin(admin.username, admin.password, key);
      for (const user of subUsers) {
        const { password, labels, ...rest } = user;
        await saveSubUser({
          ...rest,
          allowedPages: resolvePages(labels),
          ...(await makeSecretHash(password, 'password')),
        });
      }
    },
    { admin: ADMIN, key: RECOVERY_KEY, subUsers },
  );
}

// Seeds the administrator and opens `path` with the administrator's session.
async function openAsAdmin(page, baseUrl, path, options) {
  await seedUsers(page, baseUrl, options);
  await page.evaluate(async (name) => {
    const { adminSession, setSession } = await import('/lib/users.js');
    return setSession(adminSession(name));
  }, ADMIN.username);
  await page.goto(baseUrl + path);
}

module.exports = { ADMIN, RECOVERY_KEY, seedUsers, openAsAdmin };
