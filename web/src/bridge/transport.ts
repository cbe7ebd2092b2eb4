// The one module that knows the shell's script interface (window.__TOLVEX_IPC__). Every other
// module talks to the native side through `invoke` and `listen`.

type Handler = (payload: unknown) => void;

interface ShellIpc {
  post(text: string): void;
  attach(handler: (message: unknown) => void): void;
}

// How long a call may go without its reply before it is rejected, so that no button stays busy
// for ever. The slowest commands stay well inside it: a service call tries up to four hosts at
// 12 s each (48 s), and a connect downloads the subscription (up to 15 s), looks up the relay
// (5 s), starts the engine with its fixed waits (4.5 s) and may stop a previous one (7 s) first.
// A call that reports progress (an update download) may take as long as it keeps reporting: each
// report starts the bound afresh.
export const REPLY_TIMEOUT_MS = 90_000;

export interface CallOptions {
  /** An event the call reports progress with; each one starts the reply bound afresh. */
  progressEvent?: string;
}

interface Pending {
  cmd: string;
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
  timer?: ReturnType<typeof setTimeout>;
  progressEvent?: string;
}

const pending = new Map<number, Pending>();
// Progress event → the id of the call that reports with it.
const progressOf = new Map<string, number>();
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

/** Removes a pending call (its timer and progress watch included) and hands it back. */
function take(id: number): Pending | undefined {
  const call = pending.get(id);
  if (!call) return undefined;
  pending.delete(id);
  clearTimeout(call.timer);
  if (call.progressEvent !== undefined) progressOf.delete(call.progressEvent);
  return call;
}

function expire(id: number): void {
  const call = take(id);
  if (call) call.reject(`Нет ответа на команду ${call.cmd} за ${REPLY_TIMEOUT_MS / 1000} с`);
}

function startBound(id: number, call: Pending): void {
  clearTimeout(call.timer);
  call.timer = setTimeout(() => expire(id), REPLY_TIMEOUT_MS);
}

function deliver(message: unknown): void {
  if (typeof message !== 'object' || message === null) return;
  const m = message as Record<string, unknown>;
  if (typeof m.id === 'number') {
    const call = take(m.id);
    if (!call) return;
    if (m.ok === true) call.resolve(m.value ?? null);
    else call.reject(typeof m.error === 'string' ? m.error : String(m.error));
    return;
  }
  if (typeof m.event === 'string') {
    const reporting = progressOf.get(m.event);
    if (reporting !== undefined) startBound(reporting, pending.get(reporting)!);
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
 * (a plain string), or with a text of its own when no reply came within `REPLY_TIMEOUT_MS`.
 */
export function invoke<T = unknown>(
  cmd: string,
  args: Record<string, unknown> = {},
  options: CallOptions = {},
): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    let ipc: ShellIpc;
    try {
      ipc = shell();
    } catch (e) {
      reject(e);
      return;
    }
    const id = nextId++;
    const { progressEvent } = options;
    const call: Pending = { cmd, resolve: resolve as (value: unknown) => void, reject, progressEvent };
    pending.set(id, call);
    startBound(id, call);
    if (progressEvent !== undefined) progressOf.set(progressEvent, id);
    try {
      ipc.post(JSON.stringify({ id, cmd, args }));
    } catch (e) {
      take(id);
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

/** A fresh id for a command argument that names a progress channel. */
export function channelId(): number {
  return nextId++;
}

/** The command key of a shell facility's operation. */
export function pluginCommand(facility: string, command: string): string {
  return `plugin:${facility}|${command}`;
}
