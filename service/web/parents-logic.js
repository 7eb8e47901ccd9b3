// The parents' pages without the page: the labels of both languages, and the service's answers
// turned into text (money, dates, attendance counts and calendar, statuses) and checks of what
// the parent typed. Everything here takes data and gives data; "today" is a parameter.
//
// The shared modules sit in the application's web/lib/; the service serves them at /web/lib/,
// where this relative address leads from /portal/ as it does from service/web/ in the sources.
import { formatRupee } from '../../web/lib/format.js';
import { MONTH_NAMES, MONTH_SHORT, datePad2, isoDateParts, localDateISO } from '../../web/lib/dates.js';

export const PARENT_LANGUAGES = ['en', 'hi'];

// Labels and messages of the pages, one entry per language. {name} marks a value put in.
const TEXTS = {
  en: {
    portalTitle: 'Parent Portal',
    switchLanguage: 'हिंदी',
    switchLanguageName: 'Switch to Hindi',
    signInTitle: 'Sign in',
    signInHint:
      "The first time, sign in with your child's portal ID and the mobile number registered with the school; you then choose a password.",
    schoolNumber: 'School number',
    portalId: "Child's portal ID",
    mobile: 'Registered mobile number',
    password: 'Password',
    signIn: 'Sign in',
    setPasswordTitle: 'Set your password',
    setPasswordHint: 'Choose a password for the next sign-in. Keep it to yourself.',
    newPassword: 'New password (at least 8 characters)',
    repeatPassword: 'Repeat the password',
    savePassword: 'Save password',
    signOut: 'Sign out',
    loading: 'Loading...',
    student: 'Student',
    className: 'Class',
    section: 'Section',
    rollNo: 'Roll no.',
    fatherName: "Father's name",
    fees: 'Fees',
    feeTotal: 'Total fee',
    feeDiscount: 'Discount',
    feePaid: 'Paid',
    feeDue: 'Due',
    feeDueDate: 'Due date',
    attendanceTitle: 'Attendance (last 60 days)',
    attendanceNone: 'No attendance was recorded in the last 60 days.',
    noticesTitle: 'Notices',
    noticesNone: 'There are no notices for you.',
    noticePosted: 'Posted',
    noticeExpires: 'Expires',
    leaveTitle: 'Apply for leave',
    leaveFrom: 'From',
    leaveTo: 'To',
    leaveReason: 'Reason',
    leaveSend: 'Send request',
    leaveSent: 'Leave request sent.',
    leavesTitle: 'Your leave requests',
    leavesNone: 'No leave requests yet.',
    leaveApplied: 'Applied',
    // Attendance statuses as the school records them.
    present: 'Present',
    absent: 'Absent',
    late: 'Late',
    leave: 'Leave',
    holiday: 'Holiday',
    // Leave request statuses.
    pending: 'Pending',
    approved: 'Approved',
    rejected: 'Rejected',
    // Notice types.
    general: 'General',
    fee_reminder: 'Fee Reminder',
    holiday_notice: 'Holiday',
    result: 'Result / Exam',
    other: 'Other',
    // Messages.
    fillSignIn: 'Please fill in the school number, the portal ID and the mobile number.',
    badSchoolNumber: 'The school number is the number the school gave you (digits only).',
    noMatch: "The portal ID or the mobile number does not match the school's records.",
    passwordNeeded: 'A password has been set for this child: please enter it.',
    wrongPassword: 'Wrong password.',
    tooMany: 'Too many attempts. Please wait a minute and try again.',
    passwordShort: 'The password must have at least 8 characters.',
    passwordLong: 'The password is too long.',
    passwordsDiffer: 'The two passwords are not the same.',
    passwordTaken: 'A password is already set. Please sign in with it.',
    sessionEnded: 'Your session has ended. Please sign in again.',
    notListed: 'The school no longer lists this student for your mobile number.',
    network: 'The portal cannot be reached. Please check your internet connection and try again.',
    leaveNoFrom: 'Please choose the first day of the leave.',
    leaveNoTo: 'Please choose the last day of the leave.',
    leaveOrder: 'The last day cannot be before the first day.',
    leaveNoReason: 'Please write the reason for the leave.',
    failed: 'Something went wrong: {message}',
  },
  hi: {
    portalTitle: 'अभिभावक पोर्टल',
    switchLanguage: 'English',
    switchLanguageName: 'अंग्रेज़ी में देखें',
    signInTitle: 'साइन इन करें',
    signInHint:
      'पहली बार बच्चे की पोर्टल आईडी और स्कूल में दर्ज मोबाइल नंबर से साइन इन करें; उसके बाद अपना पासवर्ड चुनें।',
    schoolNumber: 'स्कूल नंबर',
    portalId: 'बच्चे की पोर्टल आईडी',
    mobile: 'दर्ज मोबाइल नंबर',
    password: 'पासवर्ड',
    signIn: 'साइन इन',
    setPasswordTitle: 'अपना पासवर्ड बनाएँ',
    setPasswordHint: 'अगली बार साइन इन के लिए पासवर्ड चुनें। इसे किसी को न बताएँ।',
    newPassword: 'नया पासवर्ड (कम से कम 8 अक्षर)',
    repeatPassword: 'पासवर्ड दोबारा लिखें',
    savePassword: 'पासवर्ड सहेजें',
    signOut: 'साइन आउट',
    loading: 'लोड हो रहा है...',
    student: 'विद्यार्थी',
    className: 'कक्षा',
    section: 'सेक्शन',
    rollNo: 'रोल नंबर',
    fatherName: 'पिता का नाम',
    fees: 'फीस',
    feeTotal: 'कुल फीस',
    feeDiscount: 'छूट',
    feePaid: 'जमा',
    feeDue: 'बकाया',
    feeDueDate: 'अंतिम तिथि',
    attendanceTitle: 'उपस्थिति (पिछले 60 दिन)',
    attendanceNone: 'पिछले 60 दिनों में कोई उपस्थिति दर्ज नहीं हुई।',
    noticesTitle: 'सूचनाएँ',
    noticesNone: 'आपके लिए कोई सूचना नहीं है।',
    noticePosted: 'जारी',
    noticeExpires: 'समाप्ति',
    leaveTitle: 'छुट्टी के लिए आवेदन',
    leaveFrom: 'से',
    leaveTo: 'तक',
    leaveReason: 'कारण',
    leaveSend: 'आवेदन भेजें',
    leaveSent: 'छुट्टी का आवेदन भेज दिया गया।',
    leavesTitle: 'आपके छुट्टी आवेदन',
    leavesNone: 'अभी तक कोई छुट्टी आवेदन नहीं।',
    leaveApplied: 'आवेदन',
    present: 'उपस्थित',
    absent: 'अनुपस्थित',
    late: 'देर से',
    leave: 'छुट्टी',
    holiday: 'अवकाश',
    pending: 'लंबित',
    approved: 'स्वीकृत',
    rejected: 'अस्वीकृत',
    general: 'सामान्य',
    fee_reminder: 'फीस अनुस्मारक',
    holiday_notice: 'अवकाश',
    result: 'परिणाम / परीक्षा',
    other: 'अन्य',
    fillSignIn: 'कृपया स्कूल नंबर, पोर्टल आईडी और मोबाइल नंबर भरें।',
    badSchoolNumber: 'स्कूल नंबर वही है जो स्कूल ने दिया है (केवल अंक)।',
    noMatch: 'पोर्टल आईडी या मोबाइल नंबर स्कूल के रिकॉर्ड से मेल नहीं खाता।',
    passwordNeeded: 'इस बच्चे के लिए पासवर्ड बन चुका है: कृपया पासवर्ड डालें।',
    wrongPassword: 'पासवर्ड गलत है।',
    tooMany: 'बहुत अधिक प्रयास। कृपया एक मिनट रुककर फिर कोशिश करें।',
    passwordShort: 'पासवर्ड में कम से कम 8 अक्षर होने चाहिए।',
    passwordLong: 'पासवर्ड बहुत लंबा है।',
    passwordsDiffer: 'दोनों पासवर्ड एक जैसे नहीं हैं।',
    passwordTaken: 'पासवर्ड पहले से बना है। कृपया उसी से साइन इन करें।',
    sessionEnded: 'आपका सत्र समाप्त हो गया। कृपया फिर से साइन इन करें।',
    notListed: 'स्कूल के रिकॉर्ड में यह विद्यार्थी अब आपके मोबाइल नंबर से दर्ज नहीं है।',
    network: 'पोर्टल से संपर्क नहीं हो पा रहा। कृपया इंटरनेट कनेक्शन जाँचकर फिर कोशिश करें।',
    leaveNoFrom: 'कृपया छुट्टी का पहला दिन चुनें।',
    leaveNoTo: 'कृपया छुट्टी का अंतिम दिन चुनें।',
    leaveOrder: 'अंतिम दिन पहले दिन से पहले नहीं हो सकता।',
    leaveNoReason: 'कृपया छुट्टी का कारण लिखें।',
    failed: 'कुछ गलत हुआ: {message}',
  },
};

const MONTHS = {
  en: MONTH_SHORT,
  hi: ['जन', 'फ़र', 'मार्च', 'अप्रैल', 'मई', 'जून', 'जुलाई', 'अग', 'सित', 'अक्टू', 'नव', 'दिस'],
};
const MONTHS_LONG = {
  en: MONTH_NAMES,
  hi: ['जनवरी', 'फ़रवरी', 'मार्च', 'अप्रैल', 'मई', 'जून', 'जुलाई', 'अगस्त', 'सितंबर', 'अक्टूबर', 'नवंबर', 'दिसंबर'],
};
// Monday first, as Indian school calendars are laid out.
const WEEKDAYS = {
  en: ['Mo', 'Tu', 'We', 'Th', 'Fr', 'Sa', 'Su'],
  hi: ['सो', 'मं', 'बु', 'गु', 'शु', 'श', 'र'],
};

export const ATTENDANCE_STATUSES = ['present', 'absent', 'late', 'leave', 'holiday'];
const LEAVE_STATUSES = ['pending', 'approved', 'rejected'];
const NOTICE_TYPES = ['general', 'fee_reminder', 'holiday', 'result', 'other'];
// The number of days before today whose attendance parents see (the service sends the same).
export const ATTENDANCE_DAYS = 60;

// The language to show: the remembered one when it is known, else English.
export function pickLanguage(stored) {
  return PARENT_LANGUAGES.includes(stored) ? stored : 'en';
}

export function otherLanguage(lang) {
  return lang === 'hi' ? 'en' : 'hi';
}

// A label or message of the language, with its {name} parts filled from `values`.
export function parentText(lang, key, values = {}) {
  const table = TEXTS[pickLanguage(lang)];
  const template = Object.hasOwn(table, key) ? table[key] : TEXTS.en[key];
  if (template === undefined) throw new Error(`no text ${key}`);
  return template.replace(/\{(\w+)\}/g, (whole, name) => (Object.hasOwn(values, name) ? String(values[name]) : whole));
}

export function textKeys(lang) {
  return Object.keys(TEXTS[pickLanguage(lang)]);
}

// "05 Apr 2026" or "05 अप्रैल 2026"; "—" for nothing; text that is no date as it stands.
export function displayDate(lang, iso) {
  if (iso === null || iso === undefined || iso === '') return '—';
  const parts = isoDateParts(iso);
  if (!parts) return String(iso);
  return `${datePad2(parts.day)} ${MONTHS[pickLanguage(lang)][parts.month - 1]} ${parts.year}`;
}

// A server time "YYYY-MM-DD HH:MM:SS" (already Indian time) as "05 Apr 2026, 02:30 PM"; only the
// date when there is no time part.
export function displayDateTime(lang, text) {
  const value = String(text ?? '').trim();
  const match = /^(\d{4}-\d{2}-\d{2})[ T](\d{2}):(\d{2})/.exec(value);
  if (!match) return displayDate(lang, value);
  const hour = Number(match[2]);
  const clock = `${datePad2(hour % 12 || 12)}:${match[3]} ${hour < 12 ? 'AM' : 'PM'}`;
  return `${displayDate(lang, match[1])}, ${clock}`;
}

// The fee lines: label key and rupee text, the due date only when the school gave one.
export function feeLines(fees = {}) {
  const lines = [
    { key: 'feeTotal', value: formatRupee(fees.total) },
    { key: 'feeDiscount', value: formatRupee(fees.discount) },
    { key: 'feePaid', value: formatRupee(fees.paid) },
    { key: 'feeDue', value: formatRupee(fees.due) },
  ];
  if (fees.due_date) lines.push({ key: 'feeDueDate', date: fees.due_date });
  return lines;
}

function shiftDays(iso, days) {
  const parts = isoDateParts(iso);
  return localDateISO(new Date(parts.year, parts.month - 1, parts.day + days));
}

// The first day of the attendance parents see: 60 days before today's local date (a date in
// UTC would be the day before for the first hours of an Indian morning).
export function attendanceCutoff(today) {
  return shiftDays(today, -ATTENDANCE_DAYS);
}

// Counts per status and a calendar of the days from the cut-off to today, month by month: each
// month has its name and a Monday-first grid whose leading cells are blank; a day carries the
// recorded status or null. Records outside the days, or of another form, are left out.
export function attendanceView(records, today, lang = 'en') {
  const first = attendanceCutoff(today);
  const byDate = new Map();
  for (const record of Array.isArray(records) ? records : []) {
    const date = String(record?.date ?? '');
    if (!isoDateParts(date) || date < first || date > today) continue;
    byDate.set(date, ATTENDANCE_STATUSES.includes(record.status) ? record.status : null);
  }
  const counts = Object.fromEntries(ATTENDANCE_STATUSES.map((status) => [status, 0]));
  for (const status of byDate.values()) if (status) counts[status] += 1;

  const months = [];
  for (let date = first; date <= today; date = shiftDays(date, 1)) {
    const parts = isoDateParts(date);
    let month = months[months.length - 1];
    if (!month || month.month !== parts.month || month.year !== parts.year) {
      const weekday = (new Date(parts.year, parts.month - 1, parts.day).getDay() + 6) % 7;
      month = {
        year: parts.year,
        month: parts.month,
        title: `${MONTHS_LONG[pickLanguage(lang)][parts.month - 1]} ${parts.year}`,
        cells: Array.from({ length: weekday }, () => ({ blank: true })),
      };
      months.push(month);
    }
    month.cells.push({ date, day: parts.day, status: byDate.get(date) ?? null });
  }
  return { first, counts, recorded: byDate.size, months, weekdays: WEEKDAYS[pickLanguage(lang)] };
}

// Label keys of a status or type; anything unknown shows as pending, or as a general notice.
export function leaveStatusKey(status) {
  return LEAVE_STATUSES.includes(status) ? status : 'pending';
}

export function noticeTypeKey(type) {
  if (type === 'holiday') return 'holiday_notice';
  return NOTICE_TYPES.includes(type) ? type : 'general';
}

// "05 Apr 2026" or "05 Apr 2026 – 07 Apr 2026".
export function leaveDates(lang, leave) {
  const from = displayDate(lang, leave.from_date);
  return leave.to_date && leave.to_date !== leave.from_date ? `${from} – ${displayDate(lang, leave.to_date)}` : from;
}

// The school's number from the shared link's "?school=": digits only, else empty.
export function schoolFromQuery(search) {
  const value = new URLSearchParams(search || '').get('school');
  return value && /^\s*\d{1,18}\s*$/.test(value) ? value.trim() : '';
}

// The sign-in form's values checked: the message key, or '' when they can be sent.
export function signInProblem({ school, portalId, mobile }) {
  if (!String(school ?? '').trim() || !String(portalId ?? '').trim() || !String(mobile ?? '').trim())
    return 'fillSignIn';
  if (!/^\d{1,18}$/.test(String(school).trim()) || Number(school) < 1) return 'badSchoolNumber';
  return '';
}

export function newPasswordProblem(password, repeated) {
  const value = String(password ?? '');
  if (new TextEncoder().encode(value).length < 8) return 'passwordShort';
  if (new TextEncoder().encode(value).length > 200) return 'passwordLong';
  if (value !== String(repeated ?? '')) return 'passwordsDiffer';
  return '';
}

export function leaveProblem({ fromDate, toDate, reason }) {
  if (!isoDateParts(fromDate)) return 'leaveNoFrom';
  if (!isoDateParts(toDate)) return 'leaveNoTo';
  if (toDate < fromDate) return 'leaveOrder';
  if (!String(reason ?? '').trim()) return 'leaveNoReason';
  return '';
}

// What a refused sign-in means for the parent: the message key and whether the password box is
// to be shown. `sentPassword` tells a missing password from a wrong one.
export function signInRefusal(status, body, sentPassword) {
  const passwordRequired = Boolean(body?.data?.password_required);
  if (status === 429) return { key: 'tooMany', askPassword: passwordRequired };
  if (status === 401 && passwordRequired)
    return { key: sentPassword ? 'wrongPassword' : 'passwordNeeded', askPassword: true };
  if (status === 401) return { key: 'noMatch', askPassword: false };
  return { key: 'failed', message: body?.message || `HTTP ${status}`, askPassword: false };
}

// What a refused request of a signed-in parent means: sign in again, or a message to show.
export function sessionRefusal(status, body) {
  if (status === 401) return { key: 'sessionEnded', signOut: true };
  // A first sign-in whose password was never chosen (the page was closed in between).
  if (status === 403) return { key: 'setPasswordHint', setPassword: true, signOut: false };
  if (status === 404) return { key: 'notListed', signOut: true };
  if (status === 429) return { key: 'tooMany', signOut: false };
  return { key: 'failed', message: body?.message || `HTTP ${status}`, signOut: false };
}
