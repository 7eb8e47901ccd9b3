// The school setup page's logic and the school record in the data layer: prefix cleaning, the
// identifier preview, the record built from the form, the answers of the activation endpoint, the
// installation identifier, the upload rules, and a save that never loses the portal token.
import { describe, test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { cacheActiveAcademicYear } from '../../web/lib/academic-year.js';
import { freshDatabase, dropDatabase, MemoryStorage } from './support/load.js';
import { generatePortalId } from '../../web/lib/counters.js';
import { dbGetAll } from '../../web/lib/db.js';
import {
  JSON_LIST_RUN,
  connectionFailureText,
  jsonBodyWithList,
  postToService,
  serviceUrl,
} from '../../web/lib/service.js';
import { loadSchoolInfo, saveSchoolInfo, saveSchoolProfile, setSchoolSyncToken } from '../../web/lib/stores.js';
import {
  activationBody,
  activationOutcome,
  parentsPortalAddress,
  buildSchoolRecord,
  cleanPortalPrefix,
  installationDeviceId,
  logoOutputType,
  logoRefusal,
  portalPreviewText,
  profileReportBody,
  schoolFormValues,
  setupFormProblem,
  signRefusal,
  storedPicture,
} from '../../web/school-setup-logic.js';

beforeEach(freshDatabase);
afterEach(dropDatabase);

const FORM = {
  name: '  सरस्वती विद्या मंदिर  ',
  address: ' Jaipur ',
  contact1: ' 9876543210 ',
  contact2: '',
  email: 'office@example.in ',
  affiliation: '',
  principal: ' R. Sharma',
  pspCode: '',
  board: 'RBSE',
  boardNo: '',
  portalPrefix: '',
  portalStartNum: '',
};

describe('form logic', () => {
  test('the prefix box keeps letters and digits, upper case, five at most', () => {
    const cases = [
      ['a b - 1', 'AB1'],
      ['ab-1', 'AB1'],
      ['sch', 'SCH'],
      ['abcdefg', 'ABCDE'],
      ['<script>', 'SCRIP'],
      ['../x', 'X'],
      ["o'neil", 'ONEIL'],
      ['स्कूल12', '12'],
      ['', ''],
      [null, ''],
    ];
    for (const [typed, kept] of cases) assert.equal(cleanPortalPrefix(typed), kept, JSON.stringify(typed));
  });

  test('the preview uses the start year of the academic year, like the identifiers themselves', () => {
    const cases = [
      [new Date(2027, 1, 10), 'ab1', '7', 'Preview: AB1-2026-0007'], // February: still 2026-27
      [new Date(2026, 2, 31, 23, 59), '', '', 'Preview: SCH-2025-0001'],
      [new Date(2026, 3, 1), 'sch', '1', 'Preview: SCH-2026-0001'],
      [new Date(2026, 5, 1), 'XYZ', 'abc', 'Preview: XYZ-2026-0001'],
      [new Date(2026, 5, 1), 'XYZ', '0', 'Preview: XYZ-2026-0001'],
      [new Date(2026, 5, 1), 'XYZ', '12345', 'Preview: XYZ-2026-12345'],
    ];
    for (const [now, prefix, start, text] of cases) assert.equal(portalPreviewText(prefix, start, now), text);
  });

  test('the preview shows the identifier that registration will then issue', async () => {
    cacheActiveAcademicYear('2031-32');
    try {
      await saveSchoolProfile(buildSchoolRecord({ ...FORM, portalPrefix: 'ab1', portalStartNum: '42' }));
      assert.equal(portalPreviewText('ab1', '42'), 'Preview: ' + (await generatePortalId()));
    } finally {
      cacheActiveAcademicYear(null);
    }
  });

  test('name, address and primary contact are required, blanks do not count', () => {
    const cases = [
      [FORM, ''],
      [{ ...FORM, name: '   ' }, 'Name, Address and Contact are required'],
      [{ ...FORM, address: '' }, 'Name, Address and Contact are required'],
      [{ ...FORM, contact1: undefined }, 'Name, Address and Contact are required'],
      [{ ...FORM, contact2: '', email: '' }, ''],
    ];
    for (const [fields, problem] of cases) assert.equal(setupFormProblem(fields), problem);
  });

  test('the record is trimmed, an empty prefix is SCH and the start number an integer', () => {
    const now = new Date('2026-07-01T10:20:30.000Z');
    const record = buildSchoolRecord(FORM, { logo: 'data:image/png;base64,AA==', now });
    assert.deepEqual(record, {
      name: 'सरस्वती विद्या मंदिर',
      address: 'Jaipur',
      contact1: '9876543210',
      contact2: '',
      email: 'office@example.in',
      affiliation: '',
      principal: 'R. Sharma',
      pspCode: '',
      board: 'RBSE',
      boardNo: '',
      logo: 'data:image/png;base64,AA==',
      directorSign: '',
      portalPrefix: 'SCH',
      portalStartNum: 1,
      setupDate: '2026-07-01T10:20:30.000Z',
    });
    const starts = [
      [' 500 ', 500],
      ['abc', 1],
      ['-3', 1],
      ['0', 1],
      ['7.9', 7],
    ];
    for (const [typed, stored] of starts) {
      assert.equal(buildSchoolRecord({ ...FORM, portalStartNum: typed }).portalStartNum, stored, typed);
    }
    assert.equal(buildSchoolRecord({ ...FORM, portalPrefix: 'a-b 1' }).portalPrefix, 'AB1');
  });

  test('a stored logo or signature stays the current one, also when it is not a data URL', () => {
    const cases = [
      ['data:image/png;base64,AA==', 'data:image/png;base64,AA=='],
      ['C:\\School\\logo.png', 'C:\\School\\logo.png'],
      ['/home/office/sign.png', '/home/office/sign.png'],
      ['', ''],
      [undefined, ''],
      [null, ''],
    ];
    for (const [stored, current] of cases) assert.equal(storedPicture(stored), current, String(stored));
    const path = '/home/office/sign.png';
    assert.equal(buildSchoolRecord(FORM, { logo: storedPicture(path), sign: storedPicture(path) }).directorSign, path);
  });

  test('a stored record fills the form; older records give the primary contact from `contact`', () => {
    const values = schoolFormValues({ name: 'A', contact: '12345', portalStartNum: 0 });
    assert.equal(values.contact1, '12345');
    assert.equal(values.portalStartNum, '1');
    assert.equal(values.portalPrefix, '');
    assert.equal(schoolFormValues({ contact1: '999', contact: '111' }).contact1, '999');
  });

  test('logo and signature files are refused by size and type', () => {
    const file = (size, type) => ({ size, type });
    const cases = [
      [logoRefusal, file(600 * 1024, 'image/png'), 'File too large! Max 500KB.'],
      [logoRefusal, file(512001, 'image/jpeg'), 'File too large! Max 500KB.'],
      [logoRefusal, file(512000, 'image/jpeg'), ''],
      [logoRefusal, file(40 * 1024, 'image/gif'), ''],
      [signRefusal, file(2000, 'image/jpeg'), 'Only PNG files allowed!'],
      [signRefusal, file(2000, ''), 'Only PNG files allowed!'],
      [signRefusal, file(51201, 'image/png'), 'Signature file too large! Max 50KB.'],
      [signRefusal, file(60000, 'image/jpeg'), 'Signature file too large! Max 50KB.'],
      [signRefusal, file(51200, 'image/png'), ''],
    ];
    for (const [rule, f, text] of cases) assert.equal(rule(f), text, `${rule.name} ${f.size} ${f.type}`);
    assert.equal(logoOutputType({ type: 'image/png' }), 'image/png');
    for (const type of ['image/jpeg', 'image/gif', 'image/webp', ''])
      assert.equal(logoOutputType({ type }), 'image/jpeg', type);
  });
});

describe("the maker's service", () => {
  test('the profile report and the activation send the fields of the wire format', () => {
    const record = buildSchoolRecord({ ...FORM, portalPrefix: 'ab1' });
    assert.deepEqual(profileReportBody(record, 'dev-1'), {
      device_id: 'dev-1',
      school_name: 'सरस्वती विद्या मंदिर',
      address: 'Jaipur',
      phone: '9876543210',
      status: 'active',
    });
    assert.deepEqual(activationBody(record, ''), {
      school_name: 'सरस्वती विद्या मंदिर',
      portal_prefix: 'AB1',
      device_id: 'unknown',
    });
    assert.equal(activationBody({ name: 'X', portalPrefix: '' }, 'd').portal_prefix, 'SCH');
  });

  test('answers of the activation endpoint', () => {
    const cases = [
      [
        true,
        { success: true, message: 'ok', data: { sync_token: 'tok', setup_key: 'key', school_id: 12 } },
        { ok: true, token: 'tok', setupKey: 'key', schoolId: 12 },
      ],
      [true, { success: true, data: { sync_token: 'tok' } }, { ok: true, token: 'tok', setupKey: '', schoolId: null }],
      // A school number that is not a positive whole number is not shown to parents.
      ...[0, -3, 1.5, '12', '12<b>', null].map((id) => [
        true,
        { success: true, data: { sync_token: 'tok', school_id: id } },
        { ok: true, token: 'tok', setupKey: '', schoolId: null },
      ]),
      [
        true,
        { success: true, data: { sync_token: '' } },
        { ok: false, text: '❌ The portal server sent no sync token. Please try again.' },
      ],
      [true, { success: true }, { ok: false, text: '❌ The portal server sent no sync token. Please try again.' }],
      [true, { success: false, message: 'School <b>blocked</b>' }, { ok: false, text: '❌ School <b>blocked</b>' }],
      [false, { success: false, message: 'Too many attempts.' }, { ok: false, text: '❌ Too many attempts.' }],
      [false, { success: true, data: { sync_token: 'tok' } }, { ok: false, text: '❌ Activation failed.' }],
      [false, null, { ok: false, text: '❌ Connection failed. Please try again.' }],
      [true, 'not json', { ok: false, text: '❌ Connection failed. Please try again.' }],
    ];
    for (const [httpOk, body, outcome] of cases)
      assert.deepEqual(activationOutcome(httpOk, body), outcome, JSON.stringify(body));
    assert.equal(parentsPortalAddress('https://portal.example', 12), 'https://portal.example/portal/?school=12');
    assert.equal(parentsPortalAddress('https://portal.example', null), null);
    assert.equal(parentsPortalAddress(null, 12), null);
    assert.equal(connectionFailureText(false), '❌ No internet connection. Please connect and try again.');
    assert.equal(connectionFailureText(true), '❌ Connection failed. Please try again.');
  });

  test("one client posts JSON to the build's address, with the token header only when a token is given", async (t) => {
    const calls = [];
    t.mock.method(globalThis, 'fetch', async (url, init) => {
      calls.push({ url, init });
      return new Response('{}', { status: 503 });
    });
    const cases = [
      // [token, the X-Sync-Token header sent]
      [undefined, undefined],
      ['', undefined],
      [null, undefined],
      ['a1b2', 'a1b2'],
    ];
    for (const [token, header] of cases) {
      calls.length = 0;
      const response = await postToService('/api/portal/auto_register.php', { school_name: 'राम "<b>"' }, { token });
      assert.equal(response.status, 503, "an answer of any status is the caller's to read");
      assert.equal(calls.length, 1);
      const { url, init } = calls[0];
      assert.equal(url, 'http://127.0.0.1:8787/api/portal/auto_register.php');
      assert.equal(init.method, 'POST');
      assert.deepEqual(JSON.parse(init.body), { school_name: 'राम "<b>"' });
      assert.deepEqual(init.headers, {
        'Content-Type': 'application/json',
        ...(header === undefined ? {} : { 'X-Sync-Token': header }),
      });
    }
    assert.equal(serviceUrl('/api/track.php'), 'http://127.0.0.1:8787/api/track.php');
    // A request that never reaches the service rejects, for the page to say so.
    t.mock.method(globalThis, 'fetch', async () => {
      throw new TypeError('Failed to fetch');
    });
    await assert.rejects(postToService('/api/track.php', {}), TypeError);
  });

  test('a body with a long list, written a run of items at a time, is the JSON of the whole and is posted as it is', async (t) => {
    const item = (i) => ({ portal_id: `P-${i}`, note: i % 2 ? 'राम "<b>"\n\\' : null });
    const cases = [
      // [members, count of items]
      [{ action: 'sync_attendance' }, 0],
      [{ action: 'sync_attendance' }, 1],
      [{}, 3],
      [{ action: 'x', school: 'A"}' }, JSON_LIST_RUN],
      [{ action: 'x' }, JSON_LIST_RUN * 2 + 1],
    ];
    for (const [members, count] of cases) {
      const items = Array.from({ length: count }, (_, i) => item(i));
      const body = await jsonBodyWithList(members, 'records', items);
      assert.equal(body.type, 'application/json');
      assert.equal(await body.text(), JSON.stringify({ ...members, records: items }), `${count} items`);
    }
    const sent = [];
    t.mock.method(globalThis, 'fetch', async (url, init) => {
      sent.push(init.body);
      return new Response('{}');
    });
    const body = await jsonBodyWithList({ action: 'x' }, 'records', [item(1)]);
    await postToService('/api/portal/sync.php', body, { token: 't' });
    assert.equal(sent[0], body, 'the Blob goes out unchanged, not as the text of an object');
  });

  test('the installation identifier is made once from a random source and kept', () => {
    const v4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
    const storage = new MemoryStorage();
    const first = installationDeviceId(storage, crypto);
    assert.match(first, v4);
    assert.equal(installationDeviceId(storage, crypto), first);
    assert.equal(storage.getItem('tarvelo_device_id'), first);
    assert.notEqual(installationDeviceId(new MemoryStorage(), crypto), first);

    // Without randomUUID the random bytes are shaped into the same form.
    const bytesOnly = { getRandomValues: (array) => crypto.getRandomValues(array) };
    assert.match(installationDeviceId(new MemoryStorage(), bytesOnly), v4);

    // A stored value of another form (hand-edited, markup) is replaced, not sent.
    const tampered = new MemoryStorage();
    tampered.setItem('tarvelo_device_id', '<img src=x onerror=alert(1)>');
    assert.match(installationDeviceId(tampered, crypto), v4);

    const broken = {
      getItem() {
        throw new Error('denied');
      },
      setItem() {
        throw new Error('denied');
      },
    };
    assert.equal(installationDeviceId(broken, crypto), 'unknown');
  });
});

describe('the school record', () => {
  test('loadSchoolInfo is null without a record; saveSchoolInfo keeps one record and replaces it whole', async () => {
    assert.equal(await loadSchoolInfo(), null);
    await saveSchoolInfo({ name: 'A', address: 'x', id: 99 });
    await saveSchoolInfo({ name: 'B' });
    assert.deepEqual(await dbGetAll('school'), [{ id: 1, name: 'B' }]);
  });

  test('saving twice keeps one record with the same id, and an empty prefix is stored as SCH', async () => {
    await saveSchoolProfile(buildSchoolRecord(FORM));
    const [first] = await dbGetAll('school');
    await saveSchoolProfile(buildSchoolRecord({ ...FORM, name: 'Second' }));
    const all = await dbGetAll('school');
    assert.equal(all.length, 1);
    assert.equal(all[0].id, first.id);
    assert.equal(all[0].name, 'Second');
    assert.equal(all[0].portalPrefix, 'SCH');
    assert.equal(all[0].syncToken, '');
  });

  test('saving after activation keeps the token, also when both run at once', async () => {
    await saveSchoolProfile(buildSchoolRecord(FORM));
    assert.equal(await setSchoolSyncToken('token-1'), true);
    await saveSchoolProfile({ ...buildSchoolRecord(FORM), syncToken: 'from the form' });
    assert.equal((await loadSchoolInfo()).syncToken, 'token-1');

    // A save and a re-activation started together: the newer token survives either order.
    await Promise.all([saveSchoolProfile(buildSchoolRecord({ ...FORM, name: 'X' })), setSchoolSyncToken('token-2')]);
    await Promise.all([setSchoolSyncToken('token-3'), saveSchoolProfile(buildSchoolRecord({ ...FORM, name: 'Y' }))]);
    const school = await loadSchoolInfo();
    assert.equal(school.syncToken, 'token-3');
    assert.equal(school.name, 'Y');
  });

  test('the token changes only the token, and needs a record', async () => {
    assert.equal(await setSchoolSyncToken('token'), false);
    assert.deepEqual(await dbGetAll('school'), []);
    await saveSchoolProfile(buildSchoolRecord(FORM, { sign: 'data:image/png;base64,AA==' }));
    const before = await loadSchoolInfo();
    await setSchoolSyncToken('new');
    assert.deepEqual(await loadSchoolInfo(), { ...before, syncToken: 'new' });
  });
});
