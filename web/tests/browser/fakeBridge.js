// Runs in the page before its scripts: stands in for the shell's script interface, records every
// call and answers from scripted replies. Replies are delivered as microtasks, so they do not
// depend on the page's (controlled) clock.
(() => {
  // The test hands its script to each fresh document in the address's fragment.
  if (location.protocol !== 'http:' || !location.hash) return;
  const config = JSON.parse(decodeURIComponent(location.hash.slice(1)));
  history.replaceState(null, '', location.pathname + location.search);
  localStorage.clear();
  let handler = null;
  const queued = [];
  const held = [];
  const fake = {
    calls: [],
    // When each call was sent, on the page's clock.
    sentAt: [],
    responders: config.responders || {},
    clipboard: [],
    deliver(message) {
      if (handler) handler(message);
      else queued.push(message);
    },
    emit(event, payload = null) {
      fake.deliver({ event, payload });
    },
    /** Answers the oldest held call of `cmd`. */
    release(cmd, reply) {
      const at = held.findIndex((h) => h.cmd === cmd);
      if (at < 0) throw new Error(`no held call of ${cmd}`);
      const [h] = held.splice(at, 1);
      fake.answer(h.id, reply);
    },
    heldCount(cmd) {
      return held.filter((h) => h.cmd === cmd).length;
    },
    answer(id, reply) {
      if (reply && 'error' in reply) fake.deliver({ id, ok: false, error: reply.error });
      else fake.deliver({ id, ok: true, value: reply && 'value' in reply ? reply.value : null });
    },
  };
  function pick(cmd) {
    let reply = fake.responders[cmd];
    if (reply === undefined) return { error: `Command ${cmd} not found` };
    // A list is answered in order, its last entry from then on.
    if (Array.isArray(reply)) reply = reply.length > 1 ? reply.shift() : reply[0];
    return reply;
  }
  window.__fake = fake;
  window.__TOLVEX_IPC__ = {
    post(text) {
      const { id, cmd, args } = JSON.parse(text);
      fake.calls.push({ cmd, args });
      fake.sentAt.push({ cmd, at: Date.now() });
      Promise.resolve().then(() => {
        let reply;
        try {
          reply = pick(cmd);
        } catch (e) {
          reply = { error: String(e) };
        }
        if (reply && reply.hold) held.push({ id, cmd });
        else fake.answer(id, reply);
      });
    },
    attach(h) {
      handler = h;
      while (queued.length) h(queued.shift());
    },
  };
  const clip = { writeText: async (text) => void fake.clipboard.push(text) };
  Object.defineProperty(navigator, 'clipboard', { value: clip, configurable: true });
  if (config.platform) {
    Object.defineProperty(navigator, 'platform', { value: config.platform, configurable: true });
  }
  if (config.notificationPermission) {
    Object.defineProperty(Notification, 'permission', { get: () => config.notificationPermission, configurable: true });
  }
  for (const [key, value] of Object.entries(config.storage || {})) localStorage.setItem(key, value);
})();
