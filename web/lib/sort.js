// Sorting and numbering: texts compared with their numbers by value, so "Class 2" comes before
// "Class 10", and the next roll number of a class.

const naturalCollator = new Intl.Collator('en', { numeric: true, sensitivity: 'base' });

export function compareNatural(a, b) {
  return naturalCollator.compare(
    String(a === null || a === undefined ? '' : a),
    String(b === null || b === undefined ? '' : b),
  );
}

// The next roll number after the given ones: the largest integer value plus one ("7A" counts as
// 7, anything without a leading number as 0), "1" when there are none.
export function nextRollNo(rollNos) {
  let highest = 0;
  for (const roll of rollNos) highest = Math.max(highest, parseInt(roll, 10) || 0);
  return String(highest + 1);
}
