// Thin clients of the shell facilities that the main script uses at every start.
import { invoke, pluginCommand } from './transport';

const WINDOW = { label: 'main' };

export const appWindow = {
  hide: () => invoke<null>(pluginCommand('window', 'hide'), WINDOW),
  minimize: () => invoke<null>(pluginCommand('window', 'minimize'), WINDOW),
  startDragging: () => invoke<null>(pluginCommand('window', 'start_dragging'), WINDOW),
};

export function getVersion(): Promise<string> {
  return invoke<string>(pluginCommand('app', 'version'));
}

export interface TrayIcon {
  setTooltip(tooltip: string): Promise<null>;
  setIcon(image: number | null): Promise<null>;
  setIconAsTemplate(asTemplate: boolean): Promise<null>;
}

/** The tray icon with this id, or null when the native side has none. */
export async function trayById(id: string): Promise<TrayIcon | null> {
  const rid = await invoke<string | null>(pluginCommand('tray', 'get_by_id'), { id });
  if (rid === null || rid === undefined) return null;
  return {
    setTooltip: (tooltip) => invoke(pluginCommand('tray', 'set_tooltip'), { rid, tooltip }),
    setIcon: (icon) => invoke(pluginCommand('tray', 'set_icon'), { rid, icon }),
    setIconAsTemplate: (asTemplate) =>
      invoke(pluginCommand('tray', 'set_icon_as_template'), { rid, asTemplate }),
  };
}

/** Turns encoded picture bytes into a shell image; resolves with its resource id. */
export function imageFromBytes(bytes: Uint8Array): Promise<number> {
  return invoke<number>(pluginCommand('image', 'from_bytes'), { bytes: Array.from(bytes) });
}

/** Opens `path` with the system's default handler, or with the program named by `with`. */
export function shellOpen(path: string, withProgram?: string): Promise<null> {
  const args: Record<string, unknown> = { path };
  if (withProgram !== undefined) args.with = withProgram;
  return invoke<null>(pluginCommand('shell', 'open'), args);
}
