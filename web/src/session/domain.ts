/** The bare lower-case host inside a typed text, or the empty text. */
export function normalizeDomain(text: string | null | undefined): string {
  let s = (text ?? '').trim();
  if (s === '') return '';
  s = s.replace(/^https?:\/\//i, '');
  s = s.replace(/^www\./i, '');
  for (const stop of ['/', '?', '#', ':']) {
    const at = s.indexOf(stop);
    if (at >= 0) s = s.slice(0, at);
  }
  return s.trim().toLowerCase();
}
