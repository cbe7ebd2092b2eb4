// The one module that knows the shell's script interface (window.__TOLVEX_IPC__). Every other
// module talks to the native side through `invoke` and `listen`.

type Handler = (payload: unknown) => void;

interface ShellIpc {
  post(text: string): void;
  attach(handler: (message: unknown) => void): void;
}

interface Pending {
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
}

const pending = new Map<number, Pending>();
const listeners = new Map<string, Set<Handler>>();
let attachedTo: ShellIpc | null = null;
let nextId = 1;

function shell(): ShellIpc {
  const candidate = (globalThis as { __TOLVEX_IPC__?: Partial<ShellIpc> }).__TOLVEX_IPC__;
  if (!candidate || typeof candidate.post !== 'function' || typeof candidate.attach !== 'function') {
    throw 'shell bridge unavailable';
  }
  const ipc = candidate as ShellIpc;
  if (attachedTo !== ipc) {
    attachedTo = ipc;
    ipc.attach(deliver);
  }
  return ipc;
}

function deliver(message: unknown): void {
  if (typeof message !== 'object' || message === null) return;
  const m = message as Record<string, unknown>;
  if (typeof m.id === 'number') {
    const call = pending.get(m.id);
    if (!call) return;
    pending.delete(m.id);
    if (m.ok === true) call.resolve(m.value ?? null);
    else call.reject(typeof m.error === 'string' ? m.error : String(m.error));
    return;
  }
  if (typeof m.event === 'string') {
    const handlers = listeners.get(m.event);
    if (!handlers) return;
    for (const handler of [...handlers]) {
      try {
        handler(m.payload ?? null);
      } catch (e) {
        console.error('event handler failed:', m.event, e);
      }
    }
  }
}

/** Hands the page's message handler to the shell; messages queued before it arrive now. */
export function startBridge(): void {
  try {
    shell();
  } catch (e) {
    console.error(e);
  }
}

/**
 * Sends one command; resolves with the reply value, rejects with the native side's error text
 * (a plain string).
 */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    let ipc: ShellIpc;
    try {
      ipc = shell();
    } catch (e) {
      reject(e);
      return;
    }
    const id = nextId++;
    pending.set(id, { resolve: resolve as (value: unknown) => void, reject });
    try {
      ipc.post(JSON.stringify({ id, cmd, args }));
    } catch (e) {
      pending.delete(id);
      reject(String(e));
    }
  });
}

/** Registers a handler for a backend event; resolves with the function that removes it again. */
export async function listen(event: string, handler: Handler): Promise<() => void> {
  shell();
  let set = listeners.get(event);
  if (!set) {
    set = new Set();
    listeners.set(event, set);
  }
  const own = (payload: unknown) => handler(payload);
  set.add(own);
  return () => {
    listeners.get(event)?.delete(own);
  };
}

/** A fresh id for a command argument that names a progress channel; its messages are not read. */
export function channelId(): number {
  return nextId++;
}

/** The command key of a shell facility's operation. */
export function pluginCommand(facility: string, command: string): string {
  return `plugin:${facility}|${command}`;
}
