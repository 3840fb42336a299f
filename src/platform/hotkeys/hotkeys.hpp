#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "keys/hotkey.hpp"

// System-wide keyboard shortcuts.
//
// Threads: create the facility, register, unregister and destroy it on the main thread (the thread whose default
// GLib main context runs the loop). Reports reach the handler: a pressed report on the main thread, the
// released report on a short-lived thread of its own once the combination's key is up, without the
// facility's registry lock held (so a slow handler never holds up a registration). Releases of different
// combinations may reach the handler at the same time. Holding the keys down gives one press and, at the
// end, one release. The handler must not register or unregister hotkeys itself, and must not wait for
// the main thread.
namespace corvella::hotkeys {

enum class KeyState { Pressed, Released };

struct HotkeyError {
    std::string message; // the display text
};

// Called for every report of a registered hotkey, with the hotkey as it was registered. A release whose
// hotkey was unregistered after its press, and before its key went up, is not reported.
using Handler = std::function<void(const Hotkey& hotkey, KeyState state)>;

class GlobalHotkeys {
public:
    virtual ~GlobalHotkeys() = default;

    // Releases every registered hotkey and empties the registry. Main thread.
    virtual std::expected<void, HotkeyError> unregister_all() = 0;

    // Registers one hotkey with the system and records it under its id. The system may refuse it (another
    // program holds the combination): then nothing is recorded and the error says so. An id that is
    // already recorded stays as it is. Main thread.
    virtual std::expected<void, HotkeyError> register_hotkey(const Hotkey& hotkey) = 0;
};

// Connects to the desktop's display (DISPLAY) and starts watching it from the calling thread's
// thread-default GLib main context, which must then run on that thread.
std::expected<std::unique_ptr<GlobalHotkeys>, HotkeyError> connect(Handler handler);

} // namespace corvella::hotkeys
