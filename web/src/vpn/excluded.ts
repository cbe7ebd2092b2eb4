// Sites and applications that go around the tunnel, as the settings screen keeps them.
import { normalizeDomain } from '../session/domain';
import { STORAGE_KEYS, readTextList, writeKey } from '../session/storage';

export function readExcludedDomains(): string[] {
  return readTextList(STORAGE_KEYS.excludedDomains);
}

function compareCodeUnits(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

export function writeExcludedDomains(list: string[]): void {
  const unique = new Set<string>();
  for (const item of list) {
    const host = normalizeDomain(item);
    if (host !== '') unique.add(host);
  }
  writeKey(STORAGE_KEYS.excludedDomains, JSON.stringify([...unique].sort(compareCodeUnits)));
}

export function addExcludedDomain(text: string): string[] {
  const host = normalizeDomain(text);
  if (host === '') return readExcludedDomains();
  writeExcludedDomains([...readExcludedDomains(), host]);
  return readExcludedDomains();
}

export function replaceExcludedDomain(oldEntry: string, text: string): string[] {
  const host = normalizeDomain(text);
  const kept = readExcludedDomains().filter((item) => item !== oldEntry);
  if (host !== '') kept.push(host);
  writeExcludedDomains(kept);
  return readExcludedDomains();
}

export function removeExcludedDomain(entry: string): string[] {
  writeExcludedDomains(readExcludedDomains().filter((item) => item !== entry));
  return readExcludedDomains();
}

/** The excluded applications' process names; a stored value that is no JSON array of texts reads as empty. */
export function readExcludedApps(): string[] {
  return readTextList(STORAGE_KEYS.excludedApps);
}

export function writeExcludedApps(list: string[]): void {
  writeKey(STORAGE_KEYS.excludedApps, JSON.stringify(list));
}

/** The routing option: on unless the stored text is exactly "false". */
export function readBypassRu(): boolean {
  try {
    return localStorage.getItem(STORAGE_KEYS.bypassRu) !== 'false';
  } catch {
    return true;
  }
}
