// Update facility client, loaded on first use.
import { channelId, invoke as rawInvoke, pluginCommand } from '../../bridge/transport';

// The shell answers a failure with a bare text; as an error object its detail reaches the screen.
async function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return await rawInvoke<T>(cmd, args);
  } catch (failure) {
    throw failure instanceof Error ? failure : new Error(String(failure));
  }
}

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
