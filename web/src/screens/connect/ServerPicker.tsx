import { useEffect, useRef, useState } from 'preact/hooks';
import type { ServerInfo } from '../../session/models';
import { ChevronDownIcon } from '../../ui/icons';

export function serverLabel(server: ServerInfo): string {
  return `${server.country} · ${server.city}`;
}

interface Props {
  servers: ServerInfo[];
  selectedId: string;
  onSelect: (id: string) => void;
}

export function ServerPicker({ servers, selectedId, onSelect }: Props) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (root.current && !root.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open]);

  if (servers.length === 0) return null;
  const current = servers.find((s) => s.id === selectedId) ?? servers[0];

  return (
    <div class="server-picker" ref={root} data-testid="server-picker">
      {open && (
        <div class="server-list" role="listbox">
          {servers.map((server) => (
            <button
              type="button"
              key={server.id}
              class={`server-entry ${server.id === selectedId ? 'selected' : ''}`}
              onClick={() => {
                onSelect(server.id);
                setOpen(false);
              }}
            >
              {serverLabel(server)}
            </button>
          ))}
        </div>
      )}
      <button type="button" class="server-button" onClick={() => setOpen(!open)}>
        <span class="server-button-label">{current ? serverLabel(current) : 'Выбрать сервер'}</span>
        <ChevronDownIcon />
      </button>
    </div>
  );
}
