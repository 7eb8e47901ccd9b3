// Users and login against fake-indexeddb: password hashes old and new, the recovery key, sub-users,
// the session mark and the page permissions.
import { describe, test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { freshDatabase, dropDatabase } from './support/load.js';
import { metaGet, metaSet } from '../../web/lib/db.js';
import {
  canAccessPage,
  clearSession,
  currentPage,
  deleteSubUser,
  generateRecoveryKey,
  getAllSubUsers,
  getSession,
  hashPassword,
  isAdminSession,
  labelsForPages,
  landingPageFor,
  loginUser,
  makeSecretHash,
  passwordProblem,
  resetAdminPassword,
  resolvePages,
  saveSubUser,
  setSession,
  setupAdmin,
  verifyAdmin,
  verifySecretHash,
  verifySubUser,
} from '../../web/lib/users.js';

beforeEach(freshDatabase);
afterEach(dropDatabase);

// A record as older versions wrote it: SHA-256 of the text and the fixed salt, nothing else.
function legacyHash(text) {
  return createHash('sha256')
    .update(text + 'QUINTOR_PEBX_R8', 'utf8')
    .digest('hex');
}

describe('password hashes', () => {
  test('the legacy hash is SHA-256 of the text and the fixed salt, in lower-case hex', async () => {
    for (const text of ['secret', 'पासवर्ड₹', '', ' spaced ']) {
      assert.equal(await hashPassword(text), legacyHash(text), JSON.stringify(text));
    }
  });

  test('new hashes are PBKDF2 with a random salt per record', async () => {
    await setupAdmin('  principal ', 'secret1', 'ABCDEF-GHJKLM-NPQRST-UVWXYZ');
    const creds = await metaGet('admin_credentials');
    assert.equal(creds.username, 'principal');
    assert.equal(creds.passwordAlgorithm, 'PBKDF2-SHA-256');
    assert.ok(creds.passwordIterations >= 600000);
    assert.match(creds.passwordSalt, /^[0-9a-f]{32}$/);
    assert.match(creds.passwordHash, /^[0-9a-f]{64}$/);
    assert.notEqual(creds.passwordHash, legacyHash('secret1'));
    assert.notEqual(creds.recoveryKeySalt, creds.passwordSalt);
    assert.equal(creds.recoveryKeyAlgorithm, 'PBKDF2-SHA-256');
  });

  test('a legacy administrator record logs in and is rewritten in the new form', async () => {
    const key = 'ABCDEF-GHJKLM-NPQRST-UVWXYZ';
    await metaSet('admin_credentials', {
      username: 'principal',
      passwordHash: legacyHash('oldpass'),
      recoveryKeyHash: legacyHash(key),
    });
    assert.equal(await verifyAdmin('principal', 'wrongpass'), false);
    assert.equal((await metaGet('admin_credentials')).passwordAlgorithm, undefined, 'no rewrite on failure');
    assert.equal(await verifyAdmin('principal', 'oldpass'), true);
    const creds = await metaGet('admin_credentials');
    assert.equal(creds.passwordAlgorithm, 'PBKDF2-SHA-256');
    assert.equal(creds.recoveryKeyHash, legacyHash(key), 'the key hash waits for its own use');
    assert.equal(await verifyAdmin('principal', 'oldpass'), true);

    assert.deepEqual(await resetAdminPassword(key.toLowerCase(), 'newpass'), { ok: true });
    const reset = await metaGet('admin_credentials');
    assert.equal(reset.recoveryKeyAlgorithm, 'PBKDF2-SHA-256');
    assert.equal(await verifyAdmin('principal', 'newpass'), true);
    assert.deepEqual(await resetAdminPassword(key, 'again1'), { ok: true }, 'the rehashed key still works');
  });

  test('a legacy sub-user logs in and is rewritten', async () => {
    await metaSet('sub_users', [
      {
        id: '1',
        username: 'clerk',
        role: 'Clerk',
        allowedPages: ['students.html'],
        passwordHash: legacyHash('clerk1'),
      },
    ]);
    const user = await verifySubUser(' clerk ', 'clerk1');
    assert.equal(user.username, 'clerk');
    const [stored] = await getAllSubUsers();
    assert.equal(stored.passwordAlgorithm, 'PBKDF2-SHA-256');
    assert.equal((await verifySubUser('clerk', 'clerk1')).id, '1');
    assert.equal(await verifySubUser('clerk', 'clerk2'), null);
  });

  test('a damaged or unknown hash record never verifies', async () => {
    const cases = [
      { passwordHash: 'x', passwordAlgorithm: 'MD5' },
      { passwordHash: 'x', passwordAlgorithm: 'PBKDF2-SHA-256', passwordSalt: 'zz', passwordIterations: 10 },
      { passwordHash: 'x', passwordAlgorithm: 'PBKDF2-SHA-256', passwordSalt: 'abcd', passwordIterations: 'many' },
      {},
    ];
    for (const record of cases) {
      assert.equal((await verifySecretHash('secret', record, 'password')).ok, false, JSON.stringify(record));
    }
  });
});

describe('recovery key', () => {
  test('24 letters of the unambiguous alphabet in four groups of six', () => {
    const seen = new Set();
    for (let i = 0; i < 200; i++) {
      const key = generateRecoveryKey();
      assert.match(key, /^[A-HJ-NP-Z2-9]{6}(-[A-HJ-NP-Z2-9]{6}){3}$/);
      seen.add(key);
    }
    assert.equal(seen.size, 200);
  });

  test('a reset accepts the key in lower case with blanks, refuses it without hyphens', async () => {
    const key = 'ABCDEF-GHJKLM-NPQRST-UVWXYZ';
    assert.deepEqual(await resetAdminPassword(key, 'newpass'), { ok: false, reason: 'Admin not setup' });
    await setupAdmin('principal', 'secret1', key);
    assert.deepEqual(await resetAdminPassword('ABCDEFGHJKLMNPQRSTUVWXYZ', 'newpass'), {
      ok: false,
      reason: 'Recovery key galat hai',
    });
    assert.equal(await verifyAdmin('principal', 'secret1'), true, 'a refused reset changes nothing');
    assert.deepEqual(await resetAdminPassword('  abcdef-ghjklm-npqrst-uvwxyz \n', 'newpass'), { ok: true });
    assert.equal(await verifyAdmin('principal', 'newpass'), true);
    assert.equal(await verifyAdmin('principal', 'secret1'), false);
    assert.equal((await metaGet('admin_credentials')).username, 'principal');
  });
});

describe('first-time setup', () => {
  test('runs once: a second setup, also one started at the same moment, changes nothing', async () => {
    const first = ['principal', 'secret1', 'ABCDEF-GHJKLM-NPQRST-UVWXYZ'];
    const second = ['intruder', 'other22', 'ZYXWVU-TSRQPN-MLKJHG-FEDCBA'];
    await setupAdmin(...first);
    const stored = await metaGet('admin_credentials');
    await assert.rejects(setupAdmin(...second), {
      name: 'AdminExistsError',
      message: 'An administrator account already exists. Please log in.',
    });
    assert.deepEqual(await metaGet('admin_credentials'), stored);
    assert.equal(await verifyAdmin('principal', 'secret1'), true);
    assert.deepEqual(await resetAdminPassword(second[2], 'newpass'), { ok: false, reason: 'Recovery key galat hai' });

    // Two windows pressing "Complete Setup" together: exactly one administrator is stored.
    await freshDatabase();
    const outcomes = await Promise.allSettled([setupAdmin(...first), setupAdmin(...second)]);
    assert.deepEqual(outcomes.map((o) => o.status).sort(), ['fulfilled', 'rejected']);
    const winner = outcomes[0].status === 'fulfilled' ? first : second;
    assert.equal((await metaGet('admin_credentials')).username, winner[0]);
    assert.equal(await verifyAdmin(winner[0], winner[1]), true);
  });
});

describe('password rules', () => {
  test('six characters at least, and the confirmation must match', () => {
    const cases = [
      ['12345', '12345', 'Password must be at least 6 characters'],
      ['123456', '123457', 'Passwords do not match'],
      ['123456', '123456', ''],
      ['      ', '      ', ''],
      ['पासवर्ड', 'पासवर्ड', ''],
    ];
    for (const [password, confirmation, problem] of cases) {
      assert.equal(passwordProblem(password, confirmation), problem, password);
    }
    assert.equal(
      passwordProblem('abc', 'abc', 'New password must be at least 6 characters'),
      'New password must be at least 6 characters',
    );
  });
});

describe('sub-users', () => {
  test('saving appends, replaces by id, and deleting removes only that user', async () => {
    const first = await saveSubUser({ username: 'a', role: '', allowedPages: [] });
    await new Promise((r) => setTimeout(r, 2));
    const second = await saveSubUser({ username: 'b', role: '', allowedPages: [] });
    assert.match(first, /^\d+$/);
    assert.notEqual(first, second);
    await saveSubUser({ id: first, username: 'a2', role: 'Clerk', allowedPages: ['tc.html'] });
    assert.deepEqual(
      (await getAllSubUsers()).map((u) => u.username),
      ['a2', 'b'],
    );
    await deleteSubUser(first);
    assert.deepEqual(
      (await getAllSubUsers()).map((u) => u.id),
      [second],
    );
  });

  test('the administrator is tried first: a namesake sub-user needs its own password', async () => {
    await setupAdmin('office', 'adminpass', generateRecoveryKey());
    await saveSubUser({
      username: 'office',
      role: 'admin',
      allowedPages: ['tc.html'],
      ...(await makeSecretHash('clerkpass', 'password')),
    });

    const admin = await loginUser('office', 'adminpass');
    assert.equal(isAdminSession(admin), true);
    const clerk = await loginUser('office', 'clerkpass');
    assert.equal(isAdminSession(clerk), false, 'a label reading "admin" grants nothing');
    assert.equal(clerk.role, 'admin');
    assert.deepEqual(clerk.allowedPages, ['tc.html']);
    assert.deepEqual(getSession(), clerk);
    assert.equal(await loginUser('office', 'nobody1'), null);
  });
});

describe('page permissions', () => {
  const admin = { role: 'admin', username: 'office', isAdministrator: true };
  const tcOnly = {
    role: 'admin',
    username: 'clerk',
    allowedPages: resolvePages(['TC / Docs']),
    isAdministrator: false,
  };
  const forged = { role: 'admin', username: 'clerk', isAdministrator: 'true', allowedPages: [] };

  test('resolvePages follows the given order and skips unknown labels', () => {
    assert.deepEqual(resolvePages(['Attendance', 'Nope', 'Finance', 'constructor']), [
      'attendance.html',
      'notices.html',
      'finance.html',
      'simple-finance.html',
    ]);
    assert.deepEqual(labelsForPages(['notices.html', 'tc.html']), ['TC / Docs', 'Attendance']);
  });

  test('who may open which page', () => {
    const cases = [
      [null, 'index.html', false],
      [admin, 'index.html', true],
      [admin, 'school-setup.html', true],
      [tcOnly, 'tc.html', true],
      [tcOnly, 'permission-letter.html', true],
      [tcOnly, 'finance.html', false],
      [tcOnly, 'school-setup.html', false],
      [tcOnly, 'index.html', false],
      [{ ...tcOnly, allowedPages: ['school-setup.html'] }, 'school-setup.html', false],
      [forged, 'finance.html', false],
      [{ role: 'admin', username: 'x' }, 'index.html', false],
    ];
    for (const [session, page, allowed] of cases) {
      assert.equal(canAccessPage(session, page), allowed, `${JSON.stringify(session)} → ${page}`);
    }
  });

  test('landing page after login', () => {
    assert.equal(landingPageFor(admin), 'index.html');
    assert.equal(landingPageFor(tcOnly), 'tc.html');
    assert.equal(landingPageFor({ ...tcOnly, allowedPages: [] }), 'access-denied.html');
  });

  test('an unreadable session counts as none', () => {
    sessionStorage.setItem('tarvelo_session', '{broken');
    assert.equal(getSession(), null);
    sessionStorage.setItem('tarvelo_session', '"text"');
    assert.equal(getSession(), null);
    setSession(admin);
    assert.deepEqual(getSession(), admin);
    clearSession();
    assert.equal(getSession(), null);
  });

  test('currentPage is the last segment of the address path', () => {
    assert.equal(currentPage('/students.html'), 'students.html');
    assert.equal(currentPage('/result/builder.html'), 'builder.html');
    assert.equal(currentPage('/'), 'index.html');
  });
});
