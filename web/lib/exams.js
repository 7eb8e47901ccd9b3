// The exam lists of the classes. The academic master writes the patterns; marks entry, the
// results, the marksheets and the reports read every class's exams and maxima through these, so
// that a class without a pattern behaves the same everywhere. The rules that need no store live
// in exam-rules.js and are passed on from here.

import { examsFromPatterns } from './exam-rules.js';
import { getExamPatternByClass } from './stores.js';

export { DEFAULT_RBSE_EXAMS, examsFromPatterns, getEffectiveMM } from './exam-rules.js';

// The exams of a class, in order. A failed read rejects; a caller that must draw something in any
// case (the result sheets) falls back to the default list itself.
export async function getExamsForClass(classId) {
  return examsFromPatterns(await getExamPatternByClass(classId));
}
