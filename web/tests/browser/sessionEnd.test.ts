// Ending the session on the account screen takes the tunnel down first: the login screen has no
// control for it, and a restore record would bring it back for a signed-out user.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type App, Harness, SESSION } from './harness';

const h = new Harness();
beforeAll(() => h.start());
afterAll(() => h.stop());

const READY = { is_active: true, subscription_url: 'https://sub.example/u/1', servers: [] };
const RUNNING = { value: { running: true, connecting: false } };
const STOPPED = { value: { running: false, connecting: false } };

const ends = [
  {
    name: '"Выйти"',
    button: 'Выйти',
    subscription: { value: READY },
    order: ['vpn_disconnect', 'api_logout'],
  },
  {
    name: '"Войти заново" of the failure banner',
    button: 'Войти заново',
    subscription: { error: 'HTTP 500' },
    order: ['vpn_disconnect'],
  },
];

async function openAccount(subscription: unknown, status: unknown): Promise<App> {
  const app = await h.open({
    storage: SESSION,
    responders: {
      api_subscription: subscription as { value: unknown },
      api_me: { value: { account_id: SESSION.tx_account_id, is_anonymous: true, is_active: true } },
      api_logout: { value: null },
      vpn_status: status as { value: unknown },
      vpn_disconnect: { hold: true },
    },
  });
  await app.page.getByText('Аккаунт', { exact: true }).click();
  // The screen loads from an effect, which runs on the page's (controlled) next frame.
  await app.page.clock.runFor(50);
  return app;
}

function storedToken(app: App): Promise<string | undefined> {
  return app.page.evaluate(() => localStorage.getItem('tx_token') ?? undefined);
}

describe('ending the session while connected', () => {
  for (const end of ends) {
    it(`${end.name} disconnects, and clears the session only once the tunnel is down`, async () => {
      const app = await openAccount(end.subscription, RUNNING);
      const button = app.page.getByText(end.button, { exact: true });
      await button.waitFor();
      await button.click();

      // The disconnect is under way: the session and the signed-in view are still there.
      await expect.poll(async () => (await app.calls('vpn_disconnect')).length).toBe(1);
      expect(await storedToken(app)).toBe(SESSION.tx_token);
      expect(await app.calls('api_logout')).toHaveLength(0);
      await expect(app.page.locator('.bottom-nav')).toBeVisible();

      await app.respond('vpn_status', STOPPED);
      await app.release('vpn_disconnect', { value: null });
      await app.page.getByText('Войти по Account ID').waitFor();
      expect(await storedToken(app)).toBeUndefined();
      const sent = (await app.calls()).map((c) => c.cmd).filter((c) => c === 'vpn_disconnect' || c === 'api_logout');
      expect(sent).toEqual(end.order);
      // The tray says what the disconnect left, as after a press on the connect button.
      expect((await app.calls('plugin:tray|set_tooltip')).at(-1)?.args).toEqual({
        rid: 'main',
        tooltip: 'Tolvex — Отключён',
      });
      expect(app.errors).toEqual([]);
      await app.close();
    });
  }

  it('"Выйти" with no tunnel up sends no disconnect', async () => {
    const app = await openAccount({ value: READY }, STOPPED);
    const button = app.page.getByText('Выйти', { exact: true });
    await button.waitFor();
    await button.click();
    await app.page.getByText('Войти по Account ID').waitFor();
    expect(await app.calls('api_logout')).toHaveLength(1);
    expect(await app.calls('vpn_disconnect')).toHaveLength(0);
    expect(await storedToken(app)).toBeUndefined();
    await app.close();
  });
});

// The backend reconnects by itself (after sleep, the restore at start) while the account screen,
// which follows no events, is shown: only the backend knows the tunnel is up again.
async function reconnectUnseen(app: App): Promise<void> {
  await app.emit('vpn-reconnecting-after-sleep');
  await app.emit('vpn-reconnected-after-sleep');
  await app.respond('vpn_status', RUNNING);
}

const sights = [
  { name: 'a tunnel the page saw come up', status: RUNNING, afterOpen: async () => {} },
  { name: 'a reconnect the page did not see', status: STOPPED, afterOpen: reconnectUnseen },
];

describe('ending the session asks the backend whether the tunnel runs', () => {
  for (const sight of sights) {
    for (const end of ends) {
      it(`${end.name}, with ${sight.name}, disconnects once; a second press meanwhile does nothing`, async () => {
        // The failure banner shows both ways out at once.
        const app = await openAccount({ error: 'HTTP 500' }, sight.status);
        const quit = app.page.getByText('Выйти', { exact: true });
        const again = app.page.getByText('Войти заново', { exact: true });
        await again.waitFor();
        await sight.afterOpen(app);

        await app.page.getByText(end.button, { exact: true }).dblclick();
        await expect.poll(async () => (await app.calls('vpn_disconnect')).length).toBe(1);
        await expect(quit).toBeDisabled();
        await expect(again).toBeDisabled();
        await quit.click({ force: true });
        await again.click({ force: true });
        await app.tick(50);
        expect(await app.calls('api_logout')).toHaveLength(0);
        expect(await storedToken(app)).toBe(SESSION.tx_token);

        await app.respond('vpn_status', STOPPED);
        await app.release('vpn_disconnect', { value: null });
        await app.page.getByText('Войти по Account ID').waitFor();
        const sent = (await app.calls()).map((c) => c.cmd).filter((c) => c === 'vpn_disconnect' || c === 'api_logout');
        expect(sent).toEqual(end.order);
        expect(await storedToken(app)).toBeUndefined();
        expect(app.errors).toEqual([]);
        await app.close();
      });
    }
  }

  it('an expired session takes down a reconnect the page did not see', async () => {
    const app = await openAccount({ value: READY }, STOPPED);
    await app.page.getByText('Выйти', { exact: true }).waitFor();
    await reconnectUnseen(app);
    await app.page.evaluate(() => window.dispatchEvent(new CustomEvent('tolvex:session-expired')));
    await expect.poll(async () => (await app.calls('vpn_disconnect')).length).toBe(1);
    await app.release('vpn_disconnect', { value: null });
    await app.tick(3000);
    await expect(app.page.getByText('Войти по Account ID')).toBeVisible();
    await app.close();
  });

  it('a status that cannot be read counts as a tunnel that runs', async () => {
    const app = await openAccount({ value: READY }, STOPPED);
    const quit = app.page.getByText('Выйти', { exact: true });
    await quit.waitFor();
    await app.respond('vpn_status', { error: 'Нет ответа на команду vpn_status за 90 с' });
    await quit.click();
    await expect.poll(async () => (await app.calls('vpn_disconnect')).length).toBe(1);
    await app.release('vpn_disconnect', { value: null });
    await app.page.getByText('Войти по Account ID').waitFor();
    expect(await app.calls('api_logout')).toHaveLength(1);
    await app.close();
  });
});
