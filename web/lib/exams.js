// The exam lists of the classes. The academic master writes the patterns; marks entry, the
// results, the marksheets and the reports read every class's exams and maxima through these, so
// that a class without a pattern behaves the same everywhere.

import { getExamPatternByClass } from './stores.js';

// The exams of a class that has no pattern. Frozen: callers get copies from getExamsForClass, and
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

// The exams of a class, in order. A failed read rejects; a caller that must draw something in any
// case (the result sheets) falls back to the default list itself.
export async function getExamsForClass(classId) {
  return examsFromPatterns(await getExamPatternByClass(classId));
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
