import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Harness, SESSION } from './harness';

const h = new Harness();
beforeAll(() => h.start());
afterAll(() => h.stop());

const READY = { is_active: true, subscription_url: 'https://sub.example/u/1', servers: [] };

function items(unread: number, read = 1) {
  const list = [];
  for (let i = 0; i < unread; i++) {
    list.push({ id: i + 1, title: `Новость ${i + 1}`, body: `<b>Текст</b> ${i + 1}`, is_read: false, created_at: '2025-03-10T08:00:00Z' });
  }
  for (let i = 0; i < read; i++) {
    list.push({ id: 100 + i, title: 'Старое', body: '', is_read: true, created_at: '2025-03-01T08:00:00Z' });
  }
  return { items: list, unread_count: 0 };
}

describe('start', () => {
  it('signed in: the connection tab shows at once and the first poll comes 3,000 ms later', async () => {
    const app = await h.open({ storage: SESSION, responders: { api_subscription: { value: READY } } });
    await expect(app.page.getByTestId('connect-button')).toBeVisible();
    const hostPushes = async () => (await app.calls('set_manual_domain')).length + (await app.calls('clear_manual_domain')).length;
    await expect.poll(hostPushes).toBe(1);
    await app.tick(2800);
    await expect.poll(() => app.calls('api_notifications')).toHaveLength(0);
    await app.tick(300);
    await expect.poll(async () => (await app.calls('api_notifications')).map((c) => c.args)).toEqual([{ token: 'a1' }]);
    await app.close();
  });

  it('pushes a stored manual API host to the backend as stored', async () => {
    const app = await h.open({ storage: { manual_api_domain: 'Mirror.Example' } });
    await expect.poll(async () => (await app.calls('set_manual_domain')).map((c) => c.args)).toEqual([{ domain: 'Mirror.Example' }]);
    await app.close();
  });
});

describe('title bar', () => {
  it('minimizes, hides and drags window main', async () => {
    const app = await h.open({ responders: { 'plugin:window|minimize': { value: null }, 'plugin:window|hide': { value: null } } });
    await app.page.getByTitle('Свернуть').click();
    await app.page.getByTitle('Скрыть').click();
    const bar = await app.page.locator('.titlebar-stretch').boundingBox();
    await app.page.mouse.move(bar!.x + 20, bar!.y + 10);
    await app.page.mouse.down();
    await app.page.mouse.up();
    await app.page.locator('.titlebar-brand .wordmark').click({ force: true });
    await app.tick(50);
    const cmds = (await app.calls()).filter((c) => c.cmd.startsWith('plugin:window|'));
    expect(cmds).toEqual([
      { cmd: 'plugin:window|minimize', args: { label: 'main' } },
      { cmd: 'plugin:window|hide', args: { label: 'main' } },
      { cmd: 'plugin:window|start_dragging', args: { label: 'main' } },
      { cmd: 'plugin:window|start_dragging', args: { label: 'main' } },
    ]);
    await app.close();
  });

  it('uses the round buttons on Apple systems', async () => {
    const app = await h.open({ platform: 'MacIntel', responders: { 'plugin:window|hide': { value: null } } });
    await expect(app.page.locator('.traffic-light')).toHaveCount(2);
    await app.page.getByTitle('Скрыть').click();
    await app.tick(50);
    await expect.poll(() => app.calls('plugin:window|hide')).toHaveLength(1);
    await app.shot('titlebar-mac');
    await app.close();
  });

  it('opens the support chat with the default handler', async () => {
    const app = await h.open({ responders: { 'plugin:shell|open': { value: null } } });
    await app.page.getByText('Чат поддержки 24/7').click();
    await app.tick(50);
    await expect.poll(async () => (await app.calls('plugin:shell|open')).map((c) => c.args)).toEqual([{ path: 'https://t.me/tolvex_support_bot' }]);
    await app.close();
  });
});

describe('notification poll', () => {
  it('writes the unread count into the tooltip and raises desktop notifications for new items only', async () => {
    const app = await h.open({
      storage: SESSION,
      notificationPermission: 'default',
      responders: {
        api_subscription: { value: READY },
        vpn_status: { value: { running: true, connecting: false } },
        api_notifications: [{ value: items(3) }, { value: items(4) }, { value: items(7) }, { value: items(0) }],
        'plugin:notification|is_permission_granted': { value: false },
        'plugin:notification|request_permission': { value: 'granted' },
        'plugin:notification|notify': { value: null },
      },
    });
    await app.tick(3000);
    const tooltips = async () => (await app.calls('plugin:tray|set_tooltip')).map((c) => c.args.tooltip);
    await expect.poll(async () => (await tooltips()).at(-1)).toBe('Tolvex — Подключён · 3 уведомл.');
    await expect(app.page.getByTestId('nav-dot')).toHaveCount(1);
    await expect.poll(() => app.calls('plugin:notification|notify')).toHaveLength(0);
    await app.shot('frame-unread-dot');

    await app.tick(300_000);
    await expect.poll(async () => (await tooltips()).at(-1)).toBe('Tolvex — Подключён · 4 уведомл.');
    // That poll ends with its desktop notification, whose module is loaded on first use.
    await expect.poll(() => app.calls('plugin:notification|notify')).toHaveLength(1);
    await app.tick(300_000);
    await app.tick(300_000);
    await expect.poll(async () => (await tooltips()).at(-1)).toBe('Tolvex — Подключён');
    await expect(app.page.getByTestId('nav-dot')).toHaveCount(0);

    await expect.poll(async () => (await app.calls('plugin:notification|notify')).map((c) => c.args)).toEqual([
      { options: { title: 'Новость 1', body: '<b>Текст</b> 1' } },
      { options: { title: 'Tolvex', body: '7 непрочитанных уведомлений' } },
    ]);
    await app.close();
  });

  it('raises no desktop notification when the user refuses the permission', async () => {
    const app = await h.open({
      storage: SESSION,
      notificationPermission: 'denied',
      responders: {
        api_subscription: { value: READY },
        api_notifications: [{ value: items(1) }, { value: items(2) }],
        'plugin:notification|request_permission': { value: 'denied' },
      },
    });
    await app.tick(303_100);
    // The notification facility is loaded on first use, in real time: on a busy machine later
    // than the harness's own short wait.
    await expect.poll(async () => (await app.calls('plugin:notification|request_permission')).length).toBe(1);
    await expect
      .poll(async () => (await app.calls('plugin:tray|set_tooltip')).at(-1)?.args.tooltip)
      .toBe('Tolvex — Отключён · 2 уведомл.');
    await expect.poll(() => app.calls('plugin:notification|notify')).toHaveLength(0);
    await app.close();
  });

  it('the account button polls at once', async () => {
    const app = await h.open({
      storage: SESSION,
      responders: { api_subscription: { value: READY }, api_me: { value: { account_id: 'x', is_anonymous: true, is_active: true } } },
    });
    await app.page.getByText('Аккаунт', { exact: true }).click();
    await app.tick(50);
    // One poll of the frame and the account screen's own load.
    await expect.poll(() => app.calls('api_notifications')).toHaveLength(2);
    await app.close();
  });
});

describe('session expiry', () => {
  it('a refused refresh shows the notice, disconnects, and signs out 3,000 ms later; a second event does nothing', async () => {
    const app = await h.open({
      storage: { ...SESSION, manual_api_domain: 'mirror.example' },
      responders: {
        api_subscription: { value: READY },
        vpn_status: { value: { running: true, connecting: false } },
        api_notifications: { error: 'AUTH401|HTTP 401' },
        api_refresh: { error: 'HTTP 401: {"detail":"Unauthorized"}' },
      },
    });
    await app.page.getByText('Настройки').click();
    await app.tick(3000);
    await expect(app.page.getByTestId('session-toast')).toHaveText('Сессия истекла. Войдите снова [TX-200]');
    await expect.poll(() => app.calls('vpn_disconnect')).toHaveLength(1);
    await expect.poll(async () => (await app.storage()).tx_token).toBeUndefined();
    expect((await app.storage()).manual_api_domain).toBe('mirror.example');
    await app.shot('frame-session-expired');

    await app.tick(1500);
    await app.page.evaluate(() => window.dispatchEvent(new CustomEvent('tolvex:session-expired')));
    await app.tick(1600);
    await expect(app.page.getByText('Войти по Account ID')).toBeVisible();
    await expect(app.page.getByTestId('session-toast')).toHaveCount(0);

    await app.respond('api_login_account_id', { value: { access_token: 'b1', refresh_token: 'b2', account_id: 'x', is_anonymous: false } });
    await app.respond('api_notifications', { value: { items: [], unread_count: 0 } });
    await app.page.getByText('Войти по Account ID').click();
    await app.tick(50);
    await app.page.getByTestId('account-id').fill('x');
    await app.page.getByTestId('account-id').press('Enter');
    await app.tick(3100);
    // Back on the connection tab, and the ignored second event ends nothing.
    await expect(app.page.getByTestId('connect-button')).toBeVisible();
    await expect.poll(async () => (await app.storage()).tx_token).toBe('b1');
    await app.close();
  });

  it('a renewal refused with the marker and a detail text ends the session: notice, then the login screen', async () => {
    const app = await h.open({
      storage: { ...SESSION, manual_api_domain: 'mirror.example', bypass_ru: 'false' },
      responders: {
        api_subscription: { error: 'AUTH401|HTTP 401' },
        api_refresh: { error: 'AUTH401|Недействительный refresh token' },
      },
    });
    await expect(app.page.getByTestId('session-toast')).toBeVisible();
    await expect.poll(async () => (await app.calls('api_refresh')).map((c) => c.args)).toEqual([{ refreshToken: 'r1' }]);
    await expect.poll(() => app.calls('api_subscription')).toHaveLength(1);
    await app.tick(3100);
    await expect(app.page.getByText('Войти по Account ID')).toBeVisible();
    const stored = await app.storage();
    for (const key of ['tx_token', 'tx_refresh', 'tx_account_id', 'tx_is_anon']) expect(stored[key]).toBeUndefined();
    expect(stored).toMatchObject({ manual_api_domain: 'mirror.example', bypass_ru: 'false' });
    await app.close();
  });

  it('a session stored during the notice is not ended by its timer', async () => {
    const app = await h.open({
      storage: SESSION,
      responders: {
        api_subscription: { value: READY },
        api_me: { value: { account_id: 'x', is_anonymous: true, is_active: true } },
        api_logout: { value: null },
        api_login_account_id: { value: { access_token: 'n1', refresh_token: 'n2', account_id: 'new', is_anonymous: true } },
      },
    });
    await app.page.getByText('Аккаунт', { exact: true }).click();
    await app.tick(50);
    await app.page.evaluate(() => window.dispatchEvent(new CustomEvent('tolvex:session-expired')));
    await app.tick(50);
    await app.page.getByText('Выйти', { exact: true }).click();
    await app.tick(50);
    await app.page.getByText('Войти по Account ID').click();
    await app.tick(50);
    await app.page.getByTestId('account-id').fill('new');
    await app.page.getByTestId('account-id').press('Enter');
    await app.tick(3500);
    await expect.poll(async () => (await app.storage()).tx_token).toBe('n1');
    await expect(app.page.locator('.bottom-nav')).toBeVisible();
    await app.close();
  });
});

describe('hidden words', () => {
  it('"котя" typed in the password field shows its pictures on the connection screen for 30 s', async () => {
    const app = await h.open({
      responders: {
        api_subscription: { value: READY },
        api_login_email: { value: { access_token: 'a1', refresh_token: 'r1', account_id: 'x', is_anonymous: false } },
      },
    });
    await app.page.getByText('Войти по Email').click();
    await app.tick(50);
    await app.page.getByTestId('password').focus();
    await app.typeKeys('xкотя');
    await app.page.getByTestId('password').press('Enter');
    await app.tick(50);
    await expect(app.page.getByTestId('egg-button')).toHaveCount(1);
    await expect.poll(() => app.page.getByTestId('egg-button').getAttribute('style')).toContain('love-');
    await expect.poll(() => app.page.locator('.connect').getAttribute('style')).toContain('kotya-');
    await expect.poll(() => app.calls('collect_logs')).toHaveLength(0);
    await app.shot('egg-kotya');
    await app.tick(29_000);
    await expect(app.page.getByTestId('egg-button')).toHaveCount(1);
    await app.tick(1100);
    await expect(app.page.getByTestId('egg-button')).toHaveCount(0);
    await app.close();
  });

  it('"вимлар" writes the support archive once, "nfhc" switches to "тарс", Shift does not count', async () => {
    const app = await h.open({ storage: SESSION, responders: { api_subscription: { value: READY } } });
    await app.typeKeys('вимлар');
    await app.tick(50);
    await expect.poll(() => app.page.locator('.connect').getAttribute('style')).toContain('mem-');
    await expect.poll(() => app.page.getByTestId('egg-button').getAttribute('style')).toContain('logo-');
    await app.shot('egg-vimlar');
    await app.typeKeys('вимлар');
    await app.tick(50);
    await expect.poll(() => app.calls('collect_logs')).toHaveLength(1);

    await app.typeKeys('nfhc');
    await app.tick(50);
    await expect.poll(() => app.page.locator('.connect').getAttribute('style')).toContain('tars-');
    await app.shot('egg-tars');

    await app.tick(30_100);
    await app.typeKeys('КОТЯ');
    await app.tick(50);
    await expect(app.page.getByTestId('egg-button')).toHaveCount(0);
    await app.close();
  });

  it('"dbvkfh" writes the archive while signed out', async () => {
    const app = await h.open();
    await app.typeKeys('dbvkfh');
    await app.tick(50);
    await expect.poll(() => app.calls('collect_logs')).toHaveLength(1);
    await app.close();
  });
});

describe('update check', () => {
  it('a found update puts the dot on "Настройки" until a later check finds none', async () => {
    const app = await h.open({
      storage: SESSION,
      responders: {
        api_subscription: { value: READY },
        'plugin:updater|check': [
          { value: { rid: 1, currentVersion: '0.1.40', version: '0.1.41', date: null, body: '' } },
          { error: 'network down' },
          { value: null },
        ],
      },
    });
    const dot = app.page.locator('[data-tab="Настройки"] [data-testid=nav-dot]');
    await expect(dot).toHaveCount(1);
    await app.tick(1_800_000);
    // The second check, which goes out once its module is in, fails and leaves the dot.
    await expect.poll(() => app.calls('plugin:updater|check')).toHaveLength(2);
    await expect(dot).toHaveCount(1);
    await app.tick(1_800_000);
    await expect(dot).toHaveCount(0);
    await expect.poll(() => app.calls('plugin:updater|check')).toHaveLength(3);
    await app.close();
  });
});
