import { normalizeDomain } from '../session/domain';
import { isBareHostName } from './hostName';

/** The host a domain sheet may check and store, or null when the entry is empty or no bare host name. */
export function hostToStore(text: string): string | null {
  const host = normalizeDomain(text);
  return isBareHostName(host) ? host : null;
}
