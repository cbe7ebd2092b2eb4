// Small line drawings in the current text colour.

const line = {
  fill: 'none',
  stroke: 'currentColor',
  'stroke-width': 1.5,
  'stroke-linecap': 'round',
  'stroke-linejoin': 'round',
} as const;

export function ShieldIcon() {
  return (
    <svg width="20" height="20" viewBox="0 0 20 20" aria-hidden="true">
      <path {...line} d="M10 2.2 L16.2 4.6 V9.4 C16.2 13.3 13.6 16.4 10 17.8 C6.4 16.4 3.8 13.3 3.8 9.4 V4.6 Z" />
    </svg>
  );
}

export function PersonIcon() {
  return (
    <svg width="20" height="20" viewBox="0 0 20 20" aria-hidden="true">
      <circle {...line} cx="10" cy="6.5" r="3.2" />
      <path {...line} d="M3.8 17.2 C4.6 13.6 7 11.8 10 11.8 C13 11.8 15.4 13.6 16.2 17.2" />
    </svg>
  );
}

export function GearIcon() {
  const teeth = Array.from({ length: 8 }, (_, i) => (
    <rect x="8.6" y="1.4" width="2.8" height="4" rx="0.6" transform={`rotate(${i * 45} 10 10)`} />
  ));
  return (
    <svg width="20" height="20" viewBox="0 0 20 20" aria-hidden="true" fill="currentColor">
      {teeth}
      <path fill-rule="evenodd" d="M10 4.2 A5.8 5.8 0 1 1 9.99 4.2 Z M10 7.6 A2.4 2.4 0 1 0 10.01 7.6 Z" />
    </svg>
  );
}

export function PlaneIcon() {
  return (
    <svg width="14" height="14" viewBox="0 0 14 14" aria-hidden="true" fill="#ffffff">
      <path d="M13.4 0.8 L0.6 5.9 C0.1 6.1 0.1 6.8 0.6 7 L3.9 8.3 L5.2 12.6 C5.3 13 5.8 13.1 6.1 12.8 L8 10.9 L11 13.1 C11.4 13.4 11.9 13.2 12 12.7 L13.9 1.4 C14 1 13.7 0.7 13.4 0.8 Z M5.3 8.6 L11.3 3.4 L6.2 9.3 L5.9 11 Z" />
    </svg>
  );
}

export function ClipboardIcon() {
  return (
    <svg width="12" height="12" viewBox="0 0 12 12" aria-hidden="true" class="icon-clipboard">
      <rect {...line} x="2.2" y="2.2" width="7.6" height="9" rx="1.2" />
      <rect {...line} x="4" y="0.9" width="4" height="2.2" rx="0.6" />
    </svg>
  );
}

export function CopyIcon() {
  return (
    <svg width="14" height="14" viewBox="0 0 14 14" aria-hidden="true" class="icon-copy">
      <rect {...line} x="4.5" y="4.5" width="8" height="8" rx="1.5" />
      <path {...line} d="M9.5 2.5 V2.2 C9.5 1.5 9 1 8.3 1 H2.2 C1.5 1 1 1.5 1 2.2 V8.3 C1 9 1.5 9.5 2.2 9.5 H2.5" />
    </svg>
  );
}

export function CheckFilledIcon() {
  return (
    <svg width="12" height="12" viewBox="0 0 12 12" aria-hidden="true" class="icon-check">
      <circle cx="6" cy="6" r="6" fill="#4ade80" />
      <path d="M3.4 6.2 L5.2 8 L8.7 4.3" fill="none" stroke="#0a0a0f" stroke-width="1.5" stroke-linecap="round" />
    </svg>
  );
}

export function CheckIcon({ size = 14 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 14 14" aria-hidden="true" class="icon-check">
      <path {...line} d="M2.5 7.4 L5.6 10.4 L11.5 3.8" />
    </svg>
  );
}

export function ChevronDownIcon() {
  return (
    <svg width="12" height="12" viewBox="0 0 12 12" aria-hidden="true">
      <path {...line} d="M3 4.5 L6 7.5 L9 4.5" />
    </svg>
  );
}

export function PencilIcon() {
  return (
    <svg width="14" height="14" viewBox="0 0 14 14" aria-hidden="true">
      <path {...line} d="M9.6 2 L12 4.4 L5 11.4 L2 12 L2.6 9 Z" />
    </svg>
  );
}

export function CrossGlyph({ size = 10 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 10 10" aria-hidden="true">
      <path {...line} d="M1.5 1.5 L8.5 8.5 M8.5 1.5 L1.5 8.5" />
    </svg>
  );
}

export function MinusGlyph({ size = 10 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 10 10" aria-hidden="true">
      <path {...line} d="M1 5 H9" />
    </svg>
  );
}
