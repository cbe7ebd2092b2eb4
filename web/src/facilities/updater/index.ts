// Update facility client, loaded on first use.
import { channelId, invoke, pluginCommand } from '../../bridge/transport';

export interface Update {
  rid: number;
  currentVersion: string;
  version: string;
  date?: string;
  body?: string;
  downloadAndInstall(): Promise<void>;
}

interface UpdateMetadata {
  rid: number;
  currentVersion: string;
  version: string;
  date?: string;
  body?: string;
}

/** Resolves with the update the feed offers, or null when the installed version is current. */
export async function check(): Promise<Update | null> {
  const found = await invoke<UpdateMetadata | null>(pluginCommand('updater', 'check'));
  if (!found) return null;
  return {
    ...found,
    async downloadAndInstall() {
      await invoke(pluginCommand('updater', 'download'), { rid: found.rid, onEvent: channelId() });
      await invoke(pluginCommand('updater', 'install'), { rid: found.rid });
    },
  };
}
