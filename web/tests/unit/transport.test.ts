import { beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke, listen } from '../../src/bridge/transport';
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
