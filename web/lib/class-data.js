// Reading everything one class's results are made of, in one read transaction, so that marks
// saved meanwhile in another window are either all in the set or all out of it: the class, its
// students, subjects, exam pattern, marks, activities, activity records and working-days records.
// Marks entry and the result pages load a class through this; result-core.js keys the records.

import { dbTransaction, promisify, recordKey } from './db.js';
import { examsFromPatterns } from './exam-rules.js';

const CLASS_STORES = [
  'classes',
  'students',
  'subjects',
  'examPatterns',
  'marks',
  'oaSubjects',
  'otherActivities',
  'workingDays',
];

// The records of a class as {cls, students, subjects, exams, marks, activities, activityMarks,
// workingDays}, ready for classDataSet. `exams` is the class's exam list (the default list when
// it has no pattern); students are those whose classId is the class, left ones included (the
// caller decides whom it lists).
export async function loadClassRecords(classId) {
  const id = recordKey(classId, 'load the class');
  return dbTransaction(CLASS_STORES, 'readonly', async (t) => {
    const byClass = (store) => promisify(t.objectStore(store).index('by_class').getAll(id));
    const [cls, students, subjects, patterns, marks, activities, activityMarks, workingDays] = await Promise.all([
      promisify(t.objectStore('classes').get(id)),
      byClass('students'),
      byClass('subjects'),
      byClass('examPatterns'),
      byClass('marks'),
      byClass('oaSubjects'),
      byClass('otherActivities'),
      byClass('workingDays'),
    ]);
    return {
      cls: cls || null,
      students,
      subjects,
      exams: examsFromPatterns(patterns),
      marks,
      activities,
      activityMarks,
      workingDays,
    };
  });
}
