import { useEffect, useRef, useState } from 'preact/hooks';
import { backendCommands } from '../../session/commands';
import { errorText } from '../../session/errors';
import { apiCommands } from '../../session/session';
import { useBusy } from '../../shared/busy';
import { useAlive } from '../../shared/lifetime';
import { Sheet } from '../../ui/Sheet';
import { CheckIcon } from '../../ui/icons';

export const REPORT_MAX_LENGTH = 2000;
const FOCUS_DELAY_MS = 50;
const CLOSE_AFTER_SENT_MS = 1800;
const FIELD_ERROR = 'Опишите проблему — или включите «Прикрепить техническую информацию»';

async function technicalInfo(): Promise<string | null> {
  try {
    const info = await backendCommands.technicalInfo();
    return typeof info === 'string' && info !== '' ? info : null;
  } catch {
    return null;
  }
}

/** The problem report; it exists only while open, so each opening starts afresh. */
export function ReportSheet({ onClose }: { onClose: () => void }) {
  const [text, setText] = useState('');
  const [attach, setAttach] = useState(true);
  const { busy: sending, run } = useBusy();
  const [sent, setSent] = useState(false);
  const [sendError, setSendError] = useState<string | null>(null);
  const [fieldError, setFieldError] = useState<string | null>(null);
  const area = useRef<HTMLTextAreaElement>(null);
  const alive = useAlive();

  useEffect(() => {
    const timer = setTimeout(() => area.current?.focus(), FOCUS_DELAY_MS);
    return () => clearTimeout(timer);
  }, []);

  const send = () => {
    if (sent) return;
    const message = text.trim();
    if (!attach && message === '') {
      setFieldError(FIELD_ERROR);
      return;
    }
    setFieldError(null);
    setSendError(null);
    return run(async () => {
      try {
        const info = attach ? await technicalInfo() : null;
        await apiCommands.supportReport(message === '' ? null : message, info);
        if (!alive()) return;
        setSent(true);
        // Only this opening closes itself; a sheet opened again later is left alone.
        setTimeout(() => {
          if (alive()) onClose();
        }, CLOSE_AFTER_SENT_MS);
      } catch (failure) {
        if (alive()) setSendError(`Ошибка отправки: ${errorText(failure)}`);
      }
    });
  };

  return (
    <Sheet title="Сообщить о проблеме" onClose={onClose} locked={sending} maxHeight="80vh" testId="report-sheet">
      <textarea
        ref={area}
        class={`field report-text ${fieldError ? 'invalid' : ''}`}
        rows={4}
        maxLength={REPORT_MAX_LENGTH}
        placeholder="Опишите проблему..."
        value={text}
        onInput={(e) => {
          setText(e.currentTarget.value);
          setFieldError(null);
          setSendError(null);
        }}
      />
      <div class="report-counter" data-testid="report-counter">
        {text.length}/{REPORT_MAX_LENGTH}
      </div>
      {fieldError && <div class="error-line">{fieldError}</div>}
      <button
        type="button"
        class="attach-row"
        onClick={() => {
          setAttach(!attach);
          setFieldError(null);
          setSendError(null);
        }}
        data-testid="attach"
        aria-pressed={attach}
      >
        <span class={`checkbox ${attach ? 'on' : ''}`}>{attach && <CheckIcon size={10} />}</span>
        <span class="attach-text">
          <span class="attach-title">Прикрепить техническую информацию</span>
          <span class="attach-note">
            Не содержит личных данных — только технические сведения о работе приложения. Значительно увеличивает шансы
            на быстрое исправление.
          </span>
        </span>
      </button>
      {sendError && <div class="error-box">{sendError}</div>}
      {sent && <div class="success-box">Сообщение отправлено. Спасибо!</div>}
      <div class="btn-row">
        <button type="button" class="btn btn-quiet" disabled={sending} onClick={onClose}>
          Отмена
        </button>
        <button type="button" class="btn btn-accent" disabled={sending || sent} onClick={() => void send()}>
          {sending ? 'Отправка…' : 'Отправить'}
        </button>
      </div>
    </Sheet>
  );
}
