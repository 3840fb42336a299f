// Global hotkeys on the test's X server: keys are pressed the way a user presses them (XTest, through
// xdotool) and the reports are read from the handler.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "keys/hotkey.hpp"
#include "keys/keys.hpp"
#include "platform/hotkeys/hotkeys.hpp"
#include "platform/hotkeys/x11_keys.hpp"
#include "support/process.hpp"

#include "desktop/keyboard_state.hpp"

namespace corvella {
namespace {

using namespace std::chrono_literals;
using hotkeys::GlobalHotkeys;
using hotkeys::KeyState;

Hotkey hotkey(std::string_view text)
{
    auto parsed = parse_hotkey(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(Hotkey{});
}

// The keys and masks, worked out from keyboards written down here.
namespace x11 = hotkeys::x11;

// A keyboard given as rows of keysyms (two columns) by keycode; every other keycode carries nothing.
x11::KeyboardMapping keyboard(const std::map<x11::Keycode, std::vector<x11::Keysym>>& rows, x11::Keycode max = 255)
{
    x11::KeyboardMapping mapping;
    mapping.min_keycode = 8;
    mapping.max_keycode = max;
    mapping.per_keycode = 2;
    mapping.keysyms.assign(static_cast<std::size_t>(max - 8 + 1) * 2, 0);
    for (const auto& [keycode, keysyms] : rows) {
        for (std::size_t column = 0; column < keysyms.size(); ++column) {
            mapping.keysyms[static_cast<std::size_t>(keycode - 8) * 2 + column] = keysyms[column];
        }
    }
    return mapping;
}

TEST(X11Keys, FindsTheKeycodeThatCarriesTheKeysSymbol)
{
    struct Case {
        std::string name;
        x11::KeyboardMapping keyboard;
        Key key;
        std::optional<int> expected;
    };
    const auto media = keyboard({{172, {XF86XK_AudioPlay, XF86XK_AudioPause}},
                                 {208, {XF86XK_AudioPlay}},
                                 {209, {XF86XK_AudioPause}}});
    const std::vector<Case> cases = {
        {"the standard keycode", keyboard({{28, {XK_t, XK_T}}}), Key::KeyT, 28},
        {"a letter elsewhere (French keyboard)", keyboard({{24, {XK_a, XK_A}}, {38, {XK_q, XK_Q}}}), Key::KeyA, 24},
        {"a digit on the shifted level", keyboard({{10, {XK_ampersand, XK_1}}}), Key::Digit1, 10},
        {"a lone capital stands for both cases", keyboard({{38, {XK_A}}}), Key::KeyA, 38},
        {"the standard keycode before a lower unshifted one",
         keyboard({{91, {XK_KP_Delete, XK_KP_Decimal}}, {129, {XK_KP_Decimal, XK_KP_Decimal}}}), Key::NumpadDecimal, 91},
        {"unshifted before shifted elsewhere", keyboard({{50, {XK_x, XF86XK_AudioPlay}}, {60, {XF86XK_AudioPlay}}}),
         Key::MediaPlayPause, 60},
        {"play/pause key", media, Key::MediaPlayPause, 172},
        {"play key", media, Key::MediaPlay, 208},
        {"pause key", media, Key::MediaPause, 209},
        {"F13 carried by no key: its standard keycode", keyboard({{191, {XF86XK_Tools}}}), Key::F13, 191},
        {"F13 carried by a key", keyboard({{100, {XK_F13}}}), Key::F13, 100},
        {"no key and the standard keycode out of range", keyboard({}, 150), Key::F13, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = x11::find_keycode(c.keyboard, c.key);
        EXPECT_EQ(found ? std::optional<int>(*found) : std::nullopt, c.expected) << c.name;
    }
}

TEST(X11Keys, EveryKeyOfTheListHasABinding)
{
    std::vector<std::string_view> missing;
    for (const auto& name : key_names()) {
        if (!x11::binding_of(name.key)) {
            missing.push_back(name.name);
        }
    }
    EXPECT_EQ(missing, std::vector<std::string_view>{});
}

TEST(X11Keys, FindsTheModifierMasksAndTheLockVariants)
{
    struct Case {
        std::string name;
        std::map<int, std::vector<x11::Keycode>> modifiers; // modifier index (0 Shift ... 7 Mod5) to keycodes
        std::string expected;
    };
    const auto keys = keyboard({{64, {XK_Alt_L, XK_Meta_L}},
                                {77, {XK_Num_Lock}},
                                {108, {XK_Alt_R}},
                                {133, {XK_Super_L}},
                                {134, {XK_Super_R}}});
    const std::vector<Case> cases = {
        {"usual", {{3, {64, 108}}, {4, {77}}, {6, {133, 134}}},
         "alt 0x8, super 0x40, num lock 0x10, variants 0x0 0x2 0x10 0x12"},
        {"moved, no Num Lock", {{5, {108}}, {7, {134}}}, "alt 0x20, super 0x80, num lock 0x0, variants 0x0 0x2"},
        {"no Alt or Super key", {{4, {77}}}, "alt 0x8, super 0x40, num lock 0x10, variants 0x0 0x2 0x10 0x12"},
    };
    for (const auto& c : cases) {
        x11::ModifierMapping modifiers;
        for (const auto& [index, keycodes] : c.modifiers) {
            modifiers.keycodes[static_cast<std::size_t>(index)] = keycodes;
        }
        const auto masks = x11::find_modifier_masks(keys, modifiers);
        std::vector<std::string> variants;
        for (const auto variant : x11::lock_variants(masks)) {
            variants.push_back(fmt::format("{:#x}", variant));
        }
        EXPECT_EQ(fmt::format("alt {:#x}, super {:#x}, num lock {:#x}, variants {}", masks.alt, masks.super,
                              masks.num_lock, fmt::join(variants, " ")),
                  c.expected)
            << c.name;
    }
}

TEST(X11Keys, TranslatesModifierFlagsAndDropsTheLocks)
{
    const x11::ModifierMasks masks{.alt = 0x20, .super = 0x80, .num_lock = 0x10};
    const std::uint32_t all = modifier::shift | modifier::control | modifier::alt | modifier::super;

    EXPECT_EQ(x11::to_x_modifiers(all, masks), 0x1 | 0x4 | 0x20 | 0x80);
    EXPECT_EQ(x11::to_x_modifiers(modifier::control | modifier::alt, masks), 0x4 | 0x20);
    // Caps Lock, Num Lock and an unrelated modifier (Mod1 here) do not count.
    EXPECT_EQ(x11::from_x_modifiers(0x4 | 0x2 | 0x10 | 0x8, masks), modifier::control);
    EXPECT_EQ(x11::from_x_modifiers(0x1 | 0x4 | 0x20 | 0x80 | 0x2, masks), all);
}

// Runs the main context of the test thread (the facility's main thread) for a while.
void pump_for(std::chrono::milliseconds span)
{
    const auto deadline = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < deadline) {
        while (g_main_context_iteration(nullptr, FALSE) != FALSE) {
        }
        std::this_thread::sleep_for(1ms);
    }
}

template <typename Condition>
bool pump_until(Condition condition, std::chrono::milliseconds limit = 5s)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        pump_for(1ms);
    }
    return true;
}

bool xdotool(const std::vector<std::string>& arguments)
{
    std::vector<std::string> command{"xdotool"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return test::run_command(command).exit_code == 0;
}

// Every report as a line: "control+KeyT pressed on the main thread".
class Recorder {
public:
    hotkeys::Handler handler()
    {
        return [this](const Hotkey& reported, KeyState state) {
            std::string line = fmt::format("{} {} on {}", hotkey_to_string(reported),
                                           state == KeyState::Pressed ? "pressed" : "released",
                                           std::this_thread::get_id() == m_main ? "the main thread" : "another thread");
            if (reported != Hotkey::make(reported.modifiers, reported.key)) {
                line += " (inconsistent id)";
            }
            const std::lock_guard lock(m_mutex);
            m_lines.push_back(std::move(line));
        };
    }

    [[nodiscard]] std::vector<std::string> lines() const
    {
        const std::lock_guard lock(m_mutex);
        return m_lines;
    }

    [[nodiscard]] std::size_t count() const
    {
        const std::lock_guard lock(m_mutex);
        return m_lines.size();
    }

    // Waits for `total` reports, then a little longer so that any extra report shows too.
    std::vector<std::string> settle(std::size_t total)
    {
        pump_until([&] { return count() >= total; });
        pump_for(100ms);
        return lines();
    }

private:
    std::thread::id m_main = std::this_thread::get_id();
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

std::vector<std::string> tap_lines(std::string_view text)
{
    return {fmt::format("{} pressed on the main thread", text), fmt::format("{} released on another thread", text)};
}

std::unique_ptr<GlobalHotkeys> connect_hotkeys(Recorder& recorder)
{
    auto connected = hotkeys::connect(recorder.handler());
    EXPECT_TRUE(connected) << (connected ? "" : connected.error().message);
    return connected ? std::move(*connected) : nullptr;
}

// A plain X client of the test's own, for grabs that the facility does not make.
class RawClient {
public:
    RawClient() : m_connection(xcb_connect(nullptr, nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;
    ~RawClient() { xcb_disconnect(m_connection); }

    // True when the display grants the grab.
    bool grab(xcb_keycode_t keycode, std::uint16_t modifiers)
    {
        auto* error = xcb_request_check(m_connection, xcb_grab_key_checked(m_connection, 0, m_root, modifiers, keycode,
                                                                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return error == nullptr;
    }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_root = 0;
};

class DesktopHotkeys : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need an X server";
        hotkeys = connect_hotkeys(reports);
        ASSERT_NE(hotkeys, nullptr);
    }

    void register_ok(GlobalHotkeys& facility, std::string_view text)
    {
        auto registered = facility.register_hotkey(hotkey(text));
        EXPECT_TRUE(registered) << text << ": " << (registered ? "" : registered.error().message);
    }

    void register_ok(std::string_view text) { register_ok(*hotkeys, text); }

    struct Tap {
        std::string keys;     // as xdotool names them: keysyms or raw keycodes
        std::string reported; // the hotkey that should report the tap; empty for none
    };

    // Taps each in turn and gives the reports that should follow. Waits for each tap's reports, so that
    // the reports of successive taps keep their order.
    std::vector<std::string> tap_all(const std::vector<Tap>& taps)
    {
        const std::size_t before = reports.count();
        std::vector<std::string> expected;
        for (const auto& tap : taps) {
            EXPECT_TRUE(xdotool({"key", tap.keys})) << tap.keys;
            if (!tap.reported.empty()) {
                const auto lines = tap_lines(tap.reported);
                expected.insert(expected.end(), lines.begin(), lines.end());
            }
            pump_until([&] { return reports.count() >= before + expected.size(); }, 2s);
        }
        return expected;
    }

    Recorder reports;
    std::unique_ptr<GlobalHotkeys> hotkeys;
};

TEST_F(DesktopHotkeys, TapGivesOnePressOnTheMainThreadThenOneReleaseOnAnother)
{
    register_ok("control+KeyT");

    ASSERT_TRUE(xdotool({"key", "ctrl+t"}));

    EXPECT_EQ(reports.settle(2), tap_lines("control+KeyT"));
}

TEST_F(DesktopHotkeys, HeldKeysGiveOnePressAndOneReleaseWhenTheKeyGoesUp)
{
    register_ok("control+KeyT");
    const test::FastKeyRepeat repeat; // about 25 repeats while held

    struct Case {
        std::string name;
        std::vector<std::string> release; // the order in which the keys go up
    };
    const std::vector<Case> cases = {
        {"key first", {"keyup", "t", "keyup", "ctrl"}},
        {"modifier first", {"keyup", "ctrl", "keyup", "t"}},
    };
    std::size_t before = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(xdotool({"keydown", "ctrl", "keydown", "t"}));
        pump_for(300ms);
        auto held = reports.lines();
        EXPECT_EQ(std::vector<std::string>(held.begin() + static_cast<std::ptrdiff_t>(before), held.end()),
                  std::vector<std::string>{"control+KeyT pressed on the main thread"});

        ASSERT_TRUE(xdotool(c.release));
        auto all = reports.settle(before + 2);
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
                  tap_lines("control+KeyT"));
        before = all.size();
    }
}

TEST_F(DesktopHotkeys, ReleaseArrivesWhileTheMainThreadIsBusy)
{
    register_ok("control+KeyT");
    const test::FastKeyRepeat repeat;
    ASSERT_TRUE(xdotool({"keydown", "ctrl", "keydown", "t"}));
    ASSERT_TRUE(pump_until([&] { return reports.count() == 1; }));

    // The main context does not run from here on: repeats pile up unread, then the key goes up.
    std::this_thread::sleep_for(150ms);
    ASSERT_TRUE(xdotool({"keyup", "t", "keyup", "ctrl"}));
    const bool released = test::eventually([&] { return reports.count() == 2; }, 2s);

    EXPECT_TRUE(released);
    // Once the main context runs again, the piled-up repeats and the release event add nothing.
    EXPECT_EQ(reports.settle(2), tap_lines("control+KeyT"));
}

TEST_F(DesktopHotkeys, EachCombinationReportsItsOwnHotkey)
{
    for (const auto* text : {"shift+control+KeyT", "control+KeyT", "super+KeyT", "shift+alt+KeyT"}) {
        register_ok(text);
    }

    // alt+t is not registered; the others are, each with exactly its own modifiers.
    const auto expected = tap_all({{"ctrl+shift+t", "shift+control+KeyT"},
                                   {"ctrl+t", "control+KeyT"},
                                   {"alt+t", ""},
                                   {"super+t", "super+KeyT"},
                                   {"alt+shift+t", "shift+alt+KeyT"}});

    EXPECT_EQ(reports.settle(expected.size()), expected);
}

TEST_F(DesktopHotkeys, LockKeysDoNotChangeTheCombination)
{
    register_ok("control+KeyT");

    struct Case {
        std::string name;
        bool caps;
        bool num;
    };
    const std::vector<Case> cases = {
        {"no lock", false, false},
        {"Caps Lock", true, false},
        {"Num Lock", false, true},
        {"both", true, true},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        const test::LockedModifiers locks(c.caps, c.num);
        const auto lines = tap_all({{"ctrl+t", "control+KeyT"}});
        expected.insert(expected.end(), lines.begin(), lines.end());
    }
    EXPECT_EQ(reports.settle(expected.size()), expected);
}

TEST_F(DesktopHotkeys, KeysAreFoundByTheirSymbolsOrTheirStandardKeycodes)
{
    const std::vector<Tap> taps = {
        {"ctrl+grave", "control+Backquote"},
        {"ctrl+apostrophe", "control+Quote"},
        {"ctrl+1", "control+Digit1"},
        {"super+space", "super+Space"},
        {"ctrl+Return", "control+Enter"},
        {"ctrl+KP_Enter", "control+NumpadEnter"},
        {"ctrl+KP_Add", "control+NumpadAdd"},
        {"ctrl+90", "control+Numpad0"},        // KP_0 is the key's second level
        {"shift+91", "shift+NumpadDecimal"},   // not the other keycode that also carries KP_Decimal
        {"alt+Pause", "alt+Pause"},
        {"ctrl+Print", "control+PrintScreen"},
        {"ctrl+XF86AudioRaiseVolume", "control+AudioVolumeUp"},
        {"ctrl+172", "control+MediaPlayPause"},
        {"ctrl+208", "control+MediaPlay"},     // the dedicated play key carries XF86AudioPlay too
        {"ctrl+209", "control+MediaPause"},    // XF86AudioPause comes first as the play key's second level
        {"ctrl+191", "control+F13"},           // no keycode carries the F13 keysym on this keyboard
        {"ctrl+202", "control+F24"},
        {"F1", "F1"},
    };
    for (const auto& tap : taps) {
        register_ok(tap.reported);
    }

    const auto expected = tap_all(taps);

    EXPECT_EQ(reports.settle(expected.size()), expected);
}

TEST_F(DesktopHotkeys, CombinationHeldByAnotherProgramIsRefusedAndEarlierOnesKeepWorking)
{
    Recorder other_reports;
    const auto other = connect_hotkeys(other_reports);
    ASSERT_NE(other, nullptr);
    register_ok(*other, "shift+control+KeyT");
    register_ok("control+KeyR");

    const auto refused = hotkeys->register_hotkey(hotkey("shift+control+KeyT"));

    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "Failed to register hotkey shift+control+KeyT: another program already uses this combination");
    ASSERT_TRUE(xdotool({"key", "ctrl+shift+t"}));
    ASSERT_TRUE(xdotool({"key", "ctrl+r"}));
    EXPECT_EQ(reports.settle(2), tap_lines("control+KeyR"));
    EXPECT_EQ(other_reports.settle(2), tap_lines("shift+control+KeyT"));
}

TEST_F(DesktopHotkeys, RefusalGivesBackTheLockVariantsAlreadyGrabbed)
{
    const auto t = x11::binding_of(Key::KeyT)->evdev_keycode;
    RawClient other;
    // Another program holds control+t with Caps Lock only: the facility's first variant succeeds, the second fails.
    ASSERT_TRUE(other.grab(t, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_LOCK));

    const auto refused = hotkeys->register_hotkey(hotkey("control+KeyT"));

    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "Failed to register hotkey control+KeyT: another program already uses this combination");
    EXPECT_TRUE(other.grab(t, XCB_MOD_MASK_CONTROL)) << "control+t without locks is still grabbed";
    pump_for(50ms);
    EXPECT_EQ(reports.count(), 0U);
}

TEST_F(DesktopHotkeys, UnregisterAllStopsEveryReport)
{
    register_ok("control+KeyT");
    register_ok("shift+control+KeyT");
    ASSERT_TRUE(xdotool({"key", "ctrl+t"}));
    ASSERT_EQ(reports.settle(2), tap_lines("control+KeyT"));

    // Pressed while registered, released after: the release concerns a hotkey that is gone.
    ASSERT_TRUE(xdotool({"keydown", "ctrl", "keydown", "t"}));
    ASSERT_TRUE(pump_until([&] { return reports.count() == 3; }));
    ASSERT_TRUE(hotkeys->unregister_all());
    ASSERT_TRUE(xdotool({"keyup", "t", "keyup", "ctrl"}));
    ASSERT_TRUE(xdotool({"key", "ctrl+t"}));
    ASSERT_TRUE(xdotool({"key", "ctrl+shift+t"}));

    auto expected = tap_lines("control+KeyT");
    expected.push_back("control+KeyT pressed on the main thread");
    EXPECT_EQ(reports.settle(expected.size()), expected);

    // The registry is empty, not blocked: the same combination registers again and reports.
    register_ok("control+KeyT");
    ASSERT_TRUE(xdotool({"key", "ctrl+t"}));
    const auto again = tap_lines("control+KeyT");
    expected.insert(expected.end(), again.begin(), again.end());
    EXPECT_EQ(reports.settle(expected.size()), expected);
}

// A handler that takes its time on a release (a clipboard owner that answers slowly) does not hold up
// the main thread's registrations: they finish while the handler still runs.
TEST(DesktopHotkeysSlowHandler, RegistrationsGoOnWhileAReleaseIsBeingHandled)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need an X server";
    std::promise<void> handling;
    std::promise<void> let_go;
    std::shared_future<void> let_go_future = let_go.get_future().share();
    std::atomic<bool> let_go_in_time = false;
    auto connected = hotkeys::connect([&](const Hotkey&, KeyState state) {
        if (state != KeyState::Released) {
            return;
        }
        handling.set_value();
        // Only a bound so that a return of the fault fails instead of hanging the suite.
        let_go_in_time = let_go_future.wait_for(30s) == std::future_status::ready;
    });
    ASSERT_TRUE(connected) << connected.error().message;
    auto& facility = **connected;
    ASSERT_TRUE(facility.register_hotkey(hotkey("control+KeyY")));

    ASSERT_TRUE(xdotool({"key", "ctrl+y"}));
    auto started = handling.get_future();
    ASSERT_TRUE(pump_until([&] { return started.wait_for(0s) == std::future_status::ready; }));

    // The release is being handled: the main thread registers and unregisters all the same.
    EXPECT_TRUE(facility.register_hotkey(hotkey("shift+control+KeyY")));
    EXPECT_TRUE(facility.unregister_all());
    let_go.set_value();

    connected->reset(); // waits for the release's thread
    EXPECT_TRUE(let_go_in_time) << "the registrations waited for the handler";
}

TEST_F(DesktopHotkeys, EveryKeyRegistersAloneAndWithAllModifiersAndIsReleasedAgain)
{
    const std::uint32_t all_modifiers = modifier::shift | modifier::control | modifier::alt | modifier::super;
    std::vector<Hotkey> combinations;
    for (const auto& name : key_names()) {
        combinations.push_back(Hotkey::make(0, name.key));
        combinations.push_back(Hotkey::make(all_modifiers, name.key));
    }
    Recorder other_reports;
    const auto other = connect_hotkeys(other_reports);
    ASSERT_NE(other, nullptr);

    std::vector<std::string> failed;
    for (const auto& combination : combinations) {
        if (auto registered = hotkeys->register_hotkey(combination); !registered) {
            failed.push_back(registered.error().message);
        }
    }
    EXPECT_EQ(failed, std::vector<std::string>{});
    // Each one really is grabbed: another program cannot have it.
    std::vector<std::string> granted_to_other;
    for (const auto& combination : combinations) {
        if (other->register_hotkey(combination)) {
            granted_to_other.push_back(hotkey_to_string(combination));
        }
    }
    EXPECT_EQ(granted_to_other, std::vector<std::string>{});

    ASSERT_TRUE(hotkeys->unregister_all());

    std::vector<std::string> refused_to_other;
    for (const auto& combination : combinations) {
        if (auto registered = other->register_hotkey(combination); !registered) {
            refused_to_other.push_back(registered.error().message);
        }
    }
    EXPECT_EQ(refused_to_other, std::vector<std::string>{});
}

// The keyboard's layout switched for as long as the object lives, then built again from the names
// it had (rules, model, layout, variant, options), which gives the same keymap back.
class SwitchedLayout {
public:
    explicit SwitchedLayout(const std::string& layout)
        : m_saved_names(test::run_command({"setxkbmap", "-query"}).output)
    {
        EXPECT_TRUE(query_field("layout")) << m_saved_names;
        EXPECT_EQ(test::run_command({"setxkbmap", "-layout", layout}).exit_code, 0);
    }
    SwitchedLayout(const SwitchedLayout&) = delete;
    SwitchedLayout& operator=(const SwitchedLayout&) = delete;
    ~SwitchedLayout()
    {
        std::vector<std::string> command{"setxkbmap"};
        for (const std::string_view field : {"rules", "model", "layout", "variant", "options"}) {
            if (const auto value = query_field(field)) {
                command.push_back(field == "options" ? "-option" : fmt::format("-{}", field));
                command.push_back(*value);
            }
        }
        test::run_command(command);
    }

private:
    [[nodiscard]] std::optional<std::string> query_field(std::string_view field) const
    {
        const auto start = m_saved_names.find(fmt::format("{}:", field));
        if (start == std::string::npos) {
            return std::nullopt;
        }
        const auto value_start = m_saved_names.find_first_not_of(' ', start + field.size() + 1);
        const auto end = m_saved_names.find('\n', value_start);
        return m_saved_names.substr(value_start, end - value_start);
    }

    std::string m_saved_names;
};

TEST_F(DesktopHotkeys, KeymapChangesMoveTheGrabsToTheKeysThatNowCarryTheSymbols)
{
    register_ok("control+KeyY");
    register_ok("control+KeyT");
    const SwitchedLayout german("de"); // y and z swap places
    pump_for(150ms);                   // the mapping notifications arrive

    // z now sits where y was: the old grab is gone.
    const auto expected = tap_all({{"ctrl+y", "control+KeyY"}, {"ctrl+t", "control+KeyT"}, {"ctrl+z", ""}});

    EXPECT_EQ(reports.settle(expected.size()), expected);
}

TEST(DesktopHotkeysConnection, FailsWithTheDisplayNamedWhenThereIsNoServer)
{
    const std::string saved = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
    ::setenv("DISPLAY", ":9999", 1);
    auto connected = hotkeys::connect([](const Hotkey&, KeyState) {});
    ::setenv("DISPLAY", saved.c_str(), 1);

    ASSERT_FALSE(connected);
    EXPECT_EQ(connected.error().message, "Cannot connect to the display :9999");
}

} // namespace
} // namespace corvella
