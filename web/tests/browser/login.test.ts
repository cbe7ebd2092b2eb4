import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Harness } from './harness';

const h = new Harness();
beforeAll(() => h.start());
afterAll(() => h.stop());

const AUTH = { access_token: 'a1', refresh_token: 'r1', account_id: 'k7p2-m9x4-q3w8', is_anonymous: true };
const NETWORK = 'Сеть недоступна или TLS заблокирован (проверьте интернет, VPN, антивирус)';

describe('sign-in by account ID', () => {
  it('sends the trimmed ID once, even when Enter is pressed again while it runs, and stores the session', async () => {
    const app = await h.open({
      responders: { api_login_account_id: { hold: true }, api_subscription: { value: { is_active: false } } },
    });
    await app.page.getByText('Войти по Account ID').click();
    await app.tick(50);
    const field = app.page.getByTestId('account-id');
    await expect(field).toBeFocused();
    await field.fill('  k7p2-m9x4-q3w8  ');
    await field.press('Enter');
    await app.tick(100);
    await expect.poll(() => app.text('.login-submit')).toBe('Входим...');
    await field.press('Enter');
    await app.page.getByText('Входим...').click({ force: true });
    await app.tick(100);
    await app.shot('login-anon-busy');

    await expect
      .poll(async () => (await app.calls('api_login_account_id')).map((c) => c.args))
      .toEqual([{ accountId: 'k7p2-m9x4-q3w8' }]);

    await app.release('api_login_account_id', { value: AUTH });
    await app.tick(200);
    await expect.poll(() => app.storage()).toMatchObject({
      tx_token: 'a1',
      tx_refresh: 'r1',
      tx_account_id: 'k7p2-m9x4-q3w8',
      tx_is_anon: 'true',
    });
    await expect(app.page.locator('.bottom-nav')).toBeVisible();
    // The connection screen's first answer (no subscription) is what decides its text.
    await expect.poll(() => app.calls('api_subscription')).toHaveLength(1);
    await expect(app.page.getByText('Нажмите для подключения')).toHaveCount(0);
    await app.tick(3000);
    await expect.poll(() => app.calls('api_notifications')).toHaveLength(1);
    await app.close();
  });

  it('frees the button when the backend gives no answer within 90 s', async () => {
    const app = await h.open({ responders: { api_login_account_id: { hold: true } } });
    await app.page.getByText('Войти по Account ID').click();
    await app.page.getByTestId('account-id').fill('k7p2-m9x4-q3w8');
    await app.page.getByTestId('account-id').press('Enter');
    await app.tick(89_000);
    await expect.poll(() => app.text('.login-submit')).toBe('Входим...');
    await app.tick(1100);
    await expect.poll(() => app.text('[data-testid=login-error]')).toBe('Нет ответа на команду api_login_account_id за 90 с');
    await expect(app.page.locator('.login-submit')).toBeEnabled();
    await expect(app.page.getByTestId('network-panel')).toHaveCount(0);
    await app.close();
  });

  it('shows a refused sign-in as its text alone, as text even when it holds markup', async () => {
    const app = await h.open({ responders: { api_login_account_id: { error: '<b>Неверный</b> Account ID' } } });
    await app.page.getByText('Войти по Account ID').click();
    await app.page.getByTestId('account-id').fill('');
    await app.page.getByText('Войти', { exact: true }).click();
    await app.tick(100);
    await expect.poll(() => app.text('[data-testid=login-error]')).toBe('<b>Неверный</b> Account ID');
    await expect(app.page.locator('[data-testid=login-error] b')).toHaveCount(0);
    await expect(app.page.getByTestId('network-panel')).toHaveCount(0);
    await expect.poll(async () => (await app.calls('api_login_account_id'))[0].args).toEqual({ accountId: '' });

    await app.page.getByText('← Назад').click();
    await app.tick(50);
    await expect(app.page.getByTestId('login-error')).toHaveCount(0);
    await app.close();
  });
});

describe('sign-in by e-mail', () => {
  it('signs in on Enter in the password field only, sending the password unchanged', async () => {
    const app = await h.open({ responders: { api_login_email: { error: 'Неверный пароль' } } });
    await app.page.getByText('Войти по Email').click();
    await app.page.getByTestId('email').fill(' user@example.com ');
    await app.page.getByTestId('email').press('Enter');
    await app.tick(100);
    await expect.poll(() => app.calls('api_login_email')).toHaveLength(0);

    await app.page.getByTestId('password').fill(' pass word ');
    await app.page.getByTestId('password').press('Enter');
    await app.tick(100);
    await expect.poll(async () => (await app.calls('api_login_email')).map((c) => c.args)).toEqual([
      { email: 'user@example.com', password: ' pass word ' },
    ]);
    await expect.poll(() => app.text('[data-testid=login-error]')).toBe('Неверный пароль');
    await app.shot('login-email-error');
    await app.close();
  });
});

describe('network failure and the manual API domain', () => {
  const networkTexts = [NETWORK, 'Dns Failed: no such host', 'operation timeout', 'Connection Failed: refused'];
  for (const text of networkTexts) {
    it(`a sign-in failing with "${text}" opens the network panel`, async () => {
      const app = await h.open({ responders: { api_login_account_id: { error: text } } });
      await app.page.getByText('Войти по Account ID').click();
      await app.page.getByTestId('account-id').fill('x');
      await app.page.getByTestId('account-id').press('Enter');
      await app.tick(100);
      await expect(app.page.getByTestId('network-panel')).toBeVisible();
      await expect.poll(() => app.text('[data-testid=login-error]')).toBe(text);
      await app.close();
    });
  }

  it('checks the entered host before storing it, and shows the saved note', async () => {
    const app = await h.open({
      responders: {
        api_login_account_id: { error: NETWORK },
        check_domain: [{ value: false }, { value: true }],
      },
    });
    await app.page.getByText('Войти по Account ID').click();
    await app.page.getByTestId('account-id').fill('x');
    await app.page.getByTestId('account-id').press('Enter');
    await app.tick(100);
    await app.shot('login-network-panel');

    await app.page.getByText('Указать домен вручную').click();
    await app.tick(50);
    const sheet = app.page.getByTestId('manual-domain-sheet');
    const field = sheet.locator('input');
    await expect(field).toBeFocused();

    await sheet.getByText('Сохранить').click();
    await app.tick(50);
    await expect.poll(() => sheet.locator('.code-chip').innerText()).toContain('Введите домен');
    await expect(sheet.locator('.code-chip-code')).toHaveText('[TX-402]');
    await expect.poll(() => app.calls('check_domain')).toHaveLength(0);

    await app.paste(field, 'HTTPS://www.Mirror.Example:8443/api?x#y');
    await expect(field).toHaveValue('mirror.example');
    await field.press('Enter');
    await app.tick(100);
    await expect(sheet.locator('.code-chip-text')).toHaveText('К сожалению, данный домен недоступен из вашей сети');
    await expect.poll(async () => (await app.storage()).manual_api_domain).toBeUndefined();
    await app.shot('login-domain-unreachable');

    await sheet.getByText('Сохранить').click();
    await app.tick(100);
    await expect.poll(async () => (await app.calls('check_domain')).map((c) => c.args)).toEqual([
      { domain: 'mirror.example' },
      { domain: 'mirror.example' },
    ]);
    await expect.poll(async () => (await app.calls('set_manual_domain')).at(-1)?.args).toEqual({ domain: 'mirror.example' });
    await expect.poll(async () => (await app.storage()).manual_api_domain).toBe('mirror.example');
    await expect(sheet).toHaveCount(0);
    await expect(app.page.getByTestId('saved-note')).toHaveText('Домен сохранён. Попробуйте войти снова.');
    await expect(app.page.getByTestId('network-panel')).toHaveCount(0);
    await expect(app.page.getByTestId('login-error')).toHaveCount(0);
    await app.shot('login-domain-saved');

    await app.page.getByText('Ввести домен API Tolvex вручную').click();
    await app.tick(50);
    await expect(sheet.locator('input')).toHaveValue('mirror.example');
    await sheet.getByText('Сбросить сохранённый домен').click();
    await app.tick(50);
    await expect.poll(async () => (await app.storage()).manual_api_domain).toBeUndefined();
    await expect.poll(() => app.calls('clear_manual_domain')).toHaveLength(2);
    await expect(app.page.getByTestId('saved-note')).toHaveCount(0);
    await app.close();
  });

  it('refuses an entry that is no bare host name without checking it', async () => {
    const app = await h.open({ responders: { check_domain: { value: true } } });
    await app.page.getByText('Ввести домен API Tolvex вручную').click();
    await app.tick(50);
    const sheet = app.page.getByTestId('manual-domain-sheet');
    await sheet.locator('input').fill('my mirror');
    await sheet.getByText('Сохранить').click();
    await app.tick(50);
    await expect(sheet.locator('.code-chip-text')).toHaveText('Введите домен');
    await expect.poll(() => app.calls('check_domain')).toHaveLength(0);
    await expect.poll(async () => (await app.storage()).manual_api_domain).toBeUndefined();
    await app.close();
  });

  it('keeps the sheet open while the check runs: backdrop and × do nothing', async () => {
    const app = await h.open({ responders: { check_domain: { hold: true } } });
    await app.page.getByText('Ввести домен API Tolvex вручную').click();
    await app.tick(50);
    const sheet = app.page.getByTestId('manual-domain-sheet');
    await sheet.locator('input').fill('mirror.example');
    await sheet.getByText('Сохранить').click();
    await app.tick(50);
    await expect(sheet.getByText('Проверка…')).toBeVisible();
    await sheet.locator('.sheet-close').click();
    await app.page.mouse.click(180, 40);
    await app.tick(50);
    await expect(sheet).toHaveCount(1);
    await app.release('check_domain', { value: false });
    await app.tick(50);
    await app.page.mouse.click(180, 40);
    await app.tick(50);
    await expect(sheet).toHaveCount(0);
    await app.close();
  });
});

describe('anonymous registration', () => {
  for (const refusal of ['HTTP 429: Too Many Requests', 'Превышен ЛИМИТ регистраций']) {
    it(`refused with "${refusal}" shows the limit text with the support link`, async () => {
      const app = await h.open({
        responders: { api_register_anon: { error: refusal }, api_login_account_id: { error: 'Неверный Account ID' } },
      });
      await app.page.getByText('Создать анонимный аккаунт').click();
      await app.tick(100);
      await expect(app.page.locator('[data-testid=login-error] .error-line')).toHaveText(
        'Достигнут лимит регистраций. Обратитесь в поддержку.',
      );
      const link = app.page.getByText('Написать в поддержку →');
      await expect(link).toBeVisible();
      await app.shot('login-registration-limit');

      await link.click();
      await app.tick(50);
      await expect.poll(async () => (await app.calls('plugin:shell|open')).map((c) => c.args)).toEqual([
        { path: 'https://t.me/tolvex_support_bot' },
      ]);

      await app.page.getByText('Войти по Account ID').click();
      await app.page.getByTestId('account-id').fill('x');
      await app.page.getByTestId('account-id').press('Enter');
      await app.tick(100);
      await expect(app.page.locator('[data-testid=login-error] .error-line')).toHaveText('Неверный Account ID');
      await expect(app.page.getByText('Написать в поддержку →')).toBeVisible();
      await app.close();
    });
  }

  it('a registration that succeeds signs in', async () => {
    const app = await h.open({
      responders: { api_register_anon: { value: { ...AUTH, account_id: 'new1-new2-new3' } }, api_subscription: { value: { is_active: false } } },
    });
    await app.page.getByText('Создать анонимный аккаунт').click();
    await app.tick(100);
    await expect.poll(async () => (await app.storage()).tx_account_id).toBe('new1-new2-new3');
    await expect(app.page.locator('.bottom-nav')).toBeVisible();
    await app.close();
  });
});
