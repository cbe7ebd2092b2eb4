// The connection screen's retry of a first subscription load that failed: it waits twice as long
// after each failure, up to five minutes, and starts afresh when the user acts or looks again.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type App, Harness, SESSION } from './harness';

const h = new Harness();
beforeAll(() => h.start());
afterAll(() => h.stop());

const NETWORK = 'Сеть недоступна или TLS заблокирован (проверьте интернет, VPN, антивирус)';
const READY = { is_active: true, subscription_url: 'https://sub.example/u/1', servers: [] };

/** The page-clock times of the subscription loads sent so far. */
function loadTimes(app: App): Promise<number[]> {
  return app.page.evaluate(() =>
    (window as unknown as { __fake: { sentAt: { cmd: string; at: number }[] } }).__fake.sentAt
      .filter((c) => c.cmd === 'api_subscription')
      .map((c) => c.at),
  );
}

/** The waits between the loads, in whole seconds. */
async function waits(app: App): Promise<number[]> {
  const times = await loadTimes(app);
  return times.slice(1).map((at, i) => Math.round((at - times[i]) / 1000));
}

/** Runs the clock until the page has sent `count` subscription loads. */
async function runUntilLoads(app: App, count: number): Promise<void> {
  await expect
    .poll(async () => {
      // The page's clock runs each timer's replies and effects before it moves on.
      await app.page.clock.runFor(20_000);
      return (await loadTimes(app)).length;
    }, { timeout: 20_000, interval: 0 })
    .toBeGreaterThanOrEqual(count);
}

/** Hides or shows the window as the web view tells its page; answers the page-clock time. */
function setVisibility(app: App, state: 'hidden' | 'visible'): Promise<number> {
  return app.page.evaluate((s) => {
    Object.defineProperty(document, 'visibilityState', { value: s, configurable: true });
    Object.defineProperty(document, 'hidden', { value: s === 'hidden', configurable: true });
    document.dispatchEvent(new Event('visibilitychange'));
    return Date.now();
  }, state);
}

describe('the retry of a failed first load', () => {
  const refusals = [
    { name: 'a refusal (HTTP 403)', error: 'HTTP 403' },
    { name: 'the network message', error: NETWORK },
  ];
  for (const r of refusals) {
    it(`after ${r.name} waits 5 s, then twice as long each time, at most 5 minutes`, async () => {
      const app = await h.open({ storage: SESSION, responders: { api_subscription: { error: r.error } } });
      await app.page.getByTestId('connect-info').getByText('Не удалось загрузить данные подписки').waitFor();
      await runUntilLoads(app, 9);
      expect(await waits(app)).toEqual([5, 10, 20, 40, 80, 160, 300, 300]);
      // The screen still shows the failure, and nothing else was tried meanwhile.
      await app.page.getByTestId('connect-info').getByText('Не удалось загрузить данные подписки').waitFor();
      expect(app.errors).toEqual([]);
      await app.close();
    });
  }

  it('a host saved in the sheet is tried at once, and the waits start again at 5 s', async () => {
    const app = await h.open({
      storage: SESSION,
      responders: { api_subscription: { error: NETWORK }, check_domain: { value: true } },
    });
    await runUntilLoads(app, 4);
    expect(await waits(app)).toEqual([5, 10, 20]);

    await app.page.getByTestId('network-panel').getByText('Указать домен вручную').click();
    const sheet = app.page.getByTestId('manual-domain-sheet');
    await app.paste(sheet.locator('input'), 'mirror.example');
    await sheet.getByText('Сохранить').click();
    await expect.poll(async () => (await loadTimes(app)).length).toBe(5);
    await runUntilLoads(app, 7);
    // Saved 1 s or more after the last retry, so the fourth wait is that long and no more.
    const [, , , saved, ...after] = await waits(app);
    expect(saved).toBeLessThan(40);
    expect(after).toEqual([5, 10]);
    await app.close();
  });

  it('a window shown again starts the waits afresh at 5 s; hiding it alone changes nothing', async () => {
    const app = await h.open({ storage: SESSION, responders: { api_subscription: { error: 'HTTP 403' } } });
    await runUntilLoads(app, 5);
    expect(await waits(app)).toEqual([5, 10, 20, 40]);

    await setVisibility(app, 'hidden');
    await runUntilLoads(app, 6);
    expect((await waits(app)).at(-1)).toBe(80);
    await app.page.clock.runFor(30_000);
    const shownAt = await setVisibility(app, 'visible');
    await runUntilLoads(app, 8);
    const times = await loadTimes(app);
    expect(Math.round((times[6] - shownAt) / 1000)).toBe(5);
    expect((await waits(app)).at(-1)).toBe(10);

    // An answer ends the retries.
    await app.respond('api_subscription', { value: READY });
    await runUntilLoads(app, 9);
    await app.page.getByTestId('connect-info').getByText('Нажмите для подключения').waitFor();
    await app.page.clock.runFor(600_000);
    expect(await loadTimes(app)).toHaveLength(9);
    await app.close();
  });
});
