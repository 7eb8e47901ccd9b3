// The add/edit panel of a master page: one form that adds records and, once a list row's Edit
// is chosen, updates that record instead. While a record is edited the heading and the Save
// button say so and a Cancel button shows; the record's id stays with the panel, so the page's
// save knows which record to write and a delete can leave the panel if it held the deleted one.
//
//   const panel = editPanel({
//     form: byId('class-form'), title: byId('class-form-title'),
//     save: byId('class-save'), cancel: byId('class-cancel'),
//     texts: editPanelTexts('Class'), clear: clearClassForm, onSave: saveClassForm,
//   });
//   panel.edit(cls.id);            // then fill the fields from the record
//   if (panel.id !== null) ...     // in onSave: update, then panel.reset()
//
// Save (its button, or the form being submitted) runs onSave and Cancel runs reset(), each
// through runAction, so a second click while one runs does nothing and a failure is shown.

import { runAction } from './page.js';

// The texts of a panel for records called `noun`: "Add New Class" / "Save Class" while adding,
// "Edit Class" / "Update Class" while editing.
export function editPanelTexts(noun) {
  return {
    addTitle: `Add New ${noun}`,
    addSave: `Save ${noun}`,
    editTitle: `Edit ${noun}`,
    editSave: `Update ${noun}`,
  };
}

// What the panel shows for `editingId`: null (or undefined) while adding; any other id, 0 and
// '' among them, is a record being edited.
export function editPanelView(texts, editingId) {
  const editing = editingId !== null && editingId !== undefined;
  return {
    title: editing ? texts.editTitle : texts.addTitle,
    save: editing ? texts.editSave : texts.addSave,
    cancelHidden: !editing,
  };
}

// Wires the panel's buttons and form, and returns its controls:
// - id: the id of the record being edited, or null while adding;
// - isEditing(id): whether the panel edits that record (any record when id is left out);
// - edit(id): enters edit mode for the record (the page fills the fields);
// - reset(): leaves edit mode and clears the form with `clear`; resolves once `clear` has.
// `context` names the page in the log of a failed save or cancel.
export function editPanel({ form, title, save, cancel, texts, clear, onSave, context }) {
  let editingId = null;

  function show() {
    const view = editPanelView(texts, editingId);
    title.textContent = view.title;
    save.textContent = view.save;
    cancel.hidden = view.cancelHidden;
  }

  const panel = {
    get id() {
      return editingId;
    },
    isEditing(id) {
      return id === undefined ? editingId !== null : editingId !== null && editingId === id;
    },
    edit(id) {
      editingId = id ?? null;
      show();
    },
    async reset() {
      editingId = null;
      show();
      await clear();
    },
  };

  save.addEventListener('click', () => runAction(save, onSave, context));
  cancel.addEventListener('click', () => runAction(cancel, panel.reset, context));
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    runAction(save, onSave, context);
  });
  return panel;
}
