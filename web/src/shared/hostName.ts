// A host name as the domain sheets accept it: dot-separated labels of letters, digits and inner
// hyphens (Cyrillic names included), 253 characters at most.
const LABEL = /^[\p{L}\p{N}](?:[\p{L}\p{N}-]{0,61}[\p{L}\p{N}])?$/u;

export function isBareHostName(host: string): boolean {
  if (host === '' || host.length > 253) return false;
  return host.split('.').every((label) => LABEL.test(label));
}
