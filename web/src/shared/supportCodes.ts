// Support codes the interface shows with its failures; the user quotes them to support.
export const SUPPORT_CODES = {
  noSubscription: 'TX-100',
  subscriptionLoadFailed: 'TX-101',
  sessionExpired: 'TX-200',
  connectFailed: 'TX-300',
  engineFailed: 'TX-301',
  subscriptionLoadFailedAtConnect: 'TX-302',
  accessPending: 'TX-400',
  accessPendingAtConnect: 'TX-401',
  manualDomain: 'TX-402',
  updateFailed: 'TX-500',
  autostartFailed: 'TX-501',
} as const;

export type SupportCode = (typeof SUPPORT_CODES)[keyof typeof SUPPORT_CODES];

/** The line copied for support: the text, the code, the version and the system. */
export function supportLine(text: string, code: string, version: string, os: string): string {
  return `${text} [${code}] | Tolvex ${version} | ${os}`;
}
