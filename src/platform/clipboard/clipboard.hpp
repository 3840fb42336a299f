#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"

// The desktop's clipboard, as plain UTF-8 text.
//
// Threads: every call may come from any thread, and none needs the GTK main loop: the facility keeps
// its own connection to the display and one thread of its own that makes every call to it. Calls are
// served one after another, in the order they arrive.
namespace corvella::clipboard {

// How long a read waits for the clipboard's owner to answer (for each step of a large transfer, too).
inline constexpr std::chrono::milliseconds answer_limit{3000};
// How long a read may take in all, however often its owner answers within `answer_limit`: an owner that
// hands out its text a byte at a time must not keep the reader waiting for good.
inline constexpr std::chrono::milliseconds read_limit{5000};

class Clipboard {
public:
    virtual ~Clipboard() = default;

    // The clipboard's text, byte for byte. Fails with "no text" when the clipboard is empty or holds no
    // text (an image, say) or when the whole read takes longer than its limit (`read_limit` unless
    // `connect` was given another), and with another message when its owner does not answer within
    // `answer_limit`. Blocks the calling thread until then.
    virtual std::expected<std::string, Error> read_text() = 0;

    // Makes `text` the clipboard's content, owned by this process until another program takes the
    // clipboard. Returns once the ownership is confirmed. Destroying the object gives the ownership up.
    virtual std::expected<void, Error> write_text(std::string_view text) = 0;
};

// Connects to the display named by the environment. Each read takes at most `total_read_limit`.
std::expected<std::unique_ptr<Clipboard>, Error> connect(std::chrono::milliseconds total_read_limit = read_limit);

} // namespace corvella::clipboard
