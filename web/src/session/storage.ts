// Every key the web interface keeps in local storage; nothing else is stored anywhere.
export const STORAGE_KEYS = {
  token: 'tx_token',
  refresh: 'tx_refresh',
  accountId: 'tx_account_id',
  isAnon: 'tx_is_anon',
  manualApiDomain: 'manual_api_domain',
  excludedDomains: 'excluded_domains',
  excludedApps: 'excluded_apps',
  bypassRu: 'bypass_ru',
  serversCache: 'servers_cache',
  selectedServerId: 'selected_server_id',
} as const;

export function readKey(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeKey(key: string, value: string): void {
  localStorage.setItem(key, value);
}

export function removeKey(key: string): void {
  localStorage.removeItem(key);
}

/** The stored JSON array under `key`, or an empty list when it is missing, unreadable or no array. */
export function readJsonArray(key: string): unknown[] {
  const raw = readKey(key);
  if (raw === null) return [];
  try {
    const parsed: unknown = JSON.parse(raw);
    return Array.isArray(parsed) ? parsed : [];
  } catch {
    return [];
  }
}

/** The texts of a stored JSON array, in stored order; anything else reads as empty. */
export function readTextList(key: string): string[] {
  return readJsonArray(key).filter((item): item is string => typeof item === 'string');
}
