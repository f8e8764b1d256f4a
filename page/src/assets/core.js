// The bridge to the process. The window shell injects `window.__bridge`
// before any page script runs: `invoke(name, args)` answers a promise of the
// parsed answer (or rejects with the error text), `listen(event, callback)`
// calls back with each event's payload.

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

const callbacks = new Map();
let lastId = 0;

// Keeps `callback` under a fresh numeric id; one registered `once` is
// forgotten after its first call.
export function registerCallback(callback, once = false) {
  const id = ++lastId;
  callbacks.set(id, (payload) => {
    if (once) callbacks.delete(id);
    callback(payload);
  });
  return id;
}

// Calls the callback kept under `id`; false when there is none.
export function runCallback(id, payload) {
  const callback = callbacks.get(id);
  if (!callback) return false;
  callback(payload);
  return true;
}

// Receives the process's event `event` (the notes window's `pick` and
// `people`); returns the callback's id.
export function listen(event, callback, once = false) {
  const id = registerCallback(callback, once);
  bridge().listen(event, (payload) => runCallback(id, payload));
  return id;
}
