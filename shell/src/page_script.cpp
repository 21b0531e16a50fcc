/*
 * Builds the scripts the web view runs in the page. The start-up script runs only where the quelvo
 * message handler exists. It installs a frozen window.quelvoShell: invoke posts JSON {op, args}
 * and parses a string reply, and listen stores handlers for the hidden __quelvoShellEmit, which
 * emit_script calls.
 */
#include "page_script.h"

#include <nlohmann/json.hpp>

namespace quelvo {

// The second block unregisters service workers and deletes caches. It reloads at most once per
// session, guarded by a sessionStorage flag. Every error in that block is swallowed.
std::string page_start_script() {
  return R"JS((() => {
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quelvo;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const listeners = new Map();
  const toError = (e) => e instanceof Error ? e : new Error(typeof e === 'string' ? e : (e && e.message) || String(e));
  const shell = Object.freeze({
    invoke(op, args) {
      let message;
      try {
        message = JSON.stringify({ op: String(op), args: args === undefined ? {} : args });
      } catch (e) {
        return Promise.reject(toError(e));
      }
      return Promise.resolve()
        .then(() => post(message))
        .then((reply) => (typeof reply === 'string' ? JSON.parse(reply) : null), (e) => { throw toError(e); });
    },
    listen(event, handler) {
      const name = String(event);
      if (typeof handler !== 'function') throw new TypeError('handler must be a function');
      let set = listeners.get(name);
      if (!set) listeners.set(name, (set = new Set()));
      const entry = (payload) => handler(payload);
      set.add(entry);
      return () => { set.delete(entry); };
    },
  });
  Object.defineProperty(window, 'quelvoShell', { value: shell, enumerable: true });
  Object.defineProperty(window, '__quelvoShellEmit', {
    value: (name, payload) => {
      const set = listeners.get(name);
      if (!set) return;
      for (const entry of Array.from(set)) {
        try { entry(payload); } catch (e) { console.error(e); }
      }
    },
  });
})();
(async () => {
  try {
    if (!('serviceWorker' in navigator) || !('caches' in window)) return;
    const registrations = await navigator.serviceWorker.getRegistrations();
    const names = await caches.keys();
    if (registrations.length === 0 && names.length === 0) return;
    await Promise.all(registrations.map((r) => r.unregister()));
    await Promise.all(names.map((n) => caches.delete(n)));
    if (!sessionStorage.getItem('tavlet-cache-cleaned')) {
      sessionStorage.setItem('tavlet-cache-cleaned', '1');
      location.reload();
    }
  } catch (e) {}
})();
)JS";
}

// The event name is JSON-encoded so it stays a string literal. payload_json is pasted in as-is and
// must already be valid JSON. If the emitter is absent, the call does nothing.
std::string emit_script(const std::string& event, const std::string& payload_json) {
  return "window.__quelvoShellEmit && window.__quelvoShellEmit(" + nlohmann::json(event).dump() + ", " +
         payload_json + ");";
}

}  // namespace quelvo
