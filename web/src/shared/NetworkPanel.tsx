import { shellOpen } from '../bridge/facilities';
import { SUPPORT_CHAT_URL } from '../config';
import type { AppInfo } from './appInfo';
import { ManualDomainSheet } from './ManualDomainSheet';

const SHEET_HINT =
  'Только для экстренных случаев. Домен предоставляет служба поддержки, если приложение не может подключиться к серверу. Адрес проверяется на доступность перед сохранением.';

function openSupportChat() {
  shellOpen(SUPPORT_CHAT_URL).catch((e) => console.error('support chat:', e));
}

/** What a screen offers when the service cannot be reached: a host from support, or the chat. */
export function NetworkPanel({ onManualDomain }: { onManualDomain: () => void }) {
  return (
    <div class="network-panel" data-testid="network-panel">
      <div class="network-panel-title">Не удаётся подключиться к серверу</div>
      <div class="network-panel-text">
        Возможно, доступ заблокирован вашим провайдером. Укажите резервный домен от поддержки или напишите нам.
      </div>
      <button type="button" class="btn btn-accent btn-full" onClick={onManualDomain}>
        Указать домен вручную
      </button>
      <button type="button" class="btn btn-neutral btn-full" onClick={openSupportChat}>
        Написать в поддержку
      </button>
    </div>
  );
}

interface SheetProps {
  appInfo: AppInfo;
  onSaved: () => void;
  onReset: () => void;
  onClose: () => void;
}

/** The manual API host sheet as the network panel opens it, with the reset of a stored host. */
export function NetworkDomainSheet({ appInfo, onSaved, onReset, onClose }: SheetProps) {
  return (
    <ManualDomainSheet
      appInfo={appInfo}
      hint={SHEET_HINT}
      cancelClass="btn-neutral"
      onClose={onClose}
      onSaved={onSaved}
      onReset={onReset}
    />
  );
}
