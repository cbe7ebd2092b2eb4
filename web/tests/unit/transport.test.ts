import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { REPLY_TIMEOUT_MS, invoke, listen } from '../../src/bridge/transport';
import { installPage, settle, type PageEnv } from './env';

let env: PageEnv;
beforeEach(() => {
  env = installPage();
});

describe('transport', () => {
  it('sends calls as {id, cmd, args} and settles each by its id', async () => {
    let answer!: (v: unknown) => void;
    env.shell.on('slow', () => new Promise((resolve) => (answer = resolve)));
    env.shell.on('fast', (args) => args.n);
    const slow = invoke('slow');
    const fast = invoke('fast', { n: 2 });
    expect(await fast).toBe(2);
    answer({ done: true });
    expect(await slow).toEqual({ done: true });
    expect(env.shell.calls).toEqual([
      { cmd: 'slow', args: {} },
      { cmd: 'fast', args: { n: 2 } },
    ]);
  });

  it('rejects with the native error text as a plain string', async () => {
    env.shell.on('bad', () => {
      throw 'invalid args `token` for command `api_me`: missing';
    });
    await expect(invoke('bad')).rejects.toBe('invalid args `token` for command `api_me`: missing');
    await expect(invoke('unknown')).rejects.toBe('Command unknown not found');
  });

  it('hands events to their listeners until removed, and ignores messages of no known shape', async () => {
    const seen: unknown[] = [];
    const remove = await listen('vpn-reset-after-sleep', (p) => seen.push(p));
    const failing = await listen('vpn-reset-after-sleep', () => {
      throw new Error('listener bug');
    });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const attached = (env.shell as unknown as { handler: (m: unknown) => void }).handler;
    attached('text');
    attached(null);
    attached({ id: 999, ok: true, value: 1 });
    env.shell.emit('other-event');
    env.shell.emit('vpn-reset-after-sleep');
    remove();
    failing();
    env.shell.emit('vpn-reset-after-sleep');
    await settle();
    expect(seen).toEqual([null]);
  });

  it('rejects at once when the page has no shell bridge', async () => {
    delete (globalThis as Record<string, unknown>).__TOLVEX_IPC__;
    await expect(invoke('vpn_status')).rejects.toBe('shell bridge unavailable');
    await expect(listen('x', () => {})).rejects.toBe('shell bridge unavailable');
  });
});

describe('reply bound', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  // A responder that never answers until the test says so.
  function holdReplies(cmd: string): ((value: unknown) => void)[] {
    const answers: ((value: unknown) => void)[] = [];
    env.shell.on(cmd, () => new Promise((resolve) => answers.push(resolve)));
    return answers;
  }

  it('rejects a call without a reply once the bound has passed, and ignores the late reply', async () => {
    const answers = holdReplies('vpn_connect');
    const outcome = invoke('vpn_connect').then(
      (value) => ({ value }),
      (error) => ({ error }),
    );
    await vi.advanceTimersByTimeAsync(REPLY_TIMEOUT_MS - 1);
    const early = await Promise.race([outcome, Promise.resolve('pending')]);
    expect(early).toBe('pending');

    await vi.advanceTimersByTimeAsync(1);
    expect(await outcome).toEqual({ error: 'Нет ответа на команду vpn_connect за 90 с' });
    answers[0](null);
    await settle();
    expect(vi.getTimerCount()).toBe(0);
  });

  it('ends the bound with the reply', async () => {
    const answers = holdReplies('api_me');
    const call = invoke('api_me');
    await vi.advanceTimersByTimeAsync(REPLY_TIMEOUT_MS / 2);
    answers[0]({ account_id: 'x' });
    expect(await call).toEqual({ account_id: 'x' });
    expect(vi.getTimerCount()).toBe(0);
  });

  it('keeps a call that reports progress pending while the reports come, and rejects it when they stop', async () => {
    const answers = holdReplies('plugin:updater|download');
    const other = holdReplies('vpn_status');
    const download = invoke('plugin:updater|download', { rid: 1, onEvent: 5 }, { progressEvent: 'updater-progress-5' });
    const status = invoke('vpn_status');
    const settled: string[] = [];
    download.catch(() => settled.push('download'));
    status.catch(() => settled.push('status'));

    for (let i = 0; i < 5; i++) {
      await vi.advanceTimersByTimeAsync(REPLY_TIMEOUT_MS - 1000);
      env.shell.emit('updater-progress-5', { event: 'progress', data: { chunkLength: 4096 } });
    }
    // Another call's bound is not moved by the download's reports.
    expect(settled).toEqual(['status']);
    env.shell.emit('updater-progress-9');
    await vi.advanceTimersByTimeAsync(REPLY_TIMEOUT_MS - 1);
    expect(settled).toEqual(['status']);
    await vi.advanceTimersByTimeAsync(1);
    await expect(download).rejects.toBe('Нет ответа на команду plugin:updater|download за 90 с');
    expect(answers).toHaveLength(1);
    expect(other).toHaveLength(1);
  });
});
