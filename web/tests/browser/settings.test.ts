import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Locator } from 'playwright-core';
import { type App, Harness, type Responders, SESSION } from './harness';

const h = new Harness();
beforeAll(() => h.start());
afterAll(() => h.stop());

const APPS = [
  { name: 'Steam', process_name: 'steam.exe' },
  { name: 'qBittorrent', process_name: 'qbittorrent.exe' },
  { name: 'Steam (бета)', process_name: 'steam.exe' },
  { name: 'Telegram Desktop', process_name: 'Telegram.exe' },
];

async function openSettings(responders: Responders = {}, storage: Record<string, string> = {}): Promise<App> {
  return h.openTab('Настройки', {
    storage: { ...SESSION, ...storage },
    responders: {
      api_subscription: { value: { is_active: false } },
      autostart_enabled: { value: false },
      ...responders,
    },
  });
}

describe('first visit', () => {
  it('shows the defaults, and adds the application card once autostart_enabled answers', async () => {
    const app = await openSettings({ autostart_enabled: { hold: true } });
    await expect(app.page.getByTestId('bypass-row').locator('.switch-on')).toHaveCount(1);
    await expect(app.page.getByText('Нет сайтов-исключений')).toBeVisible();
    await expect(app.page.getByText('Нет исключений — весь трафик через VPN')).toBeVisible();
    await expect(app.page.getByText('Указать домен API вручную')).toBeVisible();
    await expect(app.page.getByTestId('card-autostart')).toHaveCount(0);
    await app.release('autostart_enabled', { value: true });
    await app.tick(50);
    await expect(app.page.getByTestId('card-autostart').locator('.switch-on')).toHaveCount(1);
    await app.shot('settings-first-visit');
    await app.close();
  });

  it('leaves the application card out when autostart_enabled fails', async () => {
    const app = await openSettings({ autostart_enabled: { error: 'schtasks failed' } });
    await app.tick(100);
    await expect.poll(() => app.calls('autostart_enabled')).toHaveLength(1);
    await expect(app.page.getByTestId('card-autostart')).toHaveCount(0);
    await app.close();
  });
});

describe('routing switch', () => {
  for (const [stored, on] of [['', true], ['1', true], ['False', true], ['true', true], ['false', false]] as const) {
    it(`reads a stored ${JSON.stringify(stored)} as ${on ? 'on' : 'off'} and writes the flip at once`, async () => {
      const app = await openSettings({}, { bypass_ru: stored });
      const row = app.page.getByTestId('bypass-row');
      await expect(row.locator('.switch')).toBeVisible();
      await expect(row.locator('.switch-on')).toHaveCount(on ? 1 : 0);
      await row.click();
      await app.tick(50);
      await expect.poll(async () => (await app.storage()).bypass_ru).toBe(on ? 'false' : 'true');
      await expect(row.locator('.switch-on')).toHaveCount(on ? 0 : 1);
      await app.close();
    });
  }
});

// What a host field holds while it is edited, and the host saved from it: typing keeps every key,
// a paste is cut to its host at once, and a save cuts what was typed as a paste would.
interface HostEntry {
  how: 'typed' | 'pasted';
  text: string;
  shown: string;
  host: string | null;
  save: 'Enter' | 'button';
}
const HOST_ENTRIES: HostEntry[] = [
  { how: 'typed', text: 'https://www.YouTube.com/watch?v=1', shown: 'https://www.YouTube.com/watch?v=1', host: 'youtube.com', save: 'button' },
  { how: 'pasted', text: 'https://www.YouTube.com/watch?v=1', shown: 'youtube.com', host: 'youtube.com', save: 'button' },
  { how: 'typed', text: '127.0.0.1:47301', shown: '127.0.0.1:47301', host: '127.0.0.1', save: 'Enter' },
  { how: 'pasted', text: '127.0.0.1:47301', shown: '127.0.0.1', host: '127.0.0.1', save: 'Enter' },
  { how: 'typed', text: 'Пример.РФ/путь', shown: 'Пример.РФ/путь', host: 'пример.рф', save: 'Enter' },
  { how: 'pasted', text: '  HTTPS://WWW.Bank.RU/login?next=1#top ', shown: 'bank.ru', host: 'bank.ru', save: 'button' },
  { how: 'typed', text: 'www.', shown: 'www.', host: null, save: 'Enter' },
];

/** Enters the row's text in the open sheet's field, checks what the field then shows, and saves. */
async function enterAndSave(app: App, sheet: Locator, { how, text, shown, save }: HostEntry): Promise<Locator> {
  const field = sheet.locator('input');
  if (how === 'typed') await field.pressSequentially(text);
  else await app.paste(field, text);
  await expect(field).toHaveValue(shown);
  if (save === 'Enter') await field.press('Enter');
  else await sheet.getByText('Сохранить').click();
  await app.tick(50);
  return field;
}

async function siteNames(app: App): Promise<string[]> {
  return app.page.getByTestId('card-sites').locator('.site-name').allInnerTexts();
}

describe('excluded sites', () => {
  it('adds a pasted address as its host, sorted and once, and removes the note with the last site', async () => {
    const app = await openSettings();
    const card = app.page.getByTestId('card-sites');
    const sheet = app.page.getByTestId('site-sheet');
    await card.getByText('+ Добавить').click();
    await app.tick(50);
    await expect(sheet.locator('.sheet-title')).toHaveText('Добавить сайт');
    const field = sheet.locator('input');
    await expect(field).toBeFocused();
    await app.paste(field, 'HTTPS://WWW.Bank.RU/login?next=1');
    await expect(field).toHaveValue('bank.ru');
    await field.press('Enter');
    await app.tick(50);
    await expect(sheet).toHaveCount(0);

    for (const typed of ['https://Alpha.example/x', 'bank.ru']) {
      await card.getByText('+ Добавить').click();
      await app.tick(50);
      await sheet.locator('input').fill(typed);
      await sheet.getByText('Сохранить').click();
      await app.tick(50);
    }
    await expect.poll(() => siteNames(app)).toEqual(['alpha.example', 'bank.ru']);
    await expect.poll(async () => (await app.storage()).excluded_domains).toBe('["alpha.example","bank.ru"]');
    await expect(card.getByText('Изменения применятся после переподключения VPN')).toBeVisible();
    await app.shot('settings-sites');

    await card.getByTitle('Удалить').first().click();
    await card.getByTitle('Удалить').first().click();
    await app.tick(50);
    await expect(card.getByText('Нет сайтов-исключений')).toBeVisible();
    await expect(card.getByText('Изменения применятся после переподключения VPN')).toHaveCount(0);
    await app.close();
  });

  it.each(HOST_ENTRIES)('$how $text: the field shows $shown, the site saved is $host', async (entry) => {
    const app = await openSettings();
    await app.page.getByTestId('card-sites').getByText('+ Добавить').click();
    await app.tick(50);
    const sheet = app.page.getByTestId('site-sheet');
    await enterAndSave(app, sheet, entry);
    const { host } = entry;
    await expect(sheet).toHaveCount(host === null ? 1 : 0);
    await expect.poll(async () => (await app.storage()).excluded_domains).toBe(host === null ? undefined : JSON.stringify([host]));
    await app.close();
  });

  it('edits an entry into one already listed, leaving it once; an empty entry changes nothing', async () => {
    const app = await openSettings({}, { excluded_domains: '["a.ru","b.ru"]' });
    const card = app.page.getByTestId('card-sites');
    const sheet = app.page.getByTestId('site-sheet');
    await card.getByTitle('Редактировать').first().click();
    await app.tick(50);
    await expect(sheet.locator('.sheet-title')).toHaveText('Изменить сайт');
    await expect(sheet.locator('input')).toHaveValue('a.ru');
    await sheet.locator('input').fill('');
    await sheet.getByText('Сохранить').click();
    await app.tick(50);
    await expect(sheet).toHaveCount(1);
    await expect.poll(() => siteNames(app)).toEqual(['a.ru', 'b.ru']);

    await sheet.locator('input').fill('B.RU');
    await sheet.locator('input').press('Enter');
    await app.tick(50);
    await expect.poll(() => siteNames(app)).toEqual(['b.ru']);
    await app.close();
  });

  it('stores any name that is not empty after normalising, underscores and Cyrillic included', async () => {
    const app = await openSettings();
    const sheet = app.page.getByTestId('site-sheet');
    for (const typed of ['my_host.example', 'Пример.РФ', 'intranet']) {
      await app.page.getByTestId('card-sites').getByText('+ Добавить').click();
      await app.tick(50);
      await sheet.locator('input').fill(typed);
      await sheet.getByText('Сохранить').click();
      await app.tick(50);
      await expect(sheet, typed).toHaveCount(0);
    }
    await expect.poll(() => siteNames(app)).toEqual(['intranet', 'my_host.example', 'пример.рф']);
    expect(JSON.parse((await app.storage()).excluded_domains)).toEqual(['intranet', 'my_host.example', 'пример.рф']);
    await app.close();
  });
});

describe('excluded sites: names that no host has', () => {
  // The backend routes none of these, so the sheet takes each as it takes an empty field.
  const names: [string, string][] = [
    ['a label of 64 bytes', `${'a'.repeat(64)}.com`],
    ['a label of 10,000 characters', 'a'.repeat(10_000)],
    ['a name of 254 bytes', `${'a'.repeat(63)}.${'b'.repeat(63)}.${'c'.repeat(63)}.${'d'.repeat(62)}`],
    ['a Cyrillic label whose ASCII form has more than 63 bytes', `${'я'.repeat(60)}.рф`],
    ['a hyphen at the start', '-lead.com'],
    ['a hyphen at the end', 'trail-.com'],
    ['an empty "xn--" label', 'xn--.com'],
    ['an "xn--" label that ends in a hyphen', 'xn--zz-.com'],
    ['an "xn--" label that is no Punycode', 'xn--zz.com'],
    ['a NUL', 'пример\0evil.рф'],
  ];
  it.each(names)('%s: "Сохранить" adds nothing and edits nothing, and the sheet stays open', async (_what, name) => {
    const app = await openSettings({}, { excluded_domains: '["a.ru"]' });
    const card = app.page.getByTestId('card-sites');
    const sheet = app.page.getByTestId('site-sheet');
    const field = sheet.locator('input');

    await card.getByText('+ Добавить').click();
    await app.tick(50);
    await field.fill(name);
    await expect(field).toHaveValue(name);
    await sheet.getByText('Сохранить').click();
    await app.tick(50);
    await expect(sheet).toHaveCount(1);
    await sheet.getByText('Отмена').click();
    await app.tick(50);

    await card.getByTitle('Редактировать').click();
    await app.tick(50);
    await field.fill(name);
    await field.press('Enter');
    await app.tick(50);
    await expect(sheet).toHaveCount(1);
    await expect(sheet.locator('.sheet-title')).toHaveText('Изменить сайт');
    expect(await siteNames(app)).toEqual(['a.ru']);
    expect((await app.storage()).excluded_domains).toBe('["a.ru"]');
    await app.close();
  });
});

describe('excluded applications', () => {
  it('shows process names until the list is loaded, then display names; a search matches names only', async () => {
    const app = await openSettings(
      { list_apps: [{ hold: true }] },
      { excluded_apps: '["steam.exe","unknown.exe"]' },
    );
    const card = app.page.getByTestId('card-apps');
    await expect.poll(() => card.getByTestId('app-chip').locator('span').allInnerTexts()).toEqual(['steam.exe', 'unknown.exe']);
    await card.getByText('+ Добавить').click();
    await app.tick(50);
    const picker = app.page.getByTestId('app-picker');
    await expect(picker.getByText('Загрузка приложений…')).toBeVisible();
    await app.release('list_apps', { value: APPS });
    await app.tick(50);
    await expect.poll(() => picker.locator('.app-name').allInnerTexts()).toEqual(APPS.map((a) => a.name));
    await expect(picker.getByTestId('app-check')).toHaveCount(2);
    await expect.poll(() => card.getByTestId('app-chip').locator('span').allInnerTexts()).toEqual(['Steam', 'unknown.exe']);
    await app.shot('settings-app-picker');

    const search = picker.locator('input');
    await expect(search).toBeFocused();
    await search.fill('STEAM');
    await expect.poll(() => picker.locator('.app-name').allInnerTexts()).toEqual(['Steam', 'Steam (бета)']);
    await search.fill('telegram.exe');
    await expect(picker.locator('.app-name')).toHaveCount(0);
    await search.fill('tele');
    await picker.getByTestId('app-row').first().click();
    await app.tick(50);
    await expect.poll(async () => (await app.storage()).excluded_apps).toBe('["steam.exe","unknown.exe","Telegram.exe"]');

    await search.fill('бета');
    await picker.getByTestId('app-row').first().click();
    await app.tick(50);
    await expect.poll(async () => (await app.storage()).excluded_apps).toBe('["unknown.exe","Telegram.exe"]');
    await expect(picker).toHaveCount(1);

    await app.page.mouse.click(180, 30);
    await app.tick(50);
    await expect(picker).toHaveCount(0);
    await expect.poll(() => card.getByTestId('app-chip').locator('span').allInnerTexts()).toEqual(['unknown.exe', 'Telegram Desktop']);
    await card.getByTitle('Удалить').first().click();
    await app.tick(50);
    await expect.poll(async () => (await app.storage()).excluded_apps).toBe('["Telegram.exe"]');
    await expect.poll(() => app.calls('list_apps')).toHaveLength(1);
    await app.close();
  });

  it('a failed list shows "Приложения не найдены" and is asked for again at the next opening', async () => {
    const app = await openSettings({ list_apps: [{ error: 'access denied' }, { value: APPS }] }, { excluded_apps: 'not json' });
    const card = app.page.getByTestId('card-apps');
    await expect(card.getByText('Нет исключений — весь трафик через VPN')).toBeVisible();
    await card.getByText('+ Добавить').click();
    await app.tick(50);
    const picker = app.page.getByTestId('app-picker');
    await expect(picker.getByText('Приложения не найдены')).toBeVisible();
    await picker.locator('.sheet-close').click();
    await card.getByText('+ Добавить').click();
    await app.tick(50);
    await expect(picker.locator('.app-name')).toHaveCount(4);
    await expect.poll(() => app.calls('list_apps')).toHaveLength(2);
    await app.close();
  });
});

describe('autostart', () => {
  it('a refused change keeps the switch and shows TX-501; a later accepted one moves it', async () => {
    const app = await openSettings({
      autostart_set: [{ error: 'Отказано в доступе' }, { value: null }],
    });
    const card = app.page.getByTestId('card-autostart');
    await card.getByTestId('autostart-row').click();
    await app.tick(50);
    await expect(card.locator('.code-chip-text')).toHaveText('Для автозапуска нужны права администратора');
    await expect(card.locator('.code-chip-code')).toHaveText('[TX-501]');
    await expect(card.locator('.switch-on')).toHaveCount(0);
    await app.shot('settings-autostart-refused');
    await card.locator('.code-chip-copy').click();
    await app.tick(50);
    await expect.poll(() => app.clipboard()).toEqual(['Для автозапуска нужны права администратора [TX-501] | Tolvex 0.1.40 | Linux']);

    await card.getByTestId('autostart-row').click();
    await app.tick(50);
    await expect(card.locator('.switch-on')).toHaveCount(1);
    await expect(card.locator('.code-chip')).toHaveCount(0);
    await expect.poll(async () => (await app.calls('autostart_set')).map((c) => c.args)).toEqual([{ enable: true }, { enable: true }]);
    await app.close();
  });
});

describe('connection domain', () => {
  it('checks and stores a host, shows it, and resets it even when the backend refuses', async () => {
    const app = await openSettings({
      check_domain: [{ value: false }, { value: true }],
      clear_manual_domain: { error: 'poisoned lock: another task failed inside' },
    });
    const card = app.page.getByTestId('card-domain');
    await card.getByText('Указать домен API вручную').click();
    await app.tick(50);
    const sheet = app.page.getByTestId('manual-domain-sheet');
    await expect(sheet.locator('.hint')).toHaveText(
      'Введите домен, который выдала поддержка. Адрес проверяется на доступность перед сохранением.',
    );
    await sheet.getByText('Сохранить').click();
    await app.tick(50);
    await expect.poll(() => sheet.locator('.code-chip').innerText()).toContain('Введите домен');
    await expect(sheet.locator('.code-chip-code')).toHaveText('[TX-402]');

    await sheet.locator('input').fill('https://Mirror.Example/api');
    await sheet.locator('input').press('Enter');
    await app.tick(50);
    await expect(sheet.locator('.code-chip-text')).toHaveText('К сожалению, данный домен недоступен из вашей сети');
    await app.shot('settings-domain-unreachable');
    await sheet.getByText('Сохранить').click();
    await app.tick(50);
    await expect(sheet).toHaveCount(0);
    await expect(card.locator('.domain-box')).toHaveText('mirror.example');
    await expect.poll(async () => (await app.storage()).manual_api_domain).toBe('mirror.example');

    await card.getByText('Изменить домен').click();
    await app.tick(50);
    await expect(sheet.locator('input')).toHaveValue('mirror.example');
    await expect(sheet.getByText('Сбросить сохранённый домен')).toHaveCount(0);
    await sheet.getByText('Отмена').click();
    await card.getByText('Сбросить').click();
    await app.tick(50);
    await expect.poll(async () => (await app.storage()).manual_api_domain).toBeUndefined();
    await expect(card.getByText('Указать домен API вручную')).toBeVisible();
    await app.close();
  });
});

describe('connection domain: what is typed and pasted', () => {
  it.each(HOST_ENTRIES)('$how $text: the field shows $shown, the host checked is $host', async (entry) => {
    const app = await openSettings({ check_domain: { value: false } });
    await app.page.getByTestId('card-domain').getByText('Указать домен API вручную').click();
    await app.tick(50);
    const sheet = app.page.getByTestId('manual-domain-sheet');
    const field = await enterAndSave(app, sheet, entry);
    const { host, shown } = entry;
    await expect.poll(async () => (await app.calls('check_domain')).map((c) => c.args)).toEqual(host === null ? [] : [{ domain: host }]);
    await expect(sheet.locator('.code-chip-text')).toHaveText(
      host === null ? 'Введите домен' : 'К сожалению, данный домен недоступен из вашей сети',
    );
    // The field then shows the host that was checked; an unusable entry stays as typed.
    await expect(field).toHaveValue(host ?? shown);
    await app.close();
  });
});

/** Waits for the update check of the program's start, which loads its module on first use. */
async function startCheckDone(app: App): Promise<void> {
  await expect.poll(() => app.calls('plugin:updater|check')).toHaveLength(1);
}

describe('updates', () => {
  it('a check that finds nothing says so and takes the dot away', async () => {
    const app = await openSettings({
      'plugin:updater|check': [{ value: { rid: 3, currentVersion: '0.1.40', version: '0.1.41' } }, { value: null }],
    });
    const card = app.page.getByTestId('card-updates');
    await expect(card.getByText('Найдено обновление 0.1.41')).toBeVisible();
    await expect(app.page.locator('[data-tab="Настройки"] [data-testid=nav-dot]')).toHaveCount(1);
    await card.getByText('Обновить', { exact: true }).click();
    await app.tick(100);
    await expect.poll(() => app.text('[data-testid=update-message]')).toBe('Установлена последняя версия.');
    await expect(card.locator('button')).toHaveText('Проверить обновления');
    await expect(app.page.locator('[data-tab="Настройки"] [data-testid=nav-dot]')).toHaveCount(0);
    await app.close();
  });

  it('downloads, installs and restarts a found update', async () => {
    const app = await openSettings({
      'plugin:updater|check': [{ value: null }, { value: { rid: 9, currentVersion: '0.1.40', version: '0.1.41' } }],
      'plugin:updater|download': { hold: true },
      'plugin:updater|install': { value: null },
      'plugin:process|restart': { value: null },
    });
    const card = app.page.getByTestId('card-updates');
    await startCheckDone(app);
    await card.getByText('Проверить обновления').click();
    await app.tick(100);
    await expect(card.locator('button')).toHaveText('Загрузка…');
    await expect(card.locator('button')).toBeDisabled();
    await app.shot('settings-update-busy');
    // The download goes out once the update's modules, loaded on first use, are in.
    await expect.poll(() => app.calls('plugin:updater|download')).toHaveLength(1);
    await app.release('plugin:updater|download', { value: null });
    await app.tick(100);
    const cycleCalls = async () => (await app.calls()).filter((c) => /updater\|(download|install)|process\|/.test(c.cmd));
    await expect
      .poll(async () => (await cycleCalls()).map((c) => c.cmd))
      .toEqual(['plugin:updater|download', 'plugin:updater|install', 'plugin:process|restart']);
    const cycle = await cycleCalls();
    expect(cycle[0].args).toMatchObject({ rid: 9 });
    expect(cycle[1].args).toEqual({ rid: 9 });
    await expect.poll(() => app.text('[data-testid=update-message]')).toBe('Обновление установлено, перезапуск…');
    await app.close();
  });

  it('keeps a download busy while it reports progress, and fails it 90 s after the reports stop', async () => {
    const app = await openSettings({
      'plugin:updater|check': [{ value: null }, { value: { rid: 9, currentVersion: '0.1.40', version: '0.1.41' } }],
      'plugin:updater|download': { hold: true },
    });
    const card = app.page.getByTestId('card-updates');
    await startCheckDone(app);
    await card.getByText('Проверить обновления').click();
    await app.tick(100);
    // The download and its 90 s bound start once the update's modules, loaded on first use, are in.
    await expect.poll(() => app.calls('plugin:updater|download')).toHaveLength(1);
    const channel = (await app.calls('plugin:updater|download'))[0].args.onEvent;
    for (let minute = 0; minute < 5; minute++) {
      await app.tick(60_000);
      await app.emit(`updater-progress-${channel}`, { event: 'progress', data: { chunkLength: 65536 } });
    }
    await app.tick(89_000);
    await expect(card.locator('button')).toHaveText('Загрузка…');
    await app.tick(1100);
    await expect(app.page.getByTestId('update-message').locator('.code-chip-text')).toHaveText(
      'Не удалось проверить обновление. Нет ответа на команду plugin:updater|download за 90 с',
    );
    await expect(card.locator('button.btn')).toBeEnabled();
    await app.close();
  });

  const failures = [
    { name: 'a refused signature', step: 'plugin:updater|install', error: 'signature\n  verification   failed', shown: 'Не удалось проверить обновление. signature verification failed' },
    { name: 'a long download failure', step: 'plugin:updater|download', error: 'e'.repeat(150), shown: `Не удалось проверить обновление. ${'e'.repeat(97)}…` },
  ];
  for (const f of failures) {
    it(`shows ${f.name} with TX-500`, async () => {
      const app = await openSettings({
        'plugin:updater|check': [{ value: null }, { value: { rid: 1, currentVersion: '0.1.40', version: '0.1.41' } }],
        'plugin:updater|download': { value: null },
        'plugin:updater|install': { value: null },
        [f.step]: { error: f.error },
      });
      const card = app.page.getByTestId('card-updates');
      await startCheckDone(app);
      await card.getByText('Проверить обновления').click();
      await app.tick(100);
      const message = app.page.getByTestId('update-message');
      await expect(message.locator('.code-chip-text')).toHaveText(f.shown);
      await expect(message.locator('.code-chip-code')).toHaveText('[TX-500]');
      await expect(card.locator('button.btn')).toHaveText('Проверить обновления');
      await app.shot(`settings-update-failed-${f.step.split('|')[1]}`);
      await app.close();
    });
  }
});
