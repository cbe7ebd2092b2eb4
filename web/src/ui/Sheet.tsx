import type { ComponentChildren } from 'preact';
import { useEffect, useRef } from 'preact/hooks';

interface Props {
  title: string;
  onClose: () => void;
  /** While set, the backdrop, "×" and Escape do nothing (work started from the sheet is running). */
  locked?: boolean;
  maxHeight?: string;
  children: ComponentChildren;
  testId?: string;
}

/**
 * A bottom sheet on the top layer; presses inside the panel never reach the backdrop. Escape does
 * what "×" does; one sheet is open at a time, so the key is the open sheet's.
 */
export function Sheet({ title, onClose, locked = false, maxHeight, children, testId }: Props) {
  const close = () => {
    if (!locked) onClose();
  };
  const latestClose = useRef(close);
  latestClose.current = close;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || e.isComposing) return;
      e.preventDefault();
      latestClose.current();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
  return (
    <div class="sheet-backdrop" onClick={close} data-testid={testId}>
      <div class="sheet" style={maxHeight ? { maxHeight } : undefined} onClick={(e) => e.stopPropagation()}>
        <div class="sheet-header">
          <span class="sheet-title">{title}</span>
          <button type="button" class="sheet-close" onClick={close} aria-label="Закрыть">
            ×
          </button>
        </div>
        <div class="sheet-body">{children}</div>
      </div>
    </div>
  );
}
