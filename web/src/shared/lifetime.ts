// The two lifetime rules every screen follows: its timers end with it, and replies that arrive
// after it is gone change nothing.
import { useCallback, useEffect, useMemo, useRef } from 'preact/hooks';

/**
 * Runs `callback` every `ms` while the component is shown; `null` runs nothing. The count starts
 * afresh when `ms` or `restartKey` changes. The latest callback is the one called.
 */
export function useInterval(callback: () => void, ms: number | null, restartKey?: unknown): void {
  const latest = useRef(callback);
  latest.current = callback;
  useEffect(() => {
    if (ms === null) return;
    const timer = setInterval(() => latest.current(), ms);
    return () => clearInterval(timer);
  }, [ms, restartKey]);
}

/**
 * A guard for replies: true while the component is shown and `key` is what it was when the guard
 * was handed out. Work started under one key (a sign-in) sees false once the key changes.
 */
export function useAlive(key?: unknown): () => boolean {
  const life = useMemo(() => ({ alive: true }), [key]);
  useEffect(
    () => () => {
      life.alive = false;
    },
    [life],
  );
  return useCallback(() => life.alive, [life]);
}
