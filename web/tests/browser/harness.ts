// Serves the built interface on 127.0.0.1 and opens it in Debian's chromium with the fake shell
// bridge, locale ru-RU, a fixed time zone and a controlled clock.
import { createServer, type Server } from 'node:http';
import { mkdirSync, readFileSync, existsSync } from 'node:fs';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { AddressInfo } from 'node:net';
import type { Browser, BrowserContext, Locator, Page } from 'playwright-core';
import { chromium } from 'playwright-core';
import { CHROMIUM_OPTIONS } from '../../tools/chromium.mjs';
import { PATIENCE_MS } from './patience';
import './waiting';

const root = fileURLToPath(new URL('../..', import.meta.url));
const dist = join(root, 'dist');
const artifacts = join(root, 'test-artifacts');
const fakeBridge = readFileSync(join(root, 'tests/browser/fakeBridge.js'), 'utf8');

export const START = new Date('2025-03-10T12:00:00+03:00');

const TYPES: Record<string, string> = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.jpeg': 'image/jpeg',
};

function serve(): Promise<Server> {
  if (!existsSync(join(dist, 'index.html'))) throw new Error('web/dist is missing: run `npm run build` first');
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname)).replace(/^\/+/, '');
    let file = join(dist, path === '' ? 'index.html' : path);
    if (!file.startsWith(dist) || !existsSync(file)) file = join(dist, 'index.html');
    res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

export type Reply = { value?: unknown } | { error: string } | { hold: true };
export type Responders = Record<string, Reply | Reply[]>;

export interface OpenOptions {
  storage?: Record<string, string>;
  responders?: Responders;
  platform?: string;
  notificationPermission?: 'granted' | 'denied' | 'default';
}

/** Replies every signed-in start needs, so a test names only what it is about. */
export const QUIET: Responders = {
  set_manual_domain: { value: null },
  clear_manual_domain: { value: null },
  'plugin:app|version': { value: '0.1.40' },
  'plugin:updater|check': { value: null },
  'plugin:tray|get_by_id': { value: 'main' },
  'plugin:tray|set_tooltip': { value: null },
  'plugin:window|start_dragging': { value: null },
  vpn_status: { value: { running: false, connecting: false } },
  vpn_disconnect: { value: null },
  api_notifications: { value: { items: [], unread_count: 0 } },
  collect_logs: { value: '/tmp/Vimlar/x.zip' },
};

export const SESSION = {
  tx_token: 'a1',
  tx_refresh: 'r1',
  tx_account_id: 'k7p2-m9x4-q3w8',
  tx_is_anon: 'true',
};

export class Harness {
  private server!: Server;
  private browser!: Browser;
  private base = '';

  async start(): Promise<void> {
    this.server = await serve();
    this.base = `http://127.0.0.1:${(this.server.address() as AddressInfo).port}/`;
    this.browser = await chromium.launch(CHROMIUM_OPTIONS);
    await this.ensurePage();
  }

  // One page per test file: a test starts with a fresh document, cleared storage, a new fake
  // bridge and the clock set back to START, which costs far less than a new browser context.
  private context!: BrowserContext;
  private page!: Page;
  private errors: string[] = [];
  private run = 0;

  async stop(): Promise<void> {
    await this.browser?.close();
    await new Promise((resolve) => this.server?.close(resolve));
  }

  private async ensurePage(): Promise<Page> {
    if (this.page) return this.page;
    this.context = await this.browser.newContext({
      viewport: { width: 360, height: 720 },
      locale: 'ru-RU',
      timezoneId: 'Europe/Moscow',
    });
    // An action or a read waits for its element as long as a waiting check does.
    this.context.setDefaultTimeout(PATIENCE_MS);
    this.page = await this.context.newPage();
    await this.page.addInitScript(fakeBridge);
    await this.page.clock.install({ time: START.getTime() - 60_000 });
    await this.page.clock.pauseAt(START);
    this.page.on('pageerror', (e) => this.errors.push(String(e)));
    return this.page;
  }

  /** Opens the page and goes to a tab of the bottom navigation ("Аккаунт", "Настройки"). */
  async openTab(tab: string, options: OpenOptions): Promise<App> {
    const app = await this.open(options);
    await app.page.getByText(tab, { exact: true }).click();
    await app.tick(50);
    return app;
  }

  async open(options: OpenOptions = {}): Promise<App> {
    const page = await this.ensurePage();
    const config = { ...options, responders: { ...QUIET, ...options.responders } };
    await page.goto('about:blank');
    await page.clock.setSystemTime(START);
    this.errors = [];
    this.run++;
    await page.goto(`${this.base}?run=${this.run}#${encodeURIComponent(JSON.stringify(config))}`);
    const app = new App(this.context, page, this.errors);
    await app.tick(50);
    return app;
  }
}

export interface RecordedCall {
  cmd: string;
  args: Record<string, unknown>;
}

export class App {
  constructor(
    readonly context: BrowserContext,
    readonly page: Page,
    readonly errors: string[],
  ) {}

  /**
   * Advances the page's clock, firing its timers (and effects waiting for a frame), and nothing
   * else. A reply is taken in by the page's microtasks, done before the next call into the page;
   * what waits for real time (a module loaded on first use) comes when it comes. So a check waits
   * for what it expects (waiting.ts), and a check of an absence first waits for what would have
   * shown it.
   */
  async tick(ms: number, step = Math.max(100, Math.min(60_000, Math.floor(ms / 20)))): Promise<void> {
    for (let done = 0; done < ms; done += step) {
      await this.page.clock.runFor(Math.min(step, ms - done));
    }
  }

  /**
   * Sends one key-down per character to the focused element (or the page). The US key map of the
   * driver has no Cyrillic keys, so these events are made in the page.
   */
  async typeKeys(text: string): Promise<void> {
    await this.page.evaluate((chars) => {
      for (const key of chars) {
        const target = document.activeElement ?? document.body;
        target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));
      }
    }, [...text]);
  }

  /**
   * Pastes `text` into the field as a user does: copied from a text elsewhere on the page with
   * Ctrl+C, then Ctrl+V in the field (the browser's own clipboard and paste event).
   */
  async paste(field: Locator, text: string): Promise<void> {
    await this.page.evaluate((t) => {
      const source = document.createElement('textarea');
      source.id = 'paste-source';
      source.style.userSelect = 'text';
      source.value = t;
      document.body.append(source);
      source.select();
    }, text);
    await this.page.keyboard.press('Control+C');
    await this.page.evaluate(() => document.getElementById('paste-source')!.remove());
    await field.focus();
    await this.page.keyboard.press('Control+V');
  }

  calls(cmd?: string): Promise<RecordedCall[]> {
    return this.page.evaluate((c) => {
      const all = (window as unknown as { __fake: { calls: RecordedCall[] } }).__fake.calls;
      return c ? all.filter((x) => x.cmd === c) : all;
    }, cmd);
  }

  async respond(cmd: string, reply: Reply | Reply[]): Promise<void> {
    await this.page.evaluate(
      ([c, r]) => {
        (window as unknown as { __fake: { responders: Record<string, unknown> } }).__fake.responders[c as string] = r;
      },
      [cmd, reply] as const,
    );
  }

  async release(cmd: string, reply: Reply): Promise<void> {
    await this.page.evaluate(
      ([c, r]) => (window as unknown as { __fake: { release(c: unknown, r: unknown): void } }).__fake.release(c, r),
      [cmd, reply] as const,
    );
  }

  async emit(event: string, payload: unknown = null): Promise<void> {
    await this.page.evaluate(
      ([e, p]) => (window as unknown as { __fake: { emit(e: unknown, p: unknown): void } }).__fake.emit(e, p),
      [event, payload] as const,
    );
  }

  storage(): Promise<Record<string, string>> {
    return this.page.evaluate(() => ({ ...localStorage }));
  }

  clipboard(): Promise<string[]> {
    return this.page.evaluate(() => (window as unknown as { __fake: { clipboard: string[] } }).__fake.clipboard);
  }

  async text(selector: string): Promise<string> {
    return (await this.page.locator(selector).first().innerText({ timeout: 3000 })).trim();
  }

  async shot(name: string): Promise<void> {
    mkdirSync(artifacts, { recursive: true });
    await this.page.screenshot({ path: join(artifacts, `${name}.png`) });
  }

  /** Ends the test's document; the page is reused by the next test of the file. */
  async close(): Promise<void> {
    await this.page.goto('about:blank');
  }
}
