import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Harness } from './harness';

const h = new Harness();
beforeAll(() => h.start());
afterAll(() => h.stop());

describe('cold start', () => {
  it('signed out: shows the login screen, pushes the manual host state, runs no poll', async () => {
    const app = await h.open();
    await expect(app.page.getByText("Войти по Account ID")).toBeVisible();
    await app.shot('login-choose');
    await app.tick(4000);
    await expect.poll(async () => (await app.calls()).map((c) => c.cmd)).toEqual(
      expect.arrayContaining(['clear_manual_domain', 'plugin:updater|check']),
    );
    await expect.poll(() => app.calls('api_notifications')).toHaveLength(0);
    expect(app.errors).toEqual([]);
    await app.close();
  });
});
