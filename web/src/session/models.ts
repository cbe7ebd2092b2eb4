// The service's records as the backend hands them over (snake_case keys, absent values as null).

export interface AuthResponse {
  access_token: string;
  refresh_token: string;
  account_id: string;
  is_anonymous: boolean;
}

export interface MeResponse {
  account_id: string;
  is_anonymous: boolean;
  is_active: boolean;
  email?: string | null;
}

export interface ServerInfo {
  id: string;
  flag: string;
  country: string;
  city: string;
  input_host: string;
  backup_host?: string | null;
  enabled: boolean;
}

export interface SubscriptionPlan {
  id?: number | null;
  plan: string;
  status: string;
  expires_at?: string | null;
  created_at?: string | null;
}

export interface SubscriptionInfo {
  is_active: boolean;
  subscription_url?: string | null;
  subscription?: SubscriptionPlan | null;
  servers?: ServerInfo[] | null;
  data_limit?: number | null;
  data_used?: number | null;
}

export interface NotificationItem {
  id: number;
  title: string;
  body: string;
  is_read: boolean;
  created_at: string;
}

export interface NotificationsResponse {
  items: NotificationItem[];
  unread_count: number;
}

export interface UnreadCountResponse {
  count: number;
  items: NotificationItem[];
}

export interface VpnStatus {
  running: boolean;
  connecting: boolean;
}

export interface AppEntry {
  name: string;
  process_name: string;
}

/** Whether a stored or received value has the shape of a server record the screens can show. */
export function isServerInfo(value: unknown): value is ServerInfo {
  if (typeof value !== 'object' || value === null) return false;
  const v = value as Record<string, unknown>;
  return (
    typeof v.id === 'string' &&
    typeof v.country === 'string' &&
    typeof v.city === 'string' &&
    typeof v.input_host === 'string' &&
    typeof v.enabled === 'boolean'
  );
}
