#pragma once

#include <string_view>

namespace corvella::shell {

// The script world that holds the message handler; the page's own scripts cannot reach it.
inline constexpr const char* bridge_world = "corvella-bridge";
inline constexpr const char* bridge_handler = "corvella";

// Injected into the bridge world of the top frame of our own pages. It relays the page's requests to the
// service and the service's answers, events and the progress of a running request (by the request's id)
// back to the page, each as one event dispatched on the page's window with the message's JSON text;
// dispatching delivers at once, so neither way waits for a later task. Only scripts of our own origin can
// dispatch on that window: a frame of another origin cannot reach it (and what it posts with postMessage
// counts for nothing). The service gets each request as JSON text and answers with JSON text, which
// crosses faster than a structured value.
inline constexpr std::string_view bridge_script = R"JS((() => {
  const handler = window.webkit.messageHandlers.corvella;
  const toPage = (text) => window.dispatchEvent(new CustomEvent('corvella:message', { detail: text }));
  window.addEventListener('corvella:request', (event) => {
    if (event.eventPhase !== Event.AT_TARGET || typeof event.detail !== 'string') return;
    let message;
    try {
      message = JSON.parse(event.detail);
    } catch {
      return;
    }
    if (message === null || typeof message !== 'object' || message.corvella !== 'request') return;
    const id = message.id;
    const request = JSON.stringify({ id, kind: message.kind, facility: message.facility, command: message.command,
                                     args: message.args });
    // The service's answer is JSON text already: it goes into the reply as it is, not parsed and
    // written again (a clipboard text may be megabytes).
    const head = '{"corvella":"reply","id":' + JSON.stringify(id === undefined ? null : id);
    handler.postMessage(request).then(
      (value) => toPage(head + ',"ok":true,"value":' +
                        (typeof value === 'string' ? value : JSON.stringify(value === undefined ? null : value)) + '}'),
      (error) => toPage(head + ',"ok":false,"error":' +
                        JSON.stringify(error instanceof Error ? error.message : String(error)) + '}'));
  });
  globalThis.__corvellaDeliver = (event, payload) =>
    toPage(JSON.stringify({ corvella: 'event', event, payload }));
  globalThis.__corvellaProgress = (id, payload) =>
    toPage(JSON.stringify({ corvella: 'progress', id, payload }));
})();
)JS";

} // namespace corvella::shell
