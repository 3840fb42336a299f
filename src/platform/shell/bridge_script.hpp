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
  const describe = (error) => (error instanceof Error ? error.message : String(error));
  // The id at the head of a request the page's bridge wrote, for a text that cannot be read whole.
  const leadingId = /^\s*\{\s*"corvella"\s*:\s*"request"\s*,\s*"id"\s*:\s*(-?\d+(?:\.\d+)?|"(?:[^"\\]|\\.)*")\s*[,}]/;
  window.addEventListener('corvella:request', (event) => {
    if (event.eventPhase !== Event.AT_TARGET || typeof event.detail !== 'string') return;
    // Every request is answered, also one this script cannot read or write (nested too deep for the
    // script engine): a throw here would leave the page's call waiting for ever.
    const answer = (id, tail) => {
      let head;
      try {
        head = '{"corvella":"reply","id":' + JSON.stringify(id === undefined ? null : id);
      } catch {
        head = '{"corvella":"reply","id":null';
      }
      toPage(head + tail);
    };
    const refuse = (id, text) => answer(id, ',"ok":false,"error":' + JSON.stringify(text) + '}');
    let message;
    try {
      message = JSON.parse(event.detail);
    } catch (error) {
      const found = leadingId.exec(event.detail);
      if (found) refuse(JSON.parse(found[1]), 'the request cannot be read: ' + describe(error));
      return;
    }
    if (message === null || typeof message !== 'object' || message.corvella !== 'request') return;
    const id = message.id;
    let request;
    try {
      request = JSON.stringify({ id, kind: message.kind, facility: message.facility, command: message.command,
                                 args: message.args });
    } catch (error) {
      refuse(id, 'the request cannot be sent: ' + describe(error));
      return;
    }
    // The service's answer is JSON text already: it goes into the reply as it is, not parsed and
    // written again (a clipboard text may be megabytes).
    let sent;
    try {
      sent = handler.postMessage(request);
    } catch (error) {
      refuse(id, 'the request cannot be sent: ' + describe(error));
      return;
    }
    sent.then(
      (value) => answer(id, ',"ok":true,"value":' +
                            (typeof value === 'string' ? value : JSON.stringify(value === undefined ? null : value)) + '}'),
      (error) => refuse(id, describe(error)));
  });
  globalThis.__corvellaDeliver = (event, payload) =>
    toPage(JSON.stringify({ corvella: 'event', event, payload }));
  globalThis.__corvellaProgress = (id, payload) =>
    toPage(JSON.stringify({ corvella: 'progress', id, payload }));
})();
)JS";

} // namespace corvella::shell
