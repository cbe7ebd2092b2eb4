#!/usr/bin/env node
// Memory and start-up benchmark (scripts/bench runs it): the program beside a bare web-view
// window (tolvex-bench-floor), in interleaved runs (program, floor, program, ...) on a private X
// server with software rendering and a fresh home per run. Both are started by WebKitWebDriver
// with --automation, the way the end-to-end tier starts the program.
//
//   node tools/bench/memory.mjs --program FILE --floor FILE --service FILE --work DIR
//                               [--runs N] [--idle SECONDS]
//
// A program run measures the time from asking for the session to the "first page load finished"
// line, the total PSS of the program and its descendants (web, network process) after SECONDS
// idle on the login screen, then signs in by e-mail through the page and measures again after
// SECONDS idle on the connection screen. Over each idle span, once its first seconds have
// settled what the screen's opening started (the web process's first garbage collection after a
// load among them), it also counts what the tree does while nothing happens: CPU time, wake-ups
// and threads started, a minute's worth (the connection screen asks for the status every 3 s). A
// floor run measures the same moments of a window that only loads its one page, idle and then
// making the connection screen's round trip every 3 s, with the one process setting the program
// makes for itself (the system allocator for WebKit), so that the ratios show what the program
// adds to a web view doing the same. Prints every run, the medians and the ratios program/floor. PSS divides each
// shared page among all the processes that map it, other programs' included, so a single run on
// a busy machine can read high or low: the medians are the figures.

import fs from 'node:fs';
import path from 'node:path';
import { parseArgs } from 'node:util';
import * as h from '../../tests/e2e/harness.mjs';
import { Session } from '../../tests/e2e/webdriver.mjs';
import { EMAIL, PASSWORD, PORTS } from './demo.mjs';
import * as proc from './proc.mjs';

const { values: opts } = parseArgs({
  options: {
    program: { type: 'string' },
    floor: { type: 'string' },
    service: { type: 'string' },
    work: { type: 'string' },
    runs: { type: 'string', default: '5' },
    idle: { type: 'string', default: '20' },
  },
});
for (const key of ['program', 'floor', 'service', 'work'])
  if (!opts[key]) throw new Error(`memory.mjs: --${key} is required`);
const runs = Number(opts.runs);
const idleMs = Number(opts.idle) * 1000;

// The program's window (config/app.json); the floor's window has the same size.
const { width, height } = JSON.parse(fs.readFileSync(new URL('../../config/app.json', import.meta.url))).app.windows[0];

const work = path.resolve(opts.work);
fs.mkdirSync(work, { recursive: true });

// Resolves with the time (performance.now()) at which a line of FILE is first seen to contain
// TEXT, looking every 5 ms; stop() ends the looking.
function lineTime(file, text, timeoutMs, what) {
  let timer;
  const seen = new Promise((resolve, reject) => {
    const deadline = Date.now() + timeoutMs;
    timer = setInterval(() => {
      if (fs.existsSync(file) && fs.readFileSync(file, 'utf8').includes(text)) {
        clearInterval(timer);
        resolve(performance.now());
      } else if (Date.now() > deadline) {
        clearInterval(timer);
        reject(new Error(`${what}: no "${text}" in ${timeoutMs} ms; see ${file}`));
      }
    }, 5);
  });
  seen.stop = () => clearInterval(timer);
  return seen;
}

// Total PSS of the tree, with each process's share by its name.
function treePss(root) {
  const parts = {};
  let total = 0;
  for (const pid of proc.tree(root)) {
    const kib = proc.pssKib(pid);
    parts[proc.name(pid)] = (parts[proc.name(pid)] ?? 0) + kib;
    total += kib;
  }
  return { total, parts };
}

const sleepUntil = (at) => h.sleep(Math.max(0, at - performance.now()));

// The idle span's first part, left out of the activity figures.
const settleMs = Math.min(8000, idleMs / 2);

// What the threads of the tree do from now until stop(): CPU time, wake-ups and threads started,
// per minute, of the process alone (its own threads: the program's backend, or the floor's
// window) and of the whole tree (its web processes too, whose script engine collects garbage
// with threads of its own). The tree is read every 50 ms, so a thread that ends meanwhile counts
// up to its last reading, and one that starts counts from nothing.
function watchActivity(root) {
  const readTree = () => proc.tree(root).flatMap((pid) => proc.threadsNow(pid));
  const atStart = new Map(readTree().map((thread) => [thread.tid, thread]));
  const latest = new Map(atStart);
  const started = performance.now();
  const timer = setInterval(() => {
    for (const thread of readTree()) latest.set(thread.tid, thread);
  }, 50);
  return {
    stop() {
      clearInterval(timer);
      for (const thread of readTree()) latest.set(thread.tid, thread);
      const toMinute = 60000 / (performance.now() - started);
      const figures = (ownOnly) => {
        let cpuMs = 0;
        let wakeUps = 0;
        let threads = 0;
        for (const [tid, end] of latest) {
          if (ownOnly && !tid.startsWith(`${root}/`)) continue;
          const begin = atStart.get(tid);
          if (!begin) threads++;
          cpuMs += end.cpuMs - (begin?.cpuMs ?? 0);
          wakeUps += end.wakeUps - (begin?.wakeUps ?? 0);
        }
        return { cpuMs: cpuMs * toMinute, wakeUps: wakeUps * toMinute, threads: threads * toMinute };
      };
      return { own: figures(true), tree: figures(false) };
    },
  };
}

// Sleeps through an idle span that ends at `end`, and answers the activity of its settled part.
async function idleSpan(root, end) {
  await sleepUntil(end - idleMs + settleMs);
  const activity = watchActivity(root);
  await sleepUntil(end);
  return activity.stop();
}

// One start of BINARY under WebKitWebDriver in a fresh home; `then` measures while it runs.
async function session(label, binary, args, then, extraEnv = {}) {
  const home = h.makeHome(work, label);
  // Software GL even on a machine with a GPU, so that figures compare across machines.
  const env = { ...desktop, ...home, LIBGL_ALWAYS_SOFTWARE: '1', ...extraEnv };
  const log = path.join(work, `${label}.log`);
  // The driver appends, and a line of an earlier run would read as this run's first load.
  fs.rmSync(log, { force: true });
  const driver = await h.startDriver(env, log);
  const started = performance.now();
  const loaded = lineTime(log, 'first page load finished', 60000, label);
  let s = null;
  try {
    s = await Session.start(driver.base, { binary, args, artifacts: work, name: label });
    const loadedAt = await loaded;
    const [root] = proc.processesOf(binary, home.HOME);
    if (!root) throw new Error(`${label}: the started process is not to be found`);
    return { firstLoadMs: loadedAt - started, ...(await then(s, root, loadedAt)) };
  } finally {
    loaded.stop();
    if (s) await s.end();
    await driver.stop();
    proc.killHome(home.HOME);
    fs.rmSync(home.HOME, { recursive: true, force: true });
  }
}

async function programRun(n) {
  const service = await h.startService(opts.service, { ports: PORTS, log: path.join(work, `service-${n}.log`) });
  try {
    return await session(`program-${n}`, opts.program, ['--automation'], async (s, root, loadedAt) => {
      const loginActivity = await idleSpan(root, loadedAt + idleMs);
      const login = treePss(root);
      await s.click('button', 'Войти по Email');
      await s.type('[data-testid="email"]', EMAIL);
      await s.type('[data-testid="password"]', PASSWORD);
      await s.click('button.login-submit');
      await s.until('connection screen', () => s.findVisible('[data-testid="server-picker"]'), 30000);
      const connectionActivity = await idleSpan(root, performance.now() + idleMs);
      return { login, connection: treePss(root), loginActivity, connectionActivity };
    });
  } finally {
    await service.stop();
  }
}

// The floor is measured at the same moments after its load as the program, sign-in aside, and
// polls as the connection screen does over its second span.
async function floorRun(n) {
  const args = [String(width), String(height), '--automation'];
  return session(
    `floor-${n}`,
    opts.floor,
    args,
    async (s, root, loadedAt) => {
      const loginActivity = await idleSpan(root, loadedAt + idleMs);
      const login = treePss(root);
      await s.script('window.startPolling()');
      const connectionActivity = await idleSpan(root, performance.now() + idleMs);
      await s.until('a reply to the floor page', () => s.script('return window.replies'));
      return { login, connection: treePss(root), loginActivity, connectionActivity };
    },
    { Malloc: '1' },
  );
}

const median = (values) => {
  const v = [...values].sort((a, b) => a - b);
  const m = Math.floor(v.length / 2);
  return v.length % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
};
const parts = (pss) =>
  Object.entries(pss.parts)
    .map(([process, kib]) => `${process} ${proc.mib(kib)}`)
    .join(', ');

const figures = (f) => `CPU ${f.cpuMs.toFixed(0)} ms, ${f.wakeUps.toFixed(0)} wake-ups, ${f.threads.toFixed(1)} threads started`;
const activity = (a) => `a minute: ${figures(a.own)} (with its web processes: ${figures(a.tree)})`;

function describe(what, n, r, [first, second]) {
  console.log(`run ${n}, ${what}: first page load ${r.firstLoadMs.toFixed(0)} ms`);
  console.log(`  ${first}: ${proc.mib(r.login.total)} (${parts(r.login)}); ${activity(r.loginActivity)}`);
  console.log(`  ${second}: ${proc.mib(r.connection.total)} (${parts(r.connection)}); ${activity(r.connectionActivity)}`);
}

const desktop = await h.startDesktop(work);
const results = { program: [], floor: [] };
try {
  for (let n = 1; n <= runs; n++) {
    results.program.push(await programRun(n));
    describe('program', n, results.program.at(-1), ['login screen', 'connection screen']);
    results.floor.push(await floorRun(n));
    describe('floor', n, results.floor.at(-1), ['idle', 'polling every 3 s']);
  }
} finally {
  await h.stopAll();
}

const perMinute = (unit, digits = 0) => (value) => [value.toFixed(digits), unit, 'a minute'].filter(Boolean).join(' ');
const rows = [
  ['total PSS, idle on the login screen', (r) => r.login.total, proc.mib],
  ['total PSS, idle on the connection screen', (r) => r.connection.total, proc.mib],
  ['first page load', (r) => r.firstLoadMs, (ms) => `${ms.toFixed(0)} ms`],
];
for (const [scope, part] of [
  ['the process alone', 'own'],
  ['with its web processes', 'tree'],
])
  for (const [screen, span] of [
    ['login', 'loginActivity'],
    ['connection', 'connectionActivity'],
  ])
    rows.push(
      [`CPU time, idle on the ${screen} screen, ${scope}`, (r) => r[span][part].cpuMs, perMinute('ms')],
      [`wake-ups, idle on the ${screen} screen, ${scope}`, (r) => r[span][part].wakeUps, perMinute('')],
      [`threads started, idle on the ${screen} screen, ${scope}`, (r) => r[span][part].threads, perMinute('', 1)],
    );
console.log(`\nmedians of ${runs} run${runs === 1 ? '' : 's'} each (program / floor = ratio):`);
for (const [what, figure, format] of rows) {
  const program = median(results.program.map(figure));
  const floor = median(results.floor.map(figure));
  const ratio = floor > 0 ? (program / floor).toFixed(2) : program > 0 ? 'more than none' : 'both none';
  console.log(`${what}: ${format(program)} / ${format(floor)} = ${ratio}`);
}
