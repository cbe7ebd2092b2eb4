// The end-to-end tier's moving parts: a private X server, session bus and tray host shared by the
// run, and for each scenario a fresh home, a fresh fake service and WebKitWebDriver starting the
// real program. Every process started here is stopped by stopAll(), whatever happened before.

import { spawn, execFileSync } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';

const started = [];

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls until the check gives a truthy value and answers it; on timeout, after onTimeout, fails
// naming the last failure or value.
export async function until(what, check, { timeoutMs = 15000, onTimeout = async () => {} } = {}) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      const value = await check();
      if (value) return value;
      last = value;
    } catch (error) {
      last = error.message;
    }
    if (Date.now() > deadline) {
      await onTimeout();
      throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
    }
    await sleep(150);
  }
}

function track(child, name) {
  child.tolvexName = name;
  started.push(child);
  child.on('error', () => {});
  return child;
}

async function stop(child, graceMs = 3000) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  child.kill('SIGTERM');
  const ended = once(child, 'exit');
  const late = sleep(graceMs).then(() => 'late');
  if ((await Promise.race([ended, late])) === 'late') {
    child.kill('SIGKILL');
    await ended;
  }
}

export async function stopAll() {
  while (started.length) await stop(started.pop());
}

// Reads lines of a child's stream until one matches; fails after the deadline or at its exit.
function waitForLine(child, stream, pattern, timeoutMs, what) {
  return new Promise((resolve, reject) => {
    const lines = readline.createInterface({ input: stream });
    const timer = setTimeout(() => done(new Error(`${what}: no ready line in ${timeoutMs} ms`)), timeoutMs);
    const onExit = (code) => done(new Error(`${what} exited (${code}) before it was ready`));
    function done(error, value) {
      clearTimeout(timer);
      child.off('exit', onExit);
      lines.off('line', onLine);
      error ? reject(error) : resolve(value);
    }
    function onLine(line) {
      const match = line.match(pattern);
      if (match) done(null, match);
    }
    lines.on('line', onLine);
    child.on('exit', onExit);
  });
}

// Why this process cannot listen on the loopback port (not allowed, taken), or null when it can.
export async function bindableReason(port) {
  const server = net.createServer();
  const failure = await new Promise((resolve) => {
    server.once('error', (error) => resolve(error.code));
    server.listen(port, '127.0.0.1', () => resolve(null));
  });
  if (!failure) {
    server.close();
    await once(server, 'close');
  }
  return failure;
}

export async function freePort() {
  const server = net.createServer();
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  server.close();
  await once(server, 'close');
  return port;
}

// The display, bus and tray host every scenario shares. A desktop that does not come up leaves
// nothing of itself running: what it started is stopped before the failure is reported.
export async function startDesktop(artifacts) {
  const mark = started.length;
  try {
    return await startDesktopParts(artifacts);
  } catch (error) {
    while (started.length > mark) await stop(started.pop());
    throw error;
  }
}

async function startDesktopParts(artifacts) {
  const xvfb = track(
    spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', fs.openSync(path.join(artifacts, 'xvfb.log'), 'w'), 'pipe'],
    }),
    'Xvfb',
  );
  const [, display] = await waitForLine(xvfb, xvfb.stdio[3], /^(\d+)$/, 10000, 'Xvfb');
  // No accessibility bus: nothing here reads it, and it only slows every start.
  const env = { ...process.env, DISPLAY: `:${display}`, NO_AT_BRIDGE: '1' };
  delete env.WAYLAND_DISPLAY;

  const bus = track(
    spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
      stdio: ['ignore', 'pipe', fs.openSync(path.join(artifacts, 'dbus.log'), 'w')],
    }),
    'dbus-daemon',
  );
  const [address] = await waitForLine(bus, bus.stdout, /^unix:.+$/, 10000, 'dbus-daemon');
  env.DBUS_SESSION_BUS_ADDRESS = address;

  const trayLog = path.join(artifacts, 'trayer.log');
  const tray = track(
    spawn('trayer', ['--edge', 'top', '--align', 'right', '--widthtype', 'request', '--height', '32', '--SetDockType', 'true'], {
      env,
      stdio: ['ignore', fs.openSync(trayLog, 'w'), fs.openSync(trayLog, 'a')],
    }),
    'trayer',
  );
  // The tray host is ready once its panel window is on the display; on a loaded machine that can
  // take many seconds.
  const deadline = Date.now() + 60000;
  while (windowsOfClass(env, 'trayer').length === 0) {
    if (tray.exitCode !== null || tray.signalCode !== null)
      throw new Error(`the tray host ended (${tray.exitCode ?? tray.signalCode}) before its panel came up; its output: ${trayLog}`);
    if (Date.now() > deadline) throw new Error(`the tray host did not come up in 60 s; its output: ${trayLog}`);
    await sleep(50);
  }
  return env;
}

// A temporary home with its own XDG folders and temporary folder, as a fresh user account has.
export function makeHome(root, name) {
  const home = fs.mkdtempSync(path.join(root, `${name}-`));
  const dirs = {
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local', 'share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    XDG_DESKTOP_DIR: path.join(home, 'Desktop'),
    TMPDIR: path.join(home, 'tmp'),
    // The session's runtime folder holds the one copy's place: each home is a session of its own.
    XDG_RUNTIME_DIR: path.join(home, 'run'),
  };
  for (const dir of Object.values(dirs)) fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  return dirs;
}

// The service on the test build's API hosts; `refuse` names ports that start closed, `extraArgs`
// are passed on (the update offer).
export async function startService(binary, { ports, refuse = [], extraArgs = [], log }) {
  const args = ports
    .flatMap((p) => ['--port', String(p)])
    .concat(refuse.flatMap((p) => ['--refuse', String(p)]))
    .concat(extraArgs);
  const child = track(spawn(binary, args, { stdio: ['pipe', 'pipe', fs.openSync(log, 'w')] }), 'fake service');
  const lines = readline.createInterface({ input: child.stdout });
  const answers = [];
  const waiting = [];
  lines.on('line', (line) => (waiting.length ? waiting.shift()(line) : answers.push(line)));
  const next = (timeoutMs) =>
    new Promise((resolve, reject) => {
      if (answers.length) return resolve(answers.shift());
      const timer = setTimeout(() => reject(new Error('fake service: no answer')), timeoutMs);
      waiting.push((line) => {
        clearTimeout(timer);
        resolve(line);
      });
    });
  // A bound for a service that never comes up, not a measure of its start: a loaded two-core
  // machine, with the sanitizers on, has taken more than 10 s to make the update offer ready.
  const ready = await next(30000).catch((error) => {
    // Its own words (a port already in use, say) are in its log.
    throw new Error(`${error.message}: ${fs.readFileSync(log, 'utf8').trim()}`);
  });
  if (!ready.startsWith('tolvex-fake-service: ready')) throw new Error(`fake service: ${ready}`);
  async function command(text) {
    child.stdin.write(`${text}\n`);
    const answer = await next(5000);
    if (answer !== `ok ${text}`) throw new Error(`fake service: ${answer}`);
  }
  return {
    command,
    // The service stopped and started again as its users meet it: every port refuses connections,
    // then accepts them again; its accounts and sessions live on, as a real service's do.
    async down() {
      for (const port of ports) await command(`refuse ${port}`);
    },
    async up() {
      for (const port of ports) await command(`accept ${port}`);
    },
    stop: () => stop(child),
  };
}

// WebKitWebDriver on a free port, with the scenario's environment for the program it starts.
export async function startDriver(env, log) {
  const port = await freePort();
  const child = track(
    spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], { env, stdio: ['ignore', fs.openSync(log, 'a'), fs.openSync(log, 'a')] }),
    'WebKitWebDriver',
  );
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; i < 100; i++) {
    try {
      const reply = await fetch(`${base}/status`);
      if (reply.ok) return { base, stop: () => stop(child) };
    } catch {
      // not listening yet
    }
    await sleep(100);
  }
  throw new Error('WebKitWebDriver did not start');
}

// What FN answers for each process whose environment names this home (given its pid and its
// environment), leaving out those FN answers null for and those gone meanwhile.
export function eachHomeProcess(home, fn) {
  return eachProcessWith(`HOME=${home}`, fn);
}

// The same for each process whose environment holds the entry NAME=VALUE.
export function eachProcessWith(entry, fn) {
  const answers = [];
  for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p)).map(Number)) {
    try {
      const environ = fs.readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0');
      if (!environ.includes(entry)) continue;
      const answer = fn({ pid, environ });
      if (answer !== null) answers.push(answer);
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return answers;
}

// The home's processes whose executable is the engine.
export function engineProcesses(home) {
  return eachHomeProcess(home, ({ pid }) => {
    if (path.basename(fs.readlinkSync(`/proc/${pid}/exe`)) !== 'sing-box') return null;
    const args = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter(Boolean);
    return { pid, args };
  });
}

// Every file under the folder, recursively.
export function walk(dir) {
  const out = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) out.push(...walk(full));
    else if (entry.isFile()) out.push(full);
  }
  return out;
}

// The members of a zip archive as text (through Python's zipfile: it reads every method libzip
// writes).
export function zipMembers(file) {
  const script =
    'import sys,zipfile,json\nz=zipfile.ZipFile(sys.argv[1])\n' +
    'print(json.dumps({n: z.read(n).decode("utf-8","replace") for n in z.namelist()}))';
  return JSON.parse(execFileSync('python3', ['-c', script, file], { encoding: 'utf8', maxBuffer: 64 << 20 }));
}

// Text in the window system: the names of every window on the display (the tray icon's included).
export function windowNames(env) {
  return execFileSync('xwininfo', ['-root', '-tree'], { env, encoding: 'utf8' });
}

export function xdotool(env, ...args) {
  return execFileSync('xdotool', args, { env, encoding: 'utf8' }).trim();
}

// The ids of the windows of that class on the display (none when xdotool finds none).
function windowsOfClass(env, name) {
  try {
    return xdotool(env, 'search', '--class', name).split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

export const tmpRoot = () => fs.mkdtempSync(path.join(os.tmpdir(), 'tolvex-e2e-'));
