// What the benchmarks read of running processes, from /proc. A process that ends while it is
// read counts as absent (nothing, or zero), never as an error.

import { execFileSync } from 'node:child_process';
import fs from 'node:fs';

const read = (file) => {
  try {
    return fs.readFileSync(file, 'utf8');
  } catch {
    return '';
  }
};

const pids = () => fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name)).map(Number);

// Fields of /proc/PID/stat after the command name, which may hold blanks and parentheses itself:
// [0] is the state, [1] the parent, [11] and [12] the user and system time in clock ticks.
function statFields(pid) {
  const text = read(`/proc/${pid}/stat`);
  return text ? text.slice(text.lastIndexOf(')') + 2).split(' ') : null;
}

const inHome = (pid, home) => read(`/proc/${pid}/environ`).split('\0').includes(`HOME=${home}`);

// Processes whose executable is FILE and whose environment sets HOME=home.
export function processesOf(file, home) {
  const real = fs.realpathSync(file);
  return pids().filter((pid) => {
    try {
      return fs.readlinkSync(`/proc/${pid}/exe`) === real && inHome(pid, home);
    } catch {
      return false;
    }
  });
}

// Ends whatever still runs with HOME=home: a run's home is its own, so nothing else is hit.
export function killHome(home) {
  for (const pid of pids().filter((p) => inHome(p, home))) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // ended meanwhile
    }
  }
}

// The process and every descendant of it.
export function tree(root) {
  const children = new Map();
  for (const pid of pids()) {
    const parent = Number(statFields(pid)?.[1]);
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(pid);
  }
  const all = [];
  for (let queue = [root]; queue.length; ) {
    const pid = queue.shift();
    all.push(pid);
    queue.push(...(children.get(pid) ?? []));
  }
  return all;
}

const field = (text, name) => Number(text.match(new RegExp(`^${name}:\\s+(\\d+)`, 'm'))?.[1] ?? 0);

// Proportional set size in KiB: shared pages divided among the processes that map them.
export const pssKib = (pid) => field(read(`/proc/${pid}/smaps_rollup`), 'Pss');

export const mib = (kib) => `${(kib / 1024).toFixed(1)} MiB`;

export const rssKib = (pid) => field(read(`/proc/${pid}/status`), 'VmRSS');
export const threads = (pid) => field(read(`/proc/${pid}/status`), 'Threads');
export const name = (pid) => read(`/proc/${pid}/comm`).trim();

const ticksPerSecond = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));

// User and system time of the whole process (every thread, ended ones included), in ms.
export function cpuMs(pid) {
  const f = statFields(pid);
  return f ? ((Number(f[11]) + Number(f[12])) * 1000) / ticksPerSecond : 0;
}

// Every thread of the process now: its id, its time on a processor in ms (to the nanosecond, where
// the process's user and system times count in clock ticks), and how often it has woken up (its
// voluntary context switches: each sleep of a thread ends in a wake-up).
export function threadsNow(pid) {
  let tids;
  try {
    tids = fs.readdirSync(`/proc/${pid}/task`);
  } catch {
    return [];
  }
  const threads = [];
  for (const tid of tids) {
    const schedstat = read(`/proc/${pid}/task/${tid}/schedstat`);
    const status = read(`/proc/${pid}/task/${tid}/status`);
    if (!schedstat || !status) continue; // ended meanwhile: its last reading stands
    threads.push({
      tid: `${pid}/${tid}`,
      cpuMs: Number(schedstat.split(' ')[0]) / 1e6,
      wakeUps: field(status, 'voluntary_ctxt_switches'),
    });
  }
  return threads;
}
