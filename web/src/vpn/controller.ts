// The one connection controller of the interface; it outlives the screens.
import { imageFromBytes, trayById } from '../bridge/facilities';
import { backendCommands } from '../session/commands';
import { errorText } from '../session/errors';
import { isMacPlatform } from '../shared/platform';
import { trayIconConnected, trayIconDisconnected } from './trayIcons';

export type VpnState = 'disconnected' | 'connecting' | 'connected' | 'disconnecting' | 'error';
export type StateListener = (state: VpnState) => void;

export const TOOLTIP_CONNECTED = 'Tolvex — Подключён';
export const TOOLTIP_DISCONNECTED = 'Tolvex — Отключён';
const ERROR_SHOWN_MS = 2000;
// The backend's answer to a connect that the user's own disconnect cancelled. The disconnect
// already shows "disconnected", so this answer is no failure to show.
const CONNECT_CANCELLED = 'Подключение отменено';

// Shell images made from the two tray pictures, once each; a failed load is tried again next time.
const trayImages = new Map<string, number>();

async function trayImage(dataUrl: string): Promise<number> {
  const known = trayImages.get(dataUrl);
  if (known !== undefined) return known;
  const base64 = dataUrl.slice(dataUrl.indexOf(',') + 1);
  const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  const rid = await imageFromBytes(bytes);
  trayImages.set(dataUrl, rid);
  return rid;
}

export async function updateTrayForState(connected: boolean): Promise<void> {
  try {
    const tray = await trayById('main');
    if (!tray) return;
    if (isMacPlatform()) {
      const image = await trayImage(connected ? trayIconConnected : trayIconDisconnected);
      await tray.setIcon(image);
      await tray.setIconAsTemplate(connected);
    }
    await tray.setTooltip(connected ? TOOLTIP_CONNECTED : TOOLTIP_DISCONNECTED);
  } catch {
    // The tray is a courtesy; the native side keeps its own state.
  }
}

export class VpnController {
  private state: VpnState = 'disconnected';
  private listeners: StateListener[] = [];
  private uptimeStart: number | null = null;

  subscribe(listener: StateListener): () => void {
    this.listeners.push(listener);
    return () => {
      this.listeners = this.listeners.filter((l) => l !== listener);
    };
  }

  getState(): VpnState {
    return this.state;
  }

  getUptime(): number {
    if (this.uptimeStart === null) return 0;
    return Math.floor((Date.now() - this.uptimeStart) / 1000);
  }

  emit(state: VpnState): void {
    this.state = state;
    for (const listener of [...this.listeners]) listener(state);
    if (state === 'connected') void updateTrayForState(true);
    else if (state === 'disconnected' || state === 'error') void updateTrayForState(false);
  }

  forceConnected(): void {
    if (this.uptimeStart === null) this.uptimeStart = Date.now();
    this.emit('connected');
  }

  forceConnecting(): void {
    this.emit('connecting');
  }

  forceDisconnected(): void {
    this.uptimeStart = null;
    this.emit('disconnected');
  }

  async connect(
    subscriptionUrl: string,
    bypassRu = true,
    excludedApps: string[] = [],
    excludedDomains: string[] = [],
    preferredRelayHost?: string | null,
  ): Promise<void> {
    if (this.state !== 'disconnected') return;
    this.emit('connecting');
    try {
      await backendCommands.vpnConnect({
        subscriptionUrl,
        bypassRu,
        excludedApps,
        excludedDomains,
        preferredRelayHost: preferredRelayHost ?? null,
      });
    } catch (failure) {
      if (errorText(failure) === CONNECT_CANCELLED) return;
      console.error('VPN connect error:', failure);
      this.emit('error');
      setTimeout(() => this.emit('disconnected'), ERROR_SHOWN_MS);
      throw failure;
    }
    if (this.uptimeStart === null) this.uptimeStart = Date.now();
    this.emit('connected');
  }

  async disconnect(): Promise<void> {
    if (this.state !== 'connected' && this.state !== 'connecting') return;
    await this.stop();
  }

  /**
   * Takes the tunnel down when the backend says it runs or is starting, whatever this page has
   * seen: the backend brings it up by itself (after sleep, the restore at start) while no screen
   * follows it. A status that cannot be read counts as running.
   */
  async disconnectWhateverRuns(): Promise<void> {
    const up = await backendCommands
      .vpnStatus()
      .then((status) => status.running || status.connecting)
      .catch(() => true);
    if (up || this.state === 'connected' || this.state === 'connecting') await this.stop();
  }

  private async stop(): Promise<void> {
    this.emit('disconnecting');
    try {
      await backendCommands.vpnDisconnect();
    } catch (failure) {
      console.error('VPN disconnect error:', failure);
    }
    this.uptimeStart = null;
    this.emit('disconnected');
  }
}

export const vpnController = new VpnController();

export function formatUptime(seconds: number): string {
  const hours = Math.floor(seconds / 3600);
  const minutes = Math.floor((seconds % 3600) / 60);
  const secs = seconds % 60;
  const two = (n: number) => String(n).padStart(2, '0');
  return hours > 0 ? `${hours}:${two(minutes)}:${two(secs)}` : `${two(minutes)}:${two(secs)}`;
}
