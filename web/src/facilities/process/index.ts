// Process facility client, loaded on first use.
import { invoke, pluginCommand } from '../../bridge/transport';

export async function relaunch(): Promise<void> {
  await invoke(pluginCommand('process', 'restart'));
}
