// The rules of a class's exams and activities that need no store: the default exam list, the
// exam list a class's patterns give, a subject's maximum in one exam, and an activity's maximum
// and display position. Pure, so the result computation imports them without opening the
// database; lib/exams.js passes the exam rules on beside the look-up that reads the patterns.

// The exams of a class that has no pattern. Frozen: callers get copies from examsFromPatterns, and
// a page that changed this list by mistake would otherwise change it for every later reader.
export const DEFAULT_RBSE_EXAMS = Object.freeze([
  Object.freeze({ key: 'fa1', label: 'FA1', maxMarks: 10, order: 1 }),
  Object.freeze({ key: 'fa2', label: 'FA2', maxMarks: 10, order: 2 }),
  Object.freeze({ key: 'sa1', label: 'SA1', maxMarks: 70, order: 3 }),
  Object.freeze({ key: 'fa3', label: 'FA3', maxMarks: 10, order: 4 }),
  Object.freeze({ key: 'sa2', label: 'SA2', maxMarks: 100, order: 5 }),
]);

// The exam list that a class's pattern records give: copies of the first record's exams sorted
// by order, or copies of the default list when the class has no pattern. Pages that read the
// patterns inside a transaction of their own use this too.
export function examsFromPatterns(patterns) {
  const first = Array.isArray(patterns) && patterns.length ? patterns[0] : null;
  if (!first) return DEFAULT_RBSE_EXAMS.map((exam) => ({ ...exam }));
  const exams = Array.isArray(first.exams) ? first.exams : [];
  return exams.map((exam) => ({ ...exam })).sort((a, b) => (Number(a.order) || 0) - (Number(b.order) || 0));
}

// The maximum marks of a subject in one exam: the subject's own mm_<key> when it holds a value
// (0 included), else the exam's maximum (0 without an exam entry or without a maximum).
export function getEffectiveMM(subject, examKey, exam) {
  const examMax = exam && exam.maxMarks ? Number(exam.maxMarks) || 0 : 0;
  if (!subject) return examMax;
  const own = subject['mm_' + examKey];
  if (own === undefined || own === null) return examMax;
  return Number(own);
}

// The maximum of an activity: `maxMarks`, or `max` in records of older versions; null for none.
export function activityMax(activity) {
  if (activity.maxMarks !== undefined && activity.maxMarks !== null) return activity.maxMarks;
  if (activity.max !== undefined && activity.max !== null) return activity.max;
  return null;
}

// Display position; an activity without one comes after those that have one.
export function activityOrder(activity) {
  const order = activity.order;
  if (order === undefined || order === null || order === '') return 99;
  const n = Number(order);
  return Number.isFinite(n) ? n : 99;
}
