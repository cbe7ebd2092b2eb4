import { useRef, useState } from 'preact/hooks';
import { useAlive } from './lifetime';

export interface BusyGuard {
  /** Work started through `run` is under way; drawn with the next drawing. */
  busy: boolean;
  /** Runs `work` unless a run is already under way; the flag clears however it ends. */
  run: (work: () => Promise<void>) => Promise<void>;
}

/**
 * One piece of work at a time. The flag in state arrives with the next drawing, so a second press
 * before it (Enter twice, a double click) is stopped by a guard of its own.
 */
export function useBusy(): BusyGuard {
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const alive = useAlive();
  const run = async (work: () => Promise<void>) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    try {
      await work();
    } finally {
      running.current = false;
      if (alive()) setBusy(false);
    }
  };
  return { busy, run };
}
