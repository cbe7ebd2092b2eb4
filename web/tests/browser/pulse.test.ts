// While connecting or disconnecting only the connect button's rim and the status dot pulse; the
// button's face and logo mark stay, and the disabled button keeps its 60 % opacity throughout.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type App, Harness, SESSION } from './harness';

const h = new Harness();
beforeAll(() => h.start());
afterAll(() => h.stop());

const READY = { is_active: true, subscription_url: 'https://sub.example/u/1', servers: [] };

interface Look {
  animation: string;
  opacity: string;
}

/**
 * Holds every animation of the page at the pulse's half, where it is faintest (transitions end
 * there), and reads each element's animation and opacity.
 */
function looksAtHalfPulse(app: App): Promise<Record<string, Look>> {
  return app.page.evaluate(() => {
    for (const animation of document.getAnimations()) {
      animation.pause();
      animation.currentTime = 1000;
    }
    const parts: Record<string, string> = {
      face: '[data-testid=connect-button]',
      rim: '.connect-rim',
      mark: '.logo-mark',
      dot: '.status-dot',
    };
    const looks: Record<string, { animation: string; opacity: string }> = {};
    for (const [name, selector] of Object.entries(parts)) {
      const element = document.querySelector(selector);
      const style = element ? getComputedStyle(element) : null;
      looks[name] = { animation: style?.animationName ?? 'missing', opacity: style?.opacity ?? 'missing' };
    }
    return looks;
  });
}

const states = [
  { state: 'connecting', status: { running: false, connecting: false }, hold: 'vpn_connect' },
  { state: 'disconnecting', status: { running: true, connecting: false }, hold: 'vpn_disconnect' },
];

describe('the pulse of a transitional state', () => {
  for (const s of states) {
    it(`${s.state}: the rim and the dot pulse, the face and the mark do not, the button stays at 60 %`, async () => {
      const app = await h.open({
        storage: SESSION,
        responders: { api_subscription: { value: READY }, vpn_status: { value: s.status }, [s.hold]: { hold: true } },
      });
      const button = app.page.getByTestId('connect-button');
      await expect.poll(() => button.isEnabled()).toBe(true);
      await button.click();
      await app.page.locator(`.connect[data-state=${s.state}]`).waitFor();
      await expect.poll(() => button.isDisabled()).toBe(true);

      expect(await looksAtHalfPulse(app)).toEqual({
        face: { animation: 'none', opacity: '0.6' },
        rim: { animation: 'pulse', opacity: '0.5' },
        mark: { animation: 'none', opacity: '1' },
        dot: { animation: 'pulse', opacity: '0.5' },
      });
      await app.close();
    });
  }

  it('a settled state pulses nothing', async () => {
    const app = await h.open({ storage: SESSION, responders: { api_subscription: { value: READY } } });
    await app.page.locator('.connect[data-state=disconnected]').waitFor();
    await expect.poll(() => app.page.getByTestId('connect-button').isEnabled()).toBe(true);
    const looks = await looksAtHalfPulse(app);
    expect(Object.values(looks).map((l) => l.animation)).toEqual(['none', 'none', 'none', 'none']);
    await app.close();
  });
});
