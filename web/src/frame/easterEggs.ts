export type EggType = 'вимлар' | 'тарс' | 'котя';

interface EggRow {
  words: string[];
  type: EggType;
  withLogs: boolean;
}

// The second word of each row is the first typed with the Latin layout; the first match wins.
export const easterEggs: EggRow[] = [
  { words: ['вимлар', 'dbvkfh'], type: 'вимлар', withLogs: true },
  { words: ['тарс', 'nfhc'], type: 'тарс', withLogs: false },
  { words: ['котя', 'rjnz'], type: 'котя', withLogs: false },
];

export const KEY_BUFFER_LENGTH = 6;

/** The buffer after one key-down: only one-character key names count. */
export function pushKey(buffer: string, key: string): string {
  if (key.length !== 1) return buffer;
  return (buffer + key).slice(-KEY_BUFFER_LENGTH);
}

export function matchEgg(buffer: string): EggRow | null {
  return easterEggs.find((row) => row.words.some((word) => buffer.endsWith(word))) ?? null;
}
