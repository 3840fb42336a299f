#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

// The desktop's clipboard, as plain UTF-8 text.
//
// Threads: every call may come from any thread, and none needs the GTK main loop: the facility keeps
// its own connection to the display and one thread of its own that makes every call to it.
namespace corvella::clipboard {

struct ClipboardError {
    std::string message; // the display text
};

class Clipboard {
public:
    virtual ~Clipboard() = default;

    // The clipboard's text. Fails when the clipboard is empty or holds no text (an image, say), and when
    // its owner does not answer in time. Blocks the calling thread until then.
    virtual std::expected<std::string, ClipboardError> read_text() = 0;

    // Makes `text` the clipboard's content, owned by this process until another program takes the
    // clipboard. Returns once the ownership is confirmed.
    virtual std::expected<void, ClipboardError> write_text(std::string_view text) = 0;
};

// Connects to the display named by the environment.
std::expected<std::unique_ptr<Clipboard>, ClipboardError> connect();

} // namespace corvella::clipboard
