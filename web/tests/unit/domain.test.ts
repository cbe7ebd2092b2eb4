import { describe, expect, it } from 'vitest';
import { normalizeDomain } from '../../src/session/domain';
import { isNetworkError } from '../../src/session/errors';
import { hostAsciiForm } from '../../src/shared/hostName';

describe('normalizeDomain', () => {
  const cases: [string | null, string][] = [
    ['  HTTPS://WWW.Example.COM:8443/path?q=1#frag  ', 'example.com'],
    ['http://host.example', 'host.example'],
    ['www.', ''],
    ['https://', ''],
    ['   ', ''],
    [null, ''],
    ['www.www.example.com', 'www.example.com'],
    ['ftp://files.example', 'ftp'],
    ['ПРИМЕР.РФ/путь', 'пример.рф'],
    ['example.com?x', 'example.com'],
    ['example.com#top', 'example.com'],
    ['Example.com ', 'example.com'],
  ];
  it.each(cases)('%j → %j', (input, expected) => {
    expect(normalizeDomain(input)).toBe(expected);
  });
});

describe('isNetworkError', () => {
  const cases: [string, boolean][] = [
    ['Сеть недоступна или TLS заблокирован (проверьте интернет, VPN, антивирус)', true],
    ['Connection Failed: connect error', true],
    ['Dns Failed: resolve', true],
    ['Ошибка соединения', true],
    ['Transport error', true],
    ['operation timeout', true],
    ['Превышен таймаут', true],
    ['timed out', false],
    ['HTTP 500: internal', false],
    ['Неверный Account ID', false],
  ];
  it.each(cases)('%j → %s', (text, expected) => {
    expect(isNetworkError(text)).toBe(expected);
  });
});

describe('hostAsciiForm', () => {
  const label = (ch: string, n: number) => ch.repeat(n);
  // Four labels and their dots: 63 + 63 + 63 + last + 3 bytes.
  const nameOf = (last: number) => [label('a', 63), label('b', 63), label('c', 63), label('d', last)].join('.');
  const cases: [string, string, string | null][] = [
    ['a Cyrillic name', 'пример.рф', 'xn--e1afmkfd.xn--p1ai'],
    ['capitals', 'Example.COM', 'example.com'],
    ['an A-label that decodes', 'xn--e1afmkfd.xn--p1ai', 'xn--e1afmkfd.xn--p1ai'],
    ['an A-label and a Unicode label', 'xn--e1afmkfd.рф', 'xn--e1afmkfd.xn--p1ai'],
    ['inner hyphens and an underscore', 'r3---sn-4g5e._dmarc.example', 'r3---sn-4g5e._dmarc.example'],
    ['an address', '127.0.0.1', '127.0.0.1'],
    ['a label of 63 bytes', `${label('a', 63)}.com`, `${label('a', 63)}.com`],
    ['a name of 253 bytes', nameOf(61), nameOf(61)],
    ['a label of 64 bytes', `${label('a', 64)}.com`, null],
    ['a label of 10,000 characters', label('a', 10_000), null],
    ['a name of 254 bytes', nameOf(62), null],
    ['a name of 299 bytes', `${label('e', 45)}.${nameOf(61)}`, null],
    ['a Cyrillic label whose A-label has more than 63 bytes', `${label('я', 60)}.рф`, null],
    ['a hyphen at the start', '-lead.com', null],
    ['a hyphen at the end', 'trail-.com', null],
    ['an empty A-label', 'xn--.com', null],
    ['an A-label ending in a hyphen', 'xn--zz-.com', null],
    ['an A-label that is no Punycode', 'xn--zz.com', null],
    ['an A-label too large to decode', 'xn--99999999999.com', null],
    ['a NUL inside a Cyrillic name', 'пример\0evil.рф', null],
    ['a NUL inside an ASCII name', 'a\0b.com', null],
    ['an escaped slash', '%2f', null],
    ['an escape inside a Cyrillic name', 'пример%2e.рф', null],
    ['a blank', 'my host', null],
    ['an empty label', 'a..b', null],
    ['a dot at the end', 'пример.рф.', null],
    ['nothing', '', null],
  ];
  it.each(cases)('%s', (_name, name, ascii) => {
    expect(hostAsciiForm(name)).toBe(ascii);
  });
});
