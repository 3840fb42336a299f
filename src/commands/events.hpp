#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "api/shortcut_action.hpp" // the info codes
#include "app/app.hpp"
#include "shortcuts/shortcut_prompt.hpp"

namespace corvella {

// The events between the service and the page, with their payloads.
namespace event {
// Service to page; payload: an info code as a JSON string.
inline constexpr std::string_view info_message = "info_message";
// Service to page; payload: null.
inline constexpr std::string_view force_logout = "force_logout";
// Page to service; payload: {"shortcuts": [...]}, which the service does not read.
inline constexpr std::string_view shortcuts_updated = "shortcuts-updated";
// Service to page, after every registration pass; payload: the entries it left unregistered, as
// [{"shortcut": canonical text, "reason": "taken" | "needs_modifier"}] (empty when all are in force).
inline constexpr std::string_view shortcuts_registered = "shortcuts_registered";
} // namespace event

// Logs "Notifying frontend: {message}" (INFO) and sends `info_message` with the message as a JSON
// string. Never fails: a failed emit is dropped unlogged, since the page has nothing to show it in.
// Any thread; takes no lock of the service.
void notify_frontend(App& app, std::string_view message);

// Sends `shortcuts_registered` with what a pass left unregistered; a failed emit is dropped (the page
// asks `unregistered_shortcuts` when it opens). Any thread; takes no lock of the service.
void emit_shortcuts_registered(App& app, std::span<const UnregisteredShortcut> unregistered);

// Sends `force_logout` with a null payload, without a log record; the emit's outcome is the caller's.
std::expected<void, std::string> emit_force_logout(App& app);

} // namespace corvella
