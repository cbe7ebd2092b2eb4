/**
 * How long a check waits for what it expects: far beyond any healthy reply or module load even on
 * a loaded machine, so only a fault reaches it.
 */
export const PATIENCE_MS = 10_000;
