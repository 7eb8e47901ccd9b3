// Numbers for people: rounding halves upward without binary noise, rupee amounts with Indian digit
// grouping, and amounts in words.

// ---------------------------------------------------------------------------------------------
// Rounding. Computed amounts such as 2.675 or 25.500000000000004 carry binary noise; rounding the
// value to 15 significant digits first removes it, and the decimal shift is done on the decimal
// exponent rather than by multiplying, so no new noise appears. Halves go upward.

function shiftDecimalPoint(value, places) {
  const [mantissa, exponent] = String(value).split('e');
  return Number(`${mantissa}e${Number(exponent || 0) + places}`);
}

// The number rounded to `digits` decimals, halves upward; 0 for anything that is not a number.
export function roundHalfUp(value, digits = 0) {
  const n = Number(value);
  if (!Number.isFinite(n)) return 0;
  const clean = Number(n.toPrecision(15));
  const rounded = shiftDecimalPoint(Math.round(shiftDecimalPoint(clean, digits)), -digits);
  return rounded === 0 ? 0 : rounded; // no -0
}

// The nearest whole rupee, halves upward.
export function roundRupee(value) {
  return roundHalfUp(value, 0);
}

// Text with exactly `digits` decimals, rounded halves upward (2.675 gives "2.68").
export function toFixedHalfUp(value, digits = 2) {
  return roundHalfUp(value, digits).toFixed(digits);
}

// ---------------------------------------------------------------------------------------------
// Money: plain numbers of rupees. Screens write "₹", printed fee documents "Rs.", both with Indian
// digit grouping (the last three digits, then groups of two: 1,23,45,678).

function groupIndianDigits(digits) {
  if (digits.length <= 3) return digits;
  const head = digits.slice(0, -3);
  return head.replace(/\B(?=(\d{2})+$)/g, ',') + ',' + digits.slice(-3);
}

// A number with Indian grouping and its fraction as it is, to at most `maxFraction` digits
// (rounded halves upward). Empty or non-numeric values count as 0.
function formatIndianNumber(value, maxFraction = 3) {
  const n = roundHalfUp(value === '' || value === null || value === undefined ? 0 : value, maxFraction);
  const [whole, fraction] = Math.abs(n).toFixed(maxFraction).split('.');
  const trimmed = (fraction || '').replace(/0+$/, '');
  return (n < 0 ? '-' : '') + groupIndianDigits(whole) + (trimmed ? '.' + trimmed : '');
}

export function formatRupee(n) {
  return '₹' + formatIndianNumber(n);
}

// The printed form used on receipts, transport receipts and salary slips: "Rs.1,23,456".
export function formatRs(n) {
  return 'Rs.' + formatIndianNumber(n);
}

const WORDS_ONES = [
  '',
  'One',
  'Two',
  'Three',
  'Four',
  'Five',
  'Six',
  'Seven',
  'Eight',
  'Nine',
  'Ten',
  'Eleven',
  'Twelve',
  'Thirteen',
  'Fourteen',
  'Fifteen',
  'Sixteen',
  'Seventeen',
  'Eighteen',
  'Nineteen',
];
const WORDS_TENS = ['', '', 'Twenty', 'Thirty', 'Forty', 'Fifty', 'Sixty', 'Seventy', 'Eighty', 'Ninety'];

function wordsBelowHundred(n) {
  if (n < 20) return WORDS_ONES[n];
  return [WORDS_TENS[Math.floor(n / 10)], WORDS_ONES[n % 10]].filter(Boolean).join(' ');
}

// Whole rupees in words, Indian style: 2500075 is "Twenty Five Lakh Seventy Five". Fractions are
// dropped; a negative amount is spelled by its size.
export function numberToWords(value) {
  let n = Math.floor(Math.abs(Number(value) || 0));
  if (n === 0) return 'Zero';
  const words = [];
  if (n >= 10000000) {
    words.push(numberToWords(Math.floor(n / 10000000)), 'Crore');
    n %= 10000000;
  }
  if (n >= 100000) {
    words.push(wordsBelowHundred(Math.floor(n / 100000)), 'Lakh');
    n %= 100000;
  }
  if (n >= 1000) {
    words.push(wordsBelowHundred(Math.floor(n / 1000)), 'Thousand');
    n %= 1000;
  }
  if (n >= 100) {
    words.push(WORDS_ONES[Math.floor(n / 100)], 'Hundred');
    n %= 100;
  }
  if (n > 0) words.push(wordsBelowHundred(n));
  return words.join(' ');
}
