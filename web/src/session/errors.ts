/** The text of a failure: the message of an error object, else its string form. */
export function errorText(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  return String(failure);
}

const NETWORK_WORDS = ['сеть недоступна', 'tls', 'timeout', 'таймаут', 'transport', 'dns', 'connection', 'соедин'];

/** Whether a backend error text names a network failure (the login screen then offers a manual host). */
export function isNetworkError(text: string): boolean {
  const lower = text.toLowerCase();
  return NETWORK_WORDS.some((word) => lower.includes(word));
}
