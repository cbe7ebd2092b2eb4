/** Whether the interface runs on an Apple system (chooses the title bar and the tray pictures). */
export function isMacPlatform(): boolean {
  if (typeof navigator === 'undefined' || !navigator) return false;
  const platform = navigator.platform ?? '';
  if (platform.toLowerCase().startsWith('mac')) return true;
  const agent = (navigator.userAgent ?? '').toLowerCase();
  return agent.includes('macintosh') || agent.includes('mac os x');
}

/** The operating-system name carried in support lines. */
export function osName(): string {
  const agent = typeof navigator === 'undefined' ? '' : (navigator.userAgent ?? '');
  if (agent.includes('Mac')) return 'macOS';
  if (agent.includes('Win')) return 'Windows';
  if (agent.includes('Linux')) return 'Linux';
  const platform = typeof navigator === 'undefined' ? '' : (navigator.platform ?? '');
  return platform !== '' ? platform : 'Unknown';
}
