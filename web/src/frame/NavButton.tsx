import type { ComponentChildren } from 'preact';

interface Props {
  icon: ComponentChildren;
  label: string;
  active: boolean;
  onClick: () => void;
  dot?: boolean;
}

export function NavButton({ icon, label, active, onClick, dot = false }: Props) {
  return (
    <button type="button" class={`nav-button ${active ? 'active' : ''}`} onClick={onClick} data-tab={label}>
      <span class="nav-icon">
        {icon}
        {dot && <span class="red-dot" data-testid="nav-dot" />}
      </span>
      <span>{label}</span>
    </button>
  );
}
