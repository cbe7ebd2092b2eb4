const MINUTE_MS = 60_000;
const MIB = 1_048_576;

/** The age of a notification: "только что", minutes, hours, else day and short month. */
export function formatRelativeTime(timestamp: string, now: number = Date.now()): string {
  const at = new Date(timestamp);
  if (Number.isNaN(at.getTime())) return '';
  const minutes = Math.floor((now - at.getTime()) / MINUTE_MS);
  if (minutes < 1) return 'только что';
  if (minutes < 60) return `${minutes} мин. назад`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours} ч. назад`;
  return at.toLocaleDateString('ru-RU', { day: 'numeric', month: 'short' });
}

/** dd.mm.yyyy in local time, or null for a missing or unreadable instant. */
export function formatEndDate(expiresAt: string | null | undefined): string | null {
  if (!expiresAt) return null;
  const at = new Date(expiresAt);
  if (Number.isNaN(at.getTime())) return null;
  return at.toLocaleDateString('ru-RU', { day: '2-digit', month: '2-digit', year: 'numeric' });
}

export interface Usage {
  usedMb: number;
  limitMb: number;
  percent: number;
  exhausted: boolean;
}

/** Free-plan usage in whole MB (halves up) and a percentage capped at 100. */
export function freePlanUsage(dataLimit: number, dataUsed: number): Usage {
  return {
    usedMb: Math.round(dataUsed / MIB),
    limitMb: Math.round(dataLimit / MIB),
    percent: Math.min(100, Math.round((dataUsed / dataLimit) * 100)),
    exhausted: dataUsed >= dataLimit,
  };
}
