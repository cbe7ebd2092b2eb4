import { useEffect, useRef, useState } from 'preact/hooks';
import { backendCommands } from '../session/commands';
import {
  SESSION_EXPIRED_EVENT,
  clearSession,
  currentSessionGeneration,
  isLoggedIn,
  syncManualDomain,
} from '../session/session';
import { vpnController } from '../vpn/controller';
import { ConnectScreen } from '../screens/connect/ConnectScreen';
import { LoginScreen } from '../screens/login/LoginScreen';
import { AccountScreen } from '../screens/account/AccountScreen';
import { SettingsScreen } from '../screens/settings/SettingsScreen';
import { useAlive, useInterval } from '../shared/lifetime';
import { SUPPORT_CODES } from '../shared/supportCodes';
import { GearIcon, PersonIcon, ShieldIcon } from '../ui/icons';
import { NavButton } from './NavButton';
import { SupportChatButton } from './SupportChatButton';
import { TitleBar } from './TitleBar';
import { type EggType, matchEgg, pushKey } from './easterEggs';
import { pollNotifications } from './notificationPoll';

export const UPDATE_CHECK_INTERVAL_MS = 1_800_000;
export const NOTIFICATION_POLL_MS = 300_000;
const FIRST_POLL_MS = 3000;
const EXPIRY_NOTICE_MS = 3000;
const EGG_SHOWN_MS = 30_000;

type Tab = 'connect' | 'account' | 'settings';

export function AppRoot() {
  const [signedIn, setSignedIn] = useState(isLoggedIn);
  const [tab, setTab] = useState<Tab>('connect');
  const [egg, setEgg] = useState<EggType | null>(null);
  const [updateVersion, setUpdateVersion] = useState<string | null>(null);
  const [toast, setToast] = useState(false);
  const [unread, setUnread] = useState(0);
  const keyBuffer = useRef('');
  const eggRef = useRef<EggType | null>(null);
  const eggTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const lastUnread = useRef(-1);
  const pollNow = useRef<(() => void) | null>(null);
  const expiryPending = useRef(false);

  useEffect(() => {
    void syncManualDomain();
  }, []);

  const checkForUpdate = async () => {
    try {
      const updater = await import('../facilities/updater');
      const found = await updater.check();
      setUpdateVersion(found ? found.version : null);
    } catch {
      // The next check tries again.
    }
  };
  useEffect(() => void checkForUpdate(), []);
  useInterval(() => void checkForUpdate(), UPDATE_CHECK_INTERVAL_MS);

  // A poll answers for the sign-in it was started in; one that settles after a sign-out is dropped.
  const sessionAlive = useAlive(signedIn);
  const poll = async () => {
    const n = await pollNotifications(
      () => lastUnread.current,
      (count) => {
        if (sessionAlive()) setUnread(count);
      },
    );
    if (sessionAlive() && n !== null) lastUnread.current = n;
  };
  useEffect(() => {
    if (!signedIn) return;
    pollNow.current = () => void poll();
    const first = setTimeout(poll, FIRST_POLL_MS);
    return () => {
      clearTimeout(first);
      pollNow.current = null;
      lastUnread.current = -1;
      setUnread(0);
    };
  }, [signedIn]);
  useInterval(() => void poll(), signedIn ? NOTIFICATION_POLL_MS : null);

  useEffect(() => {
    const onExpired = () => {
      // One notice at a time; a session stored after this event is not ended by its timer.
      if (expiryPending.current) return;
      expiryPending.current = true;
      const generation = currentSessionGeneration();
      void vpnController.disconnectWhateverRuns().catch(() => {});
      setToast(true);
      setTimeout(() => {
        expiryPending.current = false;
        setToast(false);
        if (currentSessionGeneration() !== generation) return;
        clearSession();
        setSignedIn(false);
        setTab('connect');
      }, EXPIRY_NOTICE_MS);
    };
    window.addEventListener(SESSION_EXPIRED_EVENT, onExpired);
    return () => window.removeEventListener(SESSION_EXPIRED_EVENT, onExpired);
  }, []);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (typeof e.key !== 'string' || e.key.length !== 1) return;
      keyBuffer.current = pushKey(keyBuffer.current, e.key);
      const row = matchEgg(keyBuffer.current);
      if (!row) return;
      keyBuffer.current = '';
      if (eggRef.current === row.type) return;
      eggRef.current = row.type;
      setEgg(row.type);
      if (row.withLogs) backendCommands.collectLogs().catch((err) => console.error('collect_logs:', err));
      if (eggTimer.current !== null) clearTimeout(eggTimer.current);
      eggTimer.current = setTimeout(() => {
        eggTimer.current = null;
        eggRef.current = null;
        setEgg(null);
      }, EGG_SHOWN_MS);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  if (!signedIn) {
    return (
      <div class="app">
        <TitleBar />
        <SupportChatButton />
        <div class="content">
          <LoginScreen onLogin={() => setSignedIn(true)} />
        </div>
      </div>
    );
  }

  return (
    <div class="app">
      <TitleBar />
      <SupportChatButton />
      {toast && (
        <div class="toast" data-testid="session-toast">
          <div class="toast-box">
            Сессия истекла. Войдите снова{' '}
            <span class="toast-code">[{SUPPORT_CODES.sessionExpired}]</span>
          </div>
        </div>
      )}
      <div class="content">
        {tab === 'connect' && <ConnectScreen easterType={egg} />}
        {tab === 'account' && (
          <AccountScreen
            onLogout={() => setSignedIn(false)}
            onNotificationsRead={() => {
              setUnread(0);
              lastUnread.current = 0;
            }}
          />
        )}
        {tab === 'settings' && (
          <SettingsScreen updateVersion={updateVersion} onUpdateDone={() => setUpdateVersion(null)} />
        )}
      </div>
      <nav class="bottom-nav">
        <NavButton icon={<ShieldIcon />} label="VPN" active={tab === 'connect'} onClick={() => setTab('connect')} />
        <NavButton
          icon={<PersonIcon />}
          label="Аккаунт"
          active={tab === 'account'}
          dot={unread > 0}
          onClick={() => {
            setTab('account');
            pollNow.current?.();
          }}
        />
        <NavButton
          icon={<GearIcon />}
          label="Настройки"
          active={tab === 'settings'}
          dot={updateVersion !== null}
          onClick={() => setTab('settings')}
        />
      </nav>
    </div>
  );
}
