#!/usr/bin/env node
// The end-to-end tier: the real program, driven through its window by WebKitWebDriver, against
// tolvex-fake-service on the test build's API hosts and the stand-in engine.
//
//   node tests/e2e/run.mjs [BUILD_DIR] [--only NAME]
//
// Exit status 0 when every scenario passed or was skipped (each skip names its reason), 1 when
// one failed. With --require-scenarios (the test command gives it) a run in which no scenario ran,
// every one skipped, also fails: the tier then showed nothing. Screenshots and logs go to BUILD_DIR/test/e2e-artifacts.

import { spawn, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import * as h from './harness.mjs';
import { Session } from './webdriver.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.join(here, '..', '..');
const argv = process.argv.slice(2);
const only = argv.includes('--only') ? argv[argv.indexOf('--only') + 1] : null;
const requireScenarios = argv.includes('--require-scenarios');
const buildDir = path.resolve(argv.find((a, i) => !a.startsWith('--') && argv[i - 1] !== '--only') ?? path.join(here, '../../build/test'));
const program = process.env.TOLVEX_E2E_PROGRAM ?? path.join(buildDir, 'tolvex');
const fakeService = path.join(buildDir, 'tests', 'tolvex-fake-service');
const artifacts = path.join(buildDir, 'test', 'e2e-artifacts');

// The test build's hosts: primary and fallback API, download host.
const PRIMARY = 47301;
const FALLBACK = 47302;
const DOWNLOAD = 47304;
// The reconnect workers' network probe connects to the public DNS server's address.
const PUBLIC_DNS = 47306;
const HTTPS_PORT = 443;
const EMAIL = 'demo@tolvex.test';
const PASSWORD = 'demo-password';

// A scenario that cannot run on this machine throws this; the tier reports it as skipped.
class Skip extends Error {}

const assert = (condition, message) => {
  if (!condition) throw new Error(message);
};

// Why the tier cannot run on this build, or null.
function skipReason() {
  if (!fs.existsSync(fakeService)) return `${fakeService} is not built`;
  if (!fs.existsSync(program)) return `the program ${program} is not built`;
  if (!fs.readFileSync(program).includes('--automation')) return `the program ${program} has no --automation support`;
  return null;
}

let desktop;
const root = h.tmpRoot();
const homes = [];

// One scenario's world: a fresh home and service, the driver and the program's session (the
// build's program unless `installed` names a copy of it in the home, made by installProgram).
async function world(name, { refuse = [], env = {}, extraPorts = [], serviceArgs = [], installed = null } = {}) {
  const dirs = installed ? installed.dirs : h.makeHome(root, name);
  if (!installed) homes.push(dirs.HOME);
  const service = await h.startService(fakeService, {
    ports: [PRIMARY, FALLBACK, DOWNLOAD, PUBLIC_DNS, ...extraPorts],
    refuse,
    extraArgs: serviceArgs,
    log: path.join(artifacts, `${name}-service.log`),
  });
  const driverEnv = { ...desktop, ...dirs, ...env };
  const driver = await h.startDriver(driverEnv, path.join(artifacts, `${name}-driver.log`));
  const w = {
    name,
    dirs,
    service,
    session: null,
    async open() {
      const binary = installed ? installed.file : program;
      w.session = await Session.start(driver.base, { binary, args: ['--automation'], artifacts, name });
      return w.session;
    },
    async close() {
      if (w.session) await w.session.end();
      w.session = null;
    },
    async stop() {
      await w.close();
      await driver.stop();
      await service.stop();
      killHomeProcesses(dirs.HOME);
    },
  };
  await w.open();
  return w;
}

// Whatever the program left running under a scenario's home (the engine included).
function killHomeProcesses(home) {
  h.eachHomeProcess(home, ({ pid }) => process.kill(pid, 'SIGKILL'));
}

const filesNamed = (home, base) => h.walk(home).filter((f) => path.basename(f) === base);
const isLog = (file) => /\.log(\.\d+)?$/.test(path.basename(file));

// The lines of the home's log files that contain the text.
const logLines = (home, text) =>
  h
    .walk(home)
    .filter(isLog)
    .flatMap((file) => fs.readFileSync(file, 'utf8').split('\n'))
    .filter((line) => line.includes(text));

// The text of the configuration the home's one running engine was started with, or null.
function engineConfigText(home) {
  const engines = h.engineProcesses(home);
  if (engines.length !== 1) return null;
  const args = engines[0].args;
  const file = args[args.indexOf('-c') + 1];
  return fs.readFileSync(path.isAbsolute(file) ? file : path.join(`/proc/${engines[0].pid}/cwd`, file), 'utf8');
}

function engineConfig(home) {
  const text = engineConfigText(home);
  return text === null ? null : JSON.parse(text);
}

const relayOf = (config) => config.outbounds.find((o) => o.tag === 'proxy')?.server;

// What in an engine's configuration departs from a connection through `relay` with the Russian
// bypass off, the application and the site going around the tunnel: one line each.
function departuresFrom(config, { relay, app, site }) {
  const rules = config.route.rules;
  const found = [];
  if (relayOf(config) !== relay) found.push(`relay ${relayOf(config)}, want ${relay}`);
  const bypass = rules.filter((r) => r.rule_set || JSON.stringify(r.domain_suffix) === '[".ru",".xn--p1ai"]');
  if (bypass.length > 0 || config.dns.rules.length > 0 || config.route.rule_set.length > 0)
    found.push(`the Russian bypass is on: ${JSON.stringify(bypass)}`);
  if (!rules.some((r) => r.outbound === 'direct' && r.process_name?.includes(app))) found.push(`${app} goes through the tunnel`);
  if (!rules.some((r) => r.outbound === 'direct' && r.domain_suffix?.includes(site))) found.push(`${site} goes through the tunnel`);
  return found;
}

// An application installed for the home's user alone: the picker lists the applications of the
// desktop's menus, and the process name it excludes is the file name its entry runs.
function installApplication(dirs, { id, name, exec }) {
  const folder = path.join(dirs.XDG_DATA_HOME, 'applications');
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, `${id}.desktop`), `[Desktop Entry]\nType=Application\nName=${name}\nExec=${exec}\n`);
}

// The update the test build's service offers: the program built again with the next version
// (tests/CMakeLists.txt), signed with the build's update key or, for the refusal, the other key.
const nextPackage = path.join(buildDir, 'tests', 'tolvex-next');
const nextVersion = () => fs.readFileSync(`${nextPackage}.version`, 'utf8').trim();
const updateOffer = (signature) => [
  '--update-version',
  nextVersion(),
  '--update-package',
  nextPackage,
  '--update-signature',
  `${nextPackage}.${signature}`,
];

// The rule-set the build installs with the program (its resources/ folder).
const rulesetResource = path.join(buildDir, 'resources', 'geoip-ru.srs');

// The program copied into a fresh home as a user's installed program, so that an update replaces
// the copy and not the build's own file; with `resources`, the rule-set installed beside it.
function installProgram(name, { resources = false } = {}) {
  const dirs = h.makeHome(root, name);
  homes.push(dirs.HOME);
  const folder = path.join(dirs.HOME, 'Tolvex');
  fs.mkdirSync(folder);
  const file = path.join(folder, 'tolvex');
  fs.copyFileSync(program, file);
  fs.chmodSync(file, 0o755);
  if (resources) {
    fs.mkdirSync(path.join(folder, 'resources'));
    fs.copyFileSync(rulesetResource, path.join(folder, 'resources', 'geoip-ru.srs'));
  }
  return { dirs, folder, file };
}

// Of each of the home's processes whose executable is named NAME: its environment as it was
// started, and whether WebKit's own allocator runs in it. That allocator reserves its heap's
// address space at its first allocation, a readable and writable mapping of tens of GiB backed by
// no file; the system allocator makes none that large, and AddressSanitizer's shadow is terabytes.
// (Under AddressSanitizer WebKit takes the system allocator by itself: there the reserve shows
// the setting's effect in the web process alone.)
function webkitProcessesOf(home, name) {
  const GiB = 2 ** 30;
  const ownHeap = (pid) =>
    fs
      .readFileSync(`/proc/${pid}/maps`, 'utf8')
      .split('\n')
      .some((line) => {
        const [range, rights, , , inode, file] = line.trim().split(/\s+/);
        if (!range || rights !== 'rw-p' || inode !== '0' || file) return false;
        const [start, end] = range.split('-').map((a) => BigInt(`0x${a}`));
        const size = Number(end - start);
        return size >= 16 * GiB && size < 1024 * GiB;
      });
  return h.eachHomeProcess(home, ({ pid, environ }) =>
    path.basename(fs.readlinkSync(`/proc/${pid}/exe`)) === name ? { environ, ownHeap: ownHeap(pid) } : null,
  );
}

const sha256 = (file) => crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');

// The pid of the home's process that runs the file as it is now (the same inode), or null.
function processRunning(home, file) {
  const { ino, dev } = fs.statSync(file);
  const [pid = null] = h.eachHomeProcess(home, ({ pid }) => {
    const exe = fs.statSync(`/proc/${pid}/exe`);
    return exe.ino === ino && exe.dev === dev ? pid : null;
  });
  return pid;
}

// Keeps the progress events of update downloads in window.__tolvexProgress; the page itself
// asks for them but does not read them.
const RECORD_PROGRESS = `
  const ipc = window.__TOLVEX_IPC__;
  const deliver = ipc.deliver;
  window.__tolvexProgress = [];
  ipc.deliver = (message) => {
    if (message && typeof message.event === 'string' && message.event.startsWith('updater-progress-'))
      window.__tolvexProgress.push(message.payload);
    return deliver(message);
  };`;
// The version the program reports (the shell's version query, as the page's bridge sends it).
const VERSION_QUERY = `
  const done = arguments[0];
  const ipc = window.__TOLVEX_IPC__;
  const deliver = ipc.deliver;
  const id = 2 ** 31;
  ipc.deliver = (message) => {
    if (message && message.id === id) {
      ipc.deliver = deliver;
      done(message.value);
    } else deliver(message);
  };
  ipc.post(JSON.stringify({ id, cmd: 'plugin:app|version', args: {} }));`;
const PROGRESS_FINISHED = `
  const done = arguments[0];
  const look = () => {
    const events = window.__tolvexProgress;
    if (events.some((e) => e && e.event === 'finished')) done(events);
    else setTimeout(look, 20);
  };
  look();`;

// Signed in, on the settings screen, with the update the start-up check found.
async function openUpdateCard(s) {
  await signInAnonymously(s);
  await s.click('.nav-button[data-tab="Настройки"]');
  await s.waitText(`Найдено обновление ${nextVersion()}`, '[data-testid="card-updates"]', 20000);
  await s.screenshot('update-found');
}

// The tray icon's tooltip as the window system shows it: the status icon's window name.
async function waitTrayText(s, text) {
  await s.until(`tray "${text}"`, () => h.windowNames(desktop).includes(text));
}

async function signInAnonymously(s) {
  await s.click('button', 'Создать анонимный аккаунт');
  await s.until('server picker', () => s.findVisible('[data-testid="server-picker"]'));
  await s.screenshot('connect');
}

async function signInByEmail(s, password) {
  await s.click('button', 'Войти по Email');
  await s.type('[data-testid="email"]', EMAIL);
  await s.type('[data-testid="password"]', password);
  await s.click('button.login-submit');
}

async function connectTo(s, city) {
  await s.click('.server-button');
  await s.click('.server-entry', city);
  await s.click('[data-testid="connect-button"]');
  await s.waitText('Подключён', '[data-testid="status-badge"]', 20000);
  await s.screenshot('connected');
}

const scenarios = [
  {
    name: 'connect',
    protects: 'A new user of the installed program gets from sign-in to a running tunnel through the chosen server, the bypass routing by the installed rule-set, and back.',
    async run() {
      // As a user has it: installed with its resources, the service serving the rule-set.
      const installed = installProgram('connect', { resources: true });
      const w = await world('connect', { installed, serviceArgs: ['--ruleset', rulesetResource] });
      try {
        const s = w.session;
        await s.screenshot('login');
        await signInAnonymously(s);
        // WebKit runs on the system allocator in the program and in its web process, whose own
        // allocator's threads would wake at every status poll. The program gives it the setting
        // without starting itself a second time, so its own environment as started holds none
        // (where the tier's does not); the web process inherits it.
        const programs = webkitProcessesOf(w.dirs.HOME, 'tolvex');
        const webProcesses = webkitProcessesOf(w.dirs.HOME, 'WebKitWebProcess');
        assert(programs.length === 1 && webProcesses.length > 0, 'the program or its web process is not running');
        for (const p of [...programs, ...webProcesses]) assert(!p.ownHeap, "WebKit's own allocator runs");
        assert(webProcesses.every((p) => p.environ.includes('Malloc=1')), 'the web process runs without Malloc=1');
        if (process.env.Malloc === undefined)
          assert(!programs[0].environ.some((e) => e.startsWith('Malloc=')), 'the program started itself again with Malloc=1');
        await connectTo(s, 'Франкфурт');
        const config = await s.until('engine with config.json', () => engineConfig(w.dirs.HOME));
        assert(relayOf(config) === '127.0.0.12', `engine relay ${relayOf(config)}, want the second server`);
        assert(filesNamed(w.dirs.HOME, 'config.json').length === 1, 'no config.json written');
        const ruleSets = config.route.rule_set;
        assert(
          ruleSets.length === 1 && fs.existsSync(ruleSets[0].path) && sha256(ruleSets[0].path) === sha256(rulesetResource),
          `the bypass routes by ${JSON.stringify(ruleSets)}, not by the installed rule-set`,
        );
        const warnings = logLines(w.dirs.HOME, 'geoip-ru.srs недоступен');
        assert(warnings.length === 0, `the connect warned:\n  ${warnings.join('\n  ')}`);
        await waitTrayText(s, 'Tolvex — Подключён');
        // The support archive, made while the logs hold a whole connect (checked by no-secrets).
        await s.keys('dbvkfh');
        await s.until('support archive', () => h.walk(w.dirs.HOME).some((f) => /Vimlar\/.+\.zip$/.test(f)), 20000);
        // The egg's pictures fade in: the picture waits for their images and every animation
        // that ends (the status pulse never does) to have finished.
        await s.until('the egg faded in', () =>
          s.script(
            `return [...document.images].every((i) => i.complete) &&
               document.getAnimations().every((a) => a.playState !== 'running' || a.effect.getComputedTiming().endTime === Infinity);`,
          ),
        );
        await s.screenshot('support-archive');
        await s.click('[data-testid="connect-button"]');
        await s.waitText('Отключён', '[data-testid="status-badge"]');
        await s.screenshot('disconnected');
        await s.until('engine stopped', () => h.engineProcesses(w.dirs.HOME).length === 0);
      } finally {
        await w.stop();
      }
    },
  },
  {
    name: 'email',
    protects: "E-mail sign-in shows the service's refusal, and lets the right password in.",
    async run() {
      const w = await world('email');
      try {
        const s = w.session;
        await signInByEmail(s, 'wrong-password');
        await s.waitText('Неверные данные для входа', '[data-testid="login-error"]');
        await s.screenshot('wrong-password');
        await s.type('[data-testid="password"]', PASSWORD);
        await s.click('button.login-submit');
        await s.until('server picker', () => s.findVisible('[data-testid="server-picker"]'));
        await s.screenshot('connect');
      } finally {
        await w.stop();
      }
    },
  },
  {
    name: 'failover',
    protects: 'Sign-in survives a dead primary host, and a hand-entered host rescues a user when both are dead.',
    async run() {
      const w = await world('failover', { refuse: [PRIMARY] });
      try {
        const s = w.session;
        await signInByEmail(s, PASSWORD);
        await s.until('server picker', () => s.findVisible('[data-testid="server-picker"]'));
        await s.screenshot('via-fallback');
      } finally {
        await w.stop();
      }
      // Both built-in hosts down. A hand-entered host is a bare name (the sheet drops any port), so
      // the host support hands out is "localhost" on the standard port.
      const standardPort = await h.bindableReason(HTTPS_PORT);
      if (standardPort) throw new Skip(`the hand-entered host needs 127.0.0.1:${HTTPS_PORT}: ${standardPort}`);
      const d = await world('manual-domain', { refuse: [PRIMARY, FALLBACK], extraPorts: [HTTPS_PORT] });
      try {
        const s = d.session;
        await signInByEmail(s, PASSWORD);
        await s.until('network panel', () => s.findVisible('[data-testid="network-panel"]'), 40000);
        await s.screenshot('network-panel');
        const hidden = await s.script(
          `const line = document.querySelector('[data-testid="login-error"] .error-line');
           return line.scrollHeight - line.clientHeight;`,
        );
        assert(hidden <= 1, `${hidden} px of the error are out of sight beside the panel`);
        await s.click('[data-testid="network-panel"] button', 'Указать домен вручную');
        await s.type('input[placeholder="api.example.com"]', 'localhost');
        await s.screenshot('domain-sheet');
        await s.click('button', 'Сохранить');
        await s.until('saved note', () => s.findVisible('[data-testid="saved-note"]'), 20000);
        await s.screenshot('domain-saved');
        await s.click('button.login-submit');
        await s.until('server picker', () => s.findVisible('[data-testid="server-picker"]'), 20000);
        await s.screenshot('connect');
      } finally {
        await d.stop();
      }
    },
  },
  {
    name: 'service-down',
    protects: 'A start while the service is down shows the failure with its code and the network panel, and recovers by itself once the service is back.',
    async run() {
      const w = await world('service-down');
      try {
        let s = w.session;
        await signInAnonymously(s);
        await s.waitText('Нажмите для подключения', '[data-testid="connect-info"]');
        quitFromTray();
        await s.until('program ended', () => !processRunning(w.dirs.HOME, program), 15000);
        await w.close();
        await w.service.down();
        s = await w.open();
        await s.until('network panel', () => s.findVisible('[data-testid="network-panel"]'), 40000);
        const info = await s.text('[data-testid="connect-info"]');
        assert(info.includes('Не удалось загрузить данные подписки') && info.includes('TX-101'), `information block: ${info}`);
        await s.screenshot('service-down');
        await w.service.up();
        await s.waitText('Нажмите для подключения', '[data-testid="connect-info"]', 30000);
        assert(!(await s.findVisible('[data-testid="network-panel"]')), 'the network panel stays after the answer');
        await s.screenshot('service-back');
      } finally {
        await w.stop();
      }
    },
  },
  {
    name: 'session',
    protects: 'An expired access token costs one refresh; a refused refresh ends the session visibly.',
    async run() {
      const w = await world('session');
      try {
        const s = w.session;
        await signInByEmail(s, PASSWORD);
        await s.until('server picker', () => s.findVisible('[data-testid="server-picker"]'));
        await w.service.command('expire-tokens');
        await s.click('.nav-button[data-tab="Аккаунт"]');
        await s.waitText(EMAIL, 'body', 20000);
        await s.until('subscription card', () => s.findVisible('[data-testid="subscription-card"]'));
        await s.screenshot('account-after-refresh');
        await w.service.command('expire-tokens');
        await w.service.command('refuse-refresh');
        await s.click('.nav-button[data-tab="VPN"]');
        await s.click('.nav-button[data-tab="Аккаунт"]');
        await s.until('session toast', () => s.findVisible('[data-testid="session-toast"]'), 20000);
        await s.screenshot('session-expired');
        await s.waitText('Создать анонимный аккаунт', 'body', 20000);
        await s.screenshot('login');
      } finally {
        await w.stop();
      }
    },
  },
  {
    name: 'dead-session',
    protects: 'A renewal the service refuses with a reason ends the session: the login screen comes back.',
    async run() {
      const w = await world('dead-session');
      try {
        const s = w.session;
        await signInByEmail(s, PASSWORD);
        await s.until('server picker', () => s.findVisible('[data-testid="server-picker"]'));
        await w.service.command('expire-tokens');
        await w.service.command('revoke-refresh');
        await s.click('.nav-button[data-tab="Аккаунт"]');
        await s.until('session toast', () => s.findVisible('[data-testid="session-toast"]'), 20000);
        await s.waitText('Создать анонимный аккаунт', 'body', 20000);
        await s.screenshot('login');
      } finally {
        await w.stop();
      }
    },
  },
  {
    name: 'engine-crash',
    protects: 'An engine that dies at start is reported with its own words and leaves nothing behind.',
    async run() {
      const w = await world('engine-crash', { env: { TOLVEX_STANDIN_CRASH_LINES: '3' } });
      try {
        const s = w.session;
        await signInAnonymously(s);
        await s.click('[data-testid="connect-button"]');
        await s.until('connect error', () => s.findVisible('[data-testid="connect-error"]'), 20000);
        const box = await s.text('[data-testid="connect-error"]');
        await s.screenshot('engine-error');
        assert(box.includes('TX-301'), `error box without TX-301: ${box}`);
        assert(box.includes('запуск невозможен, строка 1'), `error box without the engine's first line: ${box}`);
        assert(h.engineProcesses(w.dirs.HOME).length === 0, 'an engine is left running');
        await s.waitText('Отключён', '[data-testid="status-badge"]');
      } finally {
        await w.stop();
      }
    },
  },
  {
    name: 'one-copy',
    protects: "A second start while the program runs connected brings back the running copy's window and ends with 0; the first copy's tunnel runs on.",
    async run() {
      const w = await world('one-copy');
      try {
        const s = w.session;
        await signInAnonymously(s);
        await connectTo(s, 'Франкфурт');
        await waitTrayText(s, 'Tolvex — Подключён');
        const [engine] = h.engineProcesses(w.dirs.HOME);
        assert(engine, 'no engine runs');
        // Put away into the tray, as the window's close button does.
        await s.script(`window.__TOLVEX_IPC__.post(JSON.stringify({ id: 2 ** 31, cmd: 'plugin:window|hide', args: {} }))`);
        await s.until('window main hidden', () => !mainWindowShown());

        const second = spawnSync(program, [], { env: { ...desktop, ...w.dirs }, timeout: 60000, encoding: 'utf8' });
        assert(second.status === 0, `the second start ended with ${second.status} (${second.signal ?? 'no signal'}): ${second.stderr}`);
        await s.until('window main shown again', () => mainWindowShown());
        await s.screenshot('shown-by-second-start');
        const engines = h.engineProcesses(w.dirs.HOME);
        assert(engines.length === 1 && engines[0].pid === engine.pid, `engines after the second start: ${JSON.stringify(engines)}`);
        assert(filesNamed(w.dirs.HOME, 'vpn_restore').length === 0, 'a restore record was written');
        await s.waitText('Подключён', '[data-testid="status-badge"]');
      } finally {
        await w.stop();
      }
    },
  },
  {
    name: 'restore',
    protects: 'A restart connects as the user last connected: the chosen server, the bypass off, the excluded application and site.',
    async run() {
      const w = await world('restore');
      const users = { relay: '127.0.0.12', app: 'torrent-client', site: 'example.org' };
      installApplication(w.dirs, { id: 'torrent-client', name: 'Торрент-клиент', exec: `/opt/torrent/${users.app} %U` });
      try {
        let s = w.session;
        await signInAnonymously(s);
        await s.click('.nav-button[data-tab="Настройки"]');
        await s.click('[data-testid="bypass-row"]');
        const bypassSwitch = `return document.querySelector('[data-testid="bypass-row"] [role="switch"]').getAttribute('aria-checked')`;
        await s.until('bypass off', async () => (await s.script(bypassSwitch)) === 'false');
        await s.click('[data-testid="card-sites"] button', 'Добавить');
        await s.type('[data-testid="site-sheet"] input', users.site);
        await s.click('[data-testid="site-sheet"] button.btn-accent');
        await s.until('site row', () => s.findVisible('[data-testid="site-row"]', users.site));
        await s.click('[data-testid="card-apps"] button', 'Добавить');
        await s.click('[data-testid="app-row"]', 'Торрент-клиент');
        await s.until('application checked', () => s.findVisible('[data-testid="app-check"]'));
        await s.click('[data-testid="app-picker"] .sheet-close');
        await s.until('application chip', () => s.findVisible('[data-testid="app-chip"]', 'Торрент-клиент'));
        await s.screenshot('choices');
        await s.click('.nav-button[data-tab="VPN"]');
        await connectTo(s, 'Франкфурт');
        await waitTrayText(s, 'Tolvex — Подключён');
        const usersConfig = await s.until('engine with config.json', () => engineConfigText(w.dirs.HOME));
        const made = departuresFrom(JSON.parse(usersConfig), users);
        assert(made.length === 0, `the user's own connect: ${made.join('; ')}`);

        quitFromTray();
        await s.until('engine stopped', () => h.engineProcesses(w.dirs.HOME).length === 0, 15000);
        await s.until('program ended', () => !processRunning(w.dirs.HOME, program), 15000);
        const [record] = filesNamed(w.dirs.HOME, 'vpn_restore');
        assert(record, 'no restore record written');
        const restore = JSON.parse(fs.readFileSync(record, 'utf8'));
        assert(restore.excluded_domains.includes(users.site), `record sites ${restore.excluded_domains}`);
        // The restore must write the configuration anew, not find the last one left behind.
        for (const file of filesNamed(w.dirs.HOME, 'config.json')) fs.rmSync(file);
        await w.close();

        s = await w.open();
        await s.waitText('Подключён', '[data-testid="status-badge"]', 30000);
        await s.screenshot('reconnected');
        const restoredConfig = await s.until('engine with config.json', () => engineConfigText(w.dirs.HOME));
        const restored = departuresFrom(JSON.parse(restoredConfig), users);
        assert(restored.length === 0, `the restored connection: ${restored.join('; ')}`);
        assert(restoredConfig === usersConfig, "the restored engine's configuration is not the user's");
        const server = await s.text('[data-testid="connect-info"] .connect-server');
        assert(server === 'Германия · Франкфурт', `the window says the connection is through "${server}"`);
      } finally {
        await w.stop();
      }
    },
  },
];

const updateScenarios = [
  {
    name: 'update',
    protects: 'A found update downloads with progress, replaces the program after its signature check and restarts into the new version.',
    async run() {
      const installed = installProgram('update');
      const w = await world('update', { installed, serviceArgs: updateOffer('minisig') });
      try {
        let s = w.session;
        await openUpdateCard(s);
        const pid = processRunning(installed.dirs.HOME, installed.file);
        assert(pid, 'the program does not run from its installed copy');
        await s.script(RECORD_PROGRESS);
        await s.click('[data-testid="card-updates"] button', 'Обновить');
        const events = await s.cmd('POST', '/execute/async', { script: PROGRESS_FINISHED, args: [] });
        const size = fs.statSync(nextPackage).size;
        const received = events.filter((e) => e.event === 'progress').reduce((sum, e) => sum + e.data.chunkLength, 0);
        assert(events[0].event === 'started', `progress began with ${JSON.stringify(events[0])}`);
        assert(received === size, `progress counted ${received} bytes of ${size}`);
        await s.until('program file replaced', () => sha256(installed.file) === sha256(nextPackage), 60000);
        assert(fs.readdirSync(installed.folder).join() === 'tolvex', `left beside the program: ${fs.readdirSync(installed.folder)}`);
        // The same process, started anew from the replaced file; the driver's session ends with
        // the old page.
        await s.until('restart into the new file', () => processRunning(installed.dirs.HOME, installed.file) === pid, 30000);
        await w.close();
        process.kill(pid, 'SIGKILL');
        await s.until('restarted program stopped', () => !processRunning(installed.dirs.HOME, installed.file));
        s = await w.open();
        const version = await s.cmd('POST', '/execute/async', { script: VERSION_QUERY, args: [] });
        assert(version === nextVersion(), `the program reports version ${version}`);
        await s.click('.nav-button[data-tab="Настройки"]');
        await s.click('[data-testid="card-updates"] button', 'Проверить обновления');
        await s.waitText('Установлена последняя версия.', '[data-testid="update-message"]', 20000);
        await s.screenshot('up-to-date');
      } finally {
        await w.stop();
      }
    },
  },
  {
    name: 'update-other-key',
    protects: 'An update signed by another key is refused and replaces nothing.',
    async run() {
      const installed = installProgram('update-other-key');
      const w = await world('update-other-key', { installed, serviceArgs: updateOffer('other.minisig') });
      try {
        const s = w.session;
        await openUpdateCard(s);
        const pid = processRunning(installed.dirs.HOME, installed.file);
        await s.click('[data-testid="card-updates"] button', 'Обновить');
        const refusal = 'Не удалось проверить обновление. the update was signed with another key';
        await s.waitText(refusal, '[data-testid="update-message"]', 60000);
        await s.screenshot('refused');
        assert(sha256(installed.file) === sha256(program), 'the program file changed');
        assert(fs.readdirSync(installed.folder).join() === 'tolvex', `left beside the program: ${fs.readdirSync(installed.folder)}`);
        assert(processRunning(installed.dirs.HOME, installed.file) === pid, 'the program did not keep running');
      } finally {
        await w.stop();
      }
    },
  },
];

// A run of one of the project's own scripts, with a mark in its environment that every process
// it starts inherits, so that what it leaves running can be found, and ended, after it.
function markedRun(env) {
  const mark = crypto.randomUUID();
  const entry = `TOLVEX_E2E_MARK=${mark}`;
  const left = () =>
    h.eachProcessWith(entry, ({ pid }) => `${fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim()} (${pid})`);
  return {
    env: { ...env, TOLVEX_E2E_MARK: mark },
    // The processes still running with the mark.
    left,
    end() {
      h.eachProcessWith(entry, ({ pid }) => process.kill(pid, 'SIGKILL'));
    },
  };
}

// The script run to its end: its exit code and what it wrote (standard output, then errors).
function runScript(command, args, env) {
  const result = spawnSync(command, args, { env, encoding: 'utf8', timeout: 180000 });
  return { code: result.status, output: `${result.stdout}${result.stderr}` };
}

// The project's scripts as their users meet them, on the test build.
const scriptScenarios = [
  {
    name: 'no-desktop',
    protects: 'scripts/bench and this tier, when their desktop does not come up, say what failed and leave none of it running.',
    async run() {
      // A tray host that cannot start, first of its name on PATH.
      const tools = fs.mkdtempSync(path.join(root, 'no-tray-'));
      fs.writeFileSync(path.join(tools, 'trayer'), '#!/bin/sh\necho "trayer: cannot start" >&2\nexit 1\n', { mode: 0o755 });
      const noBuild = fs.mkdtempSync(path.join(root, 'no-build-'));
      for (const [what, command, args] of [
        ['scripts/bench', path.join(repo, 'scripts', 'bench'), ['--quick', '--build', buildDir]],
        ['the end-to-end tier', process.execPath, [path.join(here, 'run.mjs'), noBuild]],
      ]) {
        const run = markedRun({ ...process.env, PATH: `${tools}:${process.env.PATH}` });
        const result = runScript(command, args, run.env);
        const left = run.left();
        run.end();
        assert(left.length === 0, `${what} left running: ${left.join(', ')}`);
        assert(result.code !== 0, `${what} ended with ${result.code} without its desktop`);
        assert(/tray host/.test(result.output), `${what} did not say what failed:\n${result.output}`);
      }
    },
  },
  {
    name: 'second-demo',
    protects: 'A second scripts/run while the demo runs says so in one line, fails, and leaves the running demo as it was.',
    async run() {
      const script = path.join(repo, 'scripts', 'run');
      // What scripts/run keeps in the build folder it runs, begun afresh.
      const [home, runDir, installedDir] = ['home', 'run', 'installed'].map((dir) => path.join(buildDir, dir));
      for (const dir of [home, runDir, installedDir]) fs.rmSync(dir, { recursive: true, force: true });
      // The program's one copy has a session of its own.
      const runtime = fs.mkdtempSync(path.join(root, 'demo-runtime-'));
      const first = markedRun({ ...desktop, XDG_RUNTIME_DIR: runtime });
      const output = path.join(artifacts, 'second-demo-first.log');
      const demo = spawn(script, ['--build', buildDir], {
        env: first.env,
        stdio: ['ignore', fs.openSync(output, 'w'), fs.openSync(output, 'a')],
      });
      try {
        const loaded = () => fs.readFileSync(output, 'utf8').includes('first page load finished');
        await h.until('the demo on the screen', loaded, { timeoutMs: 60000 });
        // An update installed meanwhile, as the updater installs it: the next version renamed into
        // the installed program's place.
        const installed = path.join(installedDir, 'tolvex');
        fs.copyFileSync(nextPackage, `${installed}.next`);
        fs.chmodSync(`${installed}.next`, 0o755);
        fs.renameSync(`${installed}.next`, installed);
        const serviceLog = path.join(runDir, 'service.log');
        const before = { log: fs.readFileSync(serviceLog, 'utf8'), program: sha256(installed) };

        const second = markedRun({ ...desktop, XDG_RUNTIME_DIR: runtime });
        const result = runScript(script, ['--build', buildDir], second.env);
        const left = second.left();
        second.end();
        const lines = result.output.trim().split('\n');
        assert(result.code !== 0, `the second run ended with ${result.code}`);
        assert(lines.length === 1 && lines[0].includes('the demo runs already'), `the second run said:\n  ${lines.join('\n  ')}`);
        assert(left.length === 0, `the second run left running: ${left.join(', ')}`);
        assert(fs.readFileSync(serviceLog, 'utf8') === before.log, "the second run wrote over the demo's service log");
        assert(sha256(installed) === before.program, 'the second run replaced the installed program');
        assert(demo.exitCode === null, 'the demo ended');
        assert((await health(PRIMARY)) === '{"status":"ok"}', "the demo's service does not answer");
      } finally {
        // The demo's program ends; the script then stops the service and ends.
        killHomeProcesses(home);
        await h.until('the demo script ended', () => demo.exitCode !== null || demo.signalCode !== null, { timeoutMs: 30000 }).catch(() => {});
        first.end();
      }
    },
  },
];

// Whether window main (the one window titled "Tolvex") is on the screen.
function mainWindowShown() {
  try {
    // xdotool matches names in any letter case, and the tray icon's tooltip, shown while the pointer
    // rests on the icon, is named after the program ("tolvex"): only window main is "Tolvex".
    const found = h.xdotool(desktop, 'search', '--onlyvisible', '--name', '^Tolvex$').split('\n');
    return found.some((id) => id && h.xdotool(desktop, 'getwindowname', id) === 'Tolvex');
  } catch {
    return false; // xdotool ends with 1 when it finds none
  }
}

// Right click on the tray icon (the tray host's panel holds only ours), then the menu's last item
// ("Выйти").
function quitFromTray() {
  const tray = h.xdotool(desktop, 'search', '--name', '^panel$').split('\n')[0];
  const geometry = h.xdotool(desktop, 'getwindowgeometry', '--shell', tray);
  const g = Object.fromEntries(geometry.split('\n').map((l) => l.split('=')));
  const x = Number(g.X) + Math.floor(Number(g.WIDTH) / 2);
  const y = Number(g.Y) + Math.floor(Number(g.HEIGHT) / 2);
  h.xdotool(desktop, 'mousemove', String(x), String(y), 'click', '3');
  h.xdotool(desktop, 'sleep', '0.5', 'key', 'Up', 'Return');
}

// After every other scenario: the logs and archives they left hold no secret.
const secretsScenario = {
  name: 'no-secrets',
  protects: 'No log file and no support archive carries a token, a password or the subscription path.',
  run() {
    const secrets = [PASSWORD, 'wrong-password', /access-\d+/, /refresh-\d+/, /\/sub\/[A-Za-z0-9-]+/];
    const found = [];
    for (const home of homes) {
      for (const file of h.walk(home)) {
        const base = path.basename(file);
        let texts;
        if (base.endsWith('.zip')) texts = Object.entries(h.zipMembers(file)).map(([n, t]) => [`${file}:${n}`, t]);
        else if (isLog(file)) texts = [[file, fs.readFileSync(file, 'utf8')]];
        else continue;
        for (const [where, text] of texts)
          for (const secret of secrets) if (typeof secret === 'string' ? text.includes(secret) : secret.test(text)) found.push(`${where}: ${secret}`);
      }
    }
    assert(homes.length > 0, 'no session ran before this check');
    assert(homes.some((home) => h.walk(home).some((f) => f.endsWith('.zip'))), 'no support archive to check');
    assert(found.length === 0, `secrets found:\n  ${found.join('\n  ')}`);
  },
};

// The tier's own machinery, run even before the program can be driven: the display, bus and tray
// host, the service's ports opening and closing on command, and WebKitWebDriver driving a
// WebKitGTK browser (the MiniBrowser that ships with the library) to a page and a screenshot.
const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const ca = () => fs.readFileSync(path.join(buildDir, 'test-certs', 'ca.pem'));

function health(port) {
  return new Promise((resolve) => {
    const request = https.get({ host: '127.0.0.1', port, path: '/api/health', ca: ca(), servername: 'localhost' }, (reply) => {
      let body = '';
      reply.on('data', (chunk) => (body += chunk));
      reply.on('end', () => resolve(body));
    });
    request.on('error', (error) => resolve(error.code));
  });
}

const machineryScenario = {
  name: 'machinery',
  protects: 'The tier itself works: service ports follow their commands and the driver drives a WebKitGTK window.',
  async run() {
    const dirs = h.makeHome(root, 'machinery');
    const service = await h.startService(fakeService, {
      ports: [PRIMARY, FALLBACK],
      refuse: [FALLBACK],
      log: path.join(artifacts, 'machinery-service.log'),
    });
    try {
      assert((await health(PRIMARY)) === '{"status":"ok"}', 'primary port does not answer');
      assert((await health(FALLBACK)) === 'ECONNREFUSED', 'a refused port accepts');
      await service.command(`refuse ${PRIMARY}`);
      await service.command(`accept ${FALLBACK}`);
      assert((await health(PRIMARY)) === 'ECONNREFUSED', 'a closed port still accepts');
      assert((await health(FALLBACK)) === '{"status":"ok"}', 'a reopened port does not answer');
    } finally {
      await service.stop();
    }
    assert(h.xdotool(desktop, 'search', '--class', 'trayer') !== '', 'no tray host on the display');
    const driver = await h.startDriver({ ...desktop, ...dirs }, path.join(artifacts, 'machinery-driver.log'));
    const s = await Session.start(driver.base, { binary: MINIBROWSER, args: ['--automation'], artifacts, name: 'machinery' });
    try {
      await s.cmd('POST', '/url', { url: 'data:text/html;charset=utf-8,<button onclick="this.innerText=\'Подключён\'">Отключён</button>' });
      await s.click('button', 'Отключён');
      await s.waitText('Подключён');
      const file = await s.screenshot('page');
      assert(fs.statSync(file).size > 0, 'empty screenshot');
    } finally {
      await s.end();
      await driver.stop();
      killHomeProcesses(dirs.HOME);
    }
  },
};

async function main() {
  fs.rmSync(artifacts, { recursive: true, force: true });
  fs.mkdirSync(artifacts, { recursive: true });
  const reason = skipReason();
  const chosen = [...scenarios, ...updateScenarios, ...scriptScenarios, secretsScenario].filter((s) => !only || s.name === only);
  let failed = 0;
  let ran = 0;
  try {
    desktop = await h.startDesktop(artifacts);
    const runnable = [machineryScenario].filter((s) => !only || s.name === only);
    if (reason) for (const s of chosen) console.log(`SKIP ${s.name}: ${reason}\n     (${s.protects})`);
    else runnable.push(...chosen);
    for (const s of runnable) {
      const began = Date.now();
      try {
        await s.run();
        if (s !== machineryScenario) ran++;
        console.log(`PASS ${s.name} (${Date.now() - began} ms): ${s.protects}`);
      } catch (error) {
        if (error instanceof Skip) {
          console.log(`SKIP ${s.name}: ${error.message}\n     (${s.protects})`);
          continue;
        }
        failed++;
        if (s !== machineryScenario) ran++;
        console.log(`FAIL ${s.name} (${Date.now() - began} ms): ${s.protects}\n     ${error.stack}`);
      }
    }
  } finally {
    await h.stopAll();
    for (const home of homes) killHomeProcesses(home);
    fs.rmSync(root, { recursive: true, force: true });
  }
  if (requireScenarios && chosen.length && !ran) {
    console.log('FAIL: no scenario ran, every one was skipped');
    return 1;
  }
  return failed ? 1 : 0;
}

const stopOnSignal = () => {
  h.stopAll().finally(() => process.exit(130));
};
process.on('SIGINT', stopOnSignal);
process.on('SIGTERM', stopOnSignal);
process.exitCode = await main();
