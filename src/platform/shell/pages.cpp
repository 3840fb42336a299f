/*
 * Serves two built-in pages from string constants: a placeholder page and the bridge module it
 * imports as `window.corvella`. The module posts each request to its own window with a numeric id
 * and settles the matching promise when a reply with that id arrives. It ignores messages from
 * another source or origin, and replies whose id it does not hold. Events go to a copy of the
 * handler set, so a handler may stop listening while they are delivered. `find_page` returns views
 * of static strings, so a `Page` stays valid for the life of the program.
 */
#include "platform/shell/pages.hpp"

namespace corvella::shell {
namespace {

// Shown until the interface is embedded.
constexpr std::string_view index_html = R"HTML(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Corvella</title>
<style>
  html, body { height: 100%; margin: 0; }
  body { display: flex; align-items: center; justify-content: center; font-family: sans-serif;
         background: #0f172a; color: #e2e8f0; }
  main { text-align: center; }
  h1 { font-size: 40px; margin: 0 0 12px; letter-spacing: 0.02em; }
  p { margin: 0; color: #94a3b8; }
</style>
<script type="module">
  import * as bridge from './bridge.js';
  window.corvella = bridge;
</script>
</head>
<body><main><h1>Corvella</h1><p>Copy some text, press a shortcut, paste the answer.</p></main></body>
</html>
)HTML";

// The page's side of the bridge: `invoke(command, args)`, `emit(event, payload)` and
// `listen(event, handler)` (which gives back the function that stops listening).
constexpr std::string_view bridge_js = R"JS(const pending = new Map();
const listeners = new Map();
let nextId = 1;

window.addEventListener('message', (event) => {
  if (event.source !== window || event.origin !== window.location.origin) return;
  const message = event.data;
  if (message === null || typeof message !== 'object') return;
  if (message.corvella === 'reply') {
    const call = pending.get(message.id);
    if (!call) return;
    pending.delete(message.id);
    if (message.ok) call.resolve(message.value);
    else call.reject(message.error);
  } else if (message.corvella === 'event') {
    for (const handler of [...(listeners.get(message.event) ?? [])]) {
      handler({ event: message.event, payload: message.payload });
    }
  }
});

function request(fields) {
  return new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    window.postMessage(Object.assign({ corvella: 'request', id }, fields), window.location.origin);
  });
}

export function invoke(cmd, args = {}) {
  return request({ kind: 'invoke', cmd, args });
}

export function emit(event, payload = null) {
  return request({ kind: 'emit', event, payload });
}

export function listen(event, handler) {
  if (!listeners.has(event)) listeners.set(event, new Set());
  listeners.get(event).add(handler);
  return () => listeners.get(event)?.delete(handler);
}
)JS";

} // namespace

std::optional<Page> find_page(std::string_view path)
{
    // The path is compared exactly, case and all; "/" and "/index.html" give the same page.
    if (path == "/" || path == "/index.html") {
        return Page{index_html, "text/html; charset=utf-8"};
    }
    if (path == "/bridge.js") {
        return Page{bridge_js, "text/javascript; charset=utf-8"};
    }
    // Any other path gives nothing; what the caller does with that is its own choice.
    return std::nullopt;
}

} // namespace corvella::shell
