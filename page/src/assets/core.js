// The bridge to the process. The window shell injects `window.__bridge`
// before any page script runs: `invoke(name, args)` answers a promise of the
// parsed answer (or rejects with the error text); `listen(event, callback,
// once)` answers a numeric id and calls back with {event, id, payload}.

function bridge() {
  const found = globalThis.__bridge;
  if (!found) throw new Error("no bridge to the process");
  return found;
}

// Sends one named command with its named arguments.
export function invoke(name, args = {}, options = {}) {
  try {
    return Promise.resolve(bridge().invoke(name, args ?? {}, options));
  } catch (error) {
    return Promise.reject(String(error?.message ?? error));
  }
}

// Registers `callback` with the bridge for the process's event `event` (the
// notes window's `pick` and `people`); it gets each event's payload, only
// the first one when `once`. Answers the id the bridge calls it back by.
export function listen(event, callback, once = false) {
  return bridge().listen(event, (message) => callback(message?.payload), once);
}

// Forgets a callback registered by `listen`.
export function unlisten(id) {
  bridge().unlisten?.(id);
}
