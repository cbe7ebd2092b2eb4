// Every application command of the backend by its name and argument keys: the one place that
// names them. Screens make token-taking service calls through `apiCommands`, which adds the stored
// token and the one renewal; the facility commands have their own clients in bridge/ and
// facilities/.
import { invoke } from '../bridge/transport';
import type {
  AuthResponse,
  MeResponse,
  NotificationsResponse,
  SubscriptionInfo,
  UnreadCountResponse,
  VpnStatus,
} from './models';

export interface ConnectRequest {
  subscriptionUrl: string;
  bypassRu: boolean;
  excludedApps: string[];
  excludedDomains: string[];
  preferredRelayHost: string | null;
}

export const backendCommands = {
  loginAccountId: (accountId: string) => invoke<AuthResponse>('api_login_account_id', { accountId }),
  loginEmail: (email: string, password: string) => invoke<AuthResponse>('api_login_email', { email, password }),
  registerAnon: () => invoke<AuthResponse>('api_register_anon'),
  refresh: (refreshToken: string) => invoke<AuthResponse>('api_refresh', { refreshToken }),
  logout: (refreshToken: string | null, accessToken: string | null) =>
    invoke<null>('api_logout', { refreshToken, accessToken }),
  me: (token: string) => invoke<MeResponse>('api_me', { token }),
  subscription: (token: string) => invoke<SubscriptionInfo>('api_subscription', { token }),
  supportReport: (token: string, message: string | null, technicalInfo: string | null) =>
    invoke<null>('api_support_report', { token, message, technicalInfo }),
  notifications: (token: string) => invoke<NotificationsResponse>('api_notifications', { token }),
  unreadNotifications: (token: string) => invoke<UnreadCountResponse>('api_notifications_unread', { token }),
  markNotificationsRead: (token: string) => invoke<null>('api_mark_notifications_read', { token }),
  openPaymentLink: (token: string) => invoke<null>('open_payment_link', { token }),
  setManualDomain: (domain: string) => invoke<null>('set_manual_domain', { domain }),
  clearManualDomain: () => invoke<null>('clear_manual_domain'),
  checkDomain: (domain: string) => invoke<boolean>('check_domain', { domain }),
  vpnConnect: (request: ConnectRequest) => invoke<null>('vpn_connect', { ...request }),
  vpnDisconnect: () => invoke<null>('vpn_disconnect'),
  vpnStatus: () => invoke<VpnStatus>('vpn_status'),
  autostartEnabled: () => invoke<boolean>('autostart_enabled'),
  autostartSet: (enable: boolean) => invoke<null>('autostart_set', { enable }),
  listApps: () => invoke<unknown>('list_apps'),
  technicalInfo: () => invoke<unknown>('get_technical_info'),
  collectLogs: () => invoke<string>('collect_logs'),
};
