import { afterEach, describe, expect, it, vi } from 'vitest';
import { matchEgg, pushKey } from '../../src/frame/easterEggs';
import { isMacPlatform, osName } from '../../src/shared/platform';
import { supportLine } from '../../src/shared/supportCodes';

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('platform', () => {
  const cases: { platform: string; agent: string; mac: boolean; os: string }[] = [
    { platform: 'MacIntel', agent: 'Mozilla/5.0', mac: true, os: 'MacIntel' },
    { platform: 'macppc', agent: '', mac: true, os: 'macppc' },
    { platform: '', agent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', mac: true, os: 'macOS' },
    { platform: 'Win32', agent: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)', mac: false, os: 'Windows' },
    { platform: 'Win32', agent: 'Mozilla/5.0 (Mac; Win)', mac: false, os: 'macOS' },
    { platform: 'Linux x86_64', agent: 'Mozilla/5.0 (X11; Linux x86_64)', mac: false, os: 'Linux' },
    { platform: '', agent: 'Something', mac: false, os: 'Unknown' },
  ];
  it.each(cases)('$platform / $agent', ({ platform, agent, mac, os }) => {
    vi.stubGlobal('navigator', { platform, userAgent: agent });
    expect(isMacPlatform()).toBe(mac);
    expect(osName()).toBe(os);
  });

  it('is no Apple system without a navigator', () => {
    vi.stubGlobal('navigator', undefined);
    expect(isMacPlatform()).toBe(false);
  });
});

describe('support line', () => {
  it('joins text, code, version and system', () => {
    expect(supportLine('Нет активной подписки', 'TX-100', '0.1.40', 'Windows')).toBe(
      'Нет активной подписки [TX-100] | Tolvex 0.1.40 | Windows',
    );
    expect(supportLine('x', 'TX-500', '', 'Linux')).toBe('x [TX-500] | Tolvex  | Linux');
  });
});

describe('hidden words', () => {
  function typed(keys: string[]): string | null {
    let buffer = '';
    let found: string | null = null;
    for (const key of keys) {
      buffer = pushKey(buffer, key);
      const row = matchEgg(buffer);
      if (row) {
        found = row.type;
        buffer = '';
      }
    }
    return found;
  }
  const cases: [string[], string | null][] = [
    [[...'котя'], 'котя'],
    [[...'rjnz'], 'котя'],
    [[...'nfhc'], 'тарс'],
    [[...'dbvkfh'], 'вимлар'],
    [[...'xxвимлар'], 'вимлар'],
    [[...'КОТЯ'], null],
    [['к', 'Shift', 'о', 'ArrowLeft', 'т', 'я'], 'котя'],
    [[...'кот', ' ', 'я'], null],
  ];
  it.each(cases)('%j → %s', (keys, egg) => {
    expect(typed(keys)).toBe(egg);
  });

  it('keeps only the last six characters', () => {
    expect(pushKey('абвгде', 'ж')).toBe('бвгдеж');
  });
});
