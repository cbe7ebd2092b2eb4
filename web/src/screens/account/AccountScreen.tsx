import { useEffect, useState } from 'preact/hooks';
import { PRODUCT_SITE_DOMAIN } from '../../config';
import type { NotificationItem, SubscriptionInfo } from '../../session/models';
import { apiCommands, clearSession, getAccountId, isAnonymous, logout } from '../../session/session';
import { ErrorCodeChip } from '../../shared/ErrorCodeChip';
import { useAppInfo } from '../../shared/appInfo';
import { useBusy } from '../../shared/busy';
import { useAlive, useInterval } from '../../shared/lifetime';
import { SUPPORT_CODES } from '../../shared/supportCodes';
import { writeClipboard } from '../../shared/clipboard';
import { CheckIcon, CopyIcon } from '../../ui/icons';
import { vpnController } from '../../vpn/controller';
import { FreePlanUsage } from './FreePlanUsage';
import { formatEndDate, formatRelativeTime } from './format';

const RELOAD_MS = 30_000;
const CHECK_SHOWN_MS = 2000;

interface Props {
  onLogout: () => void;
  onNotificationsRead: () => void;
}

function notificationList(items: unknown): NotificationItem[] {
  if (!Array.isArray(items)) return [];
  return items.filter((n): n is NotificationItem => typeof n === 'object' && n !== null);
}

const openPayment = () => void apiCommands.openPaymentLink().catch(() => {});

export function AccountScreen({ onLogout, onNotificationsRead }: Props) {
  const appInfo = useAppInfo();
  const [subscription, setSubscription] = useState<SubscriptionInfo | null>(null);
  const [loading, setLoading] = useState(true);
  const [failed, setFailed] = useState(false);
  const [email, setEmail] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);
  const [refreshing, setRefreshing] = useState(false);
  const [notifications, setNotifications] = useState<NotificationItem[]>([]);
  const [notificationsLoading, setNotificationsLoading] = useState(true);
  const { busy: marking, run } = useBusy();
  const { busy: ending, run: runEnd } = useBusy();
  const alive = useAlive();

  const load = async (byUser: boolean) => {
    if (byUser) setRefreshing(true);
    const [sub, me] = await Promise.allSettled([apiCommands.subscription(), apiCommands.me()]);
    if (!alive()) return;
    if (sub.status === 'fulfilled') {
      setSubscription(sub.value);
      setFailed(false);
    } else {
      setFailed(true);
    }
    if (me.status === 'fulfilled' && !isAnonymous() && typeof me.value?.email === 'string' && me.value.email !== '') {
      setEmail(me.value.email);
    }
    setLoading(false);
    if (byUser) setRefreshing(false);
  };

  useEffect(() => {
    void load(false);
    apiCommands
      .notifications()
      .then(
        (answer) => {
          if (alive()) setNotifications(notificationList(answer?.items));
        },
        () => {},
      )
      .finally(() => {
        if (alive()) setNotificationsLoading(false);
      });
  }, []);
  useInterval(() => void load(false), RELOAD_MS);

  const accountId = getAccountId() ?? '—';
  const anonymous = isAnonymous();
  const unread = notifications.filter((n) => n.is_read === false).length;
  const endDate = formatEndDate(subscription?.subscription?.expires_at);

  const copyId = async () => {
    try {
      await writeClipboard(accountId);
    } catch {
      return;
    }
    setCopied(true);
    setTimeout(() => setCopied(false), CHECK_SHOWN_MS);
  };

  const markAllRead = () =>
    run(async () => {
      setNotifications((list) => list.map((n) => ({ ...n, is_read: true })));
      onNotificationsRead();
      try {
        await apiCommands.markNotificationsRead();
      } catch {
        // The list stays marked on the screen; the next visit shows the service's view.
      }
    });

  // The tunnel belongs to the session: it goes down before the session does, so that nothing is
  // left running that the login screen cannot stop and no restore record brings it back. Both ways
  // out share one guard, so a press while the disconnect runs ends nothing a second time.
  const endSession = (tellService: boolean) =>
    runEnd(async () => {
      await vpnController.disconnectWhateverRuns();
      if (tellService) await logout();
      clearSession();
      onLogout();
    });

  const freePlan =
    subscription !== null &&
    typeof subscription.data_limit === 'number' &&
    subscription.data_limit > 0 &&
    !subscription.subscription;

  return (
    <div class="account">
      {failed && !loading && (
        <div class="account-banner" data-testid="account-banner">
          <ErrorCodeChip
            text="Не удалось загрузить данные подписки"
            code={SUPPORT_CODES.subscriptionLoadFailed}
            appInfo={appInfo}
            className="chip-red"
          />
          <div class="btn-row">
            <button type="button" class="btn btn-neutral btn-small" disabled={refreshing} onClick={() => void load(true)}>
              {refreshing ? 'Обновляем…' : 'Обновить'}
            </button>
            <button
              type="button"
              class="btn btn-accent btn-small"
              disabled={ending}
              onClick={() => void endSession(false)}
            >
              Войти заново
            </button>
          </div>
        </div>
      )}

      <div class="card account-card">
        <div class="caption">Аккаунт</div>
        <div class="account-id-row">
          <span class="account-id" data-testid="account-id">
            {accountId}
          </span>
          <button type="button" class="icon-button" title="Скопировать" onClick={() => void copyId()}>
            {copied ? (
              <span class="copied-check">
                <CheckIcon />
              </span>
            ) : (
              <CopyIcon />
            )}
          </button>
        </div>
        {email !== null ? (
          <div class="account-email">{email}</div>
        ) : anonymous ? (
          <div class="account-anon">Анонимный аккаунт · Сохрани ID для входа</div>
        ) : null}
      </div>

      <div class="card" data-testid="subscription-card">
        <div class="card-header">
          <span class="caption">Подписка</span>
          <button type="button" class="card-action" title="Обновить" disabled={refreshing} onClick={() => void load(true)}>
            {refreshing ? '...' : '↻ Обновить'}
          </button>
        </div>
        {loading ? (
          <div class="pulse skeleton-group">
            <div class="skeleton skeleton-pill" style={{ width: '64px', height: '20px' }} />
            <div class="skeleton" style={{ width: '120px', height: '12px' }} />
          </div>
        ) : freePlan ? (
          <FreePlanUsage dataLimit={subscription!.data_limit!} dataUsed={subscription!.data_used ?? 0} onUpgrade={openPayment} />
        ) : subscription?.is_active ? (
          <div class="plan-active">
            <div class="plan-row">
              <span class="plan-badge">Активна</span>
              {endDate && <span class="plan-until">до {endDate}</span>}
            </div>
            <div class="plan-link">
              <button type="button" class="text-link" onClick={openPayment}>
                Продлить на {PRODUCT_SITE_DOMAIN} →
              </button>
            </div>
          </div>
        ) : (
          <div class="plan-none">
            <div class="plan-none-text">Нет подписки</div>
            <button type="button" class="text-link" onClick={openPayment}>
              Оформить подписку →
            </button>
          </div>
        )}
      </div>

      <div class="card notifications-card">
        <div class="card-header">
          <span class="caption notifications-caption">
            Уведомления
            {unread > 0 && (
              <span class="unread-badge" data-testid="unread-badge">
                {unread}
              </span>
            )}
          </span>
          {unread > 0 && (
            <button type="button" class="text-link" disabled={marking} onClick={() => void markAllRead()}>
              Отметить прочитанными
            </button>
          )}
        </div>
        <div class="notifications-body">
          {notificationsLoading ? (
            <div class="pulse skeleton-group">
              <div class="skeleton" style={{ height: '12px' }} />
              <div class="skeleton" style={{ height: '12px', width: '80%' }} />
              <div class="skeleton" style={{ height: '12px', width: '60%' }} />
            </div>
          ) : notifications.length === 0 ? (
            <div class="notifications-empty">Нет уведомлений</div>
          ) : (
            notifications.map((n) => (
              <div class="notification" key={n.id} data-testid="notification">
                <div class="notification-dot">{n.is_read === false && <span class="red-dot" />}</div>
                <div class="notification-text">
                  <div class={`notification-title ${n.is_read === false ? 'unread' : ''}`}>{String(n.title)}</div>
                  <div class="notification-body">{String(n.body)}</div>
                  <div class="notification-time">{formatRelativeTime(String(n.created_at))}</div>
                </div>
              </div>
            ))
          )}
        </div>
      </div>

      <button type="button" class="btn btn-danger btn-full" disabled={ending} onClick={() => void endSession(true)}>
        Выйти
      </button>
    </div>
  );
}
