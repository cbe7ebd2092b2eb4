// Sites and applications that go around the tunnel, as the settings screen keeps them.
import { normalizeDomain } from '../session/domain';
import { STORAGE_KEYS, readTextList, writeKey } from '../session/storage';
import { hostAsciiForm } from '../shared/hostName';

/**
 * The site a typed text names: its normalised form (Cyrillic stays Cyrillic) when that has a valid
 * host name's ASCII form, else null. The backend routes no other name, so the store and the site
 * sheet treat one as nothing typed.
 */
export function siteName(text: string): string | null {
  const site = normalizeDomain(text);
  return hostAsciiForm(site) === null ? null : site;
}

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
  const host = siteName(text);
  if (host === null) return readExcludedDomains();
  writeExcludedDomains([...readExcludedDomains(), host]);
  return readExcludedDomains();
}

export function replaceExcludedDomain(oldEntry: string, text: string): string[] {
  const host = siteName(text);
  const kept = readExcludedDomains().filter((item) => item !== oldEntry);
  if (host !== null) kept.push(host);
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
