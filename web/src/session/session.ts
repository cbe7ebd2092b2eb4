// The session held in local storage, the API command wrappers with one shared token refresh, and
// the manual API host.
import { backendCommands } from './commands';
import { errorText } from './errors';
import type { AuthResponse } from './models';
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
    const auth = await backendCommands.refresh(refreshToken);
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

function withToken<T>(call: (token: string) => Promise<T>): Promise<T> {
  const token = getAccessToken();
  if (token === null || token === '') return Promise.reject(new Error('Не авторизован'));
  return call(token);
}

export const apiCommands = {
  loginAnon: backendCommands.loginAccountId,
  loginEmail: backendCommands.loginEmail,
  registerAnon: backendCommands.registerAnon,
  me: () => withAuthRetry(() => withToken(backendCommands.me)),
  subscription: () => withAuthRetry(() => withToken(backendCommands.subscription)),
  supportReport: (message: string | null, technicalInfo: string | null) =>
    withAuthRetry(() => withToken((token) => backendCommands.supportReport(token, message, technicalInfo))),
  notifications: () => withAuthRetry(() => withToken(backendCommands.notifications)),
  unreadNotifications: () => withAuthRetry(() => withToken(backendCommands.unreadNotifications)),
  markNotificationsRead: () => withAuthRetry(() => withToken(backendCommands.markNotificationsRead)),
  openPaymentLink: () => withAuthRetry(() => withToken(backendCommands.openPaymentLink)),
};

/** Tells the service that the session ends; never fails. The caller clears the stored session. */
export async function logout(): Promise<void> {
  try {
    await backendCommands.logout(getRefreshToken(), getAccessToken());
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
    await backendCommands.setManualDomain(domain);
  } catch {
    // The stored value counts; the next start pushes it again.
  }
}

export async function removeManualDomain(): Promise<void> {
  removeKey(STORAGE_KEYS.manualApiDomain);
  try {
    await backendCommands.clearManualDomain();
  } catch {
    // As above: storage is what counts.
  }
}

export async function checkManualDomain(text: string): Promise<boolean> {
  const domain = normalizeDomain(text);
  if (domain === '') return false;
  try {
    return (await backendCommands.checkDomain(domain)) === true;
  } catch {
    return false;
  }
}

export async function syncManualDomain(): Promise<void> {
  const domain = readManualDomain();
  try {
    if (domain !== null) await backendCommands.setManualDomain(domain);
    else await backendCommands.clearManualDomain();
  } catch {
    // Nothing to show: the regular hosts still work.
  }
}
