// The marksheet builder in Chromium: a new layout made, edited with the live preview following,
// saved, read again and drawn by the result page; copies and renames that keep the original; the
// default moving; deletes and limits; going back with unsaved changes; names with markup shown
// as text.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { newPage, usePagesAndBrowser } = require('./support/harness');
const { seedUsers } = require('./support/session');
const { BuilderPage } = require('./support/pages/builder');
const { ResultPage } = require('./support/pages/result');

const env = usePagesAndBrowser();

const HOSTILE = `<img src=x onerror="document.body.dataset.owned=1">Term's "best"`;

// Runs in the page: the school, two classes (the preview takes the first by name and its first
// student), an exam pattern, two subjects with marks and an activity.
async function seedSchool() {
  const stores = await import('/lib/stores.js');
  await stores.saveSchoolInfo({ name: 'सरस्वती विद्या मंदिर', address: 'Station Road, Kota' });
  await stores.saveClass({ name: 'Class 9', code: '', sections: 'A' });
  const classId = await stores.saveClass({ name: 'Class 5', code: '', sections: 'A' });
  await stores.saveExamPattern({
    classId,
    className: 'Class 5',
    exams: [
      { key: 'fa1', label: 'FA1', maxMarks: 20, order: 1 },
      { key: 'sa1', label: 'SA1', maxMarks: 80, order: 2 },
    ],
  });
  await stores.saveStudent({ name: 'Zoya Nine', rollNo: '1', classId: 1, section: 'A' });
  const first = await stores.saveStudent({
    name: 'Asha Verma',
    rollNo: '2',
    classId,
    section: 'A',
    fatherName: 'Ravi',
  });
  await stores.saveStudent({ name: 'Bina', rollNo: '1', classId, section: 'A' });
  for (const name of ['हिंदी', 'Maths']) {
    const subjectId = await stores.saveSubject({ classId, name, type: 'Main', entryType: 'marks' });
    await stores.saveMark({ classId, studentId: first, subjectId, fa1: 15, sa1: 70 });
  }
  await stores.saveOASubject({ classId, name: 'Drawing', type: 'grade', order: 1 });
}

const open = (t, options = {}) => BuilderPage.open(env, t, { seed: seedSchool, ...options });

test('create, edit with the live preview, save, read again and draw from the result page', async (t) => {
  const builder = await open(t);
  const { page } = builder;
  assert.equal(await page.title(), 'Marksheet Builder — Tarvelo Pro');
  // An empty store gets the factory layouts, and the default one is open.
  assert.equal((await builder.listNames()).length, 12);
  assert.equal(await builder.name.inputValue(), 'Navy & Gold (Vista)');
  assert.match(await builder.preview.textContent(), /ASHA VERMA/);
  await assert.rejects(builder.preview.getByText('ZOYA NINE').waitFor({ timeout: 500 }));
  assert.equal(await builder.panel.textContent(), 'Click a section to configure it.');

  await builder.newPortrait.click();
  assert.equal(await builder.dialog.message.textContent(), 'Naye Portrait layout ka naam:');
  assert.equal(await builder.dialog.input.inputValue(), 'My Portrait Layout');
  assert.equal(await builder.dialog.input.getAttribute('placeholder'), 'Layout naam...');
  await builder.answer('Annual 2026');
  await builder.opened('Annual 2026');
  assert.equal(await builder.mode.textContent(), '📄 Portrait');
  assert.equal(await builder.item('Annual 2026').getAttribute('aria-current'), 'true');
  assert.equal(await builder.rows.count(), 5);
  assert.ok(await builder.unsaved.isHidden());

  // A keystroke changes the preview and nothing else: the row cards and the field stay the same
  // elements.
  await builder.pill(3, 'Marks Table').click();
  await page.evaluate(() => {
    document.querySelector('#be-rows .be-row').dataset.kept = 'yes';
    document.getElementById('be-panel').querySelector('input[type="text"]').dataset.kept = 'yes';
  });
  const total = builder.field('Total label');
  await total.fill('कुल योग');
  await builder.preview.getByText('कुल योग').waitFor();
  assert.ok(await builder.unsaved.isVisible());
  assert.equal(await page.locator('#be-rows .be-row[data-kept="yes"]').count(), 1);
  assert.equal(await builder.panel.locator('input[data-kept="yes"]').count(), 1);
  await builder.field('Header background').fill('#123456');
  await page.waitForFunction(() =>
    [...document.querySelectorAll('#be-canvas th')].some(
      (th) => getComputedStyle(th).backgroundColor === 'rgb(18, 52, 86)',
    ),
  );

  // A new row with a section: the type list, then its template, which drops the earlier edits.
  await builder.addRow.click();
  assert.equal(await builder.rows.count(), 6);
  await builder.row(6).getByRole('button', { name: 'Add a section' }).click();
  assert.equal(await builder.dialog.message.textContent(), 'Add Section to Row');
  await builder.dialog.choice('Remarks').click();
  await builder.preview.getByText('REMARKS', { exact: true }).waitFor();
  await builder.field('Title text').fill('Class teacher says');
  await builder.preview.getByText('Class teacher says').waitFor();
  await builder.panel.getByRole('button', { name: /Large/ }).click();
  await builder.preview.getByText('REMARKS', { exact: true }).waitFor();
  // Two sections share the row; the slider resizes the first.
  await builder.row(6).getByRole('button', { name: 'Add a section' }).click();
  await builder.dialog.choice('Attendance Record').click();
  assert.deepEqual(await builder.row(6).locator('.be-pill-select b').allTextContents(), [
    'Remarks · 50%',
    'Attendance Record · 50%',
  ]);
  await builder.pill(6, 'Remarks').click();
  await builder.panel.getByLabel('Width').fill('70');
  assert.deepEqual(await builder.row(6).locator('.be-pill-select b').allTextContents(), [
    'Remarks · 70%',
    'Attendance Record · 30%',
  ]);
  await builder.row(6).getByRole('button', { name: 'Move row up' }).click();
  assert.match(await builder.row(5).textContent(), /Remarks · 70%/);

  await builder.save.click();
  await builder.toastSays('Layout saved!');
  assert.ok(await builder.unsaved.isHidden());
  const saved = await builder.stored('Annual 2026');
  assert.equal(saved.isDefault, false);
  assert.equal(saved.mode, 'portrait');
  assert.equal(saved.rows.length, 6);
  assert.equal(saved.rows[2].sections[0].config.totalLabel, 'कुल योग');
  assert.equal(saved.rows[2].sections[0].config.hdrBg, '#123456');
  assert.deepEqual(
    saved.rows[4].sections.map((s) => [s.type, s.templateId, s.colPercent]),
    [
      ['remarks', 'rmk_3', 70],
      ['attendance', 'att_1', 30],
    ],
  );
  const ids = saved.rows.flatMap((row) => [row.id, ...row.sections.map((s) => s.id)]);
  assert.equal(new Set(ids).size, ids.length);

  // Read again: the builder opens the default, and the saved layout opens as it was stored.
  await builder.reload();
  assert.equal(await builder.name.inputValue(), 'Navy & Gold (Vista)');
  await builder.item('Annual 2026').locator('.be-item-open').click();
  assert.equal(await builder.rows.count(), 6);
  assert.match(await builder.preview.textContent(), /कुल योग/);

  // Save & Close goes to the result page, which draws the layout chosen there.
  await builder.pill(3, 'Marks Table').click();
  await builder.field('Total label').fill('Grand Sum');
  await builder.saveClose.click();
  await page.waitForURL(/\/result\.html$/);
  await page.waitForSelector('body[data-ready="true"]');
  const result = new ResultPage(page);
  await result.choose('Class 5', 'Annual (All Exams)');
  await result.orientation('Portrait').check();
  await result.layout.selectOption({ label: 'Annual 2026' });
  await result.preview.sheet.getByText('Grand Sum').waitFor();
  assert.match(await result.preview.sheet.textContent(), /Class teacher says|REMARKS/);
});

test('copy and rename keep the original; names with markup are text', async (t) => {
  const builder = await open(t);
  const { page } = builder;
  const original = await builder.stored('Simple — Landscape');
  await builder.itemButton('Simple — Landscape', 'Copy').click();
  await builder.opened('Simple — Landscape (Copy)');
  const copy = await builder.stored('Simple — Landscape (Copy)');
  assert.notEqual(copy.id, original.id);
  assert.deepEqual(copy.rows, original.rows);
  assert.equal(copy.presetKey, undefined);
  assert.equal(copy.isDefault, false);
  assert.deepEqual(await builder.stored('Simple — Landscape'), original);

  await builder.itemButton('Simple — Landscape (Copy)', 'Rename').click();
  assert.equal(await builder.dialog.message.textContent(), 'Layout ka naya naam likhein:');
  assert.equal(await builder.dialog.input.inputValue(), 'Simple — Landscape (Copy)');
  await builder.answer(HOSTILE);
  await builder.opened(HOSTILE); // the open copy takes the new name
  await builder.item(HOSTILE).waitFor();
  assert.equal((await builder.stored(HOSTILE)).id, copy.id);
  assert.deepEqual(await builder.stored('Simple — Landscape'), original);
  assert.equal(await page.locator('#be-list img').count(), 0);
  // Cancel, an empty answer and the same name change nothing.
  for (const act of [() => builder.dialog.cancel.click(), () => builder.answer('   '), () => builder.answer(HOSTILE)]) {
    await builder.itemButton(HOSTILE, 'Rename').click();
    await act();
    await builder.dialog.box.waitFor({ state: 'hidden' });
    assert.equal((await builder.stored(HOSTILE)).updatedAt, copy.updatedAt);
  }
  // Typing in the name field renames only the open copy until it is saved.
  await builder.name.fill('<b>Bold</b> & more');
  assert.ok(await builder.unsaved.isVisible());
  assert.equal((await builder.stored(HOSTILE)).id, copy.id);
  await builder.save.click();
  await builder.item('<b>Bold</b> & more').waitFor();
  // The confirmation quotes the name as text; Delete removes only that layout.
  await builder.itemButton('<b>Bold</b> & more', 'Delete').click();
  assert.equal(await builder.dialog.message.textContent(), '"<b>Bold</b> & more" layout delete karna chahte hain?');
  assert.equal(await builder.dialog.ok.textContent(), 'Delete');
  await builder.dialog.ok.click();
  await builder.item('<b>Bold</b> & more').waitFor({ state: 'detached' });
  await builder.opened('Navy & Gold (Vista)'); // the default opens in its place
  assert.deepEqual(await builder.stored('Simple — Landscape'), original);
  assert.equal(await page.evaluate(() => document.body.dataset.owned), undefined);
});

test('the default moves; the default cannot be deleted; the limit of 24 layouts', async (t) => {
  const builder = await open(t);
  const { page } = builder;
  // Both factory designs of a theme share its name; the landscape one comes first.
  const navy = builder.item('Navy & Gold (Vista)').first();
  assert.match(await navy.textContent(), /Default · 🖼 Landscape/);
  assert.equal(await navy.getByRole('button', { name: 'Make default' }).count(), 0);
  assert.equal(await navy.getByRole('button', { name: 'Delete' }).count(), 0);
  // The open default is edited, another layout is made default, then the edit is saved: the
  // default stays where it moved.
  await builder.name.fill('Navy edited');
  await builder.itemButton('Modern Slate & Teal', 'Make default').click();
  await builder.toastSays('Default layout updated');
  await builder.save.click();
  await builder.toastSays('Layout saved!');
  const defaults = (await builder.layouts()).filter((layout) => layout.isDefault === true).map((layout) => layout.name);
  assert.deepEqual(defaults, ['Modern Slate & Teal']);
  assert.match(await builder.item('Modern Slate & Teal').textContent(), /Default/);
  assert.equal(await builder.itemButton('Modern Slate & Teal', 'Delete').count(), 0);
  assert.equal(await builder.itemButton('Navy edited', 'Delete').count(), 1);
  await builder.reload();
  assert.equal(await builder.name.inputValue(), 'Modern Slate & Teal');

  // The default cannot be deleted even when asked for by its operation.
  await page.evaluate(async () => {
    const { beDeleteLayout } = await import('/result/builder.js');
    const { getDefaultMarksheetLayout } = await import('/lib/stores.js');
    beDeleteLayout((await getDefaultMarksheetLayout()).id);
  });
  assert.equal(
    await builder.dialog.message.textContent(),
    'Default layout delete nahi ho sakta.\nPehle kisi aur layout ko default banayein.',
  );
  await builder.dialog.ok.click();

  // Twenty-four layouts: new and copy are refused and nothing is stored.
  await page.evaluate(async () => {
    const { saveMarksheetLayout } = await import('/lib/stores.js');
    for (let i = 0; i < 12; i++) await saveMarksheetLayout({ name: `Extra ${i}`, mode: 'landscape', rows: [] });
  });
  await builder.reload();
  for (const button of [builder.newLandscape, builder.itemButton('Extra 0', 'Copy')]) {
    await button.click();
    assert.equal(
      await builder.dialog.message.textContent(),
      'Maximum 24 layouts ho gaye hain. Pehle koi ek delete karein.',
    );
    await builder.dialog.ok.click();
  }
  assert.equal((await builder.layouts()).length, 24);
});

test('structure limits, going back with unsaved changes, and no preview without students', async (t) => {
  const builder = await open(t);
  const { page } = builder;
  // A layout of one row: its row cannot go, and a row takes four sections at most.
  await page.evaluate(async () => {
    const { saveMarksheetLayout, setDefaultMarksheetLayout } = await import('/lib/stores.js');
    const id = await saveMarksheetLayout({
      name: 'One row',
      mode: 'landscape',
      rows: [{ id: 'row_1', sections: [{ id: 'sec_1', type: 'summary', templateId: 'sum_1', config: null }] }],
    });
    await setDefaultMarksheetLayout(id);
  });
  await builder.reload();
  assert.equal(await builder.name.inputValue(), 'One row');
  await builder.row(1).getByRole('button', { name: 'Delete row' }).click();
  assert.equal(await builder.dialog.message.textContent(), 'Kam se kam ek row zaroori hai.');
  await builder.dialog.ok.click();
  for (const type of ['Footer', 'Grade Scale', 'Stacked Column']) {
    await builder.row(1).getByRole('button', { name: 'Add a section' }).click();
    await builder.dialog.choice(type).click();
  }
  assert.deepEqual(await builder.row(1).locator('.be-pill-select b').allTextContents(), [
    'Summary · 25%',
    'Footer · 25%',
    'Grade Scale · 25%',
    'Stacked Column · 25%',
  ]);
  await builder.row(1).getByRole('button', { name: 'Add a section' }).click();
  assert.equal(await builder.dialog.message.textContent(), 'Ek row mein maximum 4 sections ho sakte hain.');
  await builder.dialog.ok.click();
  // The stacked column: a part added, and the column goes with its last part.
  await builder.panel.getByRole('button', { name: '+ Add Section to Column' }).click();
  assert.equal(await builder.dialog.message.textContent(), 'Add to Column');
  assert.equal(await builder.dialog.choice('Stacked Column').count(), 0);
  await builder.dialog.choice('Attendance Record').click();
  await builder.preview.getByText('ATTENDANCE RECORD').waitFor();
  for (const name of ['OA / Activities', 'Summary', 'Attendance Record'])
    await builder
      .row(1)
      .getByRole('button', { name: `Remove ${name} from column` })
      .click();
  assert.deepEqual(await builder.row(1).locator('.be-pill-select b').allTextContents(), [
    'Summary · 34%',
    'Footer · 33%',
    'Grade Scale · 33%',
  ]);
  // Dragging the edge after the first section widens it by the movement in percent of the row;
  // its neighbour gives the difference.
  const widthsShown = async () =>
    (await builder.row(1).locator('.be-pill-select b').allTextContents()).map((text) => Number(/(\d+)%/.exec(text)[1]));
  const edge = await builder.row(1).locator('.be-edge').first().boundingBox();
  const rowWidth = (await builder.row(1).locator('.be-pills').boundingBox()).width;
  await page.mouse.move(edge.x + edge.width / 2, edge.y + edge.height / 2);
  await page.mouse.down();
  for (let step = 1; step <= 4; step++)
    await page.mouse.move(edge.x + edge.width / 2 + step * rowWidth * 0.05, edge.y + 5);
  await page.mouse.up();
  // Four steps of 5 %: 39/28, 44/23, 49/18, then the neighbour stops at 15.
  assert.deepEqual(await widthsShown(), [52, 15, 33]);
  // The zoom scales the drawing from the top left.
  await builder.zoom.fill('50');
  assert.equal(await builder.preview.evaluate((node) => node.style.transform), 'scale(0.5)');
  assert.equal(await page.locator('#be-zoom-value').textContent(), '50%');

  // Back asks while changes are unsaved; Cancel stays, "Ok, Go" leaves without saving.
  await builder.back.click();
  assert.equal(await builder.dialog.message.textContent(), 'Unsaved changes in file. Go Back?');
  assert.equal(await builder.dialog.ok.textContent(), 'Ok, Go');
  await builder.dialog.box.press('Escape');
  await builder.dialog.box.waitFor({ state: 'hidden' });
  assert.match(page.url(), /\/result\/builder\.html$/);
  await builder.back.click();
  await builder.dialog.ok.click();
  await page.waitForURL(/\/result\.html$/);
  assert.equal((await builder.stored('One row')).rows[0].sections.length, 1);

  // Without students there is no preview.
  await page.evaluate(async () => {
    const { dbClear } = await import('/lib/db.js');
    await dbClear('students');
  });
  await page.goto(new URL('/result/builder.html', page.url()).href);
  await page.waitForSelector('body[data-ready="true"]');
  assert.equal(await builder.preview.textContent(), 'No preview — add students to a class first.');
});

test('the page asks for a login, and for the result permission', async (t) => {
  const page = await newPage(env.browser, t);
  await seedUsers(page, env.server.url);
  await page.goto(env.server.url + '/result/builder.html');
  await page.waitForURL(/\/login\.html$/);
  // A user with the result pages opens it; one without is refused.
  for (const [pages, path] of [
    [['result.html'], '/result/builder.html'],
    [['students.html'], '/access-denied.html'],
  ]) {
    await page.evaluate(async (allowedPages) => {
      const { setSession } = await import('/lib/users.js');
      setSession({ role: 'clerk', username: 'clerk', allowedPages, isAdministrator: false });
    }, pages);
    await page.goto(env.server.url + '/result/builder.html');
    await page.waitForURL((url) => url.pathname === path);
    if (path !== '/access-denied.html') await page.waitForSelector('body[data-ready="true"]');
  }
});
