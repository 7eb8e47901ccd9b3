// The school setup page in Chromium against the real local service of the maker (no route
// mocks: the browser makes its real CORS preflight): saving the profile, the prefix box, logo and
// signature uploads, portal activation, a stopped service, and the school in every page's header.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { newPage, usePagesAndBrowser } = require('./support/harness');
const { seedUsers, ADMIN } = require('./support/session');
const { startService, SERVICE_URL } = require('./support/service');
const {
  HINDI_NAME,
  ADDRESS,
  openSetup,
  reopenSetup,
  fillRequired,
  activateButton,
  saveAndLeave,
  heldPicture,
  storedSchools,
} = require('./support/pages/school-setup');
const registration = require('./support/pages/registration');

const env = usePagesAndBrowser();
let service;

before(async () => {
  service = await startService();
});

after(async () => {
  await service?.close();
});

// The year that identifiers carry today: the start year of the academic year (April to March).
function academicStartYear(now = new Date()) {
  return now.getMonth() >= 3 ? now.getFullYear() : now.getFullYear() - 1;
}

async function colours(page, selector) {
  return page.$eval(selector, (e) => [getComputedStyle(e).backgroundColor, getComputedStyle(e).color]);
}

// Makes a picture in the browser and returns its bytes. Kinds: "photo" (left half red, right half
// blue, with noise so that a JPEG of it is some tens of KB) and "half-transparent" (left half
// transparent, right half red).
async function makePicture(page, kind, type, targetBytes = 0) {
  const base64 = await page.evaluate(
    async ({ kind, type, targetBytes }) => {
      const canvas = document.createElement('canvas');
      const context = canvas.getContext('2d');
      if (kind === 'photo') {
        canvas.width = 240;
        canvas.height = 180;
        const image = context.createImageData(canvas.width, canvas.height);
        let seed = 7;
        const noise = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) % 41) - 20;
        for (let y = 0; y < canvas.height; y++) {
          for (let x = 0; x < canvas.width; x++) {
            const i = (y * canvas.width + x) * 4;
            const left = x < canvas.width / 2;
            image.data[i] = (left ? 220 : 20) + noise();
            image.data[i + 1] = 20 + noise();
            image.data[i + 2] = (left ? 20 : 220) + noise();
            image.data[i + 3] = 255;
          }
        }
        context.putImageData(image, 0, 0);
      } else {
        canvas.width = 100;
        canvas.height = 100;
        context.fillStyle = '#ff0000';
        context.fillRect(50, 0, 50, 100);
      }
      const encode = (quality) => new Promise((resolve) => canvas.toBlob(resolve, type, quality));
      let blob = await encode(0.92);
      if (targetBytes) {
        // The quality whose file comes nearest the wanted size.
        let low = 0.05;
        let high = 1;
        for (let i = 0; i < 14; i++) {
          const middle = (low + high) / 2;
          blob = await encode(middle);
          if (blob.size > targetBytes) high = middle;
          else low = middle;
        }
      }
      const bytes = new Uint8Array(await blob.arrayBuffer());
      let text = '';
      for (const b of bytes) text += String.fromCharCode(b);
      return btoa(text);
    },
    { kind, type, targetBytes },
  );
  return Buffer.from(base64, 'base64');
}

// Width and height from a JPEG's start-of-frame segment, read here rather than by the page.
function jpegSize(buffer) {
  assert.equal(buffer.readUInt16BE(0), 0xffd8, 'a JPEG starts with SOI');
  let offset = 2;
  while (offset < buffer.length) {
    const marker = buffer.readUInt16BE(offset);
    const length = buffer.readUInt16BE(offset + 2);
    if (marker >= 0xffc0 && marker <= 0xffcf && ![0xffc4, 0xffc8, 0xffcc].includes(marker)) {
      return { height: buffer.readUInt16BE(offset + 5), width: buffer.readUInt16BE(offset + 7) };
    }
    offset += 2 + length;
  }
  throw new Error('no start-of-frame segment');
}

// Decodes a data URL with a fresh image and canvas (not the page's code) and returns the RGBA of
// the given points.
async function pixelsOf(page, dataUrl, points) {
  return page.evaluate(
    async ({ dataUrl, points }) => {
      const img = new Image();
      img.src = dataUrl;
      await img.decode();
      const canvas = document.createElement('canvas');
      canvas.width = img.naturalWidth;
      canvas.height = img.naturalHeight;
      const context = canvas.getContext('2d');
      context.drawImage(img, 0, 0);
      return {
        width: img.naturalWidth,
        height: img.naturalHeight,
        pixels: points.map(([x, y]) => Array.from(context.getImageData(x, y, 1, 1).data)),
      };
    },
    { dataUrl, points },
  );
}

function assertColour(actual, expected, what, tolerance = 40) {
  for (let i = 0; i < expected.length; i++) {
    assert.ok(Math.abs(actual[i] - expected[i]) <= tolerance, `${what}: ${actual} is not near ${expected}`);
  }
}

test('required fields, the prefix box, its preview, and an empty prefix stored as SCH', async (t) => {
  const page = await openSetup(env, t);
  assert.equal(await page.textContent('#save-button'), 'Save & Continue');
  assert.equal(await page.textContent('#portal-preview'), `Preview: SCH-${academicStartYear()}-0001`);

  await page.getByLabel('School Name').fill('   ');
  await page.getByRole('button', { name: 'Save & Continue' }).click();
  assert.equal(await page.textContent('#setup-message'), 'Name, Address and Contact are required');
  assert.deepEqual(await colours(page, '#setup-message'), ['rgb(254, 226, 226)', 'rgb(153, 27, 27)']);
  assert.deepEqual(await storedSchools(page), []);

  const prefix = page.getByLabel('ID Prefix');
  await prefix.pressSequentially('ab-1');
  assert.equal(await prefix.inputValue(), 'AB1');
  await page.getByLabel('Start Number').fill('25');
  assert.equal(await page.textContent('#portal-preview'), `Preview: AB1-${academicStartYear()}-0025`);
  await prefix.press('End');
  await prefix.pressSequentially('xyz9');
  assert.equal(await prefix.inputValue(), 'AB1XY', 'five characters at most');
  // A character removed in the middle leaves the caret where the user typed.
  await prefix.fill('ABXY');
  await prefix.evaluate((input) => input.setSelectionRange(2, 2));
  await prefix.pressSequentially('-c');
  assert.equal(await prefix.inputValue(), 'ABCXY');
  assert.equal(await prefix.evaluate((input) => input.selectionStart), 3);

  await prefix.fill('');
  await page.getByLabel('Start Number').fill('');
  assert.equal(await page.textContent('#portal-preview'), `Preview: SCH-${academicStartYear()}-0001`);
  await fillRequired(page, { contact: '98765432109999' });
  assert.equal(await page.getByLabel('Primary Contact').inputValue(), '9876543210', 'ten characters at most');
  await saveAndLeave(page);
  const [school] = await storedSchools(page);
  assert.equal(school.portalPrefix, 'SCH');
  assert.equal(school.portalStartNum, 1);
  assert.equal(school.name, HINDI_NAME);
  assert.equal(school.syncToken, '');
});

test('the preview and registration use the stored active year: 2025-26 in April 2026 gives AB-2025-0001', async (t) => {
  const page = await newPage(env.browser, t);
  await page.clock.setFixedTime(new Date('2026-04-15T11:00:00+05:30'));
  await seedUsers(page, env.server.url);
  await page.evaluate(async (name) => {
    const { metaSet } = await import('/lib/db.js');
    const { saveClass } = await import('/lib/stores.js');
    const { adminSession, setSession } = await import('/lib/users.js');
    setSession(adminSession(name));
    // Stored by a fee page on another day; this page's own cache knows nothing of it.
    await metaSet('activeAcademicYear', '2025-26');
    await saveClass({ name: 'Class 1', code: '', sections: '' });
  }, ADMIN.username);
  await reopenSetup(env, page);
  await fillRequired(page);
  await page.getByLabel('ID Prefix').fill('ab');
  assert.equal(await page.textContent('#portal-preview'), 'Preview: AB-2025-0001');
  await saveAndLeave(page);

  await page.goto(env.server.url + '/registration.html');
  await page.waitForSelector('body[data-ready="true"]');
  assert.equal(await registration.field(page, 'portalId').inputValue(), 'AB-2025-0001');
  await registration.fillRequired(page, { className: 'Class 1' });
  await registration.saveButton(page).click();
  await page.waitForFunction(async () => {
    const { getAllStudents } = await import('/lib/stores.js');
    return (await getAllStudents()).length === 1;
  });
  assert.equal(
    (
      await page.evaluate(async () => {
        const { getAllStudents } = await import('/lib/stores.js');
        return getAllStudents();
      })
    )[0].portalId,
    'AB-2025-0001',
  );
});

test('saving twice keeps one record with the same id; the page reloads what was saved', async (t) => {
  const page = await openSetup(env, t);
  await fillRequired(page);
  await page.getByLabel('Email Address').fill('  office@school.in ');
  await page.getByLabel('PSP Code').fill('PSP-42');
  await page.getByLabel('ID Prefix').fill('ssv');
  await saveAndLeave(page);
  const [first] = await storedSchools(page);

  await reopenSetup(env, page);
  assert.equal(await page.textContent('#save-button'), 'Update & Continue');
  assert.equal(await page.getByLabel('School Name').inputValue(), HINDI_NAME);
  assert.equal(await page.getByLabel('Email Address').inputValue(), 'office@school.in');
  assert.equal(await page.getByLabel('ID Prefix').inputValue(), 'SSV');
  await page.getByLabel('School Name').fill('Second name <b>&</b>');
  await saveAndLeave(page);
  const all = await storedSchools(page);
  assert.equal(all.length, 1);
  assert.equal(all[0].id, first.id);
  assert.equal(all[0].name, 'Second name <b>&</b>');
  assert.equal(all[0].pspCode, 'PSP-42');
  assert.equal(await page.textContent('#topbar-name'), 'Second name <b>&</b>', 'shown as text');
});

test('saving keeps every field of an older record that the form does not own', async (t) => {
  const page = await openSetup(env, t);
  const older = {
    name: 'Adarsh Vidya Mandir',
    address: 'Station Road, Ajmer',
    contact: '9414000000',
    seal: 'data:image/png;base64,iVBORw0KGgo=',
    stamp: 'data:image/png;base64,iVBORw0KGgoA',
    affNo: 'RJ/AJM/1234',
    schoolCode: '08-123-456',
    motto: { hi: 'विद्या ददाति विनयम्', en: '<b>Learning</b>' },
    established: 1987,
    syncToken: 'token-of-the-portal',
    portalPrefix: 'AVM',
  };
  await page.evaluate(async (record) => {
    const { saveSchoolInfo } = await import('/lib/stores.js');
    return saveSchoolInfo(record);
  }, older);
  await page.reload();
  await page.waitForSelector('body[data-ready="true"]');
  assert.equal(await page.getByLabel('Primary Contact').inputValue(), '9414000000');

  await page.getByLabel('Principal Name').fill('R. Sharma');
  await saveAndLeave(page);
  const [school] = await storedSchools(page);
  for (const key of ['contact', 'seal', 'stamp', 'affNo', 'schoolCode', 'motto', 'established', 'syncToken']) {
    assert.deepEqual(school[key], older[key], key);
  }
  assert.equal(school.principal, 'R. Sharma');
  assert.equal(school.contact1, '9414000000');
  assert.equal(school.portalPrefix, 'AVM');
});

test('a logo and signature stored as file paths stay until a new picture is picked', async (t) => {
  const page = await openSetup(env, t);
  const older = {
    name: 'Adarsh Vidya Mandir',
    address: 'Ajmer',
    contact1: '9414000000',
    logo: 'C:\\School\\logo.jpg',
    directorSign: '/home/office/sign <1>.png',
  };
  await page.evaluate(async (record) => {
    const { saveSchoolInfo } = await import('/lib/stores.js');
    return saveSchoolInfo(record);
  }, older);
  await page.reload();
  await page.waitForSelector('body[data-ready="true"]');
  assert.equal(await page.textContent('#logo-preview'), 'Stored file — upload again to see it');
  assert.equal(await page.textContent('#sign-preview'), 'Stored file — upload again to see it');
  assert.equal(await page.locator('#logo-preview img, #sign-preview img').count(), 0);

  await saveAndLeave(page);
  let [school] = await storedSchools(page);
  assert.equal(school.logo, older.logo);
  assert.equal(school.directorSign, older.directorSign);

  await reopenSetup(env, page);
  const png = await makePicture(page, 'half-transparent', 'image/png');
  await page
    .getByLabel('Director/Principal Signature')
    .setInputFiles({ name: 'sign.png', mimeType: 'image/png', buffer: png });
  await page.waitForSelector('#sign-done:not([hidden])');
  await saveAndLeave(page);
  [school] = await storedSchools(page);
  assert.equal(school.logo, older.logo, 'the logo not picked again stays');
  assert.equal(school.directorSign, 'data:image/png;base64,' + png.toString('base64'));
});

test('logo: 600 KB refused; JPEG drawn as an 80 x 80 JPEG on white; PNG keeps transparency', async (t) => {
  const page = await openSetup(env, t);
  const logoInput = page.getByLabel('School Logo');

  const photo = await makePicture(page, 'photo', 'image/jpeg', 40 * 1024);
  assert.ok(photo.length > 30 * 1024 && photo.length <= 40 * 1024, `the JPEG has ${photo.length} bytes`);
  await logoInput.setInputFiles({ name: 'logo.jpg', mimeType: 'image/jpeg', buffer: photo });
  await page.waitForSelector('#logo-done:not([hidden])');
  assert.equal(await page.textContent('#logo-done'), '✓ Uploaded');
  const accepted = await heldPicture(page, 'logo');

  await logoInput.setInputFiles({ name: 'big.png', mimeType: 'image/png', buffer: Buffer.alloc(600 * 1024, 1) });
  await page.waitForFunction(() => !document.getElementById('setup-message').hidden);
  assert.equal(await page.textContent('#setup-message'), 'File too large! Max 500KB.');
  assert.equal(await heldPicture(page, 'logo'), accepted, 'the refused logo leaves the previous one');

  await fillRequired(page);
  await saveAndLeave(page);
  const [school] = await storedSchools(page);
  assert.match(school.logo, /^data:image\/jpeg;base64,/);
  const jpeg = Buffer.from(school.logo.split(',')[1], 'base64');
  assert.deepEqual(jpegSize(jpeg), { width: 80, height: 80 });
  // Stretched over the whole square: red on the left edge, blue on the right edge, no border.
  const decoded = await pixelsOf(page, school.logo, [
    [1, 1],
    [1, 78],
    [78, 1],
    [78, 78],
  ]);
  assert.deepEqual([decoded.width, decoded.height], [80, 80]);
  assertColour(decoded.pixels[0], [220, 20, 20, 255], 'top left');
  assertColour(decoded.pixels[1], [220, 20, 20, 255], 'bottom left');
  assertColour(decoded.pixels[2], [20, 20, 220, 255], 'top right');
  assertColour(decoded.pixels[3], [20, 20, 220, 255], 'bottom right');

  // A picture with transparent parts that becomes a JPEG is drawn on white, not on black.
  await reopenSetup(env, page);
  const webp = await makePicture(page, 'half-transparent', 'image/webp');
  await page.getByLabel('School Logo').setInputFiles({ name: 'logo.webp', mimeType: 'image/webp', buffer: webp });
  await page.waitForSelector('#logo-done:not([hidden])');
  const onWhite = await heldPicture(page, 'logo');
  assert.match(onWhite, /^data:image\/jpeg;base64,/);
  const white = await pixelsOf(page, onWhite, [
    [5, 40],
    [30, 70],
    [60, 40],
  ]);
  assertColour(white.pixels[0], [255, 255, 255, 255], 'transparent part', 12);
  assertColour(white.pixels[1], [255, 255, 255, 255], 'transparent part', 12);
  assertColour(white.pixels[2], [255, 0, 0, 255], 'red part');

  const png = await makePicture(page, 'half-transparent', 'image/png');
  await page.getByLabel('School Logo').setInputFiles({ name: 'logo.png', mimeType: 'image/png', buffer: png });
  await page.waitForFunction(async () => {
    const { heldPictures } = await import('/school-setup.js');
    return heldPictures().logo.startsWith('data:image/png');
  });
  const clear = await pixelsOf(page, await heldPicture(page, 'logo'), [
    [5, 40],
    [60, 40],
  ]);
  assert.deepEqual([clear.width, clear.height], [80, 80]);
  assert.equal(clear.pixels[0][3], 0, 'the PNG stays transparent');
  assertColour(clear.pixels[1], [255, 0, 0, 255], 'red part');
});

test('signature: JPEG refused with "Only PNG files allowed!", a PNG is kept unchanged', async (t) => {
  const page = await openSetup(env, t);
  const signInput = page.getByLabel('Director/Principal Signature');
  const png = await makePicture(page, 'half-transparent', 'image/png');
  await signInput.setInputFiles({ name: 'sign.png', mimeType: 'image/png', buffer: png });
  await page.waitForSelector('#sign-done:not([hidden])');
  const kept = await heldPicture(page, 'sign');
  assert.equal(kept, 'data:image/png;base64,' + png.toString('base64'));

  const jpeg = await makePicture(page, 'half-transparent', 'image/jpeg');
  assert.ok(jpeg.length < 51200);
  await signInput.setInputFiles({ name: 'sign.jpg', mimeType: 'image/jpeg', buffer: jpeg });
  await page.waitForFunction(() => !document.getElementById('setup-message').hidden);
  assert.equal(await page.textContent('#setup-message'), 'Only PNG files allowed!');
  await signInput.setInputFiles({ name: 'big.png', mimeType: 'image/png', buffer: Buffer.alloc(51201, 1) });
  await page.waitForFunction(() => document.getElementById('setup-message').textContent !== 'Only PNG files allowed!');
  assert.equal(await page.textContent('#setup-message'), 'Signature file too large! Max 50KB.');
  assert.equal(await heldPicture(page, 'sign'), kept, 'the previous signature stays');

  await fillRequired(page);
  await saveAndLeave(page);
  assert.equal((await storedSchools(page))[0].directorSign, kept);
});

// A request to the sync endpoint with the token: 200 when the service knows it.
async function syncStatus(token) {
  const response = await fetch(SERVICE_URL + '/api/portal/sync.php', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Sync-Token': token },
    body: JSON.stringify({ action: 'get_leave_requests', status: 'all' }),
  });
  return response.status;
}

test('the logo and signature inputs stay inside their boxes in the smallest and a common window', async (t) => {
  for (const [width, height] of [
    [1024, 650],
    [1280, 800],
  ]) {
    const page = await openSetup(env, t, { contextOptions: { viewport: { width, height } } });
    const outside = await page.$$eval('.upload-box', (boxes) =>
      boxes.flatMap((box) => {
        const outer = box.getBoundingClientRect();
        return [...box.querySelectorAll('input[type="file"], label')]
          .map((e) => [e.id || e.textContent, e.getBoundingClientRect()])
          .filter(
            ([, r]) => r.left < outer.left || r.right > outer.right || r.top < outer.top || r.bottom > outer.bottom,
          )
          .map(
            ([name, r]) =>
              `${name}: ${Math.round(r.left)}-${Math.round(r.right)} outside ${Math.round(outer.left)}-${Math.round(outer.right)}`,
          );
      }),
    );
    assert.deepEqual(outside, [], `${width} x ${height}`);
    assert.equal(await page.locator('.upload-box input[type="file"]').count(), 2);
  }
});

test('activation against the local service: setup key, token stored, re-activation, save keeps it', async (t) => {
  const page = await openSetup(env, t);
  const sent = [];
  page.on('request', (request) => {
    if (request.url().startsWith(SERVICE_URL) && request.method() === 'POST') {
      sent.push({
        path: new URL(request.url()).pathname,
        body: request.postDataJSON(),
        token: request.headers()['x-sync-token'],
      });
    }
  });
  const activate = activateButton(page);

  await activate.click();
  await page.waitForFunction(() => !document.getElementById('activate-button').disabled);
  assert.equal(await page.textContent('#portal-status'), '⚠️ Please save school information first.');
  assert.deepEqual(await colours(page, '#portal-status'), ['rgb(254, 243, 199)', 'rgb(146, 64, 14)']);
  assert.equal(await activate.textContent(), '🚀 Activate Parent Portal');

  await fillRequired(page);
  await page.getByLabel('ID Prefix').fill('ssv');
  const report = page.waitForResponse((r) => r.url() === SERVICE_URL + '/api/track.php');
  await saveAndLeave(page);
  const reported = await report;
  assert.equal(reported.status(), 200, 'the profile report passed the preflight and was accepted');

  await reopenSetup(env, page);
  await activate.click();
  await page.waitForFunction(() => document.getElementById('portal-status').dataset.state === 'success');
  assert.equal(await page.textContent('#portal-status'), '✅ Parent Portal Activated! Download or copy Setup Key ⬇️');
  assert.deepEqual(await colours(page, '#portal-status'), ['rgb(220, 252, 231)', 'rgb(22, 101, 52)']);
  assert.equal(await activate.textContent(), '🔄 Re-activate Portal');
  assert.equal(await activate.isEnabled(), true);
  assert.equal(await page.isVisible('text=Safe to click multiple times — will not create duplicates.'), true);
  assert.equal(await page.isVisible('text=🔑 Web Portal Setup Key'), true);
  const firstKey = await page.textContent('#setup-key');
  assert.match(firstKey, /^[0-9a-f]{64}$/);
  const firstToken = (await storedSchools(page))[0].syncToken;
  assert.match(firstToken, /^[0-9a-f]{64}$/);
  assert.equal(await syncStatus(firstToken), 200, 'the stored token is the one the service issued');
  // Parents sign in with the school's number on the portal, shown with the address of their pages.
  const schoolNumber = (await storedSchools(page))[0].portalSchoolId;
  assert.ok(Number.isSafeInteger(schoolNumber) && schoolNumber > 0, `school number ${schoolNumber}`);
  assert.equal(await page.textContent('#portal-school-number'), String(schoolNumber));
  assert.equal(await page.textContent('#parents-portal-address'), `${SERVICE_URL}/portal/?school=${schoolNumber}`);

  await activate.click();
  await page.waitForFunction((key) => document.getElementById('setup-key').textContent !== key, firstKey);
  await page.waitForFunction(() => !document.getElementById('activate-button').disabled);
  const secondToken = (await storedSchools(page))[0].syncToken;
  assert.notEqual(secondToken, firstToken);
  assert.equal(await syncStatus(secondToken), 200, 're-activation stores the new token');

  // What went over the wire: one installation identifier, the stored prefix.
  const register = sent.filter((s) => s.path === '/api/portal/auto_register.php');
  const track = sent.filter((s) => s.path === '/api/track.php');
  assert.equal(register.length, 2);
  assert.equal(track.length, 1);
  const deviceId = await page.evaluate(() => localStorage.getItem('tarvelo_device_id'));
  assert.match(deviceId, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  assert.deepEqual(track[0].body, {
    device_id: deviceId,
    school_name: HINDI_NAME,
    address: ADDRESS,
    phone: '9876543210',
    status: 'active',
  });
  assert.deepEqual(register[0].body, { school_name: HINDI_NAME, portal_prefix: 'SSV', device_id: deviceId });
  assert.deepEqual(register[1].body, register[0].body);
  assert.equal(register[0].token, undefined, 'a first activation has no token to send');
  assert.equal(register[1].token, firstToken, 're-activation proves the school with its token');

  // Saving the profile again keeps the token; a reload shows the portal as active.
  await page.getByLabel('Principal Name').fill('R. Sharma');
  await saveAndLeave(page);
  const [school] = await storedSchools(page);
  assert.equal(school.syncToken, secondToken);
  assert.equal(school.principal, 'R. Sharma');
  assert.equal(school.portalSchoolId, schoolNumber, 're-activation keeps the number');
  await reopenSetup(env, page);
  assert.equal(await page.textContent('#portal-status'), '✅ Parent Portal is Active');
  assert.equal(await activate.textContent(), '🔄 Re-activate Portal');
  assert.equal(await page.isVisible('#parents-portal'), true);
  assert.equal(await page.textContent('#portal-school-number'), String(schoolNumber));
});

test('with the service stopped or the machine offline the failure text shows and the token is unchanged', async (t) => {
  const page = await openSetup(env, t, { allowConsole: [/ERR_CONNECTION_REFUSED|ERR_INTERNET_DISCONNECTED/] });
  await fillRequired(page);
  await saveAndLeave(page);
  await reopenSetup(env, page);
  await activateButton(page).click();
  await page.waitForFunction(() => document.getElementById('portal-status').dataset.state === 'success');
  const token = (await storedSchools(page))[0].syncToken;

  await service.stop();
  try {
    await activateButton(page).click();
    await page.waitForFunction(() => document.getElementById('portal-status').dataset.state === 'error');
    assert.equal(await page.textContent('#portal-status'), '❌ Connection failed. Please try again.');
    assert.deepEqual(await colours(page, '#portal-status'), ['rgb(254, 226, 226)', 'rgb(153, 27, 27)']);
    assert.equal(await activateButton(page).textContent(), '🔄 Re-activate Portal');
    assert.equal(await activateButton(page).isEnabled(), true);
    assert.equal((await storedSchools(page))[0].syncToken, token);

    await page.context().setOffline(true);
    await activateButton(page).click();
    await page.waitForFunction(() => document.getElementById('portal-status').textContent.includes('internet'));
    assert.equal(await page.textContent('#portal-status'), '❌ No internet connection. Please connect and try again.');
    await page.context().setOffline(false);

    // Saving while the service is away still saves; the unanswered report changes nothing.
    await page.getByLabel('Alternate Contact').fill('0141222333');
    await saveAndLeave(page);
    const [school] = await storedSchools(page);
    assert.equal(school.syncToken, token);
    assert.equal(school.contact2, '0141222333');
  } finally {
    await service.start();
  }
});

test("every page shows the school's Hindi name and logo in its header", async (t) => {
  const page = await openSetup(env, t);
  const photo = await makePicture(page, 'photo', 'image/jpeg', 20 * 1024);
  await page.getByLabel('School Logo').setInputFiles({ name: 'logo.jpg', mimeType: 'image/jpeg', buffer: photo });
  await page.waitForSelector('#logo-done:not([hidden])');
  await fillRequired(page);
  await saveAndLeave(page);
  const [school] = await storedSchools(page);
  for (const address of ['/index.html', '/school-setup.html', '/admin-users.html', '/help.html']) {
    await page.goto(env.server.url + address);
    await page.waitForFunction((name) => document.getElementById('topbar-name').textContent === name, HINDI_NAME);
    assert.equal(await page.textContent('#hdr-school-addr'), ADDRESS, address);
    assert.equal(await page.getAttribute('#topbar-logo', 'src'), school.logo, address);
    assert.equal(await page.$eval('#topbar-logo', (img) => img.complete && img.naturalWidth), 80, address);
  }
});
