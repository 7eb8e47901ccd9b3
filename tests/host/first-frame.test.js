// The frame pages in the real host never show their content without the sidebar and the top bar:
// each page is opened in a frame of an application page, whose rendering updates note, just
// before every paint, what the page inside would show once its style sheet is there.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./support/harness');

const FRAME_PAGES = [
  'help.html',
  'index.html',
  'registration.html',
  'students.html',
  'academic.html',
  'school-setup.html',
  'admin-users.html',
  'finance.html',
];

let x, app;

before(async () => {
  x = await h.startDisplay();
  app = await h.startHost(h.makeProfile(), x.display, { binary: h.HOST_BIN });
  // The start page sends a first run to the login page; sign the administrator in there.
  await h.waitFor('the login page', () => app.session.execute(() => document.body.dataset.ready === 'true'));
  await app.session.executeAsync(async () => {
    const { adminSession, setSession, setupAdmin } = await import('/lib/users.js');
    await setupAdmin('principal', 'admin123', 'ABCDEF-GHJKLM-NPQRST-UVWXYZ');
    setSession(adminSession('principal'));
    return 'signed in';
  });
});

after(async () => {
  if (app) await app.kill();
  await h.cleanup();
  if (x) await x.stop();
});

test('no rendering of a frame page shows its content without the sidebar and the top bar', async () => {
  // A page without a frame of its own and without a login gate, to hold the pages under watch.
  await app.session.navigate('tarvelo://app/access-denied.html');
  for (const page of FRAME_PAGES) {
    const result = await app.session.executeAsync(async (page) => {
      const holder = document.createElement('iframe');
      holder.style.cssText = 'position:fixed;inset:0;width:100vw;height:100vh;border:0;z-index:10';
      const renderings = [];
      await new Promise((resolve, reject) => {
        const timeout = setTimeout(() => reject(new Error(`${page} was not ready in 20 s`)), 20000);
        const look = () => {
          const doc = holder.contentDocument;
          const body = doc && doc.location.pathname === '/' + page ? doc.body : null;
          // Before its style sheet has loaded a document is not painted at all.
          const styled = body && [...doc.styleSheets].some((sheet) => /\/shared\.css$/.test(sheet.href || ''));
          if (styled) {
            const filled = (selector) => Boolean(doc.querySelector(selector)?.childElementCount);
            renderings.push({
              // The page's content lives in .main, beside the sidebar.
              shown: holder.contentWindow.getComputedStyle(doc.querySelector('.main')).visibility === 'visible',
              content: Boolean(body.querySelector(':scope > :not(script)')),
              frame: filled('.sidebar') && filled('.topbar'),
            });
            if (body.dataset.ready === 'true') {
              clearTimeout(timeout);
              resolve();
              return;
            }
          }
          requestAnimationFrame(look);
        };
        requestAnimationFrame(look);
        holder.src = page;
        document.body.append(holder);
      });
      holder.remove();
      return renderings;
    }, page);
    assert.ok(result.value, `${page}: ${JSON.stringify(result.error)}`);
    const renderings = result.value;
    assert.ok(renderings.length > 0, `${page}: renderings were seen`);
    const early = renderings.find((r) => r.shown && r.content && !r.frame);
    assert.equal(early, undefined, `${page}: content shown before the frame in ${JSON.stringify(renderings)}`);
    assert.equal(renderings.at(-1).shown && renderings.at(-1).frame, true, `${page}: shown with its frame`);
  }
});
