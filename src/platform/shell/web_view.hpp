#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "config/app_config.hpp"

// The web views of the shell's windows: the corvella scheme, the navigation guard, the bridge.
namespace corvella::shell {

inline constexpr std::string_view origin = "corvella://localhost";

// Whether `uri` is a page of our own origin.
bool is_own_page(std::string_view uri);

// One web context for every view: the scheme served from the built-in resources, a persistent data folder
// under the local application data, automation when asked for.
WebKitWebContext* make_web_context(const std::string& identifier);

// Called with every message that the bridge of a view relays: the message's JSON, the reply to answer it
// with, and the script context to build the answer in.
using BridgeReceiver = std::function<void(std::string message_json, WebKitScriptMessageReply* reply, JSCContext* context)>;

// A web view for a window entry, with the bridge injected into the top frame of our own pages and the
// platform name placed in the page. `receiver` lives as long as the view.
WebKitWebView* make_web_view(WebKitWebContext* context, const config::WindowEntry& entry, bool automation,
                             BridgeReceiver* receiver);

// Answers a bridge message with a JSON value, sent as its text.
void reply_json(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& json);

} // namespace corvella::shell
