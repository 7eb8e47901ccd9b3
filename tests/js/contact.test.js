// The maker's contact lines on the help and privacy pages: only the settings the build filled.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import './support/load.js';
import { makerContactLines, makerContactSettings } from '../../web/lib/contact.js';

test('makerContactLines shows only the settings the build filled, in a fixed order', () => {
  const email = (text) => ({ kind: 'email', icon: '✉️', text, href: 'mailto:' + text });
  const phone = (text) => ({ kind: 'phone', icon: '📱', text, href: '' });
  const web = (text, href) => ({ kind: 'web', icon: '🌐', text, href });
  const cases = [
    [{}, []],
    [undefined, []],
    [{ email: '', phone: '', web: '' }, []],
    [{ email: '   ', phone: '\t', web: ' ' }, []],
    [{ email: null, phone: 5, web: {} }, []],
    [{ phone: '+91 98765 43210' }, [phone('+91 98765 43210')]],
    [
      { web: 'https://help.example.in/', phone: '0141 222 333', email: ' care@example.in ' },
      [email('care@example.in'), phone('0141 222 333'), web('help.example.in', 'https://help.example.in/')],
    ],
    [{ web: 'http://example.in/support' }, [web('example.in/support', 'http://example.in/support')]],
    // Whatever reaches it stays text for the page to show as text.
    [{ phone: '<img src=x onerror=alert(1)>' }, [phone('<img src=x onerror=alert(1)>')]],
  ];
  for (const [settings, expected] of cases) {
    assert.deepEqual(makerContactLines(settings), expected, JSON.stringify(settings));
  }
});

test('makerContactSettings reads nothing when the page has no build settings', () => {
  assert.deepEqual(makerContactSettings(), { email: '', phone: '', web: '' });
});
