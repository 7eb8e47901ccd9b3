// One student's fee position for a year in whichever fee mode applies, for the pages that show
// it outside the fee pages (dashboard, parent portal sync). The instalment mode wins when the
// class has an instalment structure for the year; otherwise the simple mode; otherwise nothing is
// charged. Each mode's figures come from its own module, with the same records in force that its
// fee page uses, so that a parent never sees a figure the school's fee page does not.
//
//   studentFeeFigures(student, academicYear, records)
//     records: {fees, feeDiscounts, feePayments, simpleFees, simpleDiscounts, simplePayments},
//     each an array (the student's own records, or every student's: they are filtered here).
//     Gives {mode: 'installment' | 'simple' | null, total, discount, paid, due}.

import { computeFee, structuresInForce } from './fees.js';
import { computeSimpleFee, simpleDiscountInForce } from './simple-fees.js';

// Records of the student that count for the year: those of that year or of none, in key order.
function studentRecordsOfYear(records, studentId, academicYear) {
  return (records || [])
    .filter((r) => Number(r.studentId) === studentId && (!r.academicYear || r.academicYear === academicYear))
    .sort((a, b) => a.id - b.id);
}

export function studentFeeFigures(student, academicYear, records = {}) {
  const studentId = Number(student.id);
  const classId = Number(student.classId);
  const instalment = structuresInForce(records.fees || [], academicYear).get(classId);
  if (instalment) {
    const discounts = studentRecordsOfYear(records.feeDiscounts, studentId, academicYear);
    const fee = computeFee(
      instalment,
      studentRecordsOfYear(records.feePayments, studentId, academicYear),
      discounts[0] || null,
    );
    return {
      mode: 'installment',
      total: fee.netAnnual,
      discount: fee.discountTotal,
      paid: fee.paid,
      due: fee.remaining,
    };
  }
  const simple = structuresInForce(records.simpleFees || [], academicYear).get(classId);
  if (simple) {
    const discount = simpleDiscountInForce(
      studentRecordsOfYear(records.simpleDiscounts, studentId, academicYear),
      academicYear,
    );
    const fee = computeSimpleFee(
      simple,
      studentRecordsOfYear(records.simplePayments, studentId, academicYear),
      discount,
    );
    return { mode: 'simple', total: fee.net, discount: fee.discount, paid: fee.paid, due: fee.balance };
  }
  return { mode: null, total: 0, discount: 0, paid: 0, due: 0 };
}
