// Update facility client, loaded on first use.
import { type CallOptions, channelId, invoke as rawInvoke, pluginCommand } from '../../bridge/transport';

// The shell answers a failure with a bare text; as an error object its detail reaches the screen.
async function invoke<T>(cmd: string, args: Record<string, unknown> = {}, options?: CallOptions): Promise<T> {
  try {
    return await rawInvoke<T>(cmd, args, options);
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
      // The download may take long; it stays pending as long as the shell reports its progress.
      const channel = channelId();
      await invoke(
        pluginCommand('updater', 'download'),
        { rid: found.rid, onEvent: channel },
        { progressEvent: `updater-progress-${channel}` },
      );
      await invoke(pluginCommand('updater', 'install'), { rid: found.rid });
    },
  };
}
