// Cascading deletes: a student or a class with every record that refers to it. Each runs in one
// transaction over every store it touches: either the whole deletion is stored or, when any step
// fails, nothing is deleted. The order of the steps is the order of the deletion. Record keys are
// numbers; an id given as numeric text is read as that number, so the index look-ups and the
// final delete all find the same records, and any other id is refused before anything is deleted
// (recordKey).

import { dbTransaction, promisify, recordKey } from './db.js';

export const STUDENT_CASCADE_STEPS = [
  'marks',
  'feePayments',
  'feeDiscounts',
  'simplePayments',
  'simpleDiscounts',
  'transportPayments',
  'studentTransport',
  'workingDays',
  'otherActivities',
  'attendance',
];

const CLASS_CASCADE_STEPS = [
  'subjects',
  'marks',
  'fees',
  'workingDays',
  'otherActivities',
  'oaSubjects',
  'examPatterns',
  'attendance',
];

// Deletes every record of `storeName` whose `indexName` key equals `value`, within transaction t.
export async function deleteByIndexIn(t, storeName, indexName, value) {
  const store = t.objectStore(storeName);
  const keys = await promisify(store.index(indexName).getAllKeys(value));
  for (const key of keys) await promisify(store.delete(key));
}

async function deleteStudentIn(t, studentId) {
  for (const storeName of STUDENT_CASCADE_STEPS) await deleteByIndexIn(t, storeName, 'by_student', studentId);
  await promisify(t.objectStore('students').delete(studentId));
}

export async function deleteStudentCascade(studentId) {
  const id = recordKey(studentId, 'delete the student');
  await dbTransaction([...STUDENT_CASCADE_STEPS, 'students'], 'readwrite', (t) => deleteStudentIn(t, id));
}

export async function deleteClassCascade(classId) {
  const id = recordKey(classId, 'delete the class');
  const storeNames = [...new Set([...STUDENT_CASCADE_STEPS, 'students', ...CLASS_CASCADE_STEPS, 'classes'])];
  await dbTransaction(storeNames, 'readwrite', async (t) => {
    const studentKeys = await promisify(t.objectStore('students').index('by_class').getAllKeys(Number(id)));
    for (const studentKey of studentKeys) await deleteStudentIn(t, studentKey);
    for (const storeName of CLASS_CASCADE_STEPS) await deleteByIndexIn(t, storeName, 'by_class', id);
    await promisify(t.objectStore('classes').delete(id));
  });
}
