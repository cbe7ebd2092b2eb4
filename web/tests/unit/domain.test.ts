import { describe, expect, it } from 'vitest';
import { normalizeDomain } from '../../src/session/domain';
import { isNetworkError } from '../../src/session/errors';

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
