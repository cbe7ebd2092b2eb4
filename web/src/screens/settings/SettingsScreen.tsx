import { useEffect, useState } from 'preact/hooks';
import { backendCommands } from '../../session/commands';
import type { AppEntry } from '../../session/models';
import { readManualDomain, removeManualDomain } from '../../session/session';
import { STORAGE_KEYS, writeKey } from '../../session/storage';
import { ErrorCodeChip } from '../../shared/ErrorCodeChip';
import { HostField } from '../../shared/HostField';
import { ManualDomainSheet } from '../../shared/ManualDomainSheet';
import { useAppInfo } from '../../shared/appInfo';
import { useAlive } from '../../shared/lifetime';
import { SUPPORT_CODES } from '../../shared/supportCodes';
import { AutoFocusInput } from '../../ui/AutoFocusInput';
import { Sheet } from '../../ui/Sheet';
import { Switch } from '../../ui/Switch';
import { CheckIcon, PencilIcon } from '../../ui/icons';
import {
  addExcludedDomain,
  readBypassRu,
  readExcludedApps,
  readExcludedDomains,
  removeExcludedDomain,
  replaceExcludedDomain,
  siteName,
  writeExcludedApps,
} from '../../vpn/excluded';
import { ReportSheet } from './ReportSheet';
import { updateErrorText } from './updateErrorText';

const DOMAIN_HINT = 'Введите домен, который выдала поддержка. Адрес проверяется на доступность перед сохранением.';

type OpenSheet = { kind: 'site'; editing: string | null } | { kind: 'apps' } | { kind: 'domain' } | { kind: 'report' };

interface Props {
  updateVersion?: string | null;
  onUpdateDone?: () => void;
}

function appEntries(value: unknown): AppEntry[] {
  if (!Array.isArray(value)) return [];
  return value.filter(
    (a): a is AppEntry =>
      typeof a === 'object' && a !== null && typeof a.name === 'string' && typeof a.process_name === 'string',
  );
}

export function SettingsScreen({ updateVersion = null, onUpdateDone }: Props) {
  const appInfo = useAppInfo();
  const [bypass, setBypass] = useState(readBypassRu);
  const [excludedApps, setExcludedApps] = useState(readExcludedApps);
  const [sites, setSites] = useState(readExcludedDomains);
  const [manualHost, setManualHost] = useState(readManualDomain);
  const [autostart, setAutostart] = useState<boolean | null>(null);
  const [autostartFailed, setAutostartFailed] = useState(false);
  const [updateBusy, setUpdateBusy] = useState(false);
  const [updateMessage, setUpdateMessage] = useState<string | null>(null);
  const [sheet, setSheet] = useState<OpenSheet | null>(null);
  const [apps, setApps] = useState<AppEntry[]>([]);
  const [appsLoading, setAppsLoading] = useState(false);
  const alive = useAlive();

  useEffect(() => {
    backendCommands.autostartEnabled().then(
      (on) => {
        if (alive() && typeof on === 'boolean') setAutostart(on);
      },
      () => {},
    );
  }, []);

  const runUpdate = async () => {
    setUpdateMessage(null);
    setUpdateBusy(true);
    try {
      const updater = await import('../../facilities/updater');
      const process = await import('../../facilities/process');
      const found = await updater.check();
      if (!found) {
        if (alive()) setUpdateMessage('Установлена последняя версия.');
        onUpdateDone?.();
        return;
      }
      await found.downloadAndInstall();
      if (alive()) setUpdateMessage('Обновление установлено, перезапуск…');
      await process.relaunch();
    } catch (failure) {
      console.error('update failed:', failure);
      if (alive()) setUpdateMessage(updateErrorText(failure));
    } finally {
      if (alive()) setUpdateBusy(false);
    }
  };

  const flipBypass = () => {
    const next = !bypass;
    setBypass(next);
    writeKey(STORAGE_KEYS.bypassRu, next ? 'true' : 'false');
  };

  const storeApps = (list: string[]) => {
    setExcludedApps(list);
    writeExcludedApps(list);
  };

  const openPicker = async () => {
    setSheet({ kind: 'apps' });
    if (apps.length > 0) return;
    setAppsLoading(true);
    try {
      const list = appEntries(await backendCommands.listApps());
      if (alive()) setApps(list);
    } catch {
      // "Приложения не найдены"; the next opening asks again.
    } finally {
      if (alive()) setAppsLoading(false);
    }
  };

  const flipAutostart = async () => {
    const next = !autostart;
    setAutostartFailed(false);
    try {
      await backendCommands.autostartSet(next);
      if (alive()) setAutostart(next);
    } catch (failure) {
      console.error('autostart_set error:', failure);
      if (alive()) setAutostartFailed(true);
    }
  };

  const appLabel = (processName: string) => apps.find((a) => a.process_name === processName)?.name ?? processName;
  const close = () => setSheet(null);

  return (
    <div class="settings">
      <div class="card" data-testid="card-updates">
        <div class="section-label">Обновления</div>
        {updateVersion && updateMessage === null && <div class="update-found">Найдено обновление {updateVersion}</div>}
        <button
          type="button"
          class={`btn btn-full ${updateVersion ? 'btn-accent' : 'btn-neutral'}`}
          disabled={updateBusy}
          onClick={() => void runUpdate()}
        >
          {updateBusy ? 'Загрузка…' : updateVersion ? 'Обновить' : 'Проверить обновления'}
        </button>
        {updateMessage !== null && (
          <div class="update-message" data-testid="update-message">
            {updateMessage.startsWith('Не удалось') ? (
              <ErrorCodeChip text={updateMessage} code={SUPPORT_CODES.updateFailed} appInfo={appInfo} />
            ) : (
              updateMessage
            )}
          </div>
        )}
      </div>

      <div class="card" data-testid="card-routing">
        <div class="section-label">Маршрутизация</div>
        <button type="button" class="toggle-row" onClick={flipBypass} data-testid="bypass-row">
          <span class="toggle-text">
            <span class="toggle-title">Российские сервисы без VPN</span>
            <span class="toggle-note">.ru, .рф и российские IP — напрямую</span>
          </span>
          <Switch on={bypass} />
        </button>
      </div>

      <div class="card" data-testid="card-sites">
        <div class="card-row">
          <div class="section-label tight">Сайты-исключения из VPN</div>
          <button type="button" class="text-link" onClick={() => setSheet({ kind: 'site', editing: null })}>
            + Добавить
          </button>
        </div>
        <div class="card-description">Эти сайты работают напрямую, минуя VPN — даже при выключенном тумблере выше</div>
        {sites.length === 0 ? (
          <div class="empty-line">Нет сайтов-исключений</div>
        ) : (
          <>
            <div class="site-list">
              {sites.map((site) => (
                <div class="list-row site-row" key={site} data-testid="site-row">
                  <span class="site-name">{site}</span>
                  <button
                    type="button"
                    class="icon-button"
                    title="Редактировать"
                    onClick={() => setSheet({ kind: 'site', editing: site })}
                  >
                    <PencilIcon />
                  </button>
                  <button
                    type="button"
                    class="icon-button delete"
                    title="Удалить"
                    onClick={() => setSites(removeExcludedDomain(site))}
                  >
                    ×
                  </button>
                </div>
              ))}
            </div>
            <div class="reconnect-note">Изменения применятся после переподключения VPN</div>
          </>
        )}
      </div>

      <div class="card" data-testid="card-apps">
        <div class="card-row">
          <div class="section-label tight">Исключения из VPN</div>
          <button type="button" class="text-link" onClick={() => void openPicker()}>
            + Добавить
          </button>
        </div>
        <div class="card-description">Эти приложения работают напрямую, минуя VPN</div>
        {excludedApps.length === 0 ? (
          <div class="empty-line">Нет исключений — весь трафик через VPN</div>
        ) : (
          <div class="chips">
            {excludedApps.map((processName) => (
              <span class="chip" key={processName} data-testid="app-chip">
                <span>{appLabel(processName)}</span>
                <button
                  type="button"
                  class="chip-remove"
                  title="Удалить"
                  onClick={() => storeApps(excludedApps.filter((p) => p !== processName))}
                >
                  ×
                </button>
              </span>
            ))}
          </div>
        )}
      </div>

      {autostart !== null && (
        <div class="card" data-testid="card-autostart">
          <div class="section-label">Приложение</div>
          <button type="button" class="toggle-row" onClick={() => void flipAutostart()} data-testid="autostart-row">
            <span class="toggle-title">Автозапуск при старте Windows</span>
            <Switch on={autostart} />
          </button>
          {autostartFailed && (
            <div class="error-line autostart-error">
              <ErrorCodeChip
                text="Для автозапуска нужны права администратора"
                code={SUPPORT_CODES.autostartFailed}
                appInfo={appInfo}
                className="chip-red"
              />
            </div>
          )}
        </div>
      )}

      <div class="card" data-testid="card-domain">
        <div class="section-label">Домен подключения</div>
        {manualHost !== null ? (
          <>
            <div class="list-row domain-box">{manualHost}</div>
            <div class="btn-row">
              <button type="button" class="btn btn-neutral btn-small" onClick={() => setSheet({ kind: 'domain' })}>
                Изменить домен
              </button>
              <button
                type="button"
                class="btn btn-quiet btn-small"
                onClick={() => {
                  void removeManualDomain();
                  setManualHost(null);
                }}
              >
                Сбросить
              </button>
            </div>
          </>
        ) : (
          <button type="button" class="btn btn-neutral btn-full btn-small" onClick={() => setSheet({ kind: 'domain' })}>
            Указать домен API вручную
          </button>
        )}
        <div class="card-description after">
          Только для экстренных случаев. Домен предоставляется службой поддержки, если основной адрес недоступен.
        </div>
      </div>

      <div class="card" data-testid="card-support">
        <div class="section-label">Поддержка</div>
        <button type="button" class="btn btn-neutral btn-full" onClick={() => setSheet({ kind: 'report' })}>
          Сообщить о проблеме
        </button>
      </div>

      {sheet?.kind === 'site' && (
        <SiteSheet
          editing={sheet.editing}
          onClose={close}
          onSave={(host) => {
            setSites(sheet.editing === null ? addExcludedDomain(host) : replaceExcludedDomain(sheet.editing, host));
            close();
          }}
        />
      )}
      {sheet?.kind === 'apps' && (
        <AppPicker
          apps={apps}
          loading={appsLoading}
          excluded={excludedApps}
          onToggle={(processName) =>
            storeApps(
              excludedApps.includes(processName)
                ? excludedApps.filter((p) => p !== processName)
                : [...excludedApps, processName],
            )
          }
          onClose={close}
        />
      )}
      {sheet?.kind === 'domain' && (
        <ManualDomainSheet
          appInfo={appInfo}
          hint={DOMAIN_HINT}
          cancelClass="btn-quiet"
          onClose={close}
          onSaved={(host) => {
            setManualHost(host);
            close();
          }}
        />
      )}
      {sheet?.kind === 'report' && <ReportSheet onClose={close} />}
    </div>
  );
}

function SiteSheet({
  editing,
  onSave,
  onClose,
}: {
  editing: string | null;
  onSave: (host: string) => void;
  onClose: () => void;
}) {
  const [value, setValue] = useState(editing ?? '');
  const save = () => {
    const host = siteName(value);
    if (host !== null) onSave(host);
  };
  return (
    <Sheet title={editing === null ? 'Добавить сайт' : 'Изменить сайт'} onClose={onClose} testId="site-sheet">
      <HostField placeholder="example.com" value={value} onValue={setValue} onEnter={save} />
      <div class="hint">Трафик на этот сайт пойдёт напрямую, минуя VPN. Поддомены включаются автоматически.</div>
      <div class="btn-row">
        <button type="button" class="btn btn-quiet" onClick={onClose}>
          Отмена
        </button>
        <button type="button" class="btn btn-accent" onClick={save}>
          Сохранить
        </button>
      </div>
    </Sheet>
  );
}

function AppPicker({
  apps,
  loading,
  excluded,
  onToggle,
  onClose,
}: {
  apps: AppEntry[];
  loading: boolean;
  excluded: string[];
  onToggle: (processName: string) => void;
  onClose: () => void;
}) {
  const [search, setSearch] = useState('');
  const needle = search.toLowerCase();
  const shown = apps.filter((a) => a.name.toLowerCase().includes(needle));
  return (
    <Sheet title="Выбрать приложение" onClose={onClose} maxHeight="70vh" testId="app-picker">
      <AutoFocusInput class="field" placeholder="Поиск..." value={search} onValue={setSearch} />
      <div class="app-list" data-testid="app-list">
        {loading ? (
          <div class="empty-line">Загрузка приложений…</div>
        ) : apps.length === 0 ? (
          <div class="empty-line">Приложения не найдены</div>
        ) : (
          shown.map((app, i) => (
            <button
              type="button"
              class="list-row app-row"
              key={`${app.process_name}-${i}`}
              onClick={() => onToggle(app.process_name)}
              data-testid="app-row"
            >
              <span class="app-name">{app.name}</span>
              {excluded.includes(app.process_name) && (
                <span class="app-check" data-testid="app-check">
                  <CheckIcon />
                </span>
              )}
            </button>
          ))
        )}
      </div>
    </Sheet>
  );
}
