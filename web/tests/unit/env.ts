// A page-like environment for the logic modules: local storage, window events and a fake shell
// behind the same script interface the real shell offers.

class MemoryStorage {
  private items = new Map<string, string>();
  get length() {
    return this.items.size;
  }
  key(i: number) {
    return [...this.items.keys()][i] ?? null;
  }
  getItem(k: string) {
    return this.items.has(k) ? this.items.get(k)! : null;
  }
  setItem(k: string, v: string) {
    this.items.set(k, String(v));
  }
  removeItem(k: string) {
    this.items.delete(k);
  }
  clear() {
    this.items.clear();
  }
  entries(): Record<string, string> {
    return Object.fromEntries(this.items);
  }
}

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

type Responder = (args: Record<string, unknown>) => unknown | Promise<unknown>;

/** Records every call; a responder returns the value or throws the error text of the reply. */
export class FakeShell {
  calls: Call[] = [];
  private responders = new Map<string, Responder>();
  private handler: ((m: unknown) => void) | null = null;

  on(cmd: string, responder: Responder): this {
    this.responders.set(cmd, responder);
    return this;
  }

  callsOf(cmd: string): Call[] {
    return this.calls.filter((c) => c.cmd === cmd);
  }

  emit(event: string, payload: unknown = null) {
    this.handler?.({ event, payload });
  }

  post(text: string) {
    const { id, cmd, args } = JSON.parse(text);
    this.calls.push({ cmd, args });
    const responder = this.responders.get(cmd);
    Promise.resolve()
      .then(() => {
        if (!responder) throw `Command ${cmd} not found`;
        return responder(args);
      })
      .then(
        (value) => this.handler?.({ id, ok: true, value: value ?? null }),
        (error) => this.handler?.({ id, ok: false, error: String(error) }),
      );
  }

  attach(handler: (m: unknown) => void) {
    this.handler = handler;
  }
}

export interface PageEnv {
  shell: FakeShell;
  storage: MemoryStorage;
  events: string[];
}

export function installPage(): PageEnv {
  const storage = new MemoryStorage();
  const target = new EventTarget();
  const events: string[] = [];
  const g = globalThis as Record<string, unknown>;
  g.localStorage = storage;
  g.window = target;
  target.addEventListener('tolvex:session-expired', () => events.push('tolvex:session-expired'));
  const shell = new FakeShell();
  g.__TOLVEX_IPC__ = shell;
  return { shell, storage, events };
}

/** Lets every queued reply and continuation run. */
export async function settle(rounds = 20): Promise<void> {
  for (let i = 0; i < rounds; i++) await Promise.resolve();
}
