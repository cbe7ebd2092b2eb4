// The session held in local storage, the API command wrappers with one shared token refresh, and
// the manual API host.
import { invoke } from '../bridge/transport';
import { errorText } from './errors';
import type {
  AuthResponse,
  MeResponse,
  NotificationsResponse,
  SubscriptionInfo,
  UnreadCountResponse,
} from './models';
import { STORAGE_KEYS, readKey, removeKey, writeKey } from './storage';
import { normalizeDomain } from './domain';

export const SESSION_EXPIRED_EVENT = 'tolvex:session-expired';
const AUTH401 = 'AUTH401|';

// Counts stored sessions, so that work begun for one session can tell a later one apart.
let sessionGeneration = 0;

export function saveSession(auth: AuthResponse): void {
  writeKey(STORAGE_KEYS.token, auth.access_token);
  writeKey(STORAGE_KEYS.refresh, auth.refresh_token);
  writeKey(STORAGE_KEYS.accountId, auth.account_id);
  writeKey(STORAGE_KEYS.isAnon, auth.is_anonymous ? 'true' : 'false');
  sessionGeneration++;
}

export function currentSessionGeneration(): number {
  return sessionGeneration;
}

export function getAccessToken(): string | null {
  return readKey(STORAGE_KEYS.token);
}

export function getRefreshToken(): string | null {
  return readKey(STORAGE_KEYS.refresh);
}

export function getAccountId(): string | null {
  return readKey(STORAGE_KEYS.accountId);
}

export function isAnonymous(): boolean {
  return readKey(STORAGE_KEYS.isAnon) === 'true';
}

export function isLoggedIn(): boolean {
  const token = getAccessToken();
  return token !== null && token !== '';
}

export function clearSession(): void {
  removeKey(STORAGE_KEYS.token);
  removeKey(STORAGE_KEYS.refresh);
  removeKey(STORAGE_KEYS.accountId);
  removeKey(STORAGE_KEYS.isAnon);
}

export function isAuth401Error(failure: unknown): boolean {
  return errorText(failure).startsWith(AUTH401);
}

export function authErrorText(failure: unknown): string {
  const text = errorText(failure);
  if (!text.startsWith(AUTH401)) return text;
  const rest = text.slice(AUTH401.length);
  return rest === '' ? 'Сессия истекла' : rest;
}

let pendingRefresh: Promise<boolean> | null = null;

async function runRefresh(): Promise<boolean> {
  const refreshToken = getRefreshToken();
  if (refreshToken === null || refreshToken === '') return false;
  try {
    const auth = await invoke<AuthResponse>('api_refresh', { refreshToken });
    saveSession(auth);
    return true;
  } catch (failure) {
    const text = errorText(failure);
    if (text.includes('401') || text.includes('AUTH401') || text.toLowerCase().includes('unauthorized')) {
      return false;
    }
    throw failure;
  }
}

/** True when new tokens were stored, false when the session cannot be renewed; one refresh at a time. */
export function refreshSession(): Promise<boolean> {
  if (pendingRefresh) return pendingRefresh;
  const refresh = runRefresh();
  pendingRefresh = refresh;
  const settle = () => {
    if (pendingRefresh === refresh) pendingRefresh = null;
  };
  refresh.then(settle, settle);
  return refresh;
}

export function emitSessionExpired(): void {
  window.dispatchEvent(new CustomEvent(SESSION_EXPIRED_EVENT));
}

function endSession(): void {
  clearSession();
  emitSessionExpired();
}

/** Runs a token-taking call; on an expired token renews it once and repeats the call once. */
export async function withAuthRetry<T>(call: () => Promise<T>): Promise<T> {
  let first: unknown;
  try {
    return await call();
  } catch (failure) {
    if (!isAuth401Error(failure)) throw failure;
    first = failure;
  }
  let renewed: boolean;
  try {
    renewed = await refreshSession();
  } catch {
    throw new Error(authErrorText(first));
  }
  if (!renewed) {
    endSession();
    throw new Error(authErrorText(first));
  }
  try {
    return await call();
  } catch (failure) {
    if (isAuth401Error(failure)) endSession();
    throw failure;
  }
}

function withToken<T>(cmd: string, extra: Record<string, unknown> = {}): Promise<T> {
  const token = getAccessToken();
  if (token === null || token === '') return Promise.reject(new Error('Не авторизован'));
  return invoke<T>(cmd, { token, ...extra });
}

export const apiCommands = {
  loginAnon: (accountId: string) => invoke<AuthResponse>('api_login_account_id', { accountId }),
  loginEmail: (email: string, password: string) => invoke<AuthResponse>('api_login_email', { email, password }),
  registerAnon: () => invoke<AuthResponse>('api_register_anon'),
  me: () => withAuthRetry(() => withToken<MeResponse>('api_me')),
  subscription: () => withAuthRetry(() => withToken<SubscriptionInfo>('api_subscription')),
  supportReport: (message: string | null, technicalInfo: string | null) =>
    withAuthRetry(() => withToken<null>('api_support_report', { message, technicalInfo })),
  notifications: () => withAuthRetry(() => withToken<NotificationsResponse>('api_notifications')),
  unreadNotifications: () => withAuthRetry(() => withToken<UnreadCountResponse>('api_notifications_unread')),
  markNotificationsRead: () => withAuthRetry(() => withToken<null>('api_mark_notifications_read')),
  openPaymentLink: () => withAuthRetry(() => withToken<null>('open_payment_link')),
};

/** Tells the service that the session ends; never fails. The caller clears the stored session. */
export async function logout(): Promise<void> {
  try {
    await invoke('api_logout', { refreshToken: getRefreshToken(), accessToken: getAccessToken() });
  } catch {
    // The local session ends all the same.
  }
}

export function readManualDomain(): string | null {
  const stored = readKey(STORAGE_KEYS.manualApiDomain);
  return stored === null || stored === '' ? null : stored;
}

export async function saveManualDomain(text: string): Promise<void> {
  const domain = normalizeDomain(text);
  if (domain === '') return;
  writeKey(STORAGE_KEYS.manualApiDomain, domain);
  try {
    await invoke('set_manual_domain', { domain });
  } catch {
    // The stored value counts; the next start pushes it again.
  }
}

export async function removeManualDomain(): Promise<void> {
  removeKey(STORAGE_KEYS.manualApiDomain);
  try {
    await invoke('clear_manual_domain');
  } catch {
    // As above: storage is what counts.
  }
}

export async function checkManualDomain(text: string): Promise<boolean> {
  const domain = normalizeDomain(text);
  if (domain === '') return false;
  try {
    return (await invoke<boolean>('check_domain', { domain })) === true;
  } catch {
    return false;
  }
}

export async function syncManualDomain(): Promise<void> {
  const domain = readManualDomain();
  try {
    if (domain !== null) await invoke('set_manual_domain', { domain });
    else await invoke('clear_manual_domain');
  } catch {
    // Nothing to show: the regular hosts still work.
  }
}
