import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { VpnController, formatUptime, type VpnState } from '../../src/vpn/controller';
import { installPage, settle, type PageEnv } from './env';

let env: PageEnv;
let controller: VpnController;
let seen: VpnState[];

beforeEach(() => {
  vi.useFakeTimers({ now: new Date('2025-03-01T10:00:00Z') });
  env = installPage();
  env.shell
    .on('plugin:tray|get_by_id', () => 'main')
    .on('plugin:tray|set_tooltip', () => null)
    .on('vpn_disconnect', () => null);
  controller = new VpnController();
  seen = [];
  controller.subscribe((s) => seen.push(s));
});

afterEach(() => {
  vi.useRealTimers();
});

function tooltips(): unknown[] {
  return env.shell.callsOf('plugin:tray|set_tooltip').map((c) => c.args.tooltip);
}

describe('VpnController', () => {
  it('connects with every argument and sets the connected tooltip', async () => {
    env.shell.on('vpn_connect', () => null);
    await controller.connect('https://x/sub', false, ['game.exe'], ['bank.ru'], 'relay.example');
    await settle();

    expect(env.shell.callsOf('vpn_connect')[0].args).toEqual({
      subscriptionUrl: 'https://x/sub',
      bypassRu: false,
      excludedApps: ['game.exe'],
      excludedDomains: ['bank.ru'],
      preferredRelayHost: 'relay.example',
    });
    expect(seen).toEqual(['connecting', 'connected']);
    expect(tooltips()).toEqual(['Tolvex — Подключён']);
    expect(env.shell.callsOf('plugin:tray|get_by_id')[0].args).toEqual({ id: 'main' });
  });

  it('sends null as relay host and defaults when none are given', async () => {
    env.shell.on('vpn_connect', () => null);
    await controller.connect('u');
    expect(env.shell.callsOf('vpn_connect')[0].args).toMatchObject({
      bypassRu: true,
      excludedApps: [],
      excludedDomains: [],
      preferredRelayHost: null,
    });
  });

  it('passes a failure through "error" to "disconnected" 2,000 ms later and rethrows the text', async () => {
    env.shell.on('vpn_connect', () => {
      throw 'sing-box упал сразу после запуска:\nFATAL';
    });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await expect(controller.connect('u')).rejects.toBe('sing-box упал сразу после запуска:\nFATAL');
    expect(controller.getState()).toBe('error');

    await vi.advanceTimersByTimeAsync(1999);
    expect(controller.getState()).toBe('error');
    await vi.advanceTimersByTimeAsync(1);
    expect(seen).toEqual(['connecting', 'error', 'disconnected']);
    await settle();
    expect(tooltips()).toEqual(['Tolvex — Отключён', 'Tolvex — Отключён']);
  });

  const busyStates: [string, (c: VpnController) => void][] = [
    ['connecting', (c) => c.forceConnecting()],
    ['connected', (c) => c.forceConnected()],
    ['disconnecting', (c) => c.emit('disconnecting')],
    ['error', (c) => c.emit('error')],
  ];
  it.each(busyStates)('connect while %s sends nothing', async (_name, put) => {
    put(controller);
    await controller.connect('u');
    expect(env.shell.callsOf('vpn_connect')).toHaveLength(0);
  });

  it('a cancel during connecting disconnects, and the late connect reply still wins', async () => {
    let answer!: () => void;
    env.shell.on('vpn_connect', () => new Promise<null>((resolve) => (answer = () => resolve(null))));
    const connecting = controller.connect('u');
    await settle();
    await controller.disconnect();
    expect(seen).toEqual(['connecting', 'disconnecting', 'disconnected']);

    answer();
    await connecting;
    expect(controller.getState()).toBe('connected');
  });

  it('a connect that the user\'s disconnect cancelled settles quietly, without passing through "error"', async () => {
    let refuse!: () => void;
    env.shell.on(
      'vpn_connect',
      () => new Promise<null>((_resolve, reject) => (refuse = () => reject('Подключение отменено'))),
    );
    const connecting = controller.connect('u');
    await settle();
    await controller.disconnect();
    refuse();
    await expect(connecting).resolves.toBeUndefined();
    await vi.advanceTimersByTimeAsync(2000);
    await settle();
    expect(seen).toEqual(['connecting', 'disconnecting', 'disconnected']);
    expect(tooltips()).toEqual(['Tolvex — Отключён']);
  });

  it('forceConnected keeps the first uptime start and calls the listeners again', async () => {
    controller.forceConnected();
    await vi.advanceTimersByTimeAsync(5500);
    controller.forceConnected();
    expect(controller.getUptime()).toBe(5);
    expect(seen).toEqual(['connected', 'connected']);

    controller.forceDisconnected();
    expect(controller.getUptime()).toBe(0);
  });

  it('reports disconnected even when vpn_disconnect fails', async () => {
    env.shell.on('vpn_disconnect', () => {
      throw 'poisoned lock: another task failed inside';
    });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    controller.forceConnected();
    await controller.disconnect();
    expect(controller.getState()).toBe('disconnected');
    expect(controller.getUptime()).toBe(0);
  });

  it('calls listeners in subscription order and not after they unsubscribe', () => {
    const order: string[] = [];
    const offA = controller.subscribe(() => order.push('a'));
    controller.subscribe(() => order.push('b'));
    controller.forceConnecting();
    offA();
    controller.forceDisconnected();
    expect(order).toEqual(['a', 'b', 'b']);
  });

  it('leaves the tray alone when the native side has no tray icon', async () => {
    env.shell.on('plugin:tray|get_by_id', () => null);
    controller.forceConnected();
    await settle();
    expect(tooltips()).toEqual([]);
  });

  it('sets the tray picture only on Apple systems, making each shell image once', async () => {
    vi.stubGlobal('navigator', { platform: 'MacIntel', userAgent: 'Mozilla/5.0 (Macintosh)' });
    let images = 0;
    env.shell
      .on('plugin:image|from_bytes', () => ++images)
      .on('plugin:tray|set_icon', () => null)
      .on('plugin:tray|set_icon_as_template', () => null);
    controller.forceConnected();
    await settle(40);
    controller.forceDisconnected();
    await settle(40);
    controller.forceConnected();
    await settle(40);
    vi.unstubAllGlobals();

    const icons = env.shell.callsOf('plugin:tray|set_icon').map((c) => c.args.icon);
    const template = env.shell.callsOf('plugin:tray|set_icon_as_template').map((c) => c.args.asTemplate);
    const bytes = env.shell.callsOf('plugin:image|from_bytes')[0].args.bytes as number[];
    expect(bytes.slice(0, 4)).toEqual([0x89, 0x50, 0x4e, 0x47]);
    expect(images).toBeLessThanOrEqual(2);
    expect(icons).toEqual([1, 2, 1]);
    expect(template).toEqual([true, false, true]);
    expect(tooltips()).toEqual(['Tolvex — Подключён', 'Tolvex — Отключён', 'Tolvex — Подключён']);
  });
});

describe('formatUptime', () => {
  const cases: [number, string][] = [
    [0, '00:00'],
    [59, '00:59'],
    [3599, '59:59'],
    [3600, '1:00:00'],
    [90061, '25:01:01'],
  ];
  it.each(cases)('%d s → %s', (seconds, text) => {
    expect(formatUptime(seconds)).toBe(text);
  });
});
