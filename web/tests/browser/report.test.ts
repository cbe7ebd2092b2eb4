import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type App, Harness, type Responders, SESSION } from './harness';

const h = new Harness();
beforeAll(() => h.start());
afterAll(() => h.stop());

const INFO = 'Tolvex 0.1.40\nOS: Windows 10\n[api:primary] ok';

async function openReport(responders: Responders = {}, storage: Record<string, string> = SESSION): Promise<App> {
  const app = await h.openTab('Настройки', {
    storage,
    responders: {
      api_subscription: { value: { is_active: false } },
      autostart_enabled: { value: false },
      get_technical_info: { value: INFO },
      api_support_report: { value: null },
      ...responders,
    },
  });
  await app.page.getByText('Сообщить о проблеме').click();
  await app.tick(100);
  return app;
}

const sheet = (app: App) => app.page.getByTestId('report-sheet');
const area = (app: App) => sheet(app).locator('textarea');

describe('report sheet', () => {
  it('focuses the text 50 ms after opening and sends the trimmed text with the technical information', async () => {
    const app = await openReport();
    await expect(area(app)).toBeFocused();
    const typed = '  VPN отключается каждые 5 минут  ';
    await area(app).fill(typed);
    await expect.poll(() => app.text('[data-testid=report-counter]')).toBe(`${typed.length}/2000`);
    await app.shot('report-filled');
    await sheet(app).getByText('Отправить').click();
    await app.tick(50);
    const reportCalls = async () =>
      (await app.calls()).filter((c) => ['get_technical_info', 'api_support_report'].includes(c.cmd));
    await expect.poll(reportCalls).toEqual([
      { cmd: 'get_technical_info', args: {} },
      { cmd: 'api_support_report', args: { token: 'a1', message: 'VPN отключается каждые 5 минут', technicalInfo: INFO } },
    ]);
    await expect(sheet(app).locator('.success-box')).toHaveText('Сообщение отправлено. Спасибо!');
    await expect(sheet(app).getByText('Отправить')).toBeDisabled();
    await app.shot('report-sent');
    await app.tick(1700);
    await expect(sheet(app)).toHaveCount(1);
    await app.tick(150);
    await expect(sheet(app)).toHaveCount(0);
    await expect.poll(() => app.calls('api_support_report')).toHaveLength(1);

    await app.page.getByText('Сообщить о проблеме').click();
    await app.tick(100);
    await expect(area(app)).toHaveValue('');
    await expect.poll(() => sheet(app).getByTestId('attach').getAttribute('aria-pressed')).toBe('true');
    await app.close();
  });

  it('sends an empty text as null while the technical information is attached, and a failed info as null', async () => {
    const app = await openReport({ get_technical_info: { error: 'read failed' } });
    await sheet(app).getByText('Отправить').click();
    await app.tick(50);
    await expect.poll(async () => (await app.calls('api_support_report')).map((c) => c.args)).toEqual([
      { token: 'a1', message: null, technicalInfo: null },
    ]);
    await app.close();
  });

  it('refuses spaces only without the technical information, counting the spaces', async () => {
    const app = await openReport();
    await sheet(app).getByTestId('attach').click();
    await area(app).fill('   ');
    await expect.poll(() => app.text('[data-testid=report-counter]')).toBe('3/2000');
    await sheet(app).getByText('Отправить').click();
    await app.tick(50);
    await expect(sheet(app).locator('.error-line')).toHaveText(
      'Опишите проблему — или включите «Прикрепить техническую информацию»',
    );
    await expect.poll(() => area(app).getAttribute('class')).toContain('invalid');
    await expect.poll(() => app.calls('get_technical_info')).toHaveLength(0);
    await expect.poll(() => app.calls('api_support_report')).toHaveLength(0);
    await app.shot('report-field-error');

    await area(app).fill('Текст');
    await app.tick(50);
    await expect(sheet(app).locator('.error-line')).toHaveCount(0);
    await sheet(app).getByText('Отправить').click();
    await app.tick(50);
    await expect.poll(async () => (await app.calls('api_support_report')).map((c) => c.args)).toEqual([
      { token: 'a1', message: 'Текст', technicalInfo: null },
    ]);
    await app.close();
  });

  it('keeps the text and the choice after a failure, and editing clears the error', async () => {
    const app = await openReport({ api_support_report: [{ error: 'HTTP 503' }, { value: null }] });
    await sheet(app).getByTestId('attach').click();
    await area(app).fill('Не работает');
    await sheet(app).getByText('Отправить').click();
    await app.tick(50);
    await expect(sheet(app).locator('.error-box')).toHaveText('Ошибка отправки: HTTP 503');
    await expect(area(app)).toHaveValue('Не работает');
    await expect.poll(() => sheet(app).getByTestId('attach').getAttribute('aria-pressed')).toBe('false');
    await app.shot('report-failed');
    await area(app).press('!');
    await app.tick(50);
    await expect(sheet(app).locator('.error-box')).toHaveCount(0);
    await sheet(app).getByText('Отправить').click();
    await app.tick(50);
    await expect.poll(() => app.calls('api_support_report')).toHaveLength(2);
    await app.close();
  });

  it('shows "Не авторизован" when no token is stored', async () => {
    const app = await openReport({}, { ...SESSION });
    await app.page.evaluate(() => localStorage.removeItem('tx_token'));
    await sheet(app).getByText('Отправить').click();
    await app.tick(50);
    await expect(sheet(app).locator('.error-box')).toHaveText('Ошибка отправки: Не авторизован');
    await expect.poll(() => app.calls('api_support_report')).toHaveLength(0);
    await app.close();
  });

  it('cannot be closed while sending: backdrop, × and "Отмена" do nothing', async () => {
    const app = await openReport({ api_support_report: { hold: true } });
    await sheet(app).getByText('Отправить').click();
    await app.tick(50);
    await expect(sheet(app).getByText('Отправка…')).toBeDisabled();
    await app.page.mouse.click(180, 30);
    await sheet(app).locator('.sheet-close').click();
    await sheet(app).getByText('Отмена').click({ force: true });
    await app.tick(50);
    await expect(sheet(app)).toHaveCount(1);
    await app.release('api_support_report', { error: 'timeout' });
    await app.tick(50);
    await app.page.mouse.click(180, 30);
    await app.tick(50);
    await expect(sheet(app)).toHaveCount(0);
    await app.close();
  });

  it('holds at most 2,000 characters, typed or pasted', async () => {
    const app = await openReport();
    await area(app).fill('я'.repeat(2500));
    await expect.poll(async () => (await area(app).inputValue()).length).toBe(2000);
    await area(app).press('a');
    await expect.poll(async () => (await area(app).inputValue()).length).toBe(2000);
    await expect.poll(() => app.text('[data-testid=report-counter]')).toBe('2000/2000');
    await app.close();
  });
});
