import { useState } from 'preact/hooks';
import { RESET_PASSWORD_URL, SUPPORT_CHAT_URL } from '../../config';
import { errorText, isNetworkError } from '../../session/errors';
import type { AuthResponse } from '../../session/models';
import { apiCommands, removeManualDomain, saveSession } from '../../session/session';
import { NetworkDomainSheet, NetworkPanel } from '../../shared/NetworkPanel';
import { Wordmark } from '../../shared/Wordmark';
import { useAppInfo } from '../../shared/appInfo';
import { useBusy } from '../../shared/busy';
import { AutoFocusInput } from '../../ui/AutoFocusInput';

type Mode = 'choose' | 'anon' | 'email';

const LIMIT_TEXT = 'Достигнут лимит регистраций. Обратитесь в поддержку.';

function isRegistrationLimit(text: string): boolean {
  return text.includes('429') || text.toLowerCase().includes('лимит');
}

export function LoginScreen({ onLogin }: { onLogin: () => void }) {
  const appInfo = useAppInfo();
  const [mode, setMode] = useState<Mode>('choose');
  const [accountId, setAccountId] = useState('');
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const { busy, run } = useBusy();
  const [error, setError] = useState('');
  const [limitHit, setLimitHit] = useState(false);
  const [networkPanel, setNetworkPanel] = useState(false);
  const [sheetOpen, setSheetOpen] = useState(false);
  const [savedNote, setSavedNote] = useState(false);

  const finish = (auth: AuthResponse) => {
    saveSession(auth);
    onLogin();
  };

  const signIn = () =>
    run(async () => {
      setError('');
      setNetworkPanel(false);
      try {
        const auth =
          mode === 'anon' ? await apiCommands.loginAnon(accountId.trim()) : await apiCommands.loginEmail(email.trim(), password);
        finish(auth);
      } catch (failure) {
        const text = errorText(failure);
        setError(text);
        if (isNetworkError(text)) setNetworkPanel(true);
      }
    });

  const register = () =>
    run(async () => {
      setError('');
      setLimitHit(false);
      setNetworkPanel(false);
      try {
        finish(await apiCommands.registerAnon());
      } catch (failure) {
        const text = errorText(failure);
        if (isRegistrationLimit(text)) {
          setError(LIMIT_TEXT);
          setLimitHit(true);
        } else {
          setError(text);
          if (isNetworkError(text)) setNetworkPanel(true);
        }
      }
    });

  const back = () => {
    setMode('choose');
    setError('');
  };

  const errorLine = error !== '' && (
    <div class="login-error" data-testid="login-error">
      <div class="error-line scroll-text">{error}</div>
      {limitHit && (
        <a class="login-support-link" href={SUPPORT_CHAT_URL} target="_blank" rel="noreferrer">
          Написать в поддержку →
        </a>
      )}
    </div>
  );

  return (
    <div class="login">
      <div class="login-column">
        <div class="login-header">
          <Wordmark size={30} />
          <div class="login-tagline">Открытый интернет</div>
        </div>

        {savedNote && !networkPanel && (
          <div class="success-box login-note" data-testid="saved-note">
            Домен сохранён. Попробуйте войти снова.
          </div>
        )}

        {networkPanel && <NetworkPanel onManualDomain={() => setSheetOpen(true)} />}

        {mode === 'choose' && (
          <div class="login-stack">
            <button type="button" class="login-option" onClick={() => setMode('anon')}>
              <span class="login-option-icon">👤</span>
              <span>Войти по Account ID</span>
            </button>
            <button type="button" class="login-option" onClick={() => setMode('email')}>
              <span class="login-option-icon">📧</span>
              <span>Войти по Email</span>
            </button>
            <div class="login-register">
              <button type="button" class="login-register-button" disabled={busy} onClick={() => void register()}>
                {busy ? 'Создаём аккаунт...' : 'Создать анонимный аккаунт'}
              </button>
              <div class="login-register-note">Попробуй бесплатно — даём 100 МБ на проверку</div>
            </div>
            {errorLine}
          </div>
        )}

        {mode !== 'choose' && (
          <div class="login-stack">
            <button type="button" class="login-back" onClick={back}>
              ← Назад
            </button>
            {mode === 'anon' ? (
              <AutoFocusInput
                class="login-field login-field-id"
                type="text"
                placeholder="a1b2-c3d4-e5f6"
                value={accountId}
                onValue={setAccountId}
                onEnter={() => void signIn()}
                testId="account-id"
              />
            ) : (
              <>
                <AutoFocusInput
                  class="login-field"
                  type="email"
                  placeholder="Email"
                  value={email}
                  onValue={setEmail}
                  testId="email"
                />
                <input
                  class="login-field"
                  type="password"
                  placeholder="Пароль"
                  value={password}
                  data-testid="password"
                  onInput={(e) => setPassword(e.currentTarget.value)}
                  onKeyDown={(e) => {
                    if (e.key === 'Enter') void signIn();
                  }}
                />
                <div class="login-forgot">
                  <a href={RESET_PASSWORD_URL} target="_blank" rel="noreferrer">
                    Забыли пароль?
                  </a>
                </div>
              </>
            )}
            {errorLine}
            <button type="button" class="btn btn-filled btn-full login-submit" disabled={busy} onClick={() => void signIn()}>
              {busy ? 'Входим...' : 'Войти'}
            </button>
          </div>
        )}

        <button type="button" class="login-manual" onClick={() => setSheetOpen(true)}>
          Ввести домен API Tolvex вручную
        </button>
      </div>

      {sheetOpen && (
        <NetworkDomainSheet
          appInfo={appInfo}
          onClose={() => setSheetOpen(false)}
          onSaved={() => {
            setSheetOpen(false);
            setNetworkPanel(false);
            setError('');
            setSavedNote(true);
          }}
          onReset={() => {
            void removeManualDomain();
            setSheetOpen(false);
            setSavedNote(false);
          }}
        />
      )}
    </div>
  );
}
