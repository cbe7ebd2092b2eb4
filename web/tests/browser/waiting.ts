// Checks of the page that wait for their condition, as the page's replies and the modules it loads
// on first use arrive in real time while the harness drives only its clock.
import { expect, vi } from 'vitest';
import type { Locator } from 'playwright-core';
import { PATIENCE_MS } from './patience';

const RETRY_MS = 20;

interface LocatorMatchers<R = unknown> {
  toBeVisible(): Promise<R>;
  toBeHidden(): Promise<R>;
  toHaveCount(count: number): Promise<R>;
  /** The element's rendered text (`innerText`), exactly. */
  toHaveText(text: string): Promise<R>;
  toHaveValue(value: string): Promise<R>;
  toBeDisabled(): Promise<R>;
  toBeEnabled(): Promise<R>;
  toBeFocused(): Promise<R>;
}

declare module 'vitest' {
  interface Matchers<T = any> extends LocatorMatchers<T> {}
}

type Read<T> = (locator: Locator, timeout: number) => Promise<T>;

/**
 * A matcher that reads the locator until `holds` gives what the assertion asks (its opposite
 * under `.not`) or the patience runs out, and reports the last reading.
 */
function waiting<T, A extends unknown[]>(
  what: (...expected: A) => string,
  read: Read<T>,
  holds: (value: T, ...expected: A) => boolean,
) {
  return async function (this: { isNot?: boolean }, locator: Locator, ...expected: A) {
    const negated = this.isNot === true;
    const deadline = Date.now() + PATIENCE_MS;
    let reading = '';
    // vitest's own poll reads again until the reading is the one asked for, or the patience ends.
    const asked = async () => {
      let pass = false;
      try {
        const value = await read(locator, Math.max(1, deadline - Date.now()));
        pass = holds(value, ...expected);
        reading = JSON.stringify(value);
      } catch (failure) {
        reading = `a failure: ${String(failure).split('\n')[0]}`;
      }
      if (pass === negated) throw new Error(reading);
    };
    const pass = await vi.waitFor(asked, { timeout: PATIENCE_MS, interval: RETRY_MS }).then(
      () => !negated,
      () => negated,
    );
    const expectation = `${negated ? 'not ' : ''}${what(...expected)}`;
    return {
      pass,
      message: () => `expected ${String(locator)} ${expectation} within ${PATIENCE_MS} ms; last read ${reading}`,
    };
  };
}

const visible: Read<boolean> = (locator) => locator.isVisible();

expect.extend({
  toBeVisible: waiting(() => 'to be visible', visible, (shown) => shown),
  toBeHidden: waiting(() => 'to be hidden', visible, (shown) => !shown),
  toHaveCount: waiting(
    (count: number) => `to match ${count} element(s)`,
    (locator) => locator.count(),
    (found, count) => found === count,
  ),
  toHaveText: waiting(
    (text: string) => `to have the text ${JSON.stringify(text)}`,
    (locator, timeout) => locator.innerText({ timeout }),
    (found, text) => found === text,
  ),
  toHaveValue: waiting(
    (value: string) => `to hold ${JSON.stringify(value)}`,
    (locator, timeout) => locator.inputValue({ timeout }),
    (found, value) => found === value,
  ),
  toBeDisabled: waiting(
    () => 'to be disabled',
    (locator, timeout) => locator.isDisabled({ timeout }),
    (disabled) => disabled,
  ),
  toBeEnabled: waiting(
    () => 'to be enabled',
    (locator, timeout) => locator.isDisabled({ timeout }),
    (disabled) => !disabled,
  ),
  toBeFocused: waiting(
    () => 'to have the focus',
    (locator, timeout) => locator.evaluate((el) => el === document.activeElement, undefined, { timeout }),
    (focused) => focused,
  ),
});
