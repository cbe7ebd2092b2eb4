import { useState } from 'preact/hooks';
import { checkManualDomain, readManualDomain, saveManualDomain } from '../session/session';
import { useBusy } from './busy';
import { hostToStore } from './manualDomain';
import type { AppInfo } from './appInfo';
import { ErrorCodeChip } from './ErrorCodeChip';
import { HostField } from './HostField';
import { SUPPORT_CODES } from './supportCodes';
import { Sheet } from '../ui/Sheet';

const EMPTY = 'Введите домен';
const UNREACHABLE = 'К сожалению, данный домен недоступен из вашей сети';

interface Props {
  appInfo: AppInfo;
  hint: string;
  cancelClass: 'btn-neutral' | 'btn-quiet';
  /** Offers "Сбросить сохранённый домен" while a host is stored. */
  onReset?: () => void;
  onSaved: (domain: string) => void;
  onClose: () => void;
}

/** The manual API host sheet: the host is checked for reachability before it is stored. */
export function ManualDomainSheet({ appInfo, hint, cancelClass, onReset, onSaved, onClose }: Props) {
  const [domain, setDomain] = useState(() => readManualDomain() ?? '');
  const { busy: checking, run } = useBusy();
  const [error, setError] = useState<string | null>(null);
  const save = () => {
    const host = hostToStore(domain);
    if (host === null) {
      setError(EMPTY);
      return;
    }
    // The field shows what is checked and stored.
    setDomain(host);
    setError(null);
    return run(async () => {
      if (await checkManualDomain(host)) {
        await saveManualDomain(host);
        onSaved(host);
      } else {
        setError(UNREACHABLE);
      }
    });
  };

  return (
    <Sheet title="Домен API вручную" onClose={onClose} locked={checking} testId="manual-domain-sheet">
      <HostField
        placeholder="api.example.com"
        value={domain}
        disabled={checking}
        onValue={(text) => {
          setDomain(text);
          setError(null);
        }}
        onEnter={() => void save()}
      />
      <div class="hint">{hint}</div>
      {error !== null && (
        <div class="error-line">
          <ErrorCodeChip text={error} code={SUPPORT_CODES.manualDomain} appInfo={appInfo} className="chip-red" />
        </div>
      )}
      {onReset && readManualDomain() !== null && (
        <button type="button" class="reset-domain" disabled={checking} onClick={onReset}>
          Сбросить сохранённый домен
        </button>
      )}
      <div class="btn-row">
        <button type="button" class={`btn ${cancelClass}`} disabled={checking} onClick={onClose}>
          Отмена
        </button>
        <button type="button" class="btn btn-accent" disabled={checking} onClick={() => void save()}>
          {checking ? 'Проверка…' : 'Сохранить'}
        </button>
      </div>
    </Sheet>
  );
}
