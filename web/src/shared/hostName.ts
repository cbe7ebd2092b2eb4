// Host names in the ASCII form that resolvers and the tunnel's rules compare: every
// internationalised label as its "xn--" A-label, as the browser's URL parser writes it. A name
// counts only when that form is a valid name: labels of 1-63 bytes, 253 bytes in all, no hyphen
// at a label's ends, an "xn--" label only when its Punycode decodes. Cyrillic names pass through
// their A-labels; a NUL, a blank or a "%" never reaches the parser.

const MAX_NAME_BYTES = 253;
const MAX_LABEL_BYTES = 63;
// ASCII letters, digits, "_" (as DNS names have it: "_dmarc") and hyphens not at the ends.
const ASCII_LABEL = /^[a-z0-9_](?:[a-z0-9_-]*[a-z0-9_])?$/;
const ASCII_ONLY = /^[\x00-\x7f]*$/;
// What a name with non-ASCII letters may hold of ASCII besides them; anything else (a "%", a "/",
// a "@") would have the URL parser read a different host than the one typed.
const ASCII_IN_NAME = /^[a-z0-9._-]$/;
const ACE_PREFIX = 'xn--';

function asciiOfUnicodeName(name: string): string | null {
  for (const ch of name) {
    if (ASCII_ONLY.test(ch) && !ASCII_IN_NAME.test(ch)) return null;
  }
  try {
    return new URL(`http://${name}/`).hostname;
  } catch {
    return null;
  }
}

// Punycode (RFC 3492) as IDNA uses it: whether the text after "xn--" decodes to code points.
const BASE = 36;
const T_MIN = 1;
const T_MAX = 26;
const SKEW = 38;
const DAMP = 700;
const MAX_INT = 0x7fffffff;

function adapt(delta: number, points: number, first: boolean): number {
  let d = first ? Math.floor(delta / DAMP) : delta >> 1;
  d += Math.floor(d / points);
  let k = 0;
  while (d > ((BASE - T_MIN) * T_MAX) >> 1) {
    d = Math.floor(d / (BASE - T_MIN));
    k += BASE;
  }
  return k + Math.floor(((BASE - T_MIN + 1) * d) / (d + SKEW));
}

function digitOf(ch: string): number {
  const c = ch.charCodeAt(0);
  if (c >= 0x30 && c <= 0x39) return c - 0x30 + 26;
  if (c >= 0x61 && c <= 0x7a) return c - 0x61;
  return BASE;
}

function decodesAsPunycode(encoded: string): boolean {
  const delimiter = encoded.lastIndexOf('-');
  // Code points decoded so far, the basic ones before the delimiter included.
  let points = delimiter > 0 ? delimiter : 0;
  let at = delimiter > 0 ? delimiter + 1 : 0;
  let n = 0x80;
  let i = 0;
  let bias = 72;
  let decodedAny = false;
  while (at < encoded.length) {
    const oldI = i;
    let w = 1;
    for (let k = BASE; ; k += BASE) {
      if (at >= encoded.length) return false;
      const digit = digitOf(encoded[at++]);
      if (digit >= BASE || digit > Math.floor((MAX_INT - i) / w)) return false;
      i += digit * w;
      const t = k <= bias ? T_MIN : k >= bias + T_MAX ? T_MAX : k - bias;
      if (digit < t) break;
      if (w > Math.floor(MAX_INT / (BASE - t))) return false;
      w *= BASE - t;
    }
    points++;
    bias = adapt(i - oldI, points, oldI === 0);
    if (Math.floor(i / points) > MAX_INT - n) return false;
    n += Math.floor(i / points);
    i %= points;
    if (n > 0x10ffff || (n >= 0xd800 && n <= 0xdfff)) return false;
    i++;
    decodedAny = true;
  }
  // An A-label stands for at least one non-ASCII code point.
  return decodedAny;
}

function isValidAsciiLabel(label: string): boolean {
  if (label.length > MAX_LABEL_BYTES || !ASCII_LABEL.test(label)) return false;
  return !label.startsWith(ACE_PREFIX) || decodesAsPunycode(label.slice(ACE_PREFIX.length));
}

/** The name's ASCII form (lower case, A-labels), or null when that form is no valid name. */
export function hostAsciiForm(name: string): string | null {
  const lower = name.toLowerCase();
  const ascii = ASCII_ONLY.test(lower) ? lower : asciiOfUnicodeName(lower);
  if (ascii === null || ascii === '' || ascii.length > MAX_NAME_BYTES) return null;
  return ascii.split('.').every(isValidAsciiLabel) ? ascii : null;
}

/** A host a connection is made to, such as the manual API host: a valid name without "_". */
export function isBareHostName(host: string): boolean {
  return !host.includes('_') && hostAsciiForm(host) !== null;
}
