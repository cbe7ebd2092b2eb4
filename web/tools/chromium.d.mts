import type { BrowserContext } from 'playwright-core';

export declare const CHROMIUM_OPTIONS: { executablePath: string; headless: boolean; args: string[] };
export declare function launchChromium(): Promise<{ context: BrowserContext; close: () => Promise<void> }>;
