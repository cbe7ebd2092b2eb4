// Keyboard use: where the focus is shows in the brand colour while the keyboard moves it, never
// after a click; Escape closes the open bottom sheet as its "×" does.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type App, Harness, type Responders, SESSION } from './harness';

const h = new Harness();
beforeAll(() => h.start());
afterAll(() => h.stop());

const NETWORK = 'Сеть недоступна или TLS заблокирован (проверьте интернет, VPN, антивирус)';
const BRAND = 'rgb(79, 110, 247)';
const SETTINGS: Responders = { api_subscription: { value: { is_active: false } }, autostart_enabled: { value: false } };

interface FocusMark {
  tag: string;
  text: string;
  outline: string;
}

/** The focused element and the outline it is drawn with ("none" when it has none). */
function focusMark(app: App): Promise<FocusMark> {
  return app.page.evaluate(() => {
    const el = document.activeElement as HTMLElement | null;
    const style = el ? getComputedStyle(el) : null;
    return {
      tag: el?.tagName.toLowerCase() ?? '',
      text: el?.title || (el?.innerText?.trim().replace(/\s+/g, ' ') ?? ''),
      outline:
        style && style.outlineStyle !== 'none'
          ? `${style.outlineWidth} ${style.outlineStyle} ${style.outlineColor}`
          : 'none',
    };
  });
}

const KEYBOARD_MARK = `2px solid ${BRAND}`;

describe('focus mark', () => {
  it('Tab through the login screen marks each control in turn in the brand colour', async () => {
    const app = await h.open();
    await app.page.getByText('Войти по Account ID').waitFor();
    const seen: FocusMark[] = [];
    for (let i = 0; i < 7; i++) {
      await app.page.keyboard.press('Tab');
      seen.push(await focusMark(app));
      if (i === 3) await app.shot('keyboard-focus-login');
    }
    expect(seen).toEqual(
      [
        'Свернуть',
        'Скрыть',
        'Чат поддержки 24/7',
        '👤 Войти по Account ID',
        '📧 Войти по Email',
        'Создать анонимный аккаунт',
        'Ввести домен API Tolvex вручную',
      ].map((text) => ({ tag: 'button', text, outline: KEYBOARD_MARK })),
    );
    await app.close();
  });

  it('a click marks nothing; the next move of the keyboard does, on the same button too', async () => {
    const app = await h.openTab('Настройки', { storage: SESSION, responders: SETTINGS });
    const row = app.page.getByTestId('bypass-row');
    await row.click();
    await expect(row).toBeFocused();
    expect((await focusMark(app)).outline).toBe('none');

    await app.page.keyboard.press('Tab');
    expect((await focusMark(app)).outline).toBe(KEYBOARD_MARK);
    await app.page.keyboard.press('Shift+Tab');
    await expect(row).toBeFocused();
    expect((await focusMark(app)).outline).toBe(KEYBOARD_MARK);

    // A field shows its focus through its border alone, for the keyboard as for a click.
    await app.page.getByTestId('card-sites').getByText('+ Добавить').click();
    await app.tick(50);
    const field = app.page.getByTestId('site-sheet').locator('input');
    await expect(field).toBeFocused();
    expect((await focusMark(app)).outline).toBe('none');
    await app.close();
  });
});

interface SheetCase {
  name: string;
  testId: string;
  responders?: Responders;
  signedIn?: boolean;
  tab?: string;
  open: (app: App) => Promise<void>;
}

const openSheetFrom = (scope: string | null, text: string) => async (app: App) => {
  const root = scope === null ? app.page : app.page.getByTestId(scope);
  await root.getByText(text, { exact: true }).click();
  await app.tick(100);
};

const ON_SETTINGS = { signedIn: true, tab: 'Настройки', responders: SETTINGS };

const SETTINGS_DOMAIN_SHEET: SheetCase = {
  name: 'the manual API domain sheet of the settings screen',
  testId: 'manual-domain-sheet',
  ...ON_SETTINGS,
  open: openSheetFrom('card-domain', 'Указать домен API вручную'),
};
const REPORT_SHEET: SheetCase = {
  name: 'the report sheet',
  testId: 'report-sheet',
  ...ON_SETTINGS,
  open: openSheetFrom('card-support', 'Сообщить о проблеме'),
};

const SHEETS: SheetCase[] = [
  {
    name: 'the manual API domain sheet of the login screen',
    testId: 'manual-domain-sheet',
    open: openSheetFrom(null, 'Ввести домен API Tolvex вручную'),
  },
  {
    name: 'the manual API domain sheet of the connection screen',
    testId: 'manual-domain-sheet',
    signedIn: true,
    responders: { api_subscription: { error: NETWORK } },
    open: openSheetFrom('network-panel', 'Указать домен вручную'),
  },
  { name: 'the site sheet', testId: 'site-sheet', ...ON_SETTINGS, open: openSheetFrom('card-sites', '+ Добавить') },
  {
    name: 'the application picker',
    testId: 'app-picker',
    ...ON_SETTINGS,
    responders: { ...SETTINGS, list_apps: { value: [{ name: 'Steam', process_name: 'steam.exe' }] } },
    open: openSheetFrom('card-apps', '+ Добавить'),
  },
  SETTINGS_DOMAIN_SHEET,
  REPORT_SHEET,
];

async function openWith(c: SheetCase, responders: Responders = {}): Promise<App> {
  const options = { storage: c.signedIn ? SESSION : {}, responders: { ...c.responders, ...responders } };
  const app = c.tab ? await h.openTab(c.tab, options) : await h.open(options);
  await c.open(app);
  await expect(app.page.getByTestId(c.testId)).toBeVisible();
  return app;
}

describe('Escape', () => {
  it.each(SHEETS)('closes $name', async (c) => {
    const app = await openWith(c);
    await app.page.keyboard.press('Escape');
    await app.tick(50);
    await expect(app.page.getByTestId(c.testId)).toHaveCount(0);
    // Closed as "×" closes it: nothing saved, and it opens afresh.
    await c.open(app);
    await expect(app.page.getByTestId(c.testId)).toBeVisible();
    await app.close();
  });

  // While work started from a sheet runs, "×" does nothing, and so does Escape.
  const locked = [
    {
      sheet: SETTINGS_DOMAIN_SHEET,
      responders: { check_domain: { hold: true } } as Responders,
      start: async (app: App) => {
        const sheet = app.page.getByTestId('manual-domain-sheet');
        await sheet.locator('input').fill('mirror.example');
        await sheet.getByText('Сохранить').click();
        await expect(sheet.getByText('Проверка…')).toBeVisible();
      },
      finish: (app: App) => app.release('check_domain', { value: false }),
    },
    {
      sheet: REPORT_SHEET,
      responders: { get_technical_info: { value: 'info' }, api_support_report: { hold: true } } as Responders,
      start: async (app: App) => {
        const sheet = app.page.getByTestId('report-sheet');
        await sheet.getByText('Отправить').click();
        await expect(sheet.getByText('Отправка…')).toBeVisible();
      },
      finish: (app: App) => app.release('api_support_report', { error: 'HTTP 503' }),
    },
  ];
  it.each(locked)('leaves $sheet.name open while its work runs, and closes it after', async (c) => {
    const { sheet, responders, start, finish } = c;
    const app = await openWith(sheet, responders);
    await start(app);
    const shown = app.page.getByTestId(sheet.testId);
    await app.page.keyboard.press('Escape');
    await app.tick(50);
    await shown.locator('.sheet-close').click();
    await app.tick(50);
    await expect(shown).toBeVisible();
    await finish(app);
    await expect(shown.locator('.error-box, .chip-red')).toBeVisible();
    await app.page.keyboard.press('Escape');
    await app.tick(50);
    await expect(shown).toHaveCount(0);
    await app.close();
  });
});
