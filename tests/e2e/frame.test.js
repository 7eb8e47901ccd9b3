// The page frame in Chromium, on the help page (a frame page that needs no login): themes and
// their panel, the sidebar, toasts and the confirm dialog as text, shared formatting in the
// browser, permissions on the sidebar, printing, the help form and the privacy page.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { SOURCE_DIR, newPage, usePagesAndBrowser } = require('./support/harness');
const { openAsAdmin } = require('./support/session');

const env = usePagesAndBrowser();

// The version the build writes into config.js: the one the CMake project declares.
function projectVersion() {
  const cmake = fs.readFileSync(path.join(SOURCE_DIR, 'CMakeLists.txt'), 'utf8');
  const match = /project\(\s*tarvelo\b[^)]*\bVERSION\s+(\d+\.\d+\.\d+)/.exec(cmake);
  assert.ok(match, 'CMakeLists.txt declares the project version');
  return match[1];
}

// Serves config.js as a build with these settings would write it ({TARVELO_SUPPORT_EMAIL: ...}).
async function useBuildSettings(page, settings) {
  await page.route('**/config.js', async (route) => {
    const response = await route.fetch();
    let text = await response.text();
    for (const [name, value] of Object.entries(settings)) {
      const line = new RegExp(`const ${name} = '[^']*';`);
      assert.match(text, line, `config.js defines ${name}`);
      text = text.replace(line, `const ${name} = ${JSON.stringify(value)};`);
    }
    await route.fulfill({ response, body: text });
  });
}

async function openHelp(t, options, settings) {
  const page = await newPage(env.browser, t, options);
  if (settings) await useBuildSettings(page, settings);
  await page.goto(env.server.url + '/help.html');
  await page.waitForSelector('#theme-gear');
  return page;
}

const rootThemes = (page) =>
  page.evaluate(() => ['header', 'sidebar', 'content'].map((p) => document.documentElement.getAttribute('data-' + p)));
const radios = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('input[name="theme-quick-mode"]')].map((r) => [r.value, r.checked]),
  );
const background = (page, selector) => page.$eval(selector, (e) => getComputedStyle(e).backgroundColor);

test('with nothing stored every part is ocean and the Default radio is checked', async (t) => {
  const page = await openHelp(t);
  assert.deepEqual(await rootThemes(page), ['ocean', 'ocean', 'ocean']);
  await page.click('#theme-gear');
  assert.equal(await page.isVisible('text=🎨 Personalize Theme'), true);
  assert.deepEqual(await radios(page), [
    ['ocean', true],
    ['dark', false],
  ]);
  assert.equal(await background(page, '.topbar'), 'rgb(26, 95, 168)');
  assert.equal(await background(page, '.sidebar'), 'rgb(16, 81, 126)');
  assert.equal(await background(page, 'body'), 'rgb(240, 244, 248)');
  const titles = await page.$$eval('.theme-dots[data-part="content"] .theme-dot', (dots) => dots.map((d) => d.title));
  assert.deepEqual(titles, [
    'Ocean Light',
    'Green Light',
    'Purple Light',
    'Maroon Light',
    'Teal Light',
    'Slate Dark (Dark Mode)',
  ]);
  // A click outside closes the panel.
  await page.click('.page-title');
  assert.equal(await page.isVisible('#theme-panel'), false);
});

test('one green sidebar dot unchecks both radios, is stored and survives a reload', async (t) => {
  const page = await openHelp(t);
  await page.click('#theme-gear');
  await page.click('.theme-dots[data-part="sidebar"] .theme-dot[title="Forest Green"]');
  assert.deepEqual(await rootThemes(page), ['ocean', 'green', 'ocean']);
  assert.deepEqual(await radios(page), [
    ['ocean', false],
    ['dark', false],
  ]);
  assert.equal(await background(page, '.sidebar'), 'rgb(20, 83, 45)');
  assert.equal(await page.evaluate(() => localStorage.getItem('tarvelo-theme-sidebar')), 'green');

  await page.reload();
  await page.waitForSelector('#theme-gear');
  assert.deepEqual(await rootThemes(page), ['ocean', 'green', 'ocean']);
  await page.click('#theme-gear');
  assert.deepEqual(await radios(page), [
    ['ocean', false],
    ['dark', false],
  ]);
  const active = await page.$$eval('.theme-dot.active', (dots) => dots.map((d) => d.title));
  assert.deepEqual(active, ['Ocean Blue', 'Forest Green', 'Ocean Light']);

  // Dark sets all three parts, with the dark surfaces and text.
  await page.click('text=🌙 Dark');
  assert.deepEqual(await rootThemes(page), ['dark', 'dark', 'dark']);
  assert.deepEqual(await radios(page), [
    ['ocean', false],
    ['dark', true],
  ]);
  assert.equal(await background(page, '.card'), 'rgb(30, 41, 59)');
  assert.equal(await page.$eval('body', (e) => getComputedStyle(e).color), 'rgb(248, 250, 252)');
});

test('a hostile toast message shows as text and runs nothing', async (t) => {
  const page = await openHelp(t);
  const hostile = '<img src=x onerror="window.__ran = true"> & <b>bold</b>';
  await page.evaluate(async (message) => {
    const { showToast } = await import('/lib/toast.js');
    return showToast(message, 'error', 60000);
  }, hostile);
  const toast = page.locator('.toast').last();
  assert.equal(await toast.locator('.toast-text').textContent(), hostile);
  assert.equal(await toast.locator('.toast-icon').textContent(), '✕');
  assert.equal(await toast.locator('img, b').count(), 0);
  assert.equal(await background(page, '.toast'), 'rgb(192, 57, 43)');
  // Markup from safeHtml keeps its own tags and escapes the values.
  await page.evaluate(async (name) => {
    const { safeHtml } = await import('/lib/escape.js');
    const { showToast } = await import('/lib/toast.js');
    return showToast(safeHtml`<b>${name}</b> saved`, 'info', 60000);
  }, hostile);
  assert.equal(await page.locator('.toast b').textContent(), hostile);
  assert.equal(await page.locator('.toast img').count(), 0);
  await page.waitForTimeout(300);
  assert.equal(await page.evaluate(() => window.__ran), undefined);
});

test('toasts leave after their time', async (t) => {
  const page = await openHelp(t);
  await page.evaluate(async () => {
    const { showToast } = await import('/lib/toast.js');
    return showToast('short', 'warning', 100);
  });
  assert.equal(await page.locator('.toast-text', { hasText: 'short' }).count(), 1);
  await page.waitForSelector('.toast', { state: 'detached' });
});

test('the confirm dialog closes on the overlay; Delete confirms', async (t) => {
  const page = await openHelp(t);
  await page.evaluate(async () => {
    const { showConfirm } = await import('/lib/toast.js');
    window.__confirmed = 0;
    showConfirm('<i>Asha</i> will be permanently deleted. Are you sure?', () => window.__confirmed++);
  });
  assert.equal(await page.textContent('.confirm-message'), '<i>Asha</i> will be permanently deleted. Are you sure?');
  assert.deepEqual(await page.$$eval('.confirm-buttons button', (b) => b.map((x) => x.textContent)), [
    'Cancel',
    'Delete',
  ]);
  await page.mouse.click(10, 10); // the dark area around the box
  assert.equal(await page.locator('.confirm-overlay').count(), 0);
  assert.equal(await page.evaluate(() => window.__confirmed), 0);

  await page.evaluate(async () => {
    const { showConfirm } = await import('/lib/toast.js');
    return showConfirm('Delete it?', () => window.__confirmed++);
  });
  await page.click('.confirm-box .confirm-message'); // inside the box: stays open
  await page.click('text=Cancel');
  assert.equal(await page.locator('.confirm-overlay').count(), 0);

  await page.evaluate(async () => {
    const { showConfirm } = await import('/lib/toast.js');
    return showConfirm('Delete it?', () => window.__confirmed++);
  });
  await page.click('.confirm-delete');
  assert.equal(await page.locator('.confirm-overlay').count(), 0);
  assert.equal(await page.evaluate(() => window.__confirmed), 1);
});

test('formatting and the roll-number suggestion in the browser', async (t) => {
  const page = await openHelp(t);
  const formatted = await page.evaluate(async () => {
    const { formatDate } = await import('/lib/dates.js');
    const { formatRupee } = await import('/lib/format.js');
    return [formatRupee(), formatRupee(''), formatRupee(123456.5), formatDate('2026-04-05')];
  });
  assert.deepEqual(formatted, ['₹0', '₹0', '₹1,23,456.5', '05 Apr 2026']);
  const roll = await page.evaluate(async () => {
    const { suggestRollNo } = await import('/lib/page.js');
    const { saveClass, saveStudent } = await import('/lib/stores.js');
    const classId = await saveClass({ name: 'Class 5' });
    for (const rollNo of [1, 2, '7A', 10]) await saveStudent({ classId, rollNo });
    return suggestRollNo(String(classId));
  });
  assert.equal(roll, '11');
  const options = await page.evaluate(async () => {
    const { populateClassSelect } = await import('/lib/page.js');
    const { saveClass } = await import('/lib/stores.js');
    await saveClass({ name: 'Class 10' });
    await saveClass({ name: 'Class 2 <b>' });
    const select = document.createElement('select');
    await populateClassSelect(select);
    return [...select.options].map((o) => [o.value, o.textContent]);
  });
  assert.deepEqual(options, [
    ['', '— Select Class —'],
    ['3', 'Class 2 <b>'],
    ['1', 'Class 5'],
    ['2', 'Class 10'],
  ]);
});

test('onKey runs its function on Ctrl or Command with the key, not on the key alone', async (t) => {
  const page = await openHelp(t);
  await page.evaluate(async () => {
    const { onKey } = await import('/lib/page.js');
    window.__keys = 0;
    onKey('s', () => window.__keys++);
  });
  await page.keyboard.press('Control+s');
  await page.keyboard.press('Meta+S');
  await page.keyboard.press('s');
  await page.keyboard.press('Control+k');
  assert.equal(await page.evaluate(() => window.__keys), 2);
});

test('the sidebar: sections, links with data-page, version and help link', async (t) => {
  const page = await openHelp(t);
  const labels = await page.$$eval('.nav-label', (l) => l.map((x) => x.textContent));
  assert.deepEqual(labels, ['Main', 'Academic', 'Finance', 'Reports', 'Settings']);
  const links = await page.$$eval('.sidebar-nav a', (a) =>
    a.map((x) => [x.getAttribute('data-page'), x.getAttribute('href')]),
  );
  assert.equal(links.length, 20);
  for (const [dataPage, href] of links) assert.equal(dataPage, href);
  assert.equal(await page.locator('.sidebar-nav a.active').count(), 0, 'help.html has no link of its own');
  assert.equal(await page.textContent('.sidebar-version'), `Tarvelo Pro · v${projectVersion()}`);
  assert.equal(await page.getAttribute('.sidebar-help', 'href'), 'help.html');
  assert.equal(await page.locator('.nav-logout').count(), 0, 'no logout without a session');
});

test('with a sub-user session only the permitted links, their label and logout show', async (t) => {
  const page = await openHelp(t);
  const visible = await page.evaluate(async () => {
    const { injectSchoolHeader } = await import('/lib/frame.js');
    sessionStorage.setItem(
      'tarvelo_session',
      JSON.stringify({ role: 'Accountant', username: 'Ravi', allowedPages: ['finance.html', 'simple-finance.html'] }),
    );
    await injectSchoolHeader();
    await injectSchoolHeader(); // twice: still one logout button
    const shown = (selector) =>
      [...document.querySelectorAll(selector)].filter((e) => e.offsetParent !== null).map((e) => e.textContent);
    return { labels: shown('.nav-label'), links: shown('.sidebar-nav a'), logout: shown('.nav-logout') };
  });
  assert.deepEqual(visible, { labels: ['Finance'], links: ['💰Fee Management'], logout: ['🚪Logout'] });
});

// Where the current page's link sits against the navigation's visible box, and how far the page
// itself is scrolled.
const activeLinkPlace = (page) =>
  page.evaluate(() => {
    const nav = document.getElementById('sidebar-nav');
    const box = nav.getBoundingClientRect();
    const link = nav.querySelector('a.active').getBoundingClientRect();
    return {
      inSight: link.top >= box.top && link.bottom <= box.bottom,
      navScrolled: nav.scrollTop,
      pageScrolled: window.scrollY,
    };
  });

test('in the smallest window a page low in the list opens with its own link in sight', async (t) => {
  for (const [address, scrolls] of [
    ['/school-setup.html', true],
    ['/admin-users.html', true],
    ['/index.html', false],
  ]) {
    const page = await newPage(env.browser, t, { contextOptions: { viewport: { width: 1024, height: 650 } } });
    await openAsAdmin(page, env.server.url, address);
    await page.waitForSelector('body[data-ready="true"]');
    const place = await activeLinkPlace(page);
    assert.equal(place.inSight, true, address);
    assert.equal(place.navScrolled > 0, scrolls, address);
    assert.equal(place.pageScrolled, 0, `${address}: the page itself stays at its top`);
  }
});

test('links drawn as buttons carry no underline', async (t) => {
  const page = await newPage(env.browser, t);
  await page.goto(env.server.url + '/privacy.html');
  const lines = await page.$$eval('a.btn', (links) => links.map((a) => getComputedStyle(a).textDecorationLine));
  assert.deepEqual(lines, ['none', 'none']);
});

test('a school record fills the top bar as text, a non-image logo is refused', async (t) => {
  const page = await openHelp(t);
  await page.evaluate(async () => {
    const { saveSchoolInfo } = await import('/lib/stores.js');
    return saveSchoolInfo({
      name: 'सरस्वती <b>विद्या</b> मंदिर',
      address: 'Jaipur & "Co"',
      logo: 'javascript:alert(1)',
    });
  });
  await page.reload();
  await page.waitForFunction(() => document.getElementById('topbar-name').textContent !== 'Tarvelo School');
  assert.equal(await page.textContent('#topbar-name'), 'सरस्वती <b>विद्या</b> मंदिर');
  assert.equal(await page.textContent('#hdr-school-addr'), 'Jaipur & "Co"');
  assert.equal(await page.getAttribute('#topbar-logo', 'src'), 'logo.png');
  assert.equal(await page.inputValue('#help-school'), 'सरस्वती <b>विद्या</b> मंदिर');
  await page.evaluate(async () => {
    const { saveSchoolInfo } = await import('/lib/stores.js');
    return saveSchoolInfo({ name: '' });
  });
  await page.reload();
  await page.waitForFunction(() => document.getElementById('topbar-name').textContent === 'School Name');
});

test('printing hides the sidebar, the top bar and buttons', async (t) => {
  const page = await openHelp(t);
  await page.emulateMedia({ media: 'print' });
  const display = await page.evaluate(() =>
    ['.sidebar', '.topbar', '#help-send'].map((s) => getComputedStyle(document.querySelector(s)).display),
  );
  assert.deepEqual(display, ['none', 'none', 'none']);
  assert.equal(await page.$eval('.main', (e) => getComputedStyle(e).marginLeft), '0px');
});

test('the help form checks fields in order, then opens an encoded mail and shows success', async (t) => {
  const page = await openHelp(t, undefined, { TARVELO_SUPPORT_EMAIL: 'support@tarvelo.example' });
  // The host's bridge as the page sees it, recording what it is asked to open.
  await page.evaluate(() => {
    window.__mails = [];
    window.tarveloHost = { openOutside: async (url) => window.__mails.push(url) };
  });
  const lastToast = () => page.locator('.toast-text').last().textContent();
  await page.click('text=📨 Send Message');
  assert.equal(await lastToast(), '⚠️ Please enter your name');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'help-name');
  await page.fill('#help-name', 'Asha & Co');
  await page.click('text=📨 Send Message');
  assert.equal(await lastToast(), '⚠️ Please enter school name');
  await page.fill('#help-school', 'राम विद्यालय');
  await page.click('text=📨 Send Message');
  assert.equal(await lastToast(), '⚠️ Please select a subject');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'help-subject');
  await page.selectOption('#help-subject', '🖨️ Print / PDF Problem');
  await page.click('text=📨 Send Message');
  assert.equal(await lastToast(), '⚠️ Please write your message');
  await page.fill('#help-message', 'Line 1\nLine 2 ?&=#');
  await page.click('text=📨 Send Message');
  await page.waitForSelector('text=Message Sent Successfully!');

  const [mail] = await page.evaluate(() => window.__mails);
  const url = new URL(mail);
  assert.equal(url.protocol + url.pathname, 'mailto:support@tarvelo.example');
  assert.equal(url.search.includes('+'), false, 'spaces are %20, not +');
  assert.equal(
    decodeURIComponent(/subject=([^&]*)/.exec(mail)[1]),
    '[Tarvelo Support] 🖨️ Print / PDF Problem — राम विद्यालय',
  );
  assert.equal(
    decodeURIComponent(/body=([^&]*)/.exec(mail)[1]),
    [
      'Name: Asha & Co',
      'School: राम विद्यालय',
      'Contact: N/A',
      '',
      'Message:',
      'Line 1',
      'Line 2 ?&=#',
      '',
      '---',
      'Sent from Tarvelo School Management Software',
    ].join('\r\n'),
  );

  await page.click('text=📨 Send Another Message');
  assert.equal(await page.inputValue('#help-name'), '');
  assert.equal(await page.isVisible('#help-form'), true);
});

test('when the mail program cannot be opened, the help form says so and never shows success', async (t) => {
  const page = await openHelp(t, undefined, { TARVELO_SUPPORT_EMAIL: 'support@tarvelo.example' });
  await page.evaluate(() => {
    window.tarveloHost = {
      openOutside: async () => {
        throw new Error('no mail program');
      },
    };
  });
  await page.fill('#help-name', 'Asha');
  await page.fill('#help-school', 'राम विद्यालय');
  await page.selectOption('#help-subject', '💬 General Query');
  await page.fill('#help-message', 'Fees page question');
  await page.click('text=📨 Send Message');
  await page.waitForSelector('.toast-error >> text=Could not open the mail program: no mail program');
  // Past the moment the success panel would have appeared.
  await page.waitForTimeout(1200);
  assert.equal(await page.isVisible('text=Message Sent Successfully!'), false);
  assert.equal(await page.isVisible('#help-form'), true);
  assert.equal(await page.inputValue('#help-message'), 'Fees page question');
});

// Each contact line as shown: icon, text, and the address it opens.
const contactLines = (page, list) =>
  page.$$eval(`${list} li`, (items) =>
    items.map((li) =>
      [...li.children].map((c) => c.textContent).concat(li.querySelector('a')?.getAttribute('href') ?? ''),
    ),
  );

test('a build without contact settings shows no contact details and says the form cannot send', async (t) => {
  const page = await openHelp(t);
  assert.equal(await page.isVisible('#help-contact-card'), false);
  assert.deepEqual(await contactLines(page, '#help-contacts'), []);
  assert.equal(await page.isVisible('#help-no-address'), true);
  assert.doesNotMatch(await page.textContent('body'), /example|90000/);
  await page.evaluate(() => {
    window.tarveloHost = {
      openOutside: async () => {
        throw new Error('no address should be opened');
      },
    };
  });
  await page.fill('#help-name', 'Asha');
  await page.fill('#help-school', 'राम विद्यालय');
  await page.selectOption('#help-subject', '💬 General Query');
  await page.fill('#help-message', 'Fees page question');
  await page.click('text=📨 Send Message');
  await page.waitForSelector('.toast-error >> text=This copy of Tarvelo Pro has no support e-mail address to send to');
  assert.equal(await page.isVisible('#help-form'), true);

  const privacy = await newPage(env.browser, t);
  await privacy.goto(env.server.url + '/privacy.html');
  assert.deepEqual(await contactLines(privacy, '#privacy-contacts'), []);
  assert.equal(await privacy.isVisible('#privacy-no-contact'), true);
  assert.doesNotMatch(await privacy.textContent('body'), /example|90000/);
});

test('contact settings of the build are shown as text, each line only when set', async (t) => {
  const settings = {
    TARVELO_SUPPORT_EMAIL: 'care@school-soft.in',
    TARVELO_SUPPORT_PHONE: '<b>+91 98765 43210</b>',
    TARVELO_SUPPORT_WEB: '',
  };
  const page = await openHelp(t, undefined, settings);
  const expected = [
    ['✉️', 'care@school-soft.in', 'mailto:care@school-soft.in'],
    ['📱', '<b>+91 98765 43210</b>', ''],
  ];
  assert.deepEqual(await contactLines(page, '#help-contacts'), expected);
  assert.equal(await page.isVisible('#help-contact-card'), true);
  assert.equal(await page.isVisible('#help-no-address'), false);
  assert.equal(await page.$$eval('#help-contacts b', (b) => b.length), 0, 'no markup from a setting');

  const privacy = await newPage(env.browser, t);
  await useBuildSettings(privacy, {
    ...settings,
    TARVELO_SUPPORT_PHONE: '',
    TARVELO_SUPPORT_WEB: 'https://school-soft.in/help',
  });
  await privacy.goto(env.server.url + '/privacy.html');
  assert.deepEqual(await contactLines(privacy, '#privacy-contacts'), [
    ['✉️', 'care@school-soft.in', 'mailto:care@school-soft.in'],
    ['🌐', 'school-soft.in/help', 'https://school-soft.in/help'],
  ]);
  assert.equal(await privacy.isVisible('#privacy-no-contact'), false);
});

test('the privacy page stands alone and leads back to school setup', async (t) => {
  const page = await newPage(env.browser, t);
  await page.goto(env.server.url + '/privacy.html');
  // Neither the database module nor a database: the page opens before anything is set up.
  const loaded = await page.evaluate(async () => ({
    modules: performance.getEntriesByType('resource').map((entry) => new URL(entry.name).pathname),
    databases: (await indexedDB.databases()).map((database) => database.name),
  }));
  assert.ok(loaded.modules.includes('/lib/contact.js'), loaded.modules.join(' '));
  assert.equal(loaded.modules.includes('/lib/db.js'), false, loaded.modules.join(' '));
  assert.deepEqual(loaded.databases, []);
  const dashboards = await page.$$eval('a', (a) =>
    a.filter((x) => x.textContent.includes('Dashboard')).map((x) => x.getAttribute('href')),
  );
  assert.deepEqual(dashboards, ['school-setup.html', 'school-setup.html']);
});

// The pages with the frame.
const FRAME_PAGES = [
  '/help.html',
  '/index.html',
  '/registration.html',
  '/students.html',
  '/academic.html',
  '/school-setup.html',
  '/admin-users.html',
  '/marks-entry.html',
];

// Runs in the page before its own scripts: at every rendering update, just before the engine
// paints, notes whether the body is shown, whether it holds anything besides scripts, and whether
// the sidebar and the top bar are filled. Stops once the page is ready.
function recordRenderings() {
  window.__renderings = [];
  const look = () => {
    const body = document.body;
    const filled = (selector) => Boolean(document.querySelector(selector)?.childElementCount);
    window.__renderings.push({
      shown: Boolean(body) && getComputedStyle(body).visibility === 'visible',
      content: Boolean(body?.querySelector(':scope > :not(script)')),
      frame: filled('.sidebar') && filled('.topbar'),
    });
    if (body?.dataset.ready !== 'true') requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
}

// Where the sidebar's brand and first links, and the top bar's logo and school name, are drawn.
const SIDEBAR_BOX = { x: 0, y: 0, width: 220, height: 400 };
const TOPBAR_BOX = { x: 240, y: 0, width: 400, height: 60 };

// The first of the PNG pictures (base64) that is not one colour all over (a blank page, or a page
// whose body is hidden): whether the sidebar's and the top bar's boxes in it hold more than their
// background (an empty sidebar or top bar is still drawn, as one flat colour). Null when all are.
function firstDrawnPicture(decoder, pictures) {
  return decoder.evaluate(
    async ({ pictures, boxes }) => {
      for (const data of pictures) {
        const image = new Image();
        image.src = 'data:image/png;base64,' + data;
        await image.decode();
        const canvas = document.createElement('canvas');
        canvas.width = image.naturalWidth;
        canvas.height = image.naturalHeight;
        const context = canvas.getContext('2d');
        context.drawImage(image, 0, 0);
        const flat = ({ x, y, width, height }) => {
          const pixels = new Uint32Array(context.getImageData(x, y, width, height).data.buffer);
          return pixels.every((pixel) => pixel === pixels[0]);
        };
        if (flat({ x: 0, y: 0, width: canvas.width, height: canvas.height })) continue;
        return { sidebar: !flat(boxes[0]), topbar: !flat(boxes[1]) };
      }
      return null;
    },
    { pictures, boxes: [SIDEBAR_BOX, TOPBAR_BOX] },
  );
}

// Each frame page is opened by the administrator from a blank page while two witnesses watch: the page's own rendering
// updates (just before each paint), and the pictures Chromium paints, taken by its screencast.
test('no picture of a page shows its content without the sidebar and the top bar', async (t) => {
  const page = await newPage(env.browser, t);
  const decoder = await newPage(env.browser, t);
  await openAsAdmin(page, env.server.url, '/help.html');
  await page.addInitScript(recordRenderings);
  const cdp = await page.context().newCDPSession(page);
  let pictures = [];
  cdp.on('Page.screencastFrame', (frame) => {
    pictures.push(frame.data);
    cdp.send('Page.screencastFrameAck', { sessionId: frame.sessionId }).catch(() => {});
  });
  for (const address of FRAME_PAGES) {
    await page.goto('about:blank');
    await cdp.send('Page.startScreencast', { format: 'png' });
    pictures = [];
    await page.goto(env.server.url + address);
    await page.waitForSelector('body[data-ready="true"]');
    await page.waitForTimeout(200);
    await cdp.send('Page.stopScreencast');

    const renderings = await page.evaluate(() => window.__renderings);
    assert.ok(renderings.length > 0, `${address}: renderings were seen`);
    const early = renderings.find((r) => r.shown && r.content && !r.frame);
    assert.equal(early, undefined, `${address}: content shown before the frame in ${JSON.stringify(renderings)}`);
    assert.equal(renderings.at(-1).frame && renderings.at(-1).shown, true, `${address}: shown with its frame`);

    const first = await firstDrawnPicture(decoder, pictures);
    assert.deepEqual(first, { sidebar: true, topbar: true }, `${address}: the first picture with anything on it`);
  }
});
