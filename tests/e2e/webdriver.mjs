// Plain W3C WebDriver over HTTP: just what the scenarios use.

import fs from 'node:fs';
import path from 'node:path';
import { until } from './harness.mjs';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

async function call(base, method, route, body) {
  const reply = await fetch(`${base}${route}`, {
    method,
    headers: { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const answer = await reply.json().catch(() => ({ value: { error: `HTTP ${reply.status}` } }));
  if (!reply.ok || (answer.value && answer.value.error)) {
    const { error, message } = answer.value ?? {};
    throw new Error(`WebDriver ${method} ${route}: ${error ?? reply.status}${message ? `: ${message}` : ''}`);
  }
  return answer.value;
}

export class Session {
  static async start(driverBase, { binary, args, artifacts, name }) {
    const value = await call(driverBase, 'POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
    });
    return new Session(driverBase, value.sessionId, artifacts, name);
  }

  constructor(base, id, artifacts, name) {
    this.base = base;
    this.id = id;
    this.artifacts = artifacts;
    this.name = name;
    this.shots = 0;
  }

  cmd(method, route, body) {
    return call(this.base, method, `/session/${this.id}${route}`, body);
  }

  async end() {
    await call(this.base, 'DELETE', `/session/${this.id}`).catch(() => {});
  }

  script(source, ...args) {
    return this.cmd('POST', '/execute/sync', { script: source, args });
  }

  // Polls until the check gives a truthy value; the last failure or value is named on timeout,
  // with a screenshot of the moment.
  until(what, check, timeoutMs = 15000) {
    return until(what, check, { timeoutMs, onTimeout: () => this.screenshot(`timeout-${what}`).catch(() => {}) });
  }

  async find(css) {
    const value = await this.cmd('POST', '/element', { using: 'css selector', value: css });
    return value[ELEMENT];
  }

  // The first rendered element (fixed ones included) matching the selector whose text contains
  // `text` (any, when empty).
  async findVisible(css, text = '') {
    const element = await this.script(
      `const [css, text] = arguments;
       return [...document.querySelectorAll(css)].find((e) => e.getClientRects().length > 0 &&
         (e.innerText || e.value || '').includes(text)) || null;`,
      css,
      text,
    );
    return element ? element[ELEMENT] : null;
  }

  async click(css, text = '') {
    const element = await this.until(`${css} "${text}"`, () => this.findVisible(css, text));
    await this.cmd('POST', `/element/${element}/click`, {});
  }

  async type(css, value) {
    const element = await this.until(css, () => this.findVisible(css));
    await this.cmd('POST', `/element/${element}/clear`, {});
    await this.cmd('POST', `/element/${element}/value`, { text: value });
  }

  // Types on the keyboard into whatever has the focus (key events reach the window's listeners).
  async keys(text) {
    const actions = [...text].flatMap((c) => [
      { type: 'keyDown', value: c },
      { type: 'keyUp', value: c },
    ]);
    await this.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  }

  text(css = 'body') {
    return this.script(`const e = document.querySelector(arguments[0]); return e ? e.innerText : '';`, css);
  }

  async waitText(text, css = 'body', timeoutMs = 15000) {
    await this.until(`"${text}" in ${css}`, async () => (await this.text(css)).includes(text), timeoutMs);
  }

  async screenshot(label) {
    // Without the compositor the web view draws only what has changed, and a screenshot waits for
    // the next drawing: a corner pixel that all but invisibly flickers for a second brings one.
    await this.script(
      `const pixel = document.createElement('div');
       pixel.style.cssText = 'position: fixed; left: 0; top: 0; width: 1px; height: 1px; pointer-events: none; opacity: 0';
       document.documentElement.append(pixel);
       let n = 0;
       const timer = setInterval(() => {
         pixel.style.opacity = n % 2 ? '0' : '0.01';
         if (++n === 20) {
           clearInterval(timer);
           pixel.remove();
         }
       }, 50);`,
    );
    const png = await this.cmd('GET', '/screenshot');
    const file = path.join(this.artifacts, `${this.name}-${String(++this.shots).padStart(2, '0')}-${label}.png`);
    fs.writeFileSync(file, Buffer.from(png, 'base64'));
    return file;
  }
}
