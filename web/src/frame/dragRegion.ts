import { appWindow } from '../bridge/facilities';

/** Left-button presses on an element marked as drag region start moving the window. */
export function installDragRegions(): void {
  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0) return;
    const target = e.target;
    if (!(target instanceof Element) || !target.hasAttribute('data-drag-region')) return;
    e.preventDefault();
    appWindow.startDragging().catch(() => {});
  });
}
