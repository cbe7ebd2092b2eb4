import { trayById } from '../bridge/facilities';
import { apiCommands } from '../session/session';
import type { NotificationItem } from '../session/models';
import { TOOLTIP_CONNECTED, TOOLTIP_DISCONNECTED, vpnController } from '../vpn/controller';

function unreadItems(items: unknown): NotificationItem[] {
  if (!Array.isArray(items)) return [];
  return items.filter(
    (item): item is NotificationItem =>
      typeof item === 'object' && item !== null && (item as NotificationItem).is_read === false,
  );
}

async function writeTooltip(unread: number): Promise<void> {
  try {
    const tray = await trayById('main');
    if (!tray) return;
    const base = vpnController.getState() === 'connected' ? TOOLTIP_CONNECTED : TOOLTIP_DISCONNECTED;
    await tray.setTooltip(unread > 0 ? `${base} · ${unread} уведомл.` : base);
  } catch {
    // The tooltip is a courtesy.
  }
}

async function notifyDesktop(fresh: NotificationItem[], unread: number): Promise<void> {
  try {
    const notification = await import('../facilities/notification');
    let granted = await notification.isPermissionGranted();
    if (!granted) granted = (await notification.requestPermission()) === 'granted';
    if (!granted) return;
    if (fresh.length === 1) await notification.sendNotification(String(fresh[0].title), String(fresh[0].body));
    else await notification.sendNotification('Tolvex', `${unread} непрочитанных уведомлений`);
  } catch {
    // Desktop notifications are optional.
  }
}

/**
 * One notification poll. `lastUnread` is the count of the previous poll (−1 before the first);
 * resolves with the new unread count, or null when the list could not be had.
 */
export async function pollNotifications(
  lastUnread: () => number,
  onCount: (unread: number) => void,
): Promise<number | null> {
  let items: unknown;
  try {
    items = (await apiCommands.notifications()).items;
  } catch {
    return null;
  }
  const unread = unreadItems(items);
  const n = unread.length;
  onCount(n);
  await writeTooltip(n);
  const last = lastUnread();
  if (last !== -1 && n > last) await notifyDesktop(unread.slice(0, n - last), n);
  return n;
}
