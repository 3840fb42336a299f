#pragma once

#include <string_view>

namespace corvella::shell {

// The script world that holds the message handler; the page's own scripts cannot reach it.
inline constexpr const char* bridge_world = "corvella-bridge";
inline constexpr const char* bridge_handler = "corvella";

// Injected into the bridge world of the top frame of our own pages. It relays the page's requests,
// posted to its own window, to the service, and the service's answers, events and the progress of a
// running request (by the request's id) back to the page.
// Messages from any other window (a frame, whatever its origin) are ignored.
inline constexpr std::string_view bridge_script = R"JS((() => {
  const handler = window.webkit.messageHandlers.corvella;
  const own = (event) => event.source === window && event.origin === window.location.origin;
  window.addEventListener('message', (event) => {
    if (!own(event)) return;
    const message = event.data;
    if (message === null || typeof message !== 'object' || message.corvella !== 'request') return;
    const id = message.id;
    const answer = (reply) => window.postMessage(Object.assign({ corvella: 'reply', id }, reply), window.location.origin);
    let request;
    try {
      request = JSON.parse(JSON.stringify({ id, kind: message.kind, cmd: message.cmd, args: message.args,
                                            facility: message.facility, command: message.command }));
    } catch (error) {
      answer({ ok: false, error: 'the request cannot be sent: ' + error });
      return;
    }
    handler.postMessage(request).then(
      (value) => answer({ ok: true, value }),
      (error) => answer({ ok: false, error: error instanceof Error ? error.message : String(error) }));
  });
  globalThis.__corvellaDeliver = (event, payload) =>
    window.postMessage({ corvella: 'event', event, payload }, window.location.origin);
  globalThis.__corvellaProgress = (id, payload) =>
    window.postMessage({ corvella: 'progress', id, payload }, window.location.origin);
})();
)JS";

} // namespace corvella::shell
