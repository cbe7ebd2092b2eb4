// Starts Debian's chromium headless through playwright-core (no browser download), with a fresh
// profile that is removed again on close.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

// Debian's chromium, headless, with nothing that reaches beyond the machine.
export const CHROMIUM_OPTIONS = {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: [
    '--headless',
    '--no-sandbox',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
  ],
};

export async function launchChromium() {
  const profile = mkdtempSync(join(tmpdir(), 'tolvex-chromium-'));
  const context = await chromium.launchPersistentContext(profile, CHROMIUM_OPTIONS);
  const close = async () => {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  };
  return { context, close };
}
