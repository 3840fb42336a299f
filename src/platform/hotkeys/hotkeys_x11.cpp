// Global hotkeys as passive key grabs on the root window, over a connection of their own.
#include "platform/hotkeys/hotkeys.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <glib.h>
#include <spdlog/logger.h>
#include <xcb/xcb.h>
#include <xcb/xproto.h>

// The XKB header names a structure member `explicit`, which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include "base/logging.hpp"
#include "keys/hotkey.hpp"
#include "platform/hotkeys/x11_keys.hpp"

namespace corvella::hotkeys {
namespace {

using x11::Keycode;

// How often a waiting release thread looks at the key itself, in case no KeyRelease reaches it (the
// main thread is busy, or the display does not tell repeats from releases).
constexpr auto k_poll_interval = std::chrono::milliseconds(4);

constexpr std::uint8_t k_bad_access = 10;

spdlog::logger& logger()
{
    static const std::shared_ptr<spdlog::logger> instance = logging::get("corvella::hotkeys");
    return *instance;
}

// XCB hands out replies, events and errors allocated with malloc.
struct FreeDeleter {
    void operator()(void* block) const { std::free(block); }
};
template <typename T>
using XcbPtr = std::unique_ptr<T, FreeDeleter>;

struct ConnectionDeleter {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionDeleter>;

std::string display_name()
{
    const char* name = std::getenv("DISPLAY");
    return name != nullptr && *name != '\0' ? std::string(name) : std::string("(DISPLAY is not set)");
}

std::expected<Connection, HotkeyError> open_connection(int* screen)
{
    Connection connection(xcb_connect(nullptr, screen));
    if (xcb_connection_has_error(connection.get()) != 0) {
        return std::unexpected(HotkeyError{fmt::format("Cannot connect to the display {}", display_name())});
    }
    return connection;
}

// One combination as the display knows it: a keycode and a modifier mask, grabbed once per lock state.
struct Grab {
    Keycode keycode = 0;
    std::uint16_t modifiers = 0;
    std::vector<std::uint16_t> lock_variants;

    bool operator==(const Grab&) const = default;
};

struct Entry {
    Hotkey hotkey;
    Grab grab;
    bool grabbed = false; // false when grabbing again after a keymap change failed
};

// One press of a registered combination, watched by its own thread until the key is up.
struct Press {
    Hotkey hotkey;
    Keycode keycode = 0;
    bool release_event = false; // a KeyRelease of the key arrived since the watcher last looked
    bool released = false;      // the watch is over
};

class X11Hotkeys;

struct EventSource {
    GSource base;
    X11Hotkeys* owner;
    gpointer fd_tag;
};

class X11Hotkeys final : public GlobalHotkeys {
public:
    X11Hotkeys(Handler handler, Connection connection, Connection poll_connection, int screen)
        : m_handler(std::move(handler)), m_connection(std::move(connection)),
          m_poll_connection(std::move(poll_connection)), m_screen(screen)
    {
    }

    X11Hotkeys(const X11Hotkeys&) = delete;
    X11Hotkeys& operator=(const X11Hotkeys&) = delete;

    ~X11Hotkeys() override
    {
        if (m_source != nullptr) {
            g_source_destroy(&m_source->base);
            g_source_unref(&m_source->base);
        }
        {
            const std::lock_guard lock(m_press_mutex);
            m_stopping = true;
        }
        m_press_changed.notify_all();
        for (auto& watcher : m_watchers) {
            watcher.thread.join();
        }
    }

    std::expected<void, HotkeyError> start();

    std::expected<void, HotkeyError> unregister_all() override;
    std::expected<void, HotkeyError> register_hotkey(const Hotkey& hotkey) override;

    // The event source's steps, on the thread of the main context.
    bool has_queued_event();
    bool can_read();
    void dispatch_events();

private:
    struct Watcher {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    bool load_keyboard();
    std::optional<Grab> grab_of(const Hotkey& hotkey) const;
    std::optional<std::string> apply(const Grab& grab);
    void release(const Grab& grab);
    const Entry* find_entry(Keycode keycode, std::uint32_t flags) const;

    void on_key_press(const xcb_key_press_event_t& event);
    void on_key_release(const xcb_key_release_event_t& event);
    void on_mapping_changed();

    void start_watcher(const std::shared_ptr<Press>& press);
    void watch_release(const std::shared_ptr<Press>& press);
    std::optional<bool> key_is_down(Keycode keycode);

    // With the registry lock held.
    void deliver(const Hotkey& hotkey, KeyState state);

    Handler m_handler;
    Connection m_connection;
    Connection m_poll_connection; // the release threads' queries; keeps them off the event connection
    int m_screen = 0;
    xcb_window_t m_root = 0;
    bool m_detectable_repeat = false; // set before any thread starts
    std::optional<std::uint8_t> m_xkb_event; // the XKB extension's event code

    // Main thread only.
    EventSource* m_source = nullptr;
    XcbPtr<xcb_generic_event_t> m_queued;
    bool m_connection_lost = false;
    x11::KeyboardMapping m_keyboard;
    x11::ModifierMasks m_masks;
    std::vector<Watcher> m_watchers;
    // Which keys are down as the event stream tells it (with detectable repeats). While a combination
    // is held the keyboard is grabbed by this connection, so every key's events come here until the
    // key that started the grab goes up; later releases of other keys go elsewhere.
    std::array<bool, 256> m_down{};
    std::optional<Keycode> m_grab_key;

    std::mutex m_registry_mutex;
    std::map<std::uint32_t, Entry> m_registry; // by hotkey id

    std::mutex m_press_mutex; // taken after the registry lock, never the other way round
    std::condition_variable m_press_changed;
    std::map<Keycode, std::shared_ptr<Press>> m_presses; // the latest press of each key
    bool m_stopping = false;
};

X11Hotkeys& owner_of(GSource* source)
{
    return *reinterpret_cast<EventSource*>(source)->owner;
}

gboolean source_prepare(GSource* source, gint* timeout)
{
    *timeout = -1;
    return owner_of(source).has_queued_event() ? TRUE : FALSE;
}

gboolean source_check(GSource* source)
{
    return owner_of(source).can_read() || owner_of(source).has_queued_event() ? TRUE : FALSE;
}

gboolean source_dispatch(GSource* source, GSourceFunc /*callback*/, gpointer /*data*/)
{
    owner_of(source).dispatch_events();
    return G_SOURCE_CONTINUE;
}

GSourceFuncs k_source_funcs{source_prepare, source_check, source_dispatch, nullptr, nullptr, nullptr};

std::expected<void, HotkeyError> X11Hotkeys::start()
{
    const xcb_setup_t* setup = xcb_get_setup(m_connection.get());
    auto screens = xcb_setup_roots_iterator(setup);
    for (int index = 0; index < m_screen && screens.rem > 0; ++index) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        return std::unexpected(HotkeyError{fmt::format("The display {} has no screen {}", display_name(), m_screen)});
    }
    m_root = screens.data->root;

    // Detectable auto-repeat: a held key repeats as presses only, and releases once at the end.
    const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(m_connection.get(), &xcb_xkb_id);
    if (xkb != nullptr && xkb->present != 0) {
        const XcbPtr<xcb_xkb_use_extension_reply_t> use(xcb_xkb_use_extension_reply(
            m_connection.get(), xcb_xkb_use_extension(m_connection.get(), XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION),
            nullptr));
        if (use && use->supported != 0) {
            const std::uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
            const XcbPtr<xcb_xkb_per_client_flags_reply_t> flags(xcb_xkb_per_client_flags_reply(
                m_connection.get(),
                xcb_xkb_per_client_flags(m_connection.get(), XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0), nullptr));
            m_detectable_repeat = flags && (flags->value & flag) != 0;
            // A client of the extension hears of a new keymap (setxkbmap, say) only through its events.
            const std::uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
            const std::uint16_t parts = XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP;
            xcb_xkb_select_events(m_connection.get(), XCB_XKB_ID_USE_CORE_KBD, events, 0, events, parts, parts, nullptr);
            m_xkb_event = xkb->first_event;
        }
    }
    if (!m_detectable_repeat) {
        logger().warn("The display cannot tell key repeats from releases; releases are confirmed by polling");
    }

    if (!load_keyboard()) {
        return std::unexpected(HotkeyError{fmt::format("Cannot read the keyboard mapping of the display {}", display_name())});
    }

    GMainContext* context = g_main_context_ref_thread_default();
    m_source = reinterpret_cast<EventSource*>(g_source_new(&k_source_funcs, sizeof(EventSource)));
    m_source->owner = this;
    m_source->fd_tag = g_source_add_unix_fd(&m_source->base, xcb_get_file_descriptor(m_connection.get()),
                                            static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
    g_source_set_name(&m_source->base, "corvella hotkeys");
    g_source_attach(&m_source->base, context);
    g_main_context_unref(context);
    return {};
}

bool X11Hotkeys::load_keyboard()
{
    xcb_connection_t* connection = m_connection.get();
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    const auto keyboard_cookie = xcb_get_keyboard_mapping(connection, setup->min_keycode, count);
    const auto modifier_cookie = xcb_get_modifier_mapping(connection);
    const XcbPtr<xcb_get_keyboard_mapping_reply_t> keyboard(
        xcb_get_keyboard_mapping_reply(connection, keyboard_cookie, nullptr));
    const XcbPtr<xcb_get_modifier_mapping_reply_t> modifiers(
        xcb_get_modifier_mapping_reply(connection, modifier_cookie, nullptr));
    if (!keyboard || !modifiers) {
        return false;
    }

    x11::KeyboardMapping mapping;
    mapping.min_keycode = setup->min_keycode;
    mapping.max_keycode = setup->max_keycode;
    mapping.per_keycode = keyboard->keysyms_per_keycode;
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(keyboard.get());
    mapping.keysyms.assign(keysyms, keysyms + xcb_get_keyboard_mapping_keysyms_length(keyboard.get()));

    x11::ModifierMapping modifier_mapping;
    const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(modifiers.get());
    const std::size_t per_modifier = modifiers->keycodes_per_modifier;
    for (std::size_t index = 0; index < modifier_mapping.keycodes.size(); ++index) {
        modifier_mapping.keycodes[index].assign(keycodes + index * per_modifier, keycodes + (index + 1) * per_modifier);
    }

    m_keyboard = std::move(mapping);
    m_masks = x11::find_modifier_masks(m_keyboard, modifier_mapping);
    return true;
}

std::optional<Grab> X11Hotkeys::grab_of(const Hotkey& hotkey) const
{
    const auto keycode = x11::find_keycode(m_keyboard, hotkey.key);
    if (!keycode) {
        return std::nullopt;
    }
    return Grab{*keycode, x11::to_x_modifiers(hotkey.modifiers, m_masks), x11::lock_variants(m_masks)};
}

// Grabs every lock variant; when the display refuses one, gives back the others and says why.
std::optional<std::string> X11Hotkeys::apply(const Grab& grab)
{
    xcb_connection_t* connection = m_connection.get();
    std::vector<xcb_void_cookie_t> cookies;
    for (const std::uint16_t variant : grab.lock_variants) {
        cookies.push_back(xcb_grab_key_checked(connection, 0, m_root, static_cast<std::uint16_t>(grab.modifiers | variant),
                                               grab.keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    std::optional<std::string> refusal;
    for (const auto cookie : cookies) {
        const XcbPtr<xcb_generic_error_t> error(xcb_request_check(connection, cookie));
        if (error && !refusal) {
            refusal = error->error_code == k_bad_access
                          ? std::string("another program already uses this combination")
                          : fmt::format("the display refused it (X error {})", error->error_code);
        }
    }
    if (xcb_connection_has_error(connection) != 0) {
        return std::string("the connection to the display is lost");
    }
    if (refusal) {
        release(grab);
        // A round trip, so that the variants are given back before the caller hears of the refusal: another
        // program that then grabs the combination must not find them still held.
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
    return refusal;
}

void X11Hotkeys::release(const Grab& grab)
{
    for (const std::uint16_t variant : grab.lock_variants) {
        xcb_ungrab_key(m_connection.get(), grab.keycode, m_root, static_cast<std::uint16_t>(grab.modifiers | variant));
    }
    xcb_flush(m_connection.get());
}

std::expected<void, HotkeyError> X11Hotkeys::register_hotkey(const Hotkey& hotkey)
{
    const auto failure = [&hotkey](std::string_view reason) {
        return std::unexpected(
            HotkeyError{fmt::format("Failed to register hotkey {}: {}", hotkey_to_string(hotkey), reason)});
    };
    if (xcb_connection_has_error(m_connection.get()) != 0) {
        return failure("the connection to the display is lost");
    }
    const std::lock_guard lock(m_registry_mutex);
    if (m_registry.contains(hotkey.id)) {
        return {};
    }
    const auto grab = grab_of(hotkey);
    if (!grab) {
        return failure("no key of this keyboard produces it");
    }
    if (auto refusal = apply(*grab)) {
        return failure(*refusal);
    }
    m_registry.emplace(hotkey.id, Entry{hotkey, *grab, true});
    return {};
}

std::expected<void, HotkeyError> X11Hotkeys::unregister_all()
{
    xcb_connection_t* connection = m_connection.get();
    const std::lock_guard lock(m_registry_mutex);
    std::vector<std::pair<const Entry*, xcb_void_cookie_t>> cookies;
    for (const auto& [id, entry] : m_registry) {
        if (!entry.grabbed) {
            continue;
        }
        for (const std::uint16_t variant : entry.grab.lock_variants) {
            cookies.emplace_back(&entry, xcb_ungrab_key_checked(connection, entry.grab.keycode, m_root,
                                                                static_cast<std::uint16_t>(entry.grab.modifiers | variant)));
        }
    }
    std::optional<std::string> failure;
    for (const auto& [entry, cookie] : cookies) {
        const XcbPtr<xcb_generic_error_t> error(xcb_request_check(connection, cookie));
        if (error && !failure) {
            failure = fmt::format("Failed to unregister hotkey {}: the display refused it (X error {})",
                                  hotkey_to_string(entry->hotkey), error->error_code);
        }
    }
    if (xcb_connection_has_error(connection) != 0) {
        failure = "Failed to unregister hotkeys: the connection to the display is lost";
    }
    // Reports stop either way: a grab the display kept is no longer ours to report.
    m_registry.clear();
    if (failure) {
        return std::unexpected(HotkeyError{*failure});
    }
    return {};
}

bool X11Hotkeys::has_queued_event()
{
    if (!m_queued && !m_connection_lost) {
        // Replies to our own requests may have read events off the socket into XCB's queue.
        m_queued.reset(xcb_poll_for_queued_event(m_connection.get()));
    }
    return m_queued != nullptr;
}

bool X11Hotkeys::can_read()
{
    if (m_connection_lost) {
        return false;
    }
    const GIOCondition condition = g_source_query_unix_fd(&m_source->base, m_source->fd_tag);
    return (condition & (G_IO_IN | G_IO_HUP | G_IO_ERR)) != 0;
}

void X11Hotkeys::dispatch_events()
{
    xcb_connection_t* connection = m_connection.get();
    bool mapping_changed = false;
    for (;;) {
        XcbPtr<xcb_generic_event_t> event = m_queued ? std::move(m_queued)
                                                     : XcbPtr<xcb_generic_event_t>(xcb_poll_for_event(connection));
        if (!event) {
            break;
        }
        switch (event->response_type & 0x7F) {
            case 0: {
                const auto* error = reinterpret_cast<const xcb_generic_error_t*>(event.get());
                logger().debug("X error {} for request {}", error->error_code, error->major_code);
                break;
            }
            case XCB_KEY_PRESS:
                on_key_press(*reinterpret_cast<const xcb_key_press_event_t*>(event.get()));
                break;
            case XCB_KEY_RELEASE:
                on_key_release(*reinterpret_cast<const xcb_key_release_event_t*>(event.get()));
                break;
            case XCB_MAPPING_NOTIFY:
                if (reinterpret_cast<const xcb_mapping_notify_event_t*>(event.get())->request != XCB_MAPPING_POINTER) {
                    mapping_changed = true;
                }
                break;
            default:
                if (m_xkb_event && (event->response_type & 0x7F) == *m_xkb_event) {
                    // XKB's own events: only the keymap notifications are selected.
                    mapping_changed = true;
                }
                break;
        }
    }
    // A keymap change comes as a burst of notifications: read the keyboard once for all of them.
    if (mapping_changed) {
        on_mapping_changed();
    }
    if (xcb_connection_has_error(connection) != 0 && !m_connection_lost) {
        m_connection_lost = true;
        g_source_remove_unix_fd(&m_source->base, m_source->fd_tag);
        logger().error("The connection to the display {} is lost; hotkeys no longer work", display_name());
    }
}

const Entry* X11Hotkeys::find_entry(Keycode keycode, std::uint32_t flags) const
{
    for (const auto& [id, entry] : m_registry) {
        if (entry.grabbed && entry.grab.keycode == keycode && entry.hotkey.modifiers == flags) {
            return &entry;
        }
    }
    return nullptr;
}

void X11Hotkeys::on_key_press(const xcb_key_press_event_t& event)
{
    const Keycode keycode = event.detail;
    if (m_detectable_repeat) {
        // A press of a key that is already down is a repeat: the release always comes first.
        if (m_down.at(keycode)) {
            return;
        }
        if (!m_grab_key) {
            m_grab_key = keycode;
        }
        m_down.at(keycode) = true;
    }
    const std::uint32_t flags = x11::from_x_modifiers(event.state, m_masks);
    std::shared_ptr<Press> press;
    {
        const std::lock_guard registry(m_registry_mutex);
        const Entry* entry = find_entry(keycode, flags);
        if (entry == nullptr) {
            return;
        }
        {
            const std::lock_guard presses(m_press_mutex);
            auto& latest = m_presses[keycode];
            // Without detectable repeats a repeat comes as a release and a press: while the watcher has
            // not seen the key up, the press is a repeat.
            if (!m_detectable_repeat && latest && !latest->released) {
                return;
            }
            press = std::make_shared<Press>(Press{entry->hotkey, keycode});
            latest = press;
        }
        deliver(press->hotkey, KeyState::Pressed);
    }
    start_watcher(press);
}

void X11Hotkeys::on_key_release(const xcb_key_release_event_t& event)
{
    const Keycode keycode = event.detail;
    if (m_detectable_repeat) {
        m_down.at(keycode) = false;
        if (m_grab_key == keycode) {
            // The grab ends with this key: the other keys' releases no longer come here.
            m_down.fill(false);
            m_grab_key.reset();
        }
    }
    const std::lock_guard lock(m_press_mutex);
    const auto found = m_presses.find(keycode);
    if (found == m_presses.end() || !found->second || found->second->released) {
        return;
    }
    found->second->release_event = true;
    m_press_changed.notify_all();
}

void X11Hotkeys::on_mapping_changed()
{
    if (!load_keyboard()) {
        logger().warn("Cannot read the changed keyboard mapping; hotkeys keep their keys");
        return;
    }
    const std::lock_guard lock(m_registry_mutex);
    for (auto& [id, entry] : m_registry) {
        const auto grab = grab_of(entry.hotkey);
        if (entry.grabbed && grab && *grab == entry.grab) {
            continue;
        }
        if (entry.grabbed) {
            release(entry.grab);
            entry.grabbed = false;
        }
        if (!grab) {
            logger().warn("The hotkey {} has no key on the changed keyboard", hotkey_to_string(entry.hotkey));
            continue;
        }
        entry.grab = *grab;
        if (auto refusal = apply(*grab)) {
            logger().warn("The hotkey {} cannot be grabbed again: {}", hotkey_to_string(entry.hotkey), *refusal);
            continue;
        }
        entry.grabbed = true;
    }
}

void X11Hotkeys::start_watcher(const std::shared_ptr<Press>& press)
{
    std::erase_if(m_watchers, [](Watcher& watcher) {
        if (!watcher.done->load()) {
            return false;
        }
        watcher.thread.join();
        return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
        m_watchers.push_back(Watcher{std::thread([this, press, done] {
                                         watch_release(press);
                                         done->store(true);
                                     }),
                                     done});
    } catch (const std::system_error& error) {
        logger().error("Cannot start a thread to wait for the release of {}: {}", hotkey_to_string(press->hotkey),
                       error.what());
        const std::lock_guard lock(m_press_mutex);
        press->released = true;
    }
}

void X11Hotkeys::watch_release(const std::shared_ptr<Press>& press)
{
    std::unique_lock lock(m_press_mutex);
    bool can_poll = true;
    for (;;) {
        if (m_stopping) {
            return;
        }
        if (press->release_event && m_detectable_repeat) {
            break;
        }
        // Without detectable repeats a KeyRelease may belong to a repeat: the key's state decides.
        press->release_event = false;
        if (can_poll) {
            lock.unlock();
            const auto down = key_is_down(press->keycode);
            lock.lock();
            if (!down) {
                logger().warn("Cannot query the keyboard; waiting for the key's release event");
                can_poll = false;
            } else if (!*down) {
                break;
            }
        }
        const auto woken = [this, &press] { return m_stopping || press->release_event; };
        if (can_poll) {
            m_press_changed.wait_for(lock, k_poll_interval, woken);
        } else {
            m_press_changed.wait(lock, woken);
        }
    }
    press->released = true;
    if (const auto latest = m_presses.find(press->keycode); latest != m_presses.end() && latest->second == press) {
        m_presses.erase(latest);
    }
    lock.unlock();

    // The registry is asked under its lock; the handler runs after it is released, so that a handler
    // that takes its time (a slow clipboard owner) never holds up a registration on the main thread.
    bool registered = false;
    {
        const std::lock_guard registry(m_registry_mutex);
        const auto entry = m_registry.find(press->hotkey.id);
        registered = entry != m_registry.end() && entry->second.hotkey == press->hotkey;
    }
    if (registered) {
        deliver(press->hotkey, KeyState::Released);
    }
}

std::optional<bool> X11Hotkeys::key_is_down(Keycode keycode)
{
    xcb_connection_t* connection = m_poll_connection.get();
    const XcbPtr<xcb_query_keymap_reply_t> keymap(xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr));
    if (!keymap) {
        return std::nullopt;
    }
    return (keymap->keys[keycode / 8] & (1U << (keycode % 8))) != 0;
}

void X11Hotkeys::deliver(const Hotkey& hotkey, KeyState state)
{
    if (!m_handler) {
        return;
    }
    try {
        m_handler(hotkey, state);
    } catch (const std::exception& error) {
        logger().error("The hotkey handler failed for {}: {}", hotkey_to_string(hotkey), error.what());
    } catch (...) {
        logger().error("The hotkey handler failed for {}", hotkey_to_string(hotkey));
    }
}

} // namespace

std::expected<std::unique_ptr<GlobalHotkeys>, HotkeyError> connect(Handler handler)
{
    int screen = 0;
    auto connection = open_connection(&screen);
    if (!connection) {
        return std::unexpected(connection.error());
    }
    auto poll_connection = open_connection(nullptr);
    if (!poll_connection) {
        return std::unexpected(poll_connection.error());
    }
    auto hotkeys = std::make_unique<X11Hotkeys>(std::move(handler), std::move(*connection), std::move(*poll_connection),
                                                screen);
    if (auto started = hotkeys->start(); !started) {
        return std::unexpected(started.error());
    }
    return hotkeys;
}

} // namespace corvella::hotkeys
