// The two 32 × 32 tray pictures (grey with alpha), drawn by tools/art.mjs and carried inline.
import connected from '../../generated/tray-connected.png?inline';
import disconnected from '../../generated/tray-disconnected.png?inline';

export const trayIconConnected: string = connected;
export const trayIconDisconnected: string = disconnected;
