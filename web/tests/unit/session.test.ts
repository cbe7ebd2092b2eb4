import { beforeEach, describe, expect, it } from 'vitest';
import {
  apiCommands,
  authErrorText,
  clearSession,
  isAnonymous,
  isLoggedIn,
  saveSession,
  saveManualDomain,
  syncManualDomain,
  checkManualDomain,
} from '../../src/session/session';
import { installPage, type PageEnv } from './env';

const FIRST = { access_token: 'a1', refresh_token: 'r1', account_id: 'abcd-efgh-ijkl', is_anonymous: true };
const RENEWED = { access_token: 'a2', refresh_token: 'r2', account_id: 'abcd-efgh-ijkl', is_anonymous: true };
const SUBSCRIPTION = { is_active: true, subscription_url: 'https://x/sub', servers: [] };

let env: PageEnv;

beforeEach(() => {
  env = installPage();
  saveSession(FIRST);
  env.storage.setItem('manual_api_domain', 'backup.example');
  env.storage.setItem('bypass_ru', 'false');
});

// Answers the marker while the old token is sent, the record once the renewed one is.
function expiringUntilRenewed(value: unknown) {
  return (args: Record<string, unknown>) => {
    if (args.token === 'a1') throw 'AUTH401|HTTP 401';
    return value;
  };
}

describe('withAuthRetry', () => {
  it('shares one refresh among three calls refused at once and repeats each with the new token', async () => {
    let refreshes = 0;
    env.shell
      .on('api_subscription', expiringUntilRenewed(SUBSCRIPTION))
      .on('api_me', expiringUntilRenewed({ account_id: 'x', is_anonymous: true, is_active: true }))
      .on('api_notifications', expiringUntilRenewed({ items: [], unread_count: 0 }))
      .on('api_refresh', () => {
        refreshes++;
        return RENEWED;
      });

    const results = await Promise.all([apiCommands.subscription(), apiCommands.me(), apiCommands.notifications()]);

    expect(refreshes).toBe(1);
    expect(env.shell.callsOf('api_refresh')[0].args).toEqual({ refreshToken: 'r1' });
    expect(results[0]).toEqual(SUBSCRIPTION);
    for (const cmd of ['api_subscription', 'api_me', 'api_notifications']) {
      expect(env.shell.callsOf(cmd).map((c) => c.args.token)).toEqual(['a1', 'a2']);
    }
    expect(env.storage.getItem('tx_token')).toBe('a2');
    expect(env.events).toEqual([]);
  });

  const refusals = [
    { name: '401 in the text', refusal: 'HTTP 401: {"x":1}', ends: true },
    { name: 'Unauthorized in any case', refusal: 'Unauthorized', ends: true },
    { name: 'the marker of a refused renewal', refusal: 'AUTH401|Недействительный refresh token', ends: true },
    { name: 'a detail text without the marker', refusal: 'Недействительный refresh token', ends: false },
    { name: 'server error', refusal: 'HTTP 500', ends: false },
    { name: 'network failure', refusal: 'Connection Failed: refused', ends: false },
  ];

  for (const { name, refusal, ends } of refusals) {
    it(`a refresh refused with ${name} ${ends ? 'ends' : 'keeps'} the session`, async () => {
      env.shell.on('api_subscription', () => {
        throw 'AUTH401|Токен истёк';
      });
      env.shell.on('api_refresh', () => {
        throw refusal;
      });

      await expect(apiCommands.subscription()).rejects.toThrow(/^Токен истёк$/);

      if (ends) {
        for (const key of ['tx_token', 'tx_refresh', 'tx_account_id', 'tx_is_anon']) {
          expect(env.storage.getItem(key)).toBeNull();
        }
        expect(env.events).toEqual(['tolvex:session-expired']);
      } else {
        expect(env.storage.getItem('tx_token')).toBe('a1');
        expect(env.events).toEqual([]);
      }
      expect(env.storage.getItem('manual_api_domain')).toBe('backup.example');
      expect(env.storage.getItem('bypass_ru')).toBe('false');
      expect(env.shell.callsOf('api_subscription')).toHaveLength(1);
    });
  }

  it('reports a bare marker as "Сессия истекла" when the session cannot be renewed', async () => {
    env.shell.on('api_me', () => {
      throw 'AUTH401|';
    });
    env.storage.removeItem('tx_refresh');

    await expect(apiCommands.me()).rejects.toThrow(/^Сессия истекла$/);

    expect(env.shell.callsOf('api_refresh')).toHaveLength(0);
    expect(env.events).toEqual(['tolvex:session-expired']);
  });

  it('ends the session when the repeated call is refused again, passing its text with the marker', async () => {
    env.shell.on('api_notifications', () => {
      throw 'AUTH401|HTTP 401';
    });
    env.shell.on('api_refresh', () => RENEWED);

    await expect(apiCommands.notifications()).rejects.toBe('AUTH401|HTTP 401');

    expect(env.shell.callsOf('api_notifications')).toHaveLength(2);
    expect(env.storage.getItem('tx_token')).toBeNull();
    expect(env.events).toEqual(['tolvex:session-expired']);
  });

  it('refreshes again after a new sign-in once the first refresh has settled', async () => {
    env.storage.removeItem('tx_refresh');
    env.shell.on('api_me', expiringUntilRenewed({}));
    await expect(apiCommands.me()).rejects.toThrow();
    expect(env.shell.callsOf('api_refresh')).toHaveLength(0);

    saveSession(FIRST);
    env.shell.on('api_refresh', () => RENEWED);
    await apiCommands.me();
    expect(env.shell.callsOf('api_refresh')).toHaveLength(1);
  });

  it('passes other failures on unchanged and refuses without a token before sending', async () => {
    env.shell.on('api_subscription', () => {
      throw 'HTTP 500';
    });
    await expect(apiCommands.subscription()).rejects.toBe('HTTP 500');
    expect(env.shell.callsOf('api_refresh')).toHaveLength(0);

    clearSession();
    await expect(apiCommands.subscription()).rejects.toThrow(/^Не авторизован$/);
    expect(env.shell.callsOf('api_subscription')).toHaveLength(1);
    expect(env.events).toEqual([]);
  });
});

describe('session store', () => {
  it('reads an empty token as signed out and only exactly "true" as anonymous', () => {
    const cases = [
      { token: '', anon: 'true', loggedIn: false, anonymous: true },
      { token: 't', anon: 'TRUE', loggedIn: true, anonymous: false },
      { token: 't', anon: 'false', loggedIn: true, anonymous: false },
    ];
    for (const c of cases) {
      env.storage.setItem('tx_token', c.token);
      env.storage.setItem('tx_is_anon', c.anon);
      expect({ loggedIn: isLoggedIn(), anonymous: isAnonymous() }, JSON.stringify(c)).toEqual({
        loggedIn: c.loggedIn,
        anonymous: c.anonymous,
      });
    }
  });

  it('authErrorText strips the marker only at the start', () => {
    expect(authErrorText('AUTH401|HTTP 401')).toBe('HTTP 401');
    expect(authErrorText('x AUTH401|y')).toBe('x AUTH401|y');
    expect(authErrorText(new Error('AUTH401|'))).toBe('Сессия истекла');
  });
});

describe('manual API host', () => {
  it('stores the normalised host before telling the backend, and ignores a refusal', async () => {
    env.shell.on('set_manual_domain', () => {
      throw 'refused';
    });
    await saveManualDomain('  HTTPS://www.Mirror.Example:8443/api ');
    expect(env.storage.getItem('manual_api_domain')).toBe('mirror.example');
    expect(env.shell.callsOf('set_manual_domain')[0].args).toEqual({ domain: 'mirror.example' });
  });

  it('changes nothing for a text that normalises to empty', async () => {
    await saveManualDomain('https://');
    expect(env.storage.getItem('manual_api_domain')).toBe('backup.example');
    expect(env.shell.calls).toHaveLength(0);
  });

  it('pushes the stored host at start, or clears the backend when none is stored', async () => {
    env.shell.on('set_manual_domain', () => null).on('clear_manual_domain', () => null);
    await syncManualDomain();
    env.storage.removeItem('manual_api_domain');
    await syncManualDomain();
    expect(env.shell.calls.map((c) => [c.cmd, c.args])).toEqual([
      ['set_manual_domain', { domain: 'backup.example' }],
      ['clear_manual_domain', {}],
    ]);
  });

  it('counts a failed or empty check as unreachable', async () => {
    env.shell.on('check_domain', () => {
      throw 'boom';
    });
    expect(await checkManualDomain('mirror.example')).toBe(false);
    expect(await checkManualDomain('   ')).toBe(false);
    expect(env.shell.callsOf('check_domain')).toHaveLength(1);
  });
});
