import { beforeEach, describe, expect, it } from 'vitest';
import {
  addExcludedDomain,
  readBypassRu,
  readExcludedApps,
  readExcludedDomains,
  removeExcludedDomain,
  replaceExcludedDomain,
} from '../../src/vpn/excluded';
import { installPage, type PageEnv } from './env';

let env: PageEnv;
beforeEach(() => {
  env = installPage();
});

describe('excluded-sites store', () => {
  it('stores the bare lower-case host, once, sorted by code units', () => {
    addExcludedDomain('https://www.Bank.RU/login?x=1');
    addExcludedDomain('bank.ru');
    addExcludedDomain('Alpha.example');
    addExcludedDomain('Яндекс.рф');
    expect(env.storage.getItem('excluded_domains')).toBe('["alpha.example","bank.ru","яндекс.рф"]');
  });

  it('writes nothing for a text that normalises to empty', () => {
    expect(addExcludedDomain('www.')).toEqual([]);
    expect(env.storage.getItem('excluded_domains')).toBeNull();
  });

  it('replaces an entry, and removes it when the new text normalises to empty', () => {
    env.storage.setItem('excluded_domains', '["a.ru","b.ru"]');
    expect(replaceExcludedDomain('a.ru', 'B.ru')).toEqual(['b.ru']);
    expect(replaceExcludedDomain('b.ru', 'https://')).toEqual([]);
  });

  it('takes a name that has no host name\'s ASCII form as it takes an empty one', () => {
    env.storage.setItem('excluded_domains', '["a.ru","b.ru"]');
    for (const name of ['trail-.com', 'xn--zz.com', 'пример\0evil.рф', `${'a'.repeat(64)}.com`]) {
      expect(addExcludedDomain(name), name).toEqual(['a.ru', 'b.ru']);
    }
    expect(env.storage.getItem('excluded_domains')).toBe('["a.ru","b.ru"]');
    expect(replaceExcludedDomain('a.ru', 'xn--zz-.com')).toEqual(['b.ru']);
    expect(replaceExcludedDomain('b.ru', 'Пример.РФ')).toEqual(['пример.рф']);
  });

  it('removes every equal entry', () => {
    env.storage.setItem('excluded_domains', '["a.ru","b.ru"]');
    expect(removeExcludedDomain('a.ru')).toEqual(['b.ru']);
  });

  const unreadable: [string, string, string[]][] = [
    ['an object', '{"a":1}', []],
    ['no JSON', 'bank.ru', []],
    ['mixed items', '["a.ru",5,null,{"x":1},"b.ru"]', ['a.ru', 'b.ru']],
  ];
  it.each(unreadable)('reads %s as what it can', (_name, stored, expected) => {
    env.storage.setItem('excluded_domains', stored);
    env.storage.setItem('excluded_apps', stored);
    expect(readExcludedDomains()).toEqual(expected);
    expect(readExcludedApps()).toEqual(expected);
  });

  it('drops unreadable items at the next write', () => {
    env.storage.setItem('excluded_domains', '["a.ru",5]');
    addExcludedDomain('c.ru');
    expect(env.storage.getItem('excluded_domains')).toBe('["a.ru","c.ru"]');
  });
});

describe('bypass flag', () => {
  const cases: [string | null, boolean][] = [
    [null, true],
    ['true', true],
    ['', true],
    ['1', true],
    ['False', true],
    ['false', false],
  ];
  it.each(cases)('stored %j reads as %s', (stored, on) => {
    if (stored !== null) env.storage.setItem('bypass_ru', stored);
    expect(readBypassRu()).toBe(on);
  });
});
