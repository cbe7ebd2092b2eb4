import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type App, Harness, SESSION } from './harness';

const h = new Harness();
beforeAll(() => h.start());
afterAll(() => h.stop());

const SERVERS = [
  { id: 's1', flag: 'nl', country: 'Нидерланды', city: 'Амстердам', input_host: 'nl.relay.example', backup_host: null, enabled: true },
  { id: 's2', flag: 'de', country: 'Германия', city: 'Франкфурт', input_host: 'de.relay.example', backup_host: null, enabled: true },
  { id: 's3', flag: 'fi', country: 'Финляндия', city: 'Хельсинки', input_host: 'fi.relay.example', backup_host: null, enabled: false },
];
const READY = { is_active: true, subscription_url: 'https://sub.example/u/1', servers: SERVERS };

async function state(app: App): Promise<string> {
  return (await app.page.locator('.connect').getAttribute('data-state')) ?? '';
}

describe('connecting', () => {
  it('connects with the stored choices and the chosen server, counts uptime, and disconnects', async () => {
    const app = await h.open({
      storage: {
        ...SESSION,
        bypass_ru: 'false',
        excluded_apps: '["game.exe","torrent.exe"]',
        excluded_domains: '["bank.ru","gosuslugi.ru"]',
        selected_server_id: 's2',
      },
      responders: { api_subscription: { value: READY }, vpn_connect: { hold: true } },
    });
    await expect.poll(() => app.text('[data-testid=connect-info]')).toBe('Нажмите для подключения');
    await expect.poll(() => app.text('.server-button')).toBe('Германия · Франкфурт');
    expect(JSON.parse((await app.storage()).servers_cache).map((s: { id: string }) => s.id)).toEqual(['s1', 's2']);
    await app.shot('connect-ready');

    await app.page.getByTestId('connect-button').click();
    await app.tick(50);
    await expect.poll(() => state(app)).toBe('connecting');
    await expect.poll(() => app.text('[data-testid=status-badge]')).toBe('Подключение...');
    await expect(app.page.getByText('Потребуются права администратора')).toBeVisible();
    await expect(app.page.getByText('Отмена', { exact: true })).toBeVisible();
    await app.shot('connect-connecting');

    await expect.poll(async () => (await app.calls('vpn_connect')).map((c) => c.args)).toEqual([
      {
        subscriptionUrl: 'https://sub.example/u/1',
        bypassRu: false,
        excludedApps: ['game.exe', 'torrent.exe'],
        excludedDomains: ['bank.ru', 'gosuslugi.ru'],
        preferredRelayHost: 'de.relay.example',
      },
    ]);
    await app.page.getByTestId('connect-button').click({ force: true });
    await app.tick(50);
    await expect.poll(() => app.calls('vpn_connect')).toHaveLength(1);

    await app.respond('vpn_status', { value: { running: true, connecting: false } });
    await app.release('vpn_connect', { value: null });
    await app.tick(50);
    await expect.poll(() => state(app)).toBe('connected');
    await expect.poll(() => app.text('.uptime')).toBe('00:00');
    await app.tick(1000);
    await expect.poll(() => app.text('.uptime')).toBe('00:01');
    await app.tick(64_000);
    await expect.poll(() => app.text('.uptime')).toBe('01:05');
    await expect.poll(() => app.text('.connect-server')).toBe('Германия · Франкфурт');
    await expect.poll(async () => (await app.calls('plugin:tray|set_tooltip')).map((c) => c.args)).toContainEqual({
      rid: 'main',
      tooltip: 'Tolvex — Подключён',
    });
    await app.shot('connect-connected');

    await app.page.getByTestId('connect-button').click();
    await app.tick(50);
    await expect.poll(() => state(app)).toBe('disconnected');
    await expect.poll(() => app.calls('vpn_disconnect')).toHaveLength(1);
    expect(app.errors).toEqual([]);
    await app.close();
  });

  const lateReplies = [
    { name: 'a refusal still decides, through "error"', error: 'Подключение уже выполняется', after: 'error', box: 1 },
    { name: 'the cancel\'s own answer shows no error and never "Ошибка"', error: 'Подключение отменено', after: 'disconnected', box: 0 },
  ];
  for (const c of lateReplies) {
    it(`a cancel while connecting disconnects; the late connect reply: ${c.name}`, async () => {
      const app = await h.open({
        storage: SESSION,
        responders: { api_subscription: { value: READY }, vpn_connect: { hold: true }, vpn_disconnect: { value: null } },
      });
      await app.page.getByTestId('connect-button').click();
      await app.tick(50);
      await app.page.getByText('Отмена', { exact: true }).click();
      await app.tick(50);
      await expect.poll(() => state(app)).toBe('disconnected');
      // The page takes the reply in before release() returns.
      await app.release('vpn_connect', { error: c.error });
      await app.tick(50);
      await expect.poll(() => state(app)).toBe(c.after);
      await expect(app.page.getByTestId('connect-error')).toHaveCount(c.box);
      await app.tick(2000);
      await expect.poll(() => state(app)).toBe('disconnected');
      expect(app.errors).toEqual([]);
      await app.close();
    });
  }

  const failures = [
    { text: 'sing-box упал сразу после запуска:\nFATAL[0000] start service: bad config', code: 'TX-301' },
    { text: 'Не удалось запустить sing-box: не запустился процесс', code: 'TX-301' },
    { text: 'FATAL: tun device busy', code: 'TX-301' },
    { text: 'VPN уже запущен', code: 'TX-300' },
    { text: '<img src=x onerror=alert(1)> Подключение уже выполняется', code: 'TX-300' },
  ];
  for (const { text, code } of failures) {
    it(`a connect failing with "${text.split('\n')[0]}" shows its text with ${code}`, async () => {
      const app = await h.open({
        storage: SESSION,
        responders: { api_subscription: { value: READY }, vpn_connect: { error: text } },
      });
      await app.page.getByTestId('connect-button').click();
      await app.tick(50);
      await expect.poll(() => state(app)).toBe('error');
      await expect.poll(() => app.text('[data-testid=status-badge]')).toBe('Ошибка');
      const box = app.page.getByTestId('connect-error');
      await expect.poll(() => box.locator('.code-chip-text').textContent()).toBe(text);
      await expect(box.locator('.code-chip-code')).toHaveText(`[${code}]`);
      await expect(box.locator('img')).toHaveCount(0);
      await app.shot(`connect-failed-${code}`);
      await app.tick(2000);
      await expect.poll(() => state(app)).toBe('disconnected');
      await expect(box).toBeVisible();

      await box.locator('.code-chip-copy').click();
      await app.tick(50);
      await expect.poll(() => app.clipboard()).toEqual([`${text} [${code}] | Tolvex 0.1.40 | Linux`]);
      await app.close();
    });
  }
});

describe('following the backend', () => {
  it('opens connected when the backend runs, and follows the status poll every 3,000 ms', async () => {
    const app = await h.open({
      storage: SESSION,
      responders: {
        api_subscription: { value: READY },
        vpn_status: [
          { value: { running: true, connecting: false } },
          { value: { running: true, connecting: false } },
          { value: { running: false, connecting: false } },
          { value: { running: false, connecting: true } },
          { value: { running: false, connecting: false } },
        ],
      },
    });
    await expect.poll(() => state(app)).toBe('connected');
    await app.tick(1000);
    await expect.poll(() => app.text('.uptime')).toBe('00:01');

    await app.tick(3000);
    await expect.poll(() => app.calls('vpn_status')).toHaveLength(2);
    await expect.poll(() => state(app)).toBe('connected');
    await app.tick(3000);
    await expect.poll(() => state(app)).toBe('disconnected');
    await app.tick(3000);
    await expect.poll(() => state(app)).toBe('connecting');
    await app.tick(3000);
    // A connect in progress is left alone when the backend reports neither flag.
    await expect.poll(async () => (await app.calls('vpn_status')).length).toBe(5);
    await expect.poll(() => state(app)).toBe('connecting');
    await app.close();
  });

  it('a running report during a disconnect shows connected until the disconnect answers', async () => {
    const app = await h.open({
      storage: SESSION,
      responders: {
        api_subscription: { value: READY },
        vpn_status: [{ value: { running: true, connecting: false } }],
        vpn_disconnect: { hold: true },
      },
    });
    await expect.poll(() => state(app)).toBe('connected');
    await app.page.getByTestId('connect-button').click();
    await app.tick(50);
    await expect.poll(() => state(app)).toBe('disconnecting');
    await app.tick(3000);
    await expect.poll(() => state(app)).toBe('connected');
    await app.respond('vpn_status', { value: { running: false, connecting: false } });
    await app.release('vpn_disconnect', { value: null });
    await app.tick(50);
    await expect.poll(() => state(app)).toBe('disconnected');
    await app.close();
  });

  it('follows the sleep events while the screen exists, and not after it is gone', async () => {
    const app = await h.open({ storage: SESSION, responders: { api_subscription: { value: READY } } });
    const steps: [string, string, string][] = [
      ['vpn-reconnecting-after-sleep', 'connecting', 'sleep-reconnecting'],
      ['vpn-reconnected-after-sleep', 'connected', 'sleep-reconnected'],
      ['vpn-reset-after-sleep', 'disconnected', 'sleep-reset'],
    ];
    for (const [event, expected, shot] of steps) {
      await app.emit(event);
      await app.tick(50);
      await expect.poll(() => state(app), { message: event }).toBe(expected);
      await app.shot(`connect-${shot}`);
    }

    await app.page.getByText('Настройки').click();
    await app.tick(50);
    await app.emit('vpn-reconnecting-after-sleep');
    await app.tick(50);
    await app.page.getByText('VPN', { exact: true }).click();
    await app.tick(50);
    await expect.poll(() => app.calls('vpn_status')).toHaveLength(2);
    await expect.poll(() => app.calls('api_subscription')).toHaveLength(2);
    await expect.poll(() => state(app)).toBe('disconnected');
    await app.close();
  });
});

describe('subscription states', () => {
  it('TX-100: no active subscription, with the offer of the product site', async () => {
    const app = await h.open({ storage: SESSION, responders: { api_subscription: { value: { is_active: false } } } });
    const info = app.page.getByTestId('connect-info');
    await expect(info.locator('.code-chip-text')).toHaveText('Нет активной подписки');
    await expect(info.locator('.code-chip-code')).toHaveText('[TX-100]');
    await expect(app.page.getByTestId('connect-button')).toBeDisabled();
    await expect.poll(() => app.text('.connect-offer')).toBe('Оформите подписку на tolvex.net');

    // Every copy press starts its own 2,000 ms; none cancels another.
    const copy = info.locator('.code-chip-copy');
    await copy.click();
    await app.tick(1500);
    await copy.click();
    await app.tick(100);
    await expect(info.locator('.icon-check')).toHaveCount(1);
    await app.tick(450);
    await expect(info.locator('.icon-check')).toHaveCount(0);
    await expect.poll(() => app.clipboard()).toEqual([
      'Нет активной подписки [TX-100] | Tolvex 0.1.40 | Linux',
      'Нет активной подписки [TX-100] | Tolvex 0.1.40 | Linux',
    ]);
    await app.shot('connect-no-subscription');
    await app.page.locator('.connect-offer a').click();
    await app.tick(50);
    await expect.poll(async () => (await app.calls('plugin:shell|open')).map((c) => c.args)).toEqual([{ path: 'https://tolvex.net/pricing' }]);
    await app.close();
  });

  it('TX-400: access being set up, reloaded by "Обновить" and every 15 s', async () => {
    const app = await h.open({
      storage: SESSION,
      responders: { api_subscription: { value: { is_active: true, subscription_url: null, servers: [] } } },
    });
    const info = app.page.getByTestId('connect-info');
    await expect(info.locator('.code-chip-text')).toHaveText('VPN настраивается…');
    await expect(info.locator('.code-chip-code')).toHaveText('[TX-400]');
    await expect(app.page.getByTestId('server-picker')).toHaveCount(0);
    await app.shot('connect-access-pending');

    await app.tick(15_000);
    await expect.poll(() => app.calls('api_subscription')).toHaveLength(2);
    await app.respond('api_subscription', { value: READY });
    await info.getByText('Обновить').click();
    await app.tick(50);
    await expect.poll(() => app.text('[data-testid=connect-info]')).toBe('Нажмите для подключения');
    await expect.poll(() => app.text('.server-button')).toBe('Нидерланды · Амстердам');
    await expect.poll(async () => (await app.storage()).selected_server_id).toBe('s1');
    await app.tick(30_000);
    await expect.poll(() => app.calls('api_subscription')).toHaveLength(3);
    await app.close();
  });

  const atConnect = [
    {
      name: 'TX-401 when the fresh answer still has no link',
      second: { value: { is_active: true, subscription_url: null } },
      text: 'VPN-доступ настраивается на сервере. Попробуйте через 1–2 минуты или нажмите «Обновить».',
      code: 'TX-401',
    },
    {
      name: 'TX-302 when the fresh answer fails',
      second: { error: 'HTTP 502' },
      text: 'Не удалось загрузить данные подписки',
      code: 'TX-302',
    },
  ];
  for (const c of atConnect) {
    it(`a press while the link is missing fetches once more: ${c.name}`, async () => {
      const app = await h.open({
        storage: SESSION,
        responders: { api_subscription: [{ value: { is_active: true, subscription_url: null } }, c.second] },
      });
      await app.page.getByTestId('connect-button').click();
      await app.tick(50);
      const box = app.page.getByTestId('connect-error');
      await expect(box.locator('.code-chip-text')).toHaveText(c.text);
      await expect(box.locator('.code-chip-code')).toHaveText(`[${c.code}]`);
      await expect.poll(() => app.calls('api_subscription')).toHaveLength(2);
      await expect.poll(() => app.calls('vpn_connect')).toHaveLength(0);
      await app.shot(`connect-${c.code}`);
      await app.close();
    });
  }

  it('a press while the link is missing connects in the same press when the fresh answer has it', async () => {
    const app = await h.open({
      storage: SESSION,
      responders: {
        api_subscription: [{ value: { is_active: true, subscription_url: null } }, { value: { ...READY, servers: [] } }],
        vpn_connect: { value: null },
      },
    });
    await app.page.getByTestId('connect-button').click();
    await app.tick(50);
    await expect.poll(async () => (await app.calls('vpn_connect')).map((c) => c.args.subscriptionUrl)).toEqual(['https://sub.example/u/1']);
    await expect.poll(async () => (await app.calls('vpn_connect'))[0].args.preferredRelayHost).toBeNull();
    await expect.poll(() => state(app)).toBe('connected');
    await app.close();
  });
});

describe('a subscription that cannot be loaded', () => {
  const NETWORK = 'Сеть недоступна или TLS заблокирован (проверьте интернет, VPN, антивирус)';
  const failures = [
    { name: 'the network message', error: NETWORK, panel: true },
    { name: 'a refused connection', error: 'Connection refused: 127.0.0.1 port 443', panel: true },
    { name: 'an HTTP status', error: 'HTTP 502', panel: false },
  ];
  for (const f of failures) {
    it(`a first load failing with ${f.name} shows TX-101${f.panel ? ' and the network panel' : ''}, is tried again after 5 s and 10 s, and the answer replaces it`, async () => {
      const app = await h.open({
        storage: { ...SESSION, servers_cache: JSON.stringify(SERVERS.slice(0, 2)) },
        responders: { api_subscription: [{ error: f.error }, { error: f.error }, { value: READY }] },
      });
      const info = app.page.getByTestId('connect-info');
      await expect(info.locator('.code-chip-text')).toHaveText('Не удалось загрузить данные подписки');
      await expect(info.locator('.code-chip-code')).toHaveText('[TX-101]');
      await expect(app.page.getByTestId('network-panel')).toHaveCount(f.panel ? 1 : 0);
      await expect(app.page.getByTestId('connect-button')).toBeDisabled();
      await app.shot(`connect-load-failed-${f.panel ? 'network' : 'status'}`);

      await app.tick(4900);
      await expect.poll(() => app.calls('api_subscription')).toHaveLength(1);
      await app.tick(200);
      await expect.poll(() => app.calls('api_subscription')).toHaveLength(2);
      await expect(info.locator('.code-chip-code')).toHaveText('[TX-101]');
      // The next try waits twice as long: the page's clock holds it until 10 s have passed.
      await app.tick(9800);
      expect(await app.calls('api_subscription')).toHaveLength(2);
      await app.tick(400);
      await expect.poll(() => app.calls('api_subscription')).toHaveLength(3);
      await expect.poll(() => app.text('[data-testid=connect-info]')).toBe('Нажмите для подключения');
      await expect(app.page.getByTestId('network-panel')).toHaveCount(0);
      await expect(app.page.getByTestId('connect-button')).toBeEnabled();
      await app.tick(60_000);
      await expect.poll(() => app.calls('api_subscription')).toHaveLength(3);
      await app.close();
    });
  }

  it('a failure after an answer changes nothing: the screen keeps what it shows', async () => {
    const app = await h.open({
      storage: SESSION,
      responders: { api_subscription: [{ value: { is_active: true, subscription_url: null } }, { error: NETWORK }] },
    });
    await app.tick(15_000);
    await expect.poll(() => app.calls('api_subscription')).toHaveLength(2);
    const info = app.page.getByTestId('connect-info');
    await expect(info.locator('.code-chip-code')).toHaveText('[TX-400]');
    await expect(app.page.getByTestId('network-panel')).toHaveCount(0);
    await app.tick(5000);
    await expect.poll(() => app.calls('api_subscription')).toHaveLength(2);
    await app.close();
  });

  it('a host saved from the panel is tried at once; a reset of the stored one too', async () => {
    const app = await h.open({
      storage: { ...SESSION, manual_api_domain: 'old.example' },
      responders: {
        api_subscription: [{ error: NETWORK }, { error: NETWORK }, { value: READY }],
        check_domain: { value: true },
      },
    });
    await app.page.getByTestId('network-panel').getByText('Указать домен вручную').click();
    await app.tick(50);
    const sheet = app.page.getByTestId('manual-domain-sheet');
    await expect(sheet.locator('.hint')).toHaveText(
      'Только для экстренных случаев. Домен предоставляет служба поддержки, если приложение не может подключиться к серверу. Адрес проверяется на доступность перед сохранением.',
    );
    await expect(sheet.locator('input')).toHaveValue('old.example');
    await sheet.getByText('Сбросить сохранённый домен').click();
    await app.tick(50);
    await expect.poll(async () => (await app.storage()).manual_api_domain).toBeUndefined();
    // The load goes out once the backend has dropped the host.
    const order = async () =>
      (await app.calls()).map((c) => c.cmd).filter((c) => c === 'clear_manual_domain' || c === 'api_subscription');
    await expect.poll(order).toEqual(['api_subscription', 'clear_manual_domain', 'api_subscription']);

    await app.page.getByTestId('network-panel').getByText('Указать домен вручную').click();
    await app.tick(50);
    await app.paste(sheet.locator('input'), 'https://Mirror.Example/api');
    await sheet.getByText('Сохранить').click();
    await app.tick(50);
    await expect.poll(async () => (await app.calls('set_manual_domain')).at(-1)?.args).toEqual({ domain: 'mirror.example' });
    await expect(sheet).toHaveCount(0);
    await expect.poll(() => app.calls('api_subscription')).toHaveLength(3);
    await expect.poll(() => app.text('[data-testid=connect-info]')).toBe('Нажмите для подключения');
    await app.close();
  });

  it('the panel opens the support chat', async () => {
    const app = await h.open({ storage: SESSION, responders: { api_subscription: { error: NETWORK } } });
    await app.page.getByTestId('network-panel').getByText('Написать в поддержку').click();
    await app.tick(50);
    await expect.poll(async () => (await app.calls('plugin:shell|open')).map((c) => c.args)).toEqual([{ path: 'https://t.me/tolvex_support_bot' }]);
    await app.close();
  });
});

describe('servers and stored choices', () => {
  it('a stored choice not in the list shows the first server; picking one stores it', async () => {
    const app = await h.open({
      storage: { ...SESSION, servers_cache: JSON.stringify(SERVERS), selected_server_id: 'gone' },
      responders: { api_subscription: { hold: true } },
    });
    await expect.poll(() => app.text('.server-button')).toBe('Нидерланды · Амстердам');
    await app.page.locator('.server-button').click();
    await app.tick(50);
    await expect.poll(() => app.page.locator('.server-entry').allInnerTexts()).toEqual(['Нидерланды · Амстердам', 'Германия · Франкфурт']);
    await app.shot('connect-server-list');
    await app.page.getByText('Германия · Франкфурт').click();
    await app.tick(50);
    await expect(app.page.locator('.server-list')).toHaveCount(0);
    await expect.poll(async () => (await app.storage()).selected_server_id).toBe('s2');
    await app.close();
  });

  it('an answer without enabled servers leaves the list, the cache and the choice alone', async () => {
    const cache = JSON.stringify(SERVERS.slice(0, 2));
    const app = await h.open({
      storage: { ...SESSION, servers_cache: cache, selected_server_id: 's2' },
      responders: { api_subscription: { value: { ...READY, servers: [SERVERS[2]] } } },
    });
    // What the list shows before the answer is what it must still show after it.
    await expect.poll(() => app.calls('api_subscription')).toHaveLength(1);
    await expect.poll(() => app.text('.server-button')).toBe('Германия · Франкфурт');
    await expect.poll(async () => (await app.storage()).servers_cache).toBe(cache);
    await expect.poll(async () => (await app.storage()).selected_server_id).toBe('s2');
    await app.close();
  });

  const unreadable = [
    { name: 'an object', cache: '{"id":"s1"}', apps: '{"a":1}' },
    { name: 'no JSON', cache: 'not json', apps: 'game.exe' },
    { name: 'items of the wrong shape', cache: JSON.stringify([{ id: 7 }, 'x', null, SERVERS[1]]), apps: '["game.exe",5,null]' },
  ];
  for (const c of unreadable) {
    it(`stored values holding ${c.name} read as what they can and do not fail a connect`, async () => {
      const app = await h.open({
        storage: { ...SESSION, servers_cache: c.cache, excluded_apps: c.apps, excluded_domains: c.apps },
        responders: { api_subscription: { value: { is_active: true, subscription_url: 'https://sub.example/u/1' } }, vpn_connect: { value: null } },
      });
      await app.page.getByTestId('connect-button').click();
      await app.tick(50);
      await expect.poll(() => app.calls('vpn_connect')).toHaveLength(1);
      const args = (await app.calls('vpn_connect'))[0].args;
      const wrongShape = c.name === 'items of the wrong shape';
      expect(args.excludedApps).toEqual(wrongShape ? ['game.exe'] : []);
      expect(args.excludedDomains).toEqual(wrongShape ? ['game.exe'] : []);
      expect(args.preferredRelayHost).toBe(wrongShape ? 'de.relay.example' : null);
      await expect.poll(() => state(app)).toBe('connected');
      expect(app.errors).toEqual([]);
      await app.close();
    });
  }

  it('server names from the service are shown as text', async () => {
    const odd = { ...SERVERS[0], country: '<i>Страна</i>', city: '&amp; <script>x</script>' };
    const app = await h.open({ storage: SESSION, responders: { api_subscription: { value: { ...READY, servers: [odd] } } } });
    await expect.poll(() => app.page.locator('.server-button-label').textContent()).toBe('<i>Страна</i> · &amp; <script>x</script>');
    await expect(app.page.locator('.server-picker i, .server-picker script')).toHaveCount(0);
    await app.close();
  });
});
