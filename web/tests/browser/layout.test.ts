// Every screen and the states that grow, measured in the 360 × 720 window: nothing outside the
// window or cut by its container, no text wider than its box, no document scroll, and scrolling
// only in the areas that scroll by design.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Locator, Page } from 'playwright-core';
import { type App, Harness, type Responders, SESSION } from './harness';

const h = new Harness();
beforeAll(() => h.start());
afterAll(() => h.stop());

const SCROLLERS = [
  '.settings',
  '.notifications-body',
  '.app-list',
  '.server-list',
  '.sheet-body',
  '.scroll-text',
  '.connect-error .code-chip-text',
];
// Boxes whose content sticks out on purpose: the red dot over the corner of a tab icon.
const OVERHANGS = ['.nav-icon'];

/** What breaks the window's layout, one line per element; empty when everything fits. */
function layoutProblems(page: Page): Promise<string[]> {
  return page.evaluate(([scrollers, overhangs]) => {
    const problems: string[] = [];
    const doc = document.scrollingElement!;
    if (doc.scrollHeight > innerHeight || doc.scrollWidth > innerWidth) {
      problems.push(`the document is ${doc.scrollWidth} × ${doc.scrollHeight}`);
    }
    const name = (el: Element) => {
      const cls = typeof el.className === 'string' ? el.className.trim().split(/\s+/).filter(Boolean) : [];
      const text = (el.textContent ?? '').trim().slice(0, 30);
      return `${el.tagName.toLowerCase()}${cls.map((c) => `.${c}`).join('')} "${text}"`;
    };
    const scrollsY = (s: CSSStyleDeclaration) => s.overflowY === 'auto' || s.overflowY === 'scroll';
    const view = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };
    for (const el of document.querySelectorAll('#root *')) {
      const style = getComputedStyle(el);
      if (style.visibility === 'hidden') continue;
      const r = el.getBoundingClientRect();
      if (r.width === 0 && r.height === 0) continue;
      // The box that cuts the element: its nearest clipping ancestor, or the window.
      let clip: { left: number; top: number; right: number; bottom: number } = view;
      let scrolled = false;
      for (let a = style.position === 'fixed' ? null : el.parentElement; a && a.id !== 'root'; a = a.parentElement) {
        const s = getComputedStyle(a);
        if (s.overflowX !== 'visible' || s.overflowY !== 'visible') {
          clip = a.getBoundingClientRect();
          scrolled = scrollsY(s);
          break;
        }
        if (s.position === 'fixed') break;
      }
      const slack = 0.5;
      const outX = r.left < clip.left - slack || r.right > clip.right + slack;
      const outY = !scrolled && (r.top < clip.top - slack || r.bottom > clip.bottom + slack);
      if (outX || outY) problems.push(`${name(el)} is outside its box`);
      const wide = el.scrollWidth > el.clientWidth + 1 && !overhangs.some((s) => el.matches(s));
      if (style.overflowX === 'visible' && style.display !== 'inline' && wide) {
        problems.push(`${name(el)} holds content wider than itself`);
      }
      if (scrollsY(style) && el.scrollHeight > el.clientHeight + 1 && !scrollers.some((s) => el.matches(s))) {
        problems.push(`${name(el)} scrolls`);
      }
    }
    return problems;
  }, [SCROLLERS, OVERHANGS] as const);
}

/** How much of the element's content is out of sight in its own scrolling, in px. */
function hiddenHeight(app: App, selector: string): Promise<number> {
  return app.page.locator(selector).first().evaluate((el) => el.scrollHeight - el.clientHeight);
}

/** Whether the support code and its copy button lie wholly inside the box, whatever scrolls in it. */
function codeInSight(app: App, box: string): Promise<boolean> {
  return app.page.locator(box).evaluate((el) => {
    const outer = el.getBoundingClientRect();
    return ['.code-chip-code', '.code-chip-copy'].every((part) => {
      const r = el.querySelector(part)!.getBoundingClientRect();
      return r.height > 0 && r.top >= outer.top && r.bottom <= outer.bottom && r.left >= outer.left && r.right <= outer.right;
    });
  });
}

async function expectFits(app: App, shot: string): Promise<void> {
  await app.shot(`layout-${shot}`);
  expect(await layoutProblems(app.page), shot).toEqual([]);
}

const NETWORK = 'Сеть недоступна или TLS заблокирован (проверьте интернет, VPN, антивирус)';
const BOTH_HOSTS_DOWN =
  "Couldn't connect to server: Failed to connect to api.tolvex.net port 443 after 12004 ms: Connection timed out; " +
  'backup.tolvex.net: Could not resolve host: backup.tolvex.net (DNS server returned answer with no data)';
const UNBROKEN = `Connection failed: ${'x'.repeat(700)}`;

describe('login screen', () => {
  async function signInFailing(mode: 'Account ID' | 'Email', error: string, responders: Responders = {}) {
    const app = await h.open({ responders: { api_login_account_id: { error }, api_login_email: { error }, ...responders } });
    await app.page.getByText(`Войти по ${mode}`).click();
    await app.tick(50);
    await app.page.getByText('Войти', { exact: true }).click();
    await app.tick(100);
    return app;
  }

  it('the three ways in, and a refused registration with the support link', async () => {
    const app = await h.open({ responders: { api_register_anon: { error: 'HTTP 429' } } });
    await expect(app.page.getByText('Создать анонимный аккаунт')).toBeVisible();
    await expectFits(app, 'login-choose');
    await app.page.getByText('Создать анонимный аккаунт').click();
    await app.tick(100);
    await expect(app.page.locator('[data-testid=login-error] .error-line')).toHaveText(
      'Достигнут лимит регистраций. Обратитесь в поддержку.',
    );
    await expect(app.page.getByText('Написать в поддержку →')).toBeVisible();
    await expectFits(app, 'login-registration-limit');
    await app.close();
  });

  // Beside the panel a failure of both hosts is shown whole; only a text far longer scrolls.
  const failures = [
    { name: 'both hosts down, account ID', mode: 'Account ID' as const, error: BOTH_HOSTS_DOWN, whole: true },
    { name: 'both hosts down, e-mail', mode: 'Email' as const, error: BOTH_HOSTS_DOWN, whole: true },
    { name: 'the network message, e-mail', mode: 'Email' as const, error: NETWORK, whole: true },
    { name: 'an unbroken text, e-mail', mode: 'Email' as const, error: UNBROKEN, whole: false },
  ];
  for (const f of failures) {
    it(`fits with the network panel and the error of ${f.name}`, async () => {
      const app = await signInFailing(f.mode, f.error);
      await expect(app.page.getByTestId('network-panel')).toBeVisible();
      await expectFits(app, `login-${f.name.replace(/\W+/g, '-')}`);
      const hidden = await hiddenHeight(app, '[data-testid=login-error] .error-line');
      if (f.whole) expect(hidden).toBeLessThanOrEqual(1);
      else expect(hidden).toBeGreaterThan(0);
      const submit = await app.page.locator('.login-submit').boundingBox();
      expect(submit!.y + submit!.height).toBeLessThanOrEqual(720);
      await app.close();
    });
  }

  it('fits after a refused registration, then a sign-in failing on the network: text, link and panel', async () => {
    const app = await h.open({
      responders: { api_register_anon: { error: 'HTTP 429' }, api_login_email: { error: BOTH_HOSTS_DOWN } },
    });
    await app.page.getByText('Создать анонимный аккаунт').click();
    await app.tick(100);
    await app.page.getByText('Войти по Email').click();
    await app.tick(50);
    await app.page.getByText('Войти', { exact: true }).click();
    await app.tick(100);
    await expect(app.page.getByText('Написать в поддержку →')).toBeVisible();
    await expect(app.page.getByTestId('network-panel')).toBeVisible();
    await expectFits(app, 'login-limit-and-network');
    await app.close();
  });

  it('fits with the saved note, and the domain sheet with its error', async () => {
    const app = await h.open({ responders: { check_domain: [{ value: true }, { value: false }] } });
    await app.page.getByText('Войти по Email').click();
    await app.page.getByText('Ввести домен API Tolvex вручную').click();
    await app.tick(50);
    await app.page.getByTestId('manual-domain-sheet').locator('input').fill('mirror.example');
    await app.page.getByTestId('manual-domain-sheet').getByText('Сохранить').click();
    await app.tick(100);
    await expect(app.page.getByTestId('saved-note')).toBeVisible();
    await expectFits(app, 'login-saved-note');
    await app.page.getByText('Ввести домен API Tolvex вручную').click();
    await app.tick(50);
    await app.page.getByTestId('manual-domain-sheet').getByText('Сохранить').click();
    await app.tick(100);
    await expect(app.page.getByTestId('manual-domain-sheet').locator('.code-chip')).toBeVisible();
    await expectFits(app, 'login-domain-sheet-error');
    await app.close();
  });
});

const SERVERS = Array.from({ length: 14 }, (_, i) => ({
  id: `s${i}`,
  flag: 'nl',
  country: i === 0 ? 'Соединённое Королевство Великобритании' : `Страна ${i}`,
  city: i === 0 ? 'Лондон-Сити-Вестминстер' : `Город ${i}`,
  input_host: `r${i}.relay.example`,
  backup_host: null,
  enabled: true,
}));
const READY = { is_active: true, subscription_url: 'https://sub.example/u/1', servers: SERVERS };
const CRASH = `sing-box упал сразу после запуска:\n${Array.from(
  { length: 5 },
  (_, i) => `+0300 2025-03-10 12:00:0${i} FATAL[000${i}] start service: initialize inbound/tun[tun-in]: configure tun interface: device or resource busy`,
).join('\n')}`;

describe('connection screen', () => {
  async function buttonBox(app: App) {
    return app.page.getByTestId('connect-button').boundingBox();
  }

  it('fits in every state, and the connect button keeps its place through all of them', async () => {
    const app = await h.open({
      storage: SESSION,
      responders: {
        api_subscription: [{ hold: true }],
        vpn_connect: [{ hold: true }],
        vpn_status: { value: { running: false, connecting: false } },
      },
    });
    const places: Record<string, unknown> = {};
    const screen = app.page.locator('.connect');
    const visit = async (name: string, shown: Locator) => {
      await expect(shown).toBeVisible();
      await expectFits(app, `connect-${name}`);
      places[name] = await buttonBox(app);
    };
    await visit('loading', app.page.getByTestId('connect-button'));
    await app.release('api_subscription', { value: READY });
    await app.tick(50);
    await visit('ready', app.page.getByText('Нажмите для подключения'));
    await app.page.locator('.server-button').click();
    await app.tick(50);
    await visit('server-list-open', app.page.locator('.server-list'));
    await app.page.locator('.server-entry').first().click();
    await app.tick(50);

    await app.page.getByTestId('connect-button').click();
    await app.tick(50);
    await visit('connecting', screen.and(app.page.locator('[data-state=connecting]')));
    await app.respond('vpn_status', { value: { running: true, connecting: false } });
    await app.release('vpn_connect', { value: null });
    await app.tick(1100);
    await visit('connected', screen.and(app.page.locator('[data-state=connected]')));

    await app.respond('vpn_status', { value: { running: false, connecting: false } });
    await app.page.getByTestId('connect-button').click();
    await app.tick(50);
    await app.respond('vpn_connect', { error: CRASH });
    await app.page.getByTestId('connect-button').click();
    await app.tick(50);
    await visit('engine-crash', screen.and(app.page.locator('[data-state=error]')));
    expect(await hiddenHeight(app, '[data-testid=connect-error] .code-chip-text')).toBeGreaterThan(0);
    expect(await codeInSight(app, '[data-testid=connect-error]')).toBe(true);
    await app.tick(2000);
    await visit('engine-crash-disconnected', screen.and(app.page.locator('[data-state=disconnected]')));

    // A press while the link is missing fetches the subscription again; an inactive answer
    // shows the offer under the error box, with the picker still there.
    await app.respond('api_subscription', { value: { is_active: true, subscription_url: null, servers: SERVERS } });
    await app.page.getByText('Настройки', { exact: true }).click();
    await app.page.getByText('VPN', { exact: true }).click();
    await app.tick(50);
    await visit('access-pending', app.page.getByTestId('connect-info').getByText('[TX-400]'));
    await app.respond('api_subscription', { value: { is_active: false } });
    await app.page.getByTestId('connect-button').click();
    await app.tick(50);
    await expect(app.page.getByTestId('connect-error')).toBeVisible();
    await expect(app.page.locator('.connect-offer')).toBeVisible();
    await expect(app.page.getByTestId('server-picker')).toBeVisible();
    await visit('error-and-offer', app.page.getByTestId('connect-error'));

    const first = places.loading;
    for (const [name, box] of Object.entries(places)) expect(box, name).toEqual(first);
    await app.close();
  });

  it('fits with a failed first load, its network panel and the host sheet', async () => {
    const app = await h.open({
      storage: { ...SESSION, servers_cache: JSON.stringify(SERVERS), manual_api_domain: 'mirror.example' },
      responders: { api_subscription: { error: BOTH_HOSTS_DOWN }, check_domain: { value: false } },
    });
    await expect(app.page.getByTestId('network-panel')).toBeVisible();
    await expectFits(app, 'connect-load-failed');
    await app.page.getByText('Указать домен вручную').click();
    await app.tick(50);
    await app.page.getByTestId('manual-domain-sheet').getByText('Сохранить').click();
    await app.tick(100);
    await expect(app.page.getByTestId('manual-domain-sheet').locator('.code-chip')).toBeVisible();
    await expectFits(app, 'connect-load-failed-sheet');
    await app.close();
  });

  it('fits with the pictures of a hidden word and the expiry notice', async () => {
    const app = await h.open({
      storage: SESSION,
      responders: { api_subscription: { value: { is_active: false } }, api_notifications: { error: 'AUTH401|HTTP 401' }, api_refresh: { error: 'HTTP 401' } },
    });
    await app.typeKeys('котя');
    await app.tick(50);
    await expect(app.page.getByTestId('egg-button')).toBeVisible();
    await expectFits(app, 'connect-egg');
    await app.tick(3000);
    await expect(app.page.getByTestId('session-toast')).toBeVisible();
    await expectFits(app, 'connect-expiry-notice');
    await app.close();
  });
});

describe('account screen', () => {
  const NOTES = Array.from({ length: 12 }, (_, i) => ({
    id: i,
    title: `Уведомление номер ${i} с длинным заголовком о работах на серверах`,
    body: 'Плановые работы на серверах в Нидерландах с 02:00 до 04:00. '.repeat(3),
    is_read: i > 3,
    created_at: '2025-03-10T08:00:00Z',
  }));

  it('fits while loading, and with the failure banner, the free plan and a long list', async () => {
    const app = await h.open({
      storage: { ...SESSION, tx_is_anon: 'false', tx_account_id: 'k7p2-m9x4-q3w8-a1b2-c3d4-e5f6-g7h8' },
      responders: {
        api_subscription: [{ hold: true }],
        api_me: { value: { account_id: 'x', is_anonymous: false, is_active: true, email: `${'very.long.name'.repeat(6)}@example.com` } },
        api_notifications: { hold: true },
      },
    });
    await app.page.getByText('Аккаунт', { exact: true }).click();
    await app.tick(50);
    await expect(app.page.getByTestId('subscription-card').locator('.skeleton-group')).toBeVisible();
    await expectFits(app, 'account-loading');
    // The first call is the connection screen's, whose answer no longer counts.
    const freePlan = { value: { is_active: true, data_limit: 104857600, data_used: 125829120 } };
    await app.release('api_subscription', freePlan);
    await app.release('api_subscription', freePlan);
    // The frame's poll and the screen's own load.
    await app.release('api_notifications', { value: { items: NOTES, unread_count: 4 } });
    await app.release('api_notifications', { value: { items: NOTES, unread_count: 4 } });
    await app.respond('api_subscription', { error: 'HTTP 502' });
    await app.tick(30_000);
    await expect(app.page.getByTestId('account-banner')).toBeVisible();
    await expectFits(app, 'account-banner-free-plan');
    await app.close();
  });
});

describe('settings screen', () => {
  const APPS = Array.from({ length: 40 }, (_, i) => ({ name: `Приложение с длинным названием ${i}`, process_name: `app${i}.exe` }));
  const LONG_SITE = `${'очень-длинный-поддомен.'.repeat(4)}example.com`;

  async function openSettings(): Promise<App> {
    return h.openTab('Настройки', {
      storage: {
        ...SESSION,
        excluded_domains: JSON.stringify(['bank.ru', LONG_SITE, 'gosuslugi.ru', 'mail.ru', 'vk.com']),
        excluded_apps: JSON.stringify(APPS.slice(0, 12).map((a) => a.process_name)),
        manual_api_domain: LONG_SITE,
      },
      responders: {
        api_subscription: { value: { is_active: false } },
        autostart_enabled: { value: false },
        autostart_set: { error: 'denied' },
        list_apps: { value: APPS },
        check_domain: { value: false },
        get_technical_info: { value: 'info' },
        api_support_report: { error: `HTTP 500: ${'Internal Server Error '.repeat(20)}` },
        'plugin:updater|check': [{ value: null }, { error: 'x' }],
      },
    });
  }

  it('fits with every card at its fullest', async () => {
    const app = await openSettings();
    // The start's own update check goes first, with the answer meant for it.
    await expect.poll(() => app.calls('plugin:updater|check')).toHaveLength(1);
    await app.page.getByTestId('card-updates').getByText('Проверить обновления').click();
    await app.page.getByTestId('autostart-row').click();
    await app.tick(100);
    await expect(app.page.getByTestId('update-message').locator('.code-chip-code')).toHaveText('[TX-500]');
    await expect(app.page.getByTestId('card-autostart').locator('.code-chip-code')).toHaveText('[TX-501]');
    await expectFits(app, 'settings-full');
    await app.close();
  });

  it('fits with each sheet open, at its fullest', async () => {
    const app = await openSettings();
    await app.page.getByTestId('card-sites').getByTitle('Редактировать').nth(1).click();
    await app.tick(50);
    await expect(app.page.getByTestId('site-sheet').locator('input')).toHaveValue(LONG_SITE);
    await expectFits(app, 'settings-site-sheet');
    await app.page.getByTestId('site-sheet').getByText('Отмена').click();

    await app.page.getByTestId('card-apps').getByText('+ Добавить').click();
    await app.tick(100);
    await expect(app.page.getByTestId('app-picker').locator('.app-name')).toHaveCount(APPS.length);
    await expectFits(app, 'settings-app-picker');
    await app.page.getByTestId('app-picker').locator('.sheet-close').click();

    await app.page.getByText('Изменить домен').click();
    await app.tick(50);
    await app.page.getByTestId('manual-domain-sheet').getByText('Сохранить').click();
    await app.tick(100);
    await expect(app.page.getByTestId('manual-domain-sheet').locator('.code-chip')).toBeVisible();
    await expectFits(app, 'settings-domain-sheet-error');
    await app.page.getByTestId('manual-domain-sheet').getByText('Отмена').click();

    await app.page.getByText('Сообщить о проблеме', { exact: true }).click();
    await app.tick(100);
    await app.page.getByTestId('report-sheet').locator('textarea').fill('Не подключается');
    await app.page.getByTestId('report-sheet').getByText('Отправить').click();
    await app.tick(100);
    await expect(app.page.getByTestId('report-sheet').locator('.error-box')).toBeVisible();
    await expectFits(app, 'settings-report-sheet-error');
    await app.close();
  });
});
