import type { ComponentChildren } from 'preact';
import { appWindow } from '../bridge/facilities';
import { Wordmark } from '../shared/Wordmark';
import { isMacPlatform } from '../shared/platform';
import { CrossGlyph, MinusGlyph } from '../ui/icons';

const hide = () => void appWindow.hide().catch(() => {});
const minimize = () => void appWindow.minimize().catch(() => {});

interface CaptionProps {
  title: string;
  onClick: () => void;
  dangerHover?: boolean;
  children: ComponentChildren;
}

export function CaptionButton({ title, onClick, dangerHover = false, children }: CaptionProps) {
  return (
    <button type="button" class={`caption-button ${dangerHover ? 'danger' : ''}`} title={title} onClick={onClick}>
      {children}
    </button>
  );
}

export function TitleBar() {
  if (isMacPlatform()) {
    return (
      <div class="titlebar titlebar-mac" data-drag-region>
        <div class="traffic-lights">
          <button type="button" class="traffic-light red" title="Скрыть" onClick={hide}>
            <CrossGlyph size={6} />
          </button>
          <button type="button" class="traffic-light yellow" title="Свернуть" onClick={minimize}>
            <MinusGlyph size={6} />
          </button>
        </div>
        <div class="titlebar-centre" data-drag-region>
          <Wordmark size={16} />
        </div>
      </div>
    );
  }
  return (
    <div class="titlebar">
      <div class="titlebar-brand" data-drag-region>
        <Wordmark size={16} />
      </div>
      <div class="titlebar-stretch" data-drag-region />
      <CaptionButton title="Свернуть" onClick={minimize}>
        <MinusGlyph />
      </CaptionButton>
      <CaptionButton title="Скрыть" onClick={hide} dangerHover>
        <CrossGlyph />
      </CaptionButton>
    </div>
  );
}
