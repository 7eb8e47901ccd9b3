// The results of a class, computed from its stored records: per subject the marks against the
// maximum, a percentage and a grade; per student the totals, the percentage over the Main
// subjects, the overall grade, the division and pass or fail; and every other figure the result
// sheets print (attendance, promoted to, result date, activity values, exam cells, rank). Pure:
// records in, numbers and texts out, nothing stored, "now" a parameter. The result page, the
// marksheet renderer and the builder's preview draw from these; node tests import it directly.
//
// API
//   classDataSet({cls, students, subjects, exams, marks, activities, activityMarks, workingDays})
//       -> the class data set every function below reads (loadClassRecords of lib/class-data.js
//          reads its records from the store). `exams` is the class's exam list in order (getExamsForClass).
//   ANNUAL_TERM                the term of the whole year: every exam of the class together.
//   termExamKeys(data, term)   the exam keys of a term (ANNUAL_TERM, or one exam's key).
//   termOptions(data)          [value, text] pairs of the term drop-down: each exam, then the year.
//   computeResult(data, student, term)
//       -> {rows, totalObtained, totalMax, mainObtained, mainMax, mainPct, mainGrade, pass}
//   getGrade(pct) -> {grade, gp};  getDivision(pct) -> 'FIRST' | 'SECOND' | 'THIRD' | 'FAIL'
//   overallRemark(grade) -> {remark, color}          (OP_REMARK_MAP, OP_REMARK_DEFAULT)
//   gradeSubjectGrade(values)  the overall letter grade of a grade subject's exam grades.
//   sheetFigures(data, student, result, now)  the figures of a full sheet (texts).
//   singleExamFigures(result)  the figures of a one-exam sheet (texts).
//   bulkLine(result)           "72.50% · B1 · PASS".
//   examCell(termMark), activityValue(data, student, activity), studentRank(data, student).
//
// Terms: a term used to be an exam key or the word "annual" for the whole year, and so a class
// whose pattern holds an exam keyed `annual` (older patterns, and the presets' "Annual") could not
// print that exam alone. ANNUAL_TERM holds a colon, which no exam key can hold (keys are made of
// a–z, 0–9 and underscores), so an exam keyed `annual` is one exam like any other.

import { formatDate, formatDateDMY, todayISO } from './lib/dates.js';
import { activityOrder, getEffectiveMM } from './lib/exam-rules.js';
import { roundHalfUp, toFixedHalfUp } from './lib/format.js';
import { compareNatural } from './lib/sort.js';

export const ANNUAL_TERM = 'annual:all';
export const ANNUAL_TERM_LABEL = 'Annual (All Exams)';

// Searched top down: the first row whose minimum the percentage reaches wins.
export const GRADE_TABLE = Object.freeze(
  [
    [91, 'A1', 10],
    [81, 'A2', 9],
    [71, 'B1', 8],
    [61, 'B2', 7],
    [51, 'C1', 6],
    [41, 'C2', 5],
    [33, 'D', 4],
    [0, 'F', 0],
  ].map(([min, grade, gp]) => Object.freeze({ min, grade, gp })),
);

// Letter grades of grade subjects and activities, best first.
export const GRADE_ORDER = Object.freeze(['A+', 'A', 'B+', 'B', 'C', 'D', 'E']);

// The overall-performance remark and its colour, by overall grade.
export const OP_REMARK_MAP = Object.freeze({
  A1: Object.freeze({ remark: 'OUTSTANDING', color: '#1a7d36' }),
  A2: Object.freeze({ remark: 'EXCELLENT', color: '#1a7d36' }),
  B1: Object.freeze({ remark: 'VERY GOOD', color: '#2e7d32' }),
  B2: Object.freeze({ remark: 'GOOD', color: '#0f6ab0' }),
  C1: Object.freeze({ remark: 'AVERAGE', color: '#b8860b' }),
  C2: Object.freeze({ remark: 'SATISFACTORY', color: '#b8860b' }),
  D: Object.freeze({ remark: 'NEEDS IMPROVEMENT', color: '#c0392b' }),
  F: Object.freeze({ remark: 'FAIL', color: '#c0392b' }),
});
export const OP_REMARK_DEFAULT = Object.freeze({ remark: 'EXCELLENT', color: '#1a3c6e' });

const PASS_MARK = 33;
const NONE = '—';

const isEmpty = (value) => value === undefined || value === null || value === '';

// ---------------------------------------------------------------------------------------------
// Grades and divisions.

// The grade entry of a percentage (a number or decimal text). Minima are compared with the full
// value, so 90.99 is A2; below 0, or no number at all, is F.
export function getGrade(pct) {
  const value = Number(pct);
  const row = Number.isFinite(value) ? GRADE_TABLE.find((r) => value >= r.min) : null;
  const found = row || GRADE_TABLE[GRADE_TABLE.length - 1];
  return { grade: found.grade, gp: found.gp };
}

export function getDivision(pct) {
  const value = Number(pct);
  if (value >= 60) return 'FIRST';
  if (value >= 45) return 'SECOND';
  if (value >= PASS_MARK) return 'THIRD';
  return 'FAIL';
}

export function overallRemark(grade) {
  return Object.hasOwn(OP_REMARK_MAP, grade) ? OP_REMARK_MAP[grade] : OP_REMARK_DEFAULT;
}

// A grade not in GRADE_ORDER ranks after every known one.
function gradeRank(grade) {
  const at = GRADE_ORDER.indexOf(grade);
  return at < 0 ? GRADE_ORDER.length : at;
}

// The overall grade of a grade subject from its exam grades: none gives "—", otherwise the most
// frequent grade, and among equally frequent grades the best one (A, B, B gives B; A, B gives A).
export function gradeSubjectGrade(values) {
  const counts = new Map();
  for (const value of values) {
    if (isEmpty(value)) continue;
    const grade = String(value);
    counts.set(grade, (counts.get(grade) || 0) + 1);
  }
  let best = null;
  for (const [grade, count] of counts) {
    if (!best || count > best.count || (count === best.count && gradeRank(grade) < gradeRank(best.grade)))
      best = { grade, count };
  }
  return best ? best.grade : NONE;
}

// ---------------------------------------------------------------------------------------------
// The class data set.

function byIdOrder(a, b) {
  return (Number(a.id) || 0) - (Number(b.id) || 0);
}

// The records of one class, keyed for computing: students by roll number (2 before 10, an empty
// roll number first), subjects in order of creation, activities by display order (equal orders
// keep store order), marks by subject then student (of two records for the same pair the later
// one read wins), activity records and working-days records by student. The working-days record
// without a student is the class's own.
export function classDataSet({
  cls = null,
  students = [],
  subjects = [],
  exams = [],
  marks = [],
  activities = [],
  activityMarks = [],
  workingDays = [],
} = {}) {
  const marksBySubject = new Map();
  for (const record of marks) {
    if (!marksBySubject.has(record.subjectId)) marksBySubject.set(record.subjectId, new Map());
    marksBySubject.get(record.subjectId).set(record.studentId, record);
  }
  let classWorkingDays = null;
  const studentWorkingDays = new Map();
  for (const record of workingDays) {
    if (isEmpty(record.studentId)) classWorkingDays = record;
    else studentWorkingDays.set(record.studentId, record);
  }
  return {
    cls,
    students: [...students].sort((a, b) => compareNatural(a.rollNo, b.rollNo)),
    subjects: [...subjects].sort(byIdOrder),
    exams: exams.map((exam) => ({ ...exam })),
    marksBySubject,
    activities: activities
      .map((activity, at) => ({ activity, at }))
      .sort((a, b) => activityOrder(a.activity) - activityOrder(b.activity) || a.at - b.at)
      .map(({ activity }) => activity),
    activityMarks: new Map(activityMarks.map((record) => [record.studentId, record])),
    classWorkingDays,
    studentWorkingDays,
  };
}

// ---------------------------------------------------------------------------------------------
// Terms.

// The exam keys of a term, in exam order. A term that is neither the whole year nor an exam of
// the class is refused: a sheet of zeros for a term the class does not have would look real.
export function termExamKeys(data, term) {
  if (term === ANNUAL_TERM) return data.exams.map((exam) => exam.key);
  if (data.exams.some((exam) => exam.key === term)) return [term];
  throw new RangeError(`The class has no exam "${term}"`);
}

export function termOptions(data) {
  const seen = new Set();
  const options = [];
  for (const exam of data.exams) {
    if (seen.has(exam.key)) continue;
    seen.add(exam.key);
    options.push([exam.key, exam.label]);
  }
  options.push([ANNUAL_TERM, ANNUAL_TERM_LABEL]);
  return options;
}

// The exam entry of a key (the first, when two labels share one key).
function examOfKey(data, key) {
  return data.exams.find((exam) => exam.key === key);
}

// Sums of typed fractions (0.1 + 0.2) carry binary noise that a sheet would print.
const cleanSum = (value) => roundHalfUp(value, 6);

// ---------------------------------------------------------------------------------------------
// The result of one student.

function isGradeSubject(subject) {
  return subject.type !== 'Main' && subject.entryType === 'grade';
}

function subjectRow(data, subject, record, keys) {
  const gradeSubject = isGradeSubject(subject);
  const termMarks = keys.map((key) => ({
    key,
    val: record[key] === undefined ? null : record[key],
    ab: !gradeSubject && record[key + '_ab'] === true,
    mm: gradeSubject ? 0 : Number(getEffectiveMM(subject, key, examOfKey(data, key))) || 0,
  }));
  if (gradeSubject) {
    return {
      subj: subject,
      isGradeSubj: true,
      obtained: null,
      maxMarks: 0,
      pct: null,
      grade: { grade: gradeSubjectGrade(termMarks.map((m) => m.val)), gp: 0 },
      absent: false,
      termMarks,
    };
  }
  let obtained = 0;
  let maxMarks = 0;
  let absent = false;
  for (const mark of termMarks) {
    maxMarks += mark.mm;
    if (mark.ab) absent = true;
    else if (!isEmpty(mark.val)) obtained += Number(mark.val) || 0;
  }
  obtained = cleanSum(obtained);
  maxMarks = cleanSum(maxMarks);
  const pct = maxMarks > 0 ? roundHalfUp((obtained / maxMarks) * 100, 0) : 0;
  return { subj: subject, isGradeSubj: false, obtained, maxMarks, pct, grade: getGrade(pct), absent, termMarks };
}

export function computeResult(data, student, term) {
  const keys = termExamKeys(data, term);
  const rows = [];
  let totalObtained = 0;
  let totalMax = 0;
  let mainObtained = 0;
  let mainMax = 0;
  for (const subject of data.subjects) {
    const ofSubject = data.marksBySubject.get(subject.id);
    const record = (ofSubject && ofSubject.get(student.id)) || {};
    const row = subjectRow(data, subject, record, keys);
    rows.push(row);
    if (row.isGradeSubj) continue;
    totalObtained += row.obtained;
    totalMax += row.maxMarks;
    if (subject.type === 'Main') {
      mainObtained += row.obtained;
      mainMax += row.maxMarks;
    }
  }
  mainObtained = cleanSum(mainObtained);
  mainMax = cleanSum(mainMax);
  const mainPct = mainMax > 0 ? toFixedHalfUp((mainObtained / mainMax) * 100, 2) : '0.00';
  const pass = Number(mainPct) >= PASS_MARK && rows.every((row) => row.subj.type !== 'Main' || row.pct >= PASS_MARK);
  return {
    rows,
    totalObtained: cleanSum(totalObtained),
    totalMax: cleanSum(totalMax),
    mainObtained,
    mainMax,
    mainPct,
    mainGrade: getGrade(mainPct),
    pass,
  };
}

// ---------------------------------------------------------------------------------------------
// Figures printed on the sheets (texts).

const shown = (value) => (isEmpty(value) ? NONE : String(value));

// A stored count, or null when absent, empty or not a number.
function storedCount(value) {
  if (isEmpty(value)) return null;
  const n = Number(value);
  return Number.isFinite(n) ? n : null;
}

// A term mark's cell: "A" when absent, else the stored value, "—" when none.
export function examCell(termMark) {
  if (termMark.ab) return 'A';
  return shown(termMark.val);
}

export function activityValue(data, student, activity) {
  const record = data.activityMarks.get(student.id);
  return shown(record ? record['act_' + activity.id] : null);
}

// The student's rank: the student record's, else the working-days record's; null when neither
// holds one (the sheet then shows no rank).
export function studentRank(data, student) {
  if (!isEmpty(student.rank)) return String(student.rank);
  const record = data.studentWorkingDays.get(student.id);
  return record && !isEmpty(record.rank) ? String(record.rank) : null;
}

// The figures of a full sheet for a student's result.
export function sheetFigures(data, student, result, now = new Date()) {
  const classDays = data.classWorkingDays || {};
  const studentDays = data.studentWorkingDays.get(student.id) || {};
  const workingDays = storedCount(classDays.totalWorkingDays);
  const present = storedCount(studentDays.totalPresent);
  const bothKnown = workingDays !== null && present !== null;
  return {
    maxMarks: String(result.mainMax),
    obtained: String(result.mainObtained),
    percentage: result.mainPct + '%',
    grade: result.mainGrade.grade,
    division: getDivision(result.mainPct),
    remark: overallRemark(result.mainGrade.grade),
    promotedTo: shown(classDays.promotedTo),
    workingDays: workingDays === null ? NONE : String(workingDays),
    daysPresent: present === null ? NONE : String(present),
    daysAbsent: bothKnown ? String(cleanSum(workingDays - present)) : NONE,
    attendancePct: bothKnown && workingDays > 0 ? toFixedHalfUp((present / workingDays) * 100, 1) + '%' : NONE,
    resultDate: isEmpty(classDays.resultDate) ? formatDateDMY(todayISO(now), '/') : formatDate(classDays.resultDate),
    rank: studentRank(data, student),
  };
}

// The figures of a one-exam sheet: every marks subject, Main and Optional, counts here.
export function singleExamFigures(result) {
  const pct = result.totalMax > 0 ? (result.totalObtained / result.totalMax) * 100 : 0;
  const percentage = toFixedHalfUp(pct, 2);
  return {
    subjects: result.rows.map((row) => {
      let text;
      if (row.isGradeSubj) text = `${row.grade.grade} / ${NONE}`;
      else if (row.absent) text = 'Ab';
      else text = `${row.obtained} / ${row.maxMarks}`;
      return { name: String(row.subj.name ?? ''), text };
    }),
    total: `${result.totalObtained} / ${result.totalMax}`,
    percentage: percentage + '%',
    grade: getGrade(percentage).grade,
  };
}

export function bulkLine(result) {
  return [result.mainPct + '%', result.mainGrade.grade, result.pass ? 'PASS' : 'FAIL'].join(' · ');
}
