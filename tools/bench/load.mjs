#!/usr/bin/env node
// Load benchmark (scripts/bench --load runs it): API reads through the headless driver
// (tolvex-headless, tools/headless/protocol.h) at a steady rate against the fake service
// answering every request late, on the demo build's API hosts.
//
//   node tools/bench/load.mjs --driver FILE --service FILE --work DIR
//                             [--calls N] [--rate PER_SECOND] [--delay MS] [--single S]
//                             [--settle SECONDS]
//
// Signs in with the demo account ID (the one the README names), makes S calls of api_me one
// after the other (a single call's CPU time), then sends N calls at the rate without waiting for
// replies. Prints the time from the first call to the last reply, how many were answered, the
// driver's peak thread count, its CPU time per call under load beside a single call's, and its
// resident memory before and SECONDS after the load (the memory given time to settle) and at
// the peak.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { parseArgs } from 'node:util';
import * as h from '../../tests/e2e/harness.mjs';
import { ACCOUNT_ID, PORTS } from './demo.mjs';
import * as proc from './proc.mjs';

const { values: opts } = parseArgs({
  options: {
    driver: { type: 'string' },
    service: { type: 'string' },
    work: { type: 'string' },
    calls: { type: 'string', default: '10000' },
    rate: { type: 'string', default: '1000' },
    delay: { type: 'string', default: '200' },
    single: { type: 'string', default: '50' },
    settle: { type: 'string', default: '5' },
  },
});
for (const key of ['driver', 'service', 'work']) if (!opts[key]) throw new Error(`load.mjs: --${key} is required`);
const calls = Number(opts.calls);
const rate = Number(opts.rate);
const singles = Number(opts.single);
const settleMs = Number(opts.settle) * 1000;

// Replies still missing this long after the last call are counted as unanswered.
const GRACE_MS = 120000;

const work = path.resolve(opts.work);
fs.mkdirSync(work, { recursive: true });

// The promise, or nothing once MS have passed; its timer never holds the process up.
function within(promise, ms) {
  let timer;
  const late = new Promise((resolve) => (timer = setTimeout(resolve, ms)));
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

// The driver with its protocol: send() returns the reply line of the call, as parsed JSON.
function startDriver(home) {
  const child = spawn(opts.driver, [], {
    env: { ...process.env, ...home },
    stdio: ['pipe', 'pipe', fs.openSync(path.join(work, 'driver.log'), 'w')],
  });
  const waiting = new Map();
  let ready;
  const readyLine = new Promise((resolve) => (ready = resolve));
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    const message = JSON.parse(line);
    if (message.ready) ready();
    const resolve = waiting.get(message.id);
    if (resolve) {
      waiting.delete(message.id);
      resolve(message);
    }
  });
  let next = 0;
  return {
    child,
    ready: readyLine,
    // Calls are written in one piece per batch, so a burst is one write.
    send(cmd, args, count = 1) {
      const replies = [];
      let text = '';
      for (let i = 0; i < count; i++) {
        const id = ++next;
        replies.push(new Promise((resolve) => waiting.set(id, resolve)));
        text += `${JSON.stringify({ id, cmd, args })}\n`;
      }
      child.stdin.write(text);
      return replies;
    },
  };
}

const home = h.makeHome(work, 'home');
const service = await h.startService(opts.service, { ports: PORTS, log: path.join(work, 'service.log') });
const driver = startDriver(home);
const pid = driver.child.pid;
try {
  await service.command(`delay ${opts.delay}`);
  await driver.ready;
  const [login] = driver.send('api_login_account_id', { accountId: ACCOUNT_ID });
  const signedIn = await login;
  if (!signedIn.ok) throw new Error(`sign-in failed: ${signedIn.error}`);
  const token = signedIn.value.access_token;

  await h.sleep(settleMs);
  const before = { rss: proc.rssKib(pid), threads: proc.threads(pid) };

  const singleStart = proc.cpuMs(pid);
  for (let i = 0; i < singles; i++) {
    const reply = await driver.send('api_me', { token })[0];
    if (!reply.ok) throw new Error(`a single call failed: ${reply.error}`);
  }
  const singleCpu = (proc.cpuMs(pid) - singleStart) / singles;

  // The peaks, sampled every 10 ms from the first call to the last reply.
  const peak = { rss: 0, threads: 0 };
  const sampler = setInterval(() => {
    peak.rss = Math.max(peak.rss, proc.rssKib(pid));
    peak.threads = Math.max(peak.threads, proc.threads(pid));
  }, 10);

  const loadCpu = proc.cpuMs(pid);
  const start = performance.now();
  let sent = 0;
  let answered = 0;
  let failed = 0;
  let firstError = '';
  let lastReply = start;
  const all = [];
  await new Promise((resolve) => {
    const pacer = setInterval(() => {
      const due = Math.min(calls, Math.floor(((performance.now() - start) * rate) / 1000) + 1);
      if (due > sent) {
        for (const reply of driver.send('api_me', { token }, due - sent)) {
          all.push(
            reply.then((message) => {
              answered++;
              lastReply = performance.now();
              if (!message.ok) {
                failed++;
                firstError ||= message.error;
              }
            }),
          );
        }
        sent = due;
      }
      if (sent === calls) {
        clearInterval(pacer);
        resolve();
      }
    }, 2);
  });
  await within(Promise.all(all), GRACE_MS);
  clearInterval(sampler);
  const underLoadCpu = (proc.cpuMs(pid) - loadCpu) / calls;

  await h.sleep(settleMs);
  const after = proc.rssKib(pid);

  console.log(`${calls} calls of api_me at ${rate} a second, the service answering ${opts.delay} ms late:`);
  console.log(`  answered: ${answered} of ${calls}${answered === calls ? ' (all)' : ''}; ${failed} failed${firstError ? `, the first with "${firstError}"` : ''}`);
  console.log(`  last reply: ${((lastReply - start) / 1000).toFixed(1)} s after the first call`);
  console.log(`  driver threads: ${before.threads} before, ${peak.threads} at the peak`);
  console.log(
    `  CPU time per call: ${underLoadCpu.toFixed(2)} ms under load, ${singleCpu.toFixed(2)} ms for a single call (${(underLoadCpu / singleCpu).toFixed(2)} ×)`,
  );
  console.log(`  resident memory: ${proc.mib(before.rss)} before, ${proc.mib(peak.rss)} at the peak, ${proc.mib(after)} ${opts.settle} s after`);
} finally {
  const ended = new Promise((resolve) => (driver.child.exitCode !== null ? resolve() : driver.child.once('exit', resolve)));
  driver.child.stdin.end();
  await within(ended, 10000);
  proc.killHome(home.HOME);
  await service.stop();
  await h.stopAll();
  fs.rmSync(home.HOME, { recursive: true, force: true });
}
