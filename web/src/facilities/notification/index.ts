// Desktop-notification facility client, loaded on first use.
import { invoke, pluginCommand } from '../../bridge/transport';

/** The web view's own answer when it has one, else the shell's. */
export async function isPermissionGranted(): Promise<boolean> {
  const own = globalThis.Notification?.permission;
  if (own === 'granted' || own === 'denied') return own === 'granted';
  return (await invoke<boolean>(pluginCommand('notification', 'is_permission_granted'))) === true;
}

export async function requestPermission(): Promise<string> {
  return invoke<string>(pluginCommand('notification', 'request_permission'));
}

export async function sendNotification(title: string, body: string): Promise<void> {
  await invoke(pluginCommand('notification', 'notify'), { options: { title, body } });
}
