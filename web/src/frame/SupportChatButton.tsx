import { shellOpen } from '../bridge/facilities';
import { SUPPORT_CHAT_URL } from '../config';
import { PlaneIcon } from '../ui/icons';

export function SupportChatButton() {
  const open = () => {
    shellOpen(SUPPORT_CHAT_URL).catch((e) => console.error('support chat:', e));
  };
  return (
    <button type="button" class="support-chat" onClick={open}>
      <PlaneIcon />
      <span>Чат поддержки 24/7</span>
    </button>
  );
}
