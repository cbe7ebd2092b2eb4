import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type App, Harness, type Responders, SESSION, START } from './harness';

const h = new Harness();
beforeAll(() => h.start());
afterAll(() => h.stop());

const MIB = 1_048_576;
const ago = (ms: number) => new Date(START.getTime() - ms).toISOString();
const NOTIFICATIONS = {
  items: [
    { id: 1, title: '<b>Скидка</b>', body: '<img src=x onerror=alert(1)> −30% до пятницы', is_read: false, created_at: ago(59_000) },
    { id: 2, title: 'Техработы', body: 'Сервер Франкфурт перезапущен', is_read: false, created_at: ago(59 * 60_000) },
    { id: 3, title: 'Добро пожаловать', body: 'Спасибо, что с нами', is_read: true, created_at: ago(24 * 3_600_000) },
  ],
  unread_count: 2,
};
const ME = { account_id: 'k7p2-m9x4-q3w8', is_anonymous: false, is_active: true, email: 'user@example.com' };

async function openAccount(responders: Responders, storage: Record<string, string> = SESSION): Promise<App> {
  return h.openTab('Аккаунт', {
    storage,
    responders: {
      api_subscription: { value: { is_active: false } },
      api_me: { value: ME },
      api_notifications: { value: NOTIFICATIONS },
      ...responders,
    },
  });
}

describe('account card', () => {
  it('shows the ID with a copy button, and the anonymous note', async () => {
    const app = await openAccount({ api_me: { value: { ...ME, email: null, is_anonymous: true } } });
    await expect.poll(() => app.text('[data-testid=account-id]')).toBe('k7p2-m9x4-q3w8');
    await expect(app.page.getByText('Анонимный аккаунт · Сохрани ID для входа')).toBeVisible();
    await app.page.getByTitle('Скопировать', { exact: true }).click();
    await app.tick(50);
    await expect.poll(() => app.clipboard()).toEqual(['k7p2-m9x4-q3w8']);
    await expect(app.page.locator('.copied-check')).toHaveCount(1);
    await app.tick(2000);
    await expect(app.page.locator('.copied-check')).toHaveCount(0);
    await app.close();
  });

  const cards = [
    { name: 'a registered account with e-mail', anon: 'false', email: 'user@example.com', shows: 'user@example.com' },
    { name: 'a registered account with an empty e-mail', anon: 'false', email: '', shows: null },
    { name: 'an anonymous account whose answer names an e-mail', anon: 'true', email: 'x@example.com', shows: 'anon' },
  ];
  for (const c of cards) {
    it(`under the ID: ${c.name}`, async () => {
      const app = await openAccount({ api_me: { value: { ...ME, email: c.email } } }, { ...SESSION, tx_is_anon: c.anon });
      const email = app.page.locator('.account-email');
      const anon = app.page.locator('.account-anon');
      // The e-mail comes with the answer that ends the subscription card's loading.
      await expect(app.page.getByTestId('subscription-card').locator('.plan-none-text')).toBeVisible();
      await expect(email).toHaveCount(c.shows !== null && c.shows !== 'anon' ? 1 : 0);
      await expect(anon).toHaveCount(c.shows === 'anon' ? 1 : 0);
      if (c.shows !== null && c.shows !== 'anon') await expect(email).toHaveText(c.shows);
      await app.close();
    });
  }

  it('shows "—" and copies it when no account ID is stored', async () => {
    const { tx_account_id: _, ...withoutId } = SESSION;
    const app = await openAccount({}, withoutId);
    await expect.poll(() => app.text('[data-testid=account-id]')).toBe('—');
    await app.page.getByTitle('Скопировать', { exact: true }).click();
    await app.tick(50);
    await expect.poll(() => app.clipboard()).toEqual(['—']);
    await app.close();
  });
});

describe('subscription card', () => {
  const states = [
    { name: 'paid, until a date', sub: { is_active: true, subscription: { plan: 'pro', status: 'active', expires_at: '2025-04-30T21:30:00Z' } }, text: 'Активна до 01.05.2025' },
    { name: 'paid, without end date', sub: { is_active: true, subscription: { plan: 'pro', status: 'active', expires_at: null } }, text: 'Активна' },
    { name: 'active without data limit', sub: { is_active: true, data_limit: 0 }, text: 'Активна' },
    { name: 'none', sub: { is_active: false }, text: 'Нет подписки' },
  ];
  for (const s of states) {
    it(`shows ${s.name}`, async () => {
      const app = await openAccount({ api_subscription: { value: s.sub }, 'open_payment_link': { value: null } });
      const card = app.page.getByTestId('subscription-card');
      await expect.poll(async () => (await card.locator('.plan-row, .plan-none-text').first().innerText()).replace(/\s+/g, ' ')).toBe(s.text);
      await app.shot(`account-${s.name.replace(/[^a-z]+/g, '-')}`);
      await card.locator('.text-link').click();
      await app.tick(50);
      await expect.poll(async () => (await app.calls('open_payment_link')).map((c) => c.args)).toEqual([{ token: 'a1' }]);
      await app.close();
    });
  }

  const usage = [
    { limit: 104_857_600, used: 52_428_800, amounts: '50 МБ из 100 МБ', line: '50% использовано', width: '50%' },
    { limit: 100 * MIB, used: null, amounts: '0 МБ из 100 МБ', line: '0% использовано', width: '0%' },
    { limit: 100 * MIB, used: 120 * MIB, amounts: '120 МБ из 100 МБ', line: 'Трафик исчерпан. Оформите подписку для продолжения.', width: '100%' },
  ];
  for (const u of usage) {
    it(`shows the free plan at ${u.used ?? 'no'} bytes used of ${u.limit}, even while active`, async () => {
      const app = await openAccount({
        api_subscription: { value: { is_active: true, data_limit: u.limit, data_used: u.used } },
      });
      const plan = app.page.getByTestId('free-plan');
      await expect(plan.locator('.free-plan-amount')).toHaveText(u.amounts);
      await expect(plan.locator('.free-plan-exhausted, .free-plan-percent')).toHaveText(u.line);
      await expect.poll(() => app.page.getByTestId('usage-bar').evaluate((el) => (el as HTMLElement).style.width)).toBe(u.width);
      await app.shot(`account-free-${u.width.replace('%', '')}`);
      await app.close();
    });
  }

  it('a failed load shows TX-101 with a retry; the card keeps the last answer; "Войти заново" signs out', async () => {
    const app = await openAccount({
      // The connection tab's load, the account screen's first load, its 30 s reload, the retry.
      api_subscription: [{ value: { is_active: true } }, { value: { is_active: true } }, { error: 'HTTP 500' }, { hold: true }],
    });
    // The banner would come with the first load's answer, which shows the plan.
    await expect(app.page.locator('.plan-badge')).toHaveText('Активна');
    await expect(app.page.getByTestId('account-banner')).toHaveCount(0);
    await app.tick(30_000);
    const banner = app.page.getByTestId('account-banner');
    await expect(banner.locator('.code-chip-text')).toHaveText('Не удалось загрузить данные подписки');
    await expect(banner.locator('.code-chip-code')).toHaveText('[TX-101]');
    await expect(app.page.locator('.plan-badge')).toHaveText('Активна');
    await app.shot('account-load-failed');

    await banner.getByText('Обновить').click();
    await app.tick(50);
    await expect(banner.getByText('Обновляем…')).toBeDisabled();
    await app.release('api_subscription', { error: 'HTTP 500' });
    await app.tick(50);

    await banner.getByText('Войти заново').click();
    await app.tick(50);
    await expect(app.page.getByText('Войти по Account ID')).toBeVisible();
    await expect.poll(async () => (await app.storage()).tx_token).toBeUndefined();
    await expect.poll(() => app.calls('api_logout')).toHaveLength(0);
    await app.close();
  });

  it('reloads every 30 s while shown and stops when another tab is chosen', async () => {
    const app = await openAccount({});
    await expect.poll(() => app.calls('api_subscription')).toHaveLength(2);
    await app.tick(30_000);
    await expect.poll(() => app.calls('api_subscription')).toHaveLength(3);
    await app.page.getByText('VPN', { exact: true }).click();
    await app.tick(50);
    const before = (await app.calls('api_subscription')).length;
    await app.tick(60_000);
    await expect.poll(() => app.calls('api_subscription')).toHaveLength(before);
    await app.close();
  });
});

describe('notifications', () => {
  it('lists them as text with relative times, and marking all read removes both dots', async () => {
    const app = await openAccount({ api_mark_notifications_read: { error: 'Сеть недоступна' } });
    await app.tick(3000);
    await expect(app.page.getByTestId('nav-dot')).toHaveCount(1);
    const rows = app.page.getByTestId('notification');
    await expect(rows).toHaveCount(3);
    await expect.poll(() => rows.nth(0).locator('.notification-title').textContent()).toBe('<b>Скидка</b>');
    await expect.poll(() => rows.nth(0).locator('.notification-body').textContent()).toBe('<img src=x onerror=alert(1)> −30% до пятницы');
    await expect(app.page.locator('.notification img, .notification b')).toHaveCount(0);
    await expect.poll(() => rows.locator('.notification-time').allInnerTexts()).toEqual(['только что', '59 мин. назад', '9 мар.']);
    await expect.poll(() => app.text('[data-testid=unread-badge]')).toBe('2');
    await expect(rows.locator('.red-dot')).toHaveCount(2);
    await app.shot('account-notifications');

    await app.page.getByText('Отметить прочитанными').click();
    await app.tick(50);
    await expect(app.page.getByTestId('nav-dot')).toHaveCount(0);
    await expect(app.page.getByTestId('unread-badge')).toHaveCount(0);
    await expect(rows.locator('.red-dot')).toHaveCount(0);
    await expect.poll(async () => (await app.calls('api_mark_notifications_read')).map((c) => c.args)).toEqual([{ token: 'a1' }]);
    await expect(app.page.getByText('Отметить прочитанными')).toHaveCount(0);
    await app.close();
  });

  it('shows "Нет уведомлений" for an empty list, and loads once per visit', async () => {
    const app = await openAccount({ api_notifications: { value: { items: [], unread_count: 0 } } });
    await expect(app.page.getByText('Нет уведомлений')).toBeVisible();
    await app.tick(3000);
    const polled = (await app.calls('api_notifications')).length;
    await app.tick(60_000);
    await expect.poll(() => app.calls('api_notifications')).toHaveLength(polled);
    await app.close();
  });
});

describe('logout', () => {
  it('sends both tokens, clears the session and shows the login screen', async () => {
    const app = await openAccount({ api_logout: { error: 'HTTP 500' } }, { ...SESSION, bypass_ru: 'false' });
    await app.page.getByText('Выйти', { exact: true }).click();
    await app.tick(50);
    await expect.poll(async () => (await app.calls('api_logout')).map((c) => c.args)).toEqual([{ refreshToken: 'r1', accessToken: 'a1' }]);
    await expect.poll(() => app.storage()).toEqual({ bypass_ru: 'false' });
    await expect(app.page.getByText('Войти по Account ID')).toBeVisible();
    await app.close();
  });
});
