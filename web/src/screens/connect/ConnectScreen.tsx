import { useEffect, useRef, useState } from 'preact/hooks';
import { listen } from '../../bridge/transport';
import { PRICING_URL, PRODUCT_SITE_DOMAIN } from '../../config';
import type { EggType } from '../../frame/easterEggs';
import { errorText, isNetworkError } from '../../session/errors';
import { backendCommands } from '../../session/commands';
import { type ServerInfo, type SubscriptionInfo, isServerInfo } from '../../session/models';
import { apiCommands, removeManualDomain } from '../../session/session';
import { STORAGE_KEYS, readJsonArray, readKey, writeKey } from '../../session/storage';
import { ErrorCodeChip } from '../../shared/ErrorCodeChip';
import { NetworkDomainSheet, NetworkPanel } from '../../shared/NetworkPanel';
import { useAppInfo } from '../../shared/appInfo';
import { SUPPORT_CODES, type SupportCode } from '../../shared/supportCodes';
import { useAlive, useInterval } from '../../shared/lifetime';
import { type VpnState, formatUptime, vpnController } from '../../vpn/controller';
import { readBypassRu, readExcludedApps, readExcludedDomains } from '../../vpn/excluded';
import { LogoMark } from './LogoMark';
import { ServerPicker, serverLabel } from './ServerPicker';
import { EGG_PICTURES } from './pictures';

const STATUS_POLL_MS = 3000;
const URL_REPOLL_MS = 15_000;
// Until the first answer comes, a failed load is tried again, first this long after it failed
// and then twice as long after each further failure, up to the longest wait: a refusal that lasts
// costs a few calls an hour while the window sits in the tray.
const FIRST_LOAD_RETRY_MS = 5000;
const LONGEST_LOAD_RETRY_MS = 300_000;
const UPTIME_TICK_MS = 1000;

const LOOK: Record<VpnState, { label: string; rim: string; mark: string; dot: string; text: string; pulse: boolean }> = {
  disconnected: { label: 'Отключён', rim: '#374151', mark: '#4B5563', dot: '#4B5563', text: '#9CA3AF', pulse: false },
  connecting: { label: 'Подключение...', rim: '#FBBF24', mark: '#FBBF24', dot: '#FBBF24', text: '#FBBF24', pulse: true },
  connected: { label: 'Подключён', rim: '#22C55E', mark: '#4ADE80', dot: '#4ADE80', text: '#4ADE80', pulse: false },
  disconnecting: { label: 'Отключение...', rim: '#FBBF24', mark: '#FBBF24', dot: '#FBBF24', text: '#FBBF24', pulse: true },
  error: { label: 'Ошибка', rim: '#EF4444', mark: '#F87171', dot: '#F87171', text: '#9CA3AF', pulse: false },
};

const TEXT_LOAD_FAILED = 'Не удалось загрузить данные подписки';
const TEXT_NO_URL =
  'VPN-доступ настраивается на сервере. Попробуйте через 1–2 минуты или нажмите «Обновить».';

function cachedServers(): ServerInfo[] {
  return readJsonArray(STORAGE_KEYS.serversCache).filter((s): s is ServerInfo => isServerInfo(s) && s.enabled);
}

function enabledServers(info: SubscriptionInfo): ServerInfo[] {
  const list = Array.isArray(info.servers) ? info.servers : [];
  return list.filter((s): s is ServerInfo => isServerInfo(s) && s.enabled);
}

function isTransitional(state: VpnState): boolean {
  return state === 'connecting' || state === 'disconnecting';
}

interface ShownError {
  text: string;
  code: SupportCode;
}

/** A load that failed before any answer came; a new value for each failure. */
interface LoadFailure {
  network: boolean;
}

export function ConnectScreen({ easterType = null }: { easterType?: EggType | null }) {
  const appInfo = useAppInfo();
  const [state, setState] = useState<VpnState>(() => vpnController.getState());
  const [subscription, setSubscription] = useState<SubscriptionInfo | null>(null);
  const [uptime, setUptime] = useState(0);
  const [error, setError] = useState<ShownError | null>(null);
  const [servers, setServers] = useState<ServerInfo[]>(cachedServers);
  const [chosenId, setChosenId] = useState(() => readKey(STORAGE_KEYS.selectedServerId) ?? '');
  const [loadFailure, setLoadFailure] = useState<LoadFailure | null>(null);
  const [domainSheet, setDomainSheet] = useState(false);
  const alive = useAlive();
  const subscriptionRef = useRef<SubscriptionInfo | null>(null);
  const chosenRef = useRef(chosenId);
  const loadRetryMs = useRef(FIRST_LOAD_RETRY_MS);

  const keepSubscription = (info: SubscriptionInfo) => {
    subscriptionRef.current = info;
    setSubscription(info);
  };

  const choose = (id: string) => {
    chosenRef.current = id;
    setChosenId(id);
    writeKey(STORAGE_KEYS.selectedServerId, id);
  };

  const loadSubscription = async () => {
    let info: SubscriptionInfo;
    try {
      info = await apiCommands.subscription();
    } catch (failure) {
      // Once an answer is known a failed reload changes nothing on the screen.
      if (alive() && subscriptionRef.current === null) setLoadFailure({ network: isNetworkError(errorText(failure)) });
      return;
    }
    if (!alive()) return;
    setLoadFailure(null);
    keepSubscription(info);
    const enabled = enabledServers(info);
    if (enabled.length === 0) return;
    setServers(enabled);
    writeKey(STORAGE_KEYS.serversCache, JSON.stringify(enabled));
    if (!enabled.some((s) => s.id === chosenRef.current)) choose(enabled[0].id);
  };

  useEffect(() => {
    const unsubscribe = vpnController.subscribe((s) => {
      setState(s);
      if (s === 'connected') setError(null);
    });
    void loadSubscription();

    backendCommands.vpnStatus().then(
      (status) => {
        if (!alive() || vpnController.getState() !== 'disconnected') return;
        if (status.running) vpnController.forceConnected();
        if (status.connecting) vpnController.forceConnecting();
      },
      () => {},
    );

    const removers: (() => void)[] = [];
    const follow = (event: string, act: () => void) => {
      listen(event, act).then(
        (remove) => {
          if (alive()) removers.push(remove);
          else remove();
        },
        () => {},
      );
    };
    follow('vpn-reset-after-sleep', () => vpnController.forceDisconnected());
    follow('vpn-reconnecting-after-sleep', () => vpnController.forceConnecting());
    follow('vpn-reconnected-after-sleep', () => vpnController.forceConnected());

    return () => {
      unsubscribe();
      for (const remove of removers) remove();
    };
  }, []);

  useInterval(() => {
    backendCommands.vpnStatus().then(
      (status) => {
        if (!alive()) return;
        const s = vpnController.getState();
        if (!status.running && !status.connecting && s === 'connected') vpnController.forceDisconnected();
        if (status.running && s !== 'connected') vpnController.forceConnected();
        if (status.connecting && s === 'disconnected') vpnController.forceConnecting();
      },
      () => {},
    );
  }, STATUS_POLL_MS);

  useEffect(() => {
    if (loadFailure === null) return;
    const wait = loadRetryMs.current;
    loadRetryMs.current = Math.min(wait * 2, LONGEST_LOAD_RETRY_MS);
    const timer = setTimeout(() => void loadSubscription(), wait);
    return () => clearTimeout(timer);
  }, [loadFailure]);

  // A window shown again starts the waits afresh: the user is looking at the failure now.
  useEffect(() => {
    const onVisibility = () => {
      if (document.visibilityState !== 'visible') return;
      loadRetryMs.current = FIRST_LOAD_RETRY_MS;
      setLoadFailure((failure) => (failure === null ? null : { ...failure }));
    };
    document.addEventListener('visibilitychange', onVisibility);
    return () => document.removeEventListener('visibilitychange', onVisibility);
  }, []);

  const awaitingUrl = subscription !== null && subscription.is_active && !subscription.subscription_url;
  useInterval(() => void loadSubscription(), awaitingUrl ? URL_REPOLL_MS : null, subscription);

  useEffect(() => {
    if (state !== 'connected') setUptime(0);
  }, [state]);
  useInterval(() => setUptime(vpnController.getUptime()), state === 'connected' ? UPTIME_TICK_MS : null);

  const current = servers.find((s) => s.id === chosenId) ?? servers[0] ?? null;

  const show = (text: string, code: SupportCode) => {
    if (alive()) setError({ text, code });
  };

  const press = async () => {
    const s = vpnController.getState();
    if (s === 'connected') {
      await vpnController.disconnect();
      return;
    }
    if (s !== 'disconnected') return;
    setError(null);
    let info = subscriptionRef.current;
    if (info && info.is_active && !info.subscription_url) {
      try {
        info = await apiCommands.subscription();
      } catch {
        show(TEXT_LOAD_FAILED, SUPPORT_CODES.subscriptionLoadFailedAtConnect);
        return;
      }
      if (alive()) keepSubscription(info);
    }
    const url = info?.subscription_url;
    if (!url) {
      show(TEXT_NO_URL, SUPPORT_CODES.accessPendingAtConnect);
      return;
    }
    try {
      await vpnController.connect(
        url,
        readBypassRu(),
        readExcludedApps(),
        readExcludedDomains(),
        current ? current.input_host : null,
      );
    } catch (failure) {
      const text = errorText(failure);
      const engine = text.includes('упал сразу') || text.includes('не запустился') || text.includes('FATAL');
      show(text, engine ? SUPPORT_CODES.engineFailed : SUPPORT_CODES.connectFailed);
    }
  };

  const look = LOOK[state];
  const transitional = isTransitional(state);
  const disabled = transitional || (state !== 'connected' && !subscription?.is_active);
  const egg = easterType ? EGG_PICTURES[easterType] : null;

  return (
    <div
      class="connect"
      data-state={state}
      style={egg ? { background: `#111215 url("${egg.background}") center / contain no-repeat` } : undefined}
    >
      <div class="status-badge" style={{ color: look.text }} data-testid="status-badge">
        <span class={`status-dot ${look.pulse ? 'pulse' : ''}`} style={{ background: look.dot }} />
        <span>{look.label}</span>
      </div>

      <div class="connect-centre">
        <div class="connect-stack">
          <button
            type="button"
            class="connect-button"
            disabled={disabled}
            onClick={() => void press()}
            data-testid="connect-button"
          >
            {egg ? (
              <span class="connect-picture" style={{ backgroundImage: `url("${egg.button}")` }} data-testid="egg-button" />
            ) : (
              <LogoMark color={look.mark} />
            )}
            <span class={`connect-rim ${look.pulse ? 'pulse' : ''}`} style={{ borderColor: look.rim }} />
          </button>
          {state === 'connecting' && (
            <button type="button" class="connect-cancel" onClick={() => void vpnController.disconnect()}>
              Отмена
            </button>
          )}
        </div>
      </div>

      <div class="connect-info" data-testid="connect-info">
        {state === 'connected' ? (
          <>
            <div class="uptime">{formatUptime(uptime)}</div>
            {current && <div class="connect-server">{serverLabel(current)}</div>}
          </>
        ) : transitional ? (
          <>
            <div class="info-transitional pulse">{look.label}</div>
            <div class="info-faint">Потребуются права администратора</div>
          </>
        ) : subscription === null && loadFailure !== null ? (
          <div class="info-error">
            <ErrorCodeChip text={TEXT_LOAD_FAILED} code={SUPPORT_CODES.subscriptionLoadFailed} appInfo={appInfo} />
          </div>
        ) : subscription === null ? (
          <div class="info-faint">Загрузка…</div>
        ) : !subscription.is_active ? (
          <div class="info-faint">
            <ErrorCodeChip text="Нет активной подписки" code={SUPPORT_CODES.noSubscription} appInfo={appInfo} />
          </div>
        ) : !subscription.subscription_url ? (
          <div class="info-amber">
            <ErrorCodeChip text="VPN настраивается…" code={SUPPORT_CODES.accessPending} appInfo={appInfo} />
            <button type="button" class="info-refresh" onClick={() => void loadSubscription()}>
              Обновить
            </button>
          </div>
        ) : (
          <div class="info-faint">Нажмите для подключения</div>
        )}
      </div>

      <div class="connect-lower">
        {state !== 'connected' && !transitional && (
          <div class="connect-picker">
            <ServerPicker servers={servers} selectedId={chosenId} onSelect={choose} />
          </div>
        )}

        {error && (
          <div class="connect-error" data-testid="connect-error">
            <ErrorCodeChip text={error.text} code={error.code} appInfo={appInfo} />
          </div>
        )}

        <div class="connect-bottom">
          {subscription === null && loadFailure?.network && <NetworkPanel onManualDomain={() => setDomainSheet(true)} />}
          {subscription !== null && !subscription.is_active && (
            <div class="connect-offer">
              Оформите подписку на{' '}
              <a href={PRICING_URL} target="_blank" rel="noreferrer">
                {PRODUCT_SITE_DOMAIN}
              </a>
            </div>
          )}
        </div>
      </div>

      {domainSheet && (
        <NetworkDomainSheet
          appInfo={appInfo}
          onClose={() => setDomainSheet(false)}
          onSaved={() => {
            setDomainSheet(false);
            loadRetryMs.current = FIRST_LOAD_RETRY_MS;
            void loadSubscription();
          }}
          onReset={() => {
            setDomainSheet(false);
            loadRetryMs.current = FIRST_LOAD_RETRY_MS;
            void removeManualDomain().then(loadSubscription);
          }}
        />
      )}
    </div>
  );
}
