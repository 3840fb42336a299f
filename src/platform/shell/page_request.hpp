#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace corvella::shell {

// One request of the page, as its bridge relays it: a command of the service or a facility command
// of the shell. Every field has been checked for its type.
struct PageRequest {
    enum class Kind { Invoke, Facility };

    Kind kind = Kind::Invoke;
    std::string facility;       // Facility: "clipboard", "event", ...
    std::string command;        // Invoke: one of the service's commands (or any other name, refused later);
                                // Facility: "read_text", "emit", ...
    nlohmann::json arguments;   // Invoke: as the page sent it; Facility: always an object
    nlohmann::json id;          // the page's own id of the request, as sent: progress messages carry it back
};

// Reads the bridge's message; the error is the text the page's call is rejected with. Missing facility
// names and commands read as empty (the grants refuse them); a field of the wrong type is refused here.
// A message nested deeper than `json::max_nesting` is refused with the reader's message and position;
// a lone surrogate escape in a string reads as U+FFFD.
std::expected<PageRequest, std::string> read_page_request(std::string_view message_json);

// The named member of a facility call's arguments that must be a string when present; `fallback` when
// it is absent.
std::expected<std::string, std::string> string_argument(const nlohmann::json& arguments, std::string_view name,
                                                        std::string_view fallback);

// Replies the page waits for while a worker does the work. Only the main thread touches them: the worker
// carries a ticket, never the reply, so each reply is released on the thread that made it, however the
// threads finish.
template <typename Reply>
class WaitingReplies {
public:
    using Ticket = std::uint64_t;

    Ticket keep(std::shared_ptr<Reply> reply)
    {
        m_waiting.emplace(++m_last, std::move(reply));
        return m_last;
    }
    // The reply of the ticket, once; null when it was taken already.
    std::shared_ptr<Reply> take(Ticket ticket)
    {
        auto found = m_waiting.extract(ticket);
        return found ? std::move(found.mapped()) : nullptr;
    }

private:
    std::map<Ticket, std::shared_ptr<Reply>> m_waiting;
    Ticket m_last = 0;
};

} // namespace corvella::shell
