import { describe, expect, it } from 'vitest';
import { formatEndDate, formatRelativeTime, freePlanUsage } from '../../src/screens/account/format';
import { updateErrorText } from '../../src/screens/settings/updateErrorText';
import { isBareHostName } from '../../src/shared/hostName';


describe('formatRelativeTime', () => {
  const now = Date.parse('2025-03-10T12:00:00Z');
  const ago = (ms: number) => new Date(now - ms).toISOString();
  const cases: [string, string][] = [
    [ago(59_000), 'только что'],
    [ago(-3_600_000), 'только что'],
    [ago(60_000), '1 мин. назад'],
    [ago(59 * 60_000 + 59_000), '59 мин. назад'],
    [ago(60 * 60_000), '1 ч. назад'],
    [ago(23 * 3_600_000 + 59 * 60_000), '23 ч. назад'],
    ['2025-03-09T12:00:00Z', '9 мар.'],
    ['2025-01-05T08:00:00Z', '5 янв.'],
    ['не дата', ''],
  ];
  it.each(cases)('%s → %j', (timestamp, text) => {
    expect(formatRelativeTime(timestamp, now)).toBe(text);
  });
});

describe('formatEndDate', () => {
  it.each([
    ['2025-04-30T21:30:00Z', '01.05.2025'],
    ['2025-12-31T12:00:00Z', '31.12.2025'],
    ['', null],
    [null, null],
    ['когда-нибудь', null],
  ] as [string | null, string | null][])('%j → %j', (at, text) => {
    expect(formatEndDate(at)).toBe(text);
  });
});

describe('freePlanUsage', () => {
  const MIB = 1_048_576;
  const cases: [number, number, { usedMb: number; limitMb: number; percent: number; exhausted: boolean }][] = [
    [104_857_600, 52_428_800, { usedMb: 50, limitMb: 100, percent: 50, exhausted: false }],
    [100 * MIB, 0, { usedMb: 0, limitMb: 100, percent: 0, exhausted: false }],
    [100 * MIB, MIB / 2, { usedMb: 1, limitMb: 100, percent: 1, exhausted: false }],
    [100 * MIB, MIB / 2 - 1, { usedMb: 0, limitMb: 100, percent: 0, exhausted: false }],
    [200 * MIB, 1 * MIB, { usedMb: 1, limitMb: 200, percent: 1, exhausted: false }],
    [100 * MIB, 100 * MIB, { usedMb: 100, limitMb: 100, percent: 100, exhausted: true }],
    [100 * MIB, 150 * MIB, { usedMb: 150, limitMb: 100, percent: 100, exhausted: true }],
  ];
  it.each(cases)('limit %d, used %d', (limit, used, expected) => {
    expect(freePlanUsage(limit, used)).toEqual(expected);
  });
});

describe('updateErrorText', () => {
  const long = 'x'.repeat(150);
  const cases: [string, unknown, string][] = [
    ['a message on one line', new Error('signature   mismatch\n\tfor package'), 'Не удалось проверить обновление. signature mismatch for package'],
    ['a 150-character message cut to 97 and "…"', new Error(long), `Не удалось проверить обновление. ${'x'.repeat(97)}…`],
    ['exactly 100 characters kept', new Error('y'.repeat(100)), `Не удалось проверить обновление. ${'y'.repeat(100)}`],
    ['a bare text', 'network down', 'Не удалось проверить обновление. Проверьте сеть.'],
    ['an error without message', new Error(''), 'Не удалось проверить обновление. Проверьте сеть.'],
    ['white space only', new Error(' \n '), 'Не удалось проверить обновление. Проверьте сеть.'],
    ['an object without message', { code: 1 }, 'Не удалось проверить обновление. Проверьте сеть.'],
  ];
  it.each(cases)('%s', (_name, failure, text) => {
    expect(updateErrorText(failure)).toBe(text);
  });
});

describe('isBareHostName', () => {
  const cases: [string, boolean][] = [
    ['mirror.example', true],
    ['пример.рф', true],
    ['a-b.c1', true],
    ['localhost', true],
    ['', false],
    ['my host', false],
    ['-bad.example', false],
    ['bad-.example', false],
    ['a..b', false],
    ['user@host', false],
    ['under_score.example', false],
    [`${'a'.repeat(64)}.example`, false],
    [`${'я'.repeat(60)}.рф`, false],
    ['xn--zz.example', false],
  ];
  it.each(cases)('%j → %s', (host, ok) => {
    expect(isBareHostName(host)).toBe(ok);
  });
});
