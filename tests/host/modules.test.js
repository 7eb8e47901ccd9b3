// Pages as ES modules in the real host, over the application's own scheme: a module script with a
// static import, a dynamic import and top-level await all run, and the security policy keeps
// every kind of inline code from running.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./support/harness');

let x, app;

before(async () => {
  x = await h.startDisplay();
  app = await h.startHost(h.makeProfile(), x.display);
});

after(async () => {
  if (app) await app.kill();
  await h.cleanup();
  if (x) await x.stop();
});

test('a page runs its module with static and dynamic imports and top-level await, never inline code', async () => {
  await app.session.navigate('tarvelo://app/modules.html');
  await h.waitFor('the page module', () =>
    app.session.execute(() => document.body.dataset.ready === 'true' && document.readyState === 'complete'),
  );
  assert.deepEqual(await app.session.execute(() => ({ ...document.body.dataset })), {
    page: 'modules',
    module: 'ran',
    staticImport: 'static.js',
    dynamicImport: 'dynamic.js',
    topLevelAwait: 'done',
    ready: 'true',
  });
  // Violation reports arrive as events after the refusal itself.
  const violations = await h.waitFor('three refused inline scripts', async () => {
    const seen = await app.session.execute(() => window.cspViolations);
    return seen.length >= 3 ? seen : null;
  });
  // The classic script, the inline module and the event handler, each refused by script-src.
  assert.deepEqual(violations.map((directive) => directive.replace(/-(elem|attr)$/, '')).sort(), [
    'script-src',
    'script-src',
    'script-src',
  ]);
});
