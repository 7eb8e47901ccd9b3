// The school's profile in the real host: after it is saved, the header of the application's pages
// shows the school's Hindi name and its logo, checked on a screenshot of the host's window.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./support/harness');

const HINDI_NAME = 'सरस्वती विद्या मंदिर';
const ADDRESS = 'गांधी नगर, जयपुर';
// The logo's colour, far from every theme colour of the top bar.
const LOGO_RGB = [236, 72, 153];

let x;
before(async () => {
  x = await h.startDisplay();
});
after(async () => {
  await h.cleanup();
  if (x) await x.stop();
});

// Signs in as the administrator and stores a school with a Hindi name and a one-colour logo.
async function seedSchool(session) {
  await session.navigate('tarvelo://app/login.html');
  await h.waitFor('the login page', () => session.execute(() => document.body.dataset.ready === 'true'));
  const result = await session.executeAsync(
    async (name, address, rgb) => {
      const { dbReady } = await import('/lib/db.js');
      const { saveSchoolProfile } = await import('/lib/stores.js');
      const { adminSession, setSession, setupAdmin } = await import('/lib/users.js');
      await dbReady;
      await setupAdmin('principal', 'admin123', 'ABCDEF-GHJKLM-NPQRST-UVWXYZ');
      setSession(adminSession('principal'));
      const canvas = document.createElement('canvas');
      canvas.width = 80;
      canvas.height = 80;
      const context = canvas.getContext('2d');
      context.fillStyle = `rgb(${rgb.join(',')})`;
      context.fillRect(0, 0, 80, 80);
      await saveSchoolProfile({
        name,
        address,
        contact1: '9876543210',
        logo: canvas.toDataURL('image/png'),
        portalPrefix: 'SCH',
        portalStartNum: 1,
      });
      return 'ok';
    },
    HINDI_NAME,
    ADDRESS,
    LOGO_RGB,
  );
  assert.deepEqual(result, { value: 'ok' });
}

// The colour of the screenshot at the centre of an element, and whether the element's box holds
// more than one colour (drawn text), decoded in the page from the PNG the driver took.
async function probeScreenshot(session, png, selectors) {
  const result = await session.executeAsync(
    async (data, selectors) => {
      const img = new Image();
      img.src = 'data:image/png;base64,' + data;
      await img.decode();
      const canvas = document.createElement('canvas');
      canvas.width = img.naturalWidth;
      canvas.height = img.naturalHeight;
      const context = canvas.getContext('2d');
      context.drawImage(img, 0, 0);
      const scale = img.naturalWidth / window.innerWidth;
      const found = {};
      for (const selector of selectors) {
        const box = document.querySelector(selector).getBoundingClientRect();
        const [x, y, w, hgt] = [box.left, box.top, box.width, box.height].map((v) => Math.round(v * scale));
        const centre = Array.from(context.getImageData(x + (w >> 1), y + (hgt >> 1), 1, 1).data);
        const pixels = context.getImageData(x, y, Math.max(w, 1), Math.max(hgt, 1)).data;
        const colours = new Set();
        for (let i = 0; i < pixels.length; i += 4)
          colours.add(`${pixels[i] >> 4},${pixels[i + 1] >> 4},${pixels[i + 2] >> 4}`);
        found[selector] = { centre, colours: colours.size, width: w };
      }
      return found;
    },
    png,
    selectors,
  );
  assert.ok(result.value, JSON.stringify(result.error));
  return result.value;
}

test("the header of every page shows the school's Hindi name and logo", async () => {
  const profile = h.makeProfile();
  const app = await h.startHost(profile, x.display, { binary: h.HOST_BIN });
  try {
    const session = app.session;
    await seedSchool(session);
    for (const page of ['index.html', 'school-setup.html', 'admin-users.html', 'help.html']) {
      await session.navigate('tarvelo://app/' + page);
      await h.waitFor(`the header of ${page}`, async () =>
        session.execute((name) => {
          const logo = document.getElementById('topbar-logo');
          return (
            document.getElementById('topbar-name').textContent === name &&
            logo.complete &&
            logo.naturalWidth === 80 &&
            document.fonts.status === 'loaded'
          );
        }, HINDI_NAME),
      );
      assert.equal(await session.execute(() => document.getElementById('hdr-school-addr').textContent), ADDRESS, page);

      // The driver's picture can trail the page by a frame or two on a busy machine, so take
      // pictures until one shows the logo, and judge the last one.
      let png;
      let seen;
      const shows = (colour) => colour.slice(0, 3).every((value, i) => Math.abs(value - LOGO_RGB[i]) <= 6);
      await h
        .waitFor(
          `a picture of ${page} with the logo`,
          async () => {
            png = await session.command('GET', '/screenshot');
            seen = await probeScreenshot(session, png, ['#topbar-logo', '#topbar-name']);
            return shows(seen['#topbar-logo'].centre);
          },
          10000,
        )
        .catch(() => {});
      if (page === 'index.html' && process.env.TARVELO_SCREENSHOT_DIR) {
        fs.writeFileSync(path.join(process.env.TARVELO_SCREENSHOT_DIR, 'host-header.png'), Buffer.from(png, 'base64'));
      }
      const logo = seen['#topbar-logo'].centre;
      for (let i = 0; i < 3; i++) assert.ok(Math.abs(logo[i] - LOGO_RGB[i]) <= 6, `${page}: the logo shows ${logo}`);
      assert.ok(
        seen['#topbar-name'].colours >= 3,
        `${page}: the name is drawn (${seen['#topbar-name'].colours} colours)`,
      );
      assert.ok(seen['#topbar-name'].width > 60, `${page}: the name has its width`);
    }
  } finally {
    await app.kill();
  }
});
