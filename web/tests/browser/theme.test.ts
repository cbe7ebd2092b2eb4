// The named elements of the look, measured in the page: the switch's knob, the filled buttons'
// corners, the press of every kind of button, and a support code's place in its line.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Locator } from 'playwright-core';
import { type App, Harness, type Responders, SESSION } from './harness';

const h = new Harness();
beforeAll(() => h.start());
afterAll(() => h.stop());

async function openSettings(responders: Responders = {}): Promise<App> {
  return h.openTab('Настройки', {
    storage: SESSION,
    responders: {
      api_subscription: { value: { is_active: false } },
      autostart_enabled: { value: false },
      autostart_set: { error: 'denied' },
      check_domain: { value: false },
      ...responders,
    },
  });
}

/**
 * Ends at once the transitions running in the element and below it. They run on the compositor's
 * own timeline, which the page's clock does not drive.
 */
async function finishTransitions(target: Locator): Promise<void> {
  await target.evaluate((el) => {
    for (const transition of el.getAnimations({ subtree: true })) {
      if (transition instanceof CSSTransition) transition.finish();
    }
  });
}

describe('switch', () => {
  it('its knob sits 2 px from the top, 2 px in when off and 16 px in when on', async () => {
    const app = await openSettings();
    const row = app.page.getByTestId('bypass-row');
    const knob = async () =>
      row.locator('.switch').evaluate((track) => {
        const t = track.getBoundingClientRect();
        const k = track.querySelector('.switch-knob')!.getBoundingClientRect();
        return { left: k.left - t.left, top: k.top - t.top };
      });
    expect(await knob()).toEqual({ left: 16, top: 2 });
    await row.click();
    await expect(row.locator('.switch-on')).toHaveCount(0);
    await finishTransitions(row);
    expect(await knob()).toEqual({ left: 2, top: 2 });
    await app.close();
  });
});

describe('filled buttons', () => {
  it('have radius 12, and 8 in the small variant', async () => {
    const app = await h.open({ responders: {} });
    await app.page.getByText('Войти по Email').click();
    await app.tick(50);
    expect(await app.page.locator('.login-submit').evaluate((b) => getComputedStyle(b).borderRadius)).toBe('12px');
    await app.close();

    const account = await h.openTab('Аккаунт', {
      storage: SESSION,
      responders: {
        api_subscription: { value: { is_active: true, data_limit: 104857600, data_used: 1048576 } },
        api_me: { value: { account_id: 'x', is_anonymous: true, is_active: true, email: null } },
      },
    });
    const small = account.page.getByText('Оформить подписку', { exact: true });
    expect(await small.evaluate((b) => getComputedStyle(b).borderRadius)).toBe('8px');
    await account.close();
  });
});

/** The scale of the element while the mouse button is held down on it. */
async function pressedScale(app: App, target: Locator): Promise<number> {
  await target.scrollIntoViewIfNeeded();
  const box = (await target.boundingBox())!;
  await app.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await app.page.mouse.down();
  await expect.poll(() => target.evaluate((el) => el.matches(':active'))).toBe(true);
  await finishTransitions(target);
  const transform = await target.evaluate((el) => getComputedStyle(el).transform);
  await app.page.mouse.up();
  await app.tick(50);
  const scale = /^matrix\(([-\d.]+),/.exec(transform);
  return scale ? Math.round(Number(scale[1]) * 1000) / 1000 : 1;
}

describe('pressed buttons', () => {
  it('every kind shrinks to 97% while pressed, the connect button to 95%', async () => {
    const app = await openSettings({
      api_subscription: { value: { is_active: true, subscription_url: 'https://sub.example/u/1' } },
      vpn_connect: { hold: true },
    });
    const kinds: [string, Locator][] = [
      ['title-bar button', app.page.getByTitle('Свернуть')],
      ['routing toggle row', app.page.getByTestId('bypass-row')],
      ['autostart toggle row', app.page.getByTestId('autostart-row')],
      ['tab button', app.page.locator('.nav-button[data-tab="Настройки"]')],
      // It opens the report sheet, whose attach row comes next.
      ['outline button', app.page.getByText('Сообщить о проблеме', { exact: true })],
      ['attach row', app.page.getByTestId('attach')],
    ];
    const pressed: Record<string, number> = {};
    for (const [name, target] of kinds) pressed[name] = await pressedScale(app, target);
    await app.page.getByTestId('report-sheet').getByText('Отмена').click();
    await app.page.getByText('VPN', { exact: true }).click();
    await app.tick(50);
    pressed['connect button'] = await pressedScale(app, app.page.getByTestId('connect-button'));
    expect(pressed).toEqual({ ...Object.fromEntries(kinds.map(([name]) => [name, 0.97])), 'connect button': 0.95 });
    await app.close();
  });
});

describe('support codes in an error line', () => {
  it('the chip stands centred in its line', async () => {
    const app = await openSettings();
    await app.page.getByTestId('autostart-row').click();
    await app.page.getByText('Указать домен API вручную').click();
    await app.tick(50);
    await app.page.getByTestId('manual-domain-sheet').getByText('Сохранить').click();
    await app.tick(50);
    await expect(app.page.locator('.error-line')).toHaveCount(2);
    const offsets = await app.page.locator('.error-line').evaluateAll((lines) =>
      lines.map((line) => {
        const l = line.getBoundingClientRect();
        const parts = [...line.querySelector('.code-chip')!.children].map((c) => c.getBoundingClientRect());
        const left = Math.min(...parts.map((p) => p.left));
        const right = Math.max(...parts.map((p) => p.right));
        return Math.abs(left - l.left - (l.right - right)) < 1;
      }),
    );
    expect(offsets).toEqual([true, true]);
    await app.close();
  });
});
