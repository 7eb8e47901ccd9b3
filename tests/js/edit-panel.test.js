// The add/edit panel of the master pages, driven through a stub view: the texts it shows while
// adding and editing, the id it keeps for the save, Cancel clearing the form, and one save per
// click while a save runs.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import './support/load.js';
import { editPanel, editPanelTexts, editPanelView } from '../../web/lib/edit-panel.js';

// Just what the panel touches of its form, heading and buttons.
class StubElement extends EventTarget {
  textContent = '';
  hidden = false;
  disabled = false;
}

function stubPanel({ onSave = () => {}, clear = () => {} } = {}) {
  const view = {
    form: new StubElement(),
    title: new StubElement(),
    save: new StubElement(),
    cancel: new StubElement(),
  };
  const panel = editPanel({ ...view, texts: editPanelTexts('Class'), clear, onSave, context: 'Test panel' });
  const shown = () => [view.title.textContent, view.save.textContent, view.cancel.hidden];
  return { view, panel, shown };
}

// A promise with its resolve, to hold a save open while the test clicks again.
function gate() {
  let open;
  const promise = new Promise((resolve) => (open = resolve));
  return { promise, open };
}

const ADDING = ['Add New Class', 'Save Class', true];
const EDITING = ['Edit Class', 'Update Class', false];

describe('edit panel', () => {
  test('texts follow the noun; any id but null or undefined is a record being edited', () => {
    assert.deepEqual(editPanelTexts('Fee Head'), {
      addTitle: 'Add New Fee Head',
      addSave: 'Save Fee Head',
      editTitle: 'Edit Fee Head',
      editSave: 'Update Fee Head',
    });
    const texts = editPanelTexts('Activity');
    // editing id, heading, Save text, Cancel hidden
    const cases = [
      [null, 'Add New Activity', 'Save Activity', true],
      [undefined, 'Add New Activity', 'Save Activity', true],
      [0, 'Edit Activity', 'Update Activity', false],
      ['', 'Edit Activity', 'Update Activity', false],
      [42, 'Edit Activity', 'Update Activity', false],
    ];
    for (const [id, title, save, cancelHidden] of cases) {
      assert.deepEqual(editPanelView(texts, id), { title, save, cancelHidden }, String(id));
    }
  });

  test('Save sees the edited id; Cancel leaves edit mode, clears the form and resolves after it', async () => {
    const saves = [];
    let cleared = 0;
    const { view, panel, shown } = stubPanel({
      onSave: () => saves.push(panel.id),
      clear: async () => {
        await new Promise((resolve) => setTimeout(resolve, 0));
        cleared++;
      },
    });
    assert.equal(panel.id, null);
    assert.equal(panel.isEditing(), false);

    // A record numbered 0 is a record like any other.
    panel.edit(0);
    assert.deepEqual(shown(), EDITING);
    assert.deepEqual([panel.isEditing(), panel.isEditing(0), panel.isEditing(7)], [true, true, false]);
    view.save.dispatchEvent(new Event('click'));
    await null;
    assert.deepEqual(saves, [0]);

    view.cancel.dispatchEvent(new Event('click'));
    assert.equal(panel.id, null);
    assert.deepEqual(shown(), ADDING);
    await new Promise((resolve) => setTimeout(resolve, 0));
    assert.equal(cleared, 1);

    panel.edit(5);
    await panel.reset();
    assert.deepEqual([panel.id, cleared, shown()], [null, 2, ADDING]);
    view.save.dispatchEvent(new Event('click'));
    await null;
    assert.deepEqual(saves, [0, null]);
  });

  test('submitting the form saves instead of leaving the page; a save running takes no second one', async () => {
    const running = gate();
    let saves = 0;
    const { view } = stubPanel({
      onSave: async () => {
        saves++;
        await running.promise;
      },
    });
    const submit = new Event('submit', { cancelable: true });
    view.form.dispatchEvent(submit);
    assert.equal(submit.defaultPrevented, true);
    assert.equal(view.save.disabled, true);
    view.save.dispatchEvent(new Event('click'));
    view.form.dispatchEvent(new Event('submit', { cancelable: true }));
    running.open();
    await new Promise((resolve) => setTimeout(resolve, 0));
    assert.equal(saves, 1);
    assert.equal(view.save.disabled, false);
    view.save.dispatchEvent(new Event('click'));
    await null;
    assert.equal(saves, 2);
  });
});
