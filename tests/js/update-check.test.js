// The update check's rules: which offered versions are newer, which answers are taken at all
// (only a plain dotted number: anything else could end up in the banner's text), and how long
// "Later" puts a version off.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  REMIND_AFTER_DAYS,
  dismissalRecord,
  isDismissed,
  isDottedVersion,
  isNewerVersion,
  offeredVersion,
} from '../../web/update-check.js';

const DAY = 86400000;

describe('isNewerVersion', () => {
  const cases = [
    // latest, current, newer
    ['1.1.7', '1.1.7', false],
    ['1.1.8', '1.1.7', true],
    ['1.10', '1.1.7', true],
    ['1.1.10', '1.1.7', true],
    ['1.1.7.0', '1.1.7', false],
    ['1.1.7.1', '1.1.7', true],
    ['1.2', '1.2.0', false],
    ['1.2.0', '1.2', false],
    ['1.1.6', '1.1.7', false],
    ['1.0.99', '1.1.7', false],
    ['2', '1.99.99', true],
    ['01.1.8', '1.1.7', true],
    // Not a dotted number: never newer, whatever digits it starts with.
    ['9.9.9<script>', '1.1.7', false],
    ['9.9.9 ', '1.1.7', false],
    ['v9.9.9', '1.1.7', false],
    ['9..9', '1.1.7', false],
    ['', '1.1.7', false],
    [null, '1.1.7', false],
    [9, '1.1.7', false],
    ['1.1.8', '0.0.0-test', false],
  ];
  for (const [latest, current, newer] of cases) {
    test(`${JSON.stringify(latest)} against ${current}: ${newer ? 'newer' : 'not newer'}`, () => {
      assert.equal(isNewerVersion(latest, current), newer);
    });
  }
});

test('only a dotted number is taken from the service answer', () => {
  const cases = [
    [{ latest_version: '1.1.8' }, '1.1.8'],
    [{ latest_version: '1.10', notes: '<b>new</b>' }, '1.10'],
    [{ latest_version: '<img src=x onerror=alert(1)>' }, null],
    [{ latest_version: '1.1.8"><script>alert(1)</script>' }, null],
    [{ latest_version: '1.1.8\n' }, null],
    [{ latest_version: '१.१.८' }, null],
    [{ latest_version: 118 }, null],
    [{ latest_version: ['1.1.8'] }, null],
    [{ latest_version: '1.' + '1'.repeat(40) }, null],
    [{ version: '1.1.8' }, null],
    [null, null],
    ['1.1.8', null],
  ];
  for (const [answer, version] of cases) assert.equal(offeredVersion(answer), version, JSON.stringify(answer));
  assert.equal(isDottedVersion('1.1.8'), true);
});

test('"Later" puts off the same version for two days and no other version', () => {
  const clicked = Date.UTC(2026, 11, 14, 10, 0, 0);
  const stored = JSON.stringify(dismissalRecord('1.1.8', clicked));
  assert.deepEqual(JSON.parse(stored), { version: '1.1.8', dismissedAt: clicked });
  assert.equal(REMIND_AFTER_DAYS, 2);
  const cases = [
    // stored text, offered, now, put off
    [stored, '1.1.8', clicked, true],
    [stored, '1.1.8', clicked + 2 * DAY - 1, true],
    [stored, '1.1.8', clicked + 2 * DAY, false],
    [stored, '1.1.9', clicked + 1000, false],
    [stored, '1.1.80', clicked + 1000, false],
    [null, '1.1.8', clicked, false],
    ['not json', '1.1.8', clicked, false],
    ['null', '1.1.8', clicked, false],
    [JSON.stringify({ version: '1.1.8' }), '1.1.8', clicked, false],
    [JSON.stringify({ version: '1.1.8', dismissedAt: String(clicked) }), '1.1.8', clicked, false],
  ];
  for (const [text, offered, now, putOff] of cases) {
    assert.equal(isDismissed(text, offered, now), putOff, `${text} / ${offered} / +${now - clicked} ms`);
  }
});
