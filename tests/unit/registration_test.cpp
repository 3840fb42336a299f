/*
 * Drives register_shortcuts and the on_shortcuts_updated listener against a fake app whose hotkey
 * facility can refuse chosen ids or refuse to unregister. Each pass releases the previous hotkeys.
 * It then registers the entries with Ctrl, Alt or Super and the keys allowed alone, and lists the
 * rest as taken or needs_modifier. That list comes back from the unregistered_shortcuts command,
 * from unregistered_shortcuts_json and in one shortcuts_registered event per successful pass.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/logging.hpp"
#include "commands/commands.hpp"
#include "commands/events.hpp"
#include "support/fake_app.hpp"
#include "support/files.hpp"
#include "support/temp_folder.hpp"
#include "wiring/registration.hpp"

namespace corvella {
namespace {

Hotkey hotkey(std::string_view text)
{
    // Unparsable text fails the test but still yields a default Hotkey, so the case runs its
    // remaining checks.
    auto parsed = parse_hotkey(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(Hotkey{});
}

std::vector<ShortcutPrompt> list_of(const std::vector<std::string_view>& texts)
{
    std::vector<ShortcutPrompt> list;
    for (const auto text : texts) {
        // The prompt text is derived from the hotkey text; these tests never read it back.
        list.push_back({hotkey(text), std::string("prompt of ") + std::string(text)});
    }
    return list;
}

std::vector<std::string> texts_of(const std::vector<Hotkey>& hotkeys)
{
    std::vector<std::string> texts;
    for (const auto& each : hotkeys) {
        // Canonical spelling, e.g. "ctrl+alt+A" reads back as "control+alt+KeyA", which is why
        // expectations use that form.
        texts.push_back(hotkey_to_string(each));
    }
    return texts;
}

// A state in a scratch folder, the fake hotkey facility installed, and the log in a file of its own.
class Registration : public testing::Test {
protected:
    void SetUp() override
    {
        m_app.use_state_in(m_config.path());
        // The handler ignores presses: these tests look only at what gets registered.
        ASSERT_TRUE(m_app.install_hotkeys([](const Hotkey&, hotkeys::KeyState) {}));
        ASSERT_TRUE(logging::attach(m_logs.path(), "Corvella"));
    }

    void TearDown() override { logging::detach_all(); }

    std::string log() const { return test::read_file(m_logs / "logs.log"); }

    static std::size_t count(const std::string& text, std::string_view part)
    {
        std::size_t found = 0;
        // Counts non-overlapping matches, resuming after the end of each one.
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
            ++found;
        }
        return found;
    }

    // The payload of each `shortcuts_registered` sent so far.
    std::vector<nlohmann::json> reports() const
    {
        std::vector<nlohmann::json> payloads;
        for (const auto& emitted : m_app.emitted()) {
            if (emitted.event == event::shortcuts_registered) {
                payloads.push_back(emitted.payload);
            }
        }
        return payloads;
    }

    test::TempFolder m_config;
    test::TempFolder m_logs;
    test::FakeApp m_app;
};

TEST_F(Registration, EveryAcceptedEntryIsRegisteredWhereverTheRefusalsStand)
{
    struct Case {
        std::string_view what;
        std::vector<std::string_view> list;
        std::vector<std::string_view> held_elsewhere;
        std::vector<std::string> registered;
        std::string unregistered; // the answer of `unregistered_shortcuts`
    };
    const std::vector<Case> cases = {
        {"refusal first", {"ctrl+alt+A", "ctrl+alt+B", "ctrl+alt+C"}, {"ctrl+alt+A"},
         {"control+alt+KeyB", "control+alt+KeyC"}, R"([{"shortcut":"control+alt+KeyA","reason":"taken"}])"},
        {"refusal in the middle", {"ctrl+alt+A", "ctrl+alt+B", "ctrl+alt+C"}, {"ctrl+alt+B"},
         {"control+alt+KeyA", "control+alt+KeyC"}, R"([{"shortcut":"control+alt+KeyB","reason":"taken"}])"},
        {"refusal last", {"ctrl+alt+A", "ctrl+alt+B", "ctrl+alt+C"}, {"ctrl+alt+C"},
         {"control+alt+KeyA", "control+alt+KeyB"}, R"([{"shortcut":"control+alt+KeyC","reason":"taken"}])"},
        {"two refusals", {"ctrl+alt+A", "ctrl+alt+B", "ctrl+alt+C"}, {"ctrl+alt+A", "ctrl+alt+C"},
         {"control+alt+KeyB"},
         R"([{"shortcut":"control+alt+KeyA","reason":"taken"},{"shortcut":"control+alt+KeyC","reason":"taken"}])"},
        {"every entry refused", {"ctrl+alt+A"}, {"ctrl+alt+A"}, {},
         R"([{"shortcut":"control+alt+KeyA","reason":"taken"}])"},
        {"bare keys are never registered",
         {"Q", "ctrl+Q", "shift+Q", "F2", "shift+Space", "Enter", "MediaPlay", "shift+F5", "ArrowLeft"}, {},
         {"control+KeyQ", "F2", "MediaPlay", "shift+F5"},
         R"([{"shortcut":"KeyQ","reason":"needs_modifier"},{"shortcut":"shift+KeyQ","reason":"needs_modifier"},)"
         R"({"shortcut":"shift+Space","reason":"needs_modifier"},{"shortcut":"Enter","reason":"needs_modifier"},)"
         R"({"shortcut":"ArrowLeft","reason":"needs_modifier"}])"},
        {"a bare key and a refusal", {"1", "ctrl+alt+A", "alt+1"}, {"ctrl+alt+A"}, {"alt+Digit1"},
         R"([{"shortcut":"Digit1","reason":"needs_modifier"},{"shortcut":"control+alt+KeyA","reason":"taken"}])"},
        {"all accepted", {"ctrl+alt+A", "F2"}, {}, {"control+alt+KeyA", "F2"}, "[]"},
        {"an empty list", {}, {}, {}, "[]"},
    };
    for (const Case& each : cases) {
        // The fake keeps refused ids across passes, so each case clears them and sets its own.
        m_app.fake_hotkeys.refused_ids.clear();
        for (const auto text : each.held_elsewhere) {
            m_app.fake_hotkeys.refused_ids.insert(hotkey(text).id);
        }
        // The log and the emitted events build up over all cases in one fixture, so checks compare
        // counts before and after this pass.
        const std::size_t errors_before = count(log(), "[ERROR]");
        const std::size_t reports_before = reports().size();

        const auto outcome = register_shortcuts(m_app, list_of(each.list));

        ASSERT_TRUE(outcome) << each.what;
        // registered holds only this pass's hotkeys, because the pass first releases what the
        // previous case left.
        EXPECT_EQ(texts_of(m_app.fake_hotkeys.registered), each.registered) << each.what;
        const auto answer = dispatch_command(m_app, "unregistered_shortcuts", nlohmann::json());
        ASSERT_TRUE(answer && *answer) << each.what;
        EXPECT_EQ(answer->value().dump(), each.unregistered) << each.what;
        EXPECT_EQ(unregistered_shortcuts_json(*outcome).dump(), each.unregistered) << each.what;
        // The page hears of every pass, also of one that left nothing out (its notice then goes).
        ASSERT_EQ(reports().size(), reports_before + 1) << each.what;
        EXPECT_EQ(reports().back(), nlohmann::json::parse(each.unregistered)) << each.what;
        // One ERROR record per refusal, naming it.
        EXPECT_EQ(count(log(), "[ERROR]") - errors_before, each.held_elsewhere.size()) << each.what << "\n" << log();
        for (const auto text : each.held_elsewhere) {
            EXPECT_NE(log().find("[ERROR] Failed to register hotkey " + hotkey_to_string(hotkey(text))),
                      std::string::npos)
                << each.what << "\n" << log();
        }
    }
}

TEST_F(Registration, ANewPassReplacesWhatThePageIsToldOf)
{
    m_app.fake_hotkeys.refused_ids.insert(hotkey("ctrl+alt+A").id);
    // The first pass leaves A taken and Q lacking a modifier; the second, with A free and Q
    // dropped, must replace that list, not merge with it.
    ASSERT_TRUE(register_shortcuts(m_app, list_of({"ctrl+alt+A", "Q"})));
    m_app.fake_hotkeys.refused_ids.clear();
    ASSERT_TRUE(register_shortcuts(m_app, list_of({"ctrl+alt+A"})));
    EXPECT_EQ(dispatch_command(m_app, "unregistered_shortcuts", nlohmann::json())->value().dump(), "[]");
    EXPECT_EQ(texts_of(m_app.fake_hotkeys.registered), std::vector<std::string>{"control+alt+KeyA"});
}

TEST_F(Registration, AFailedUnregisterRegistersNothingAndKeepsTheLastReport)
{
    m_app.fake_hotkeys.refused_ids.insert(hotkey("ctrl+alt+A").id);
    ASSERT_TRUE(register_shortcuts(m_app, list_of({"ctrl+alt+A", "ctrl+alt+B"})));
    m_app.fake_hotkeys.refuse_unregister = true;
    // A failed release stops the pass before anything new is registered: C is absent, B from the
    // first pass stays, no second event is sent, and the command still answers with the first
    // pass's list.
    const auto outcome = register_shortcuts(m_app, list_of({"ctrl+alt+C"}));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message, "cannot release the hotkeys");
    EXPECT_EQ(texts_of(m_app.fake_hotkeys.registered), std::vector<std::string>{"control+alt+KeyB"});
    EXPECT_EQ(reports().size(), 1U);
    EXPECT_EQ(dispatch_command(m_app, "unregistered_shortcuts", nlohmann::json())->value().dump(),
              R"([{"shortcut":"control+alt+KeyA","reason":"taken"}])");
}

TEST_F(Registration, TheListenerRegistersTheStoredListAndNamesWhatItLeftOut)
{
    {
        // The block ends the lock before the listener reads the stored list.
        auto locked = m_app.state()->lock();
        (*locked)->shortcut_manager.shortcuts = list_of({"ctrl+alt+A", "KeyQ", "ctrl+alt+B"});
    }
    m_app.fake_hotkeys.refused_ids.insert(hotkey("ctrl+alt+A").id);
    // The payload does not supply the list: an empty array here and null below both register what
    // the state holds.
    on_shortcuts_updated(m_app, R"({"shortcuts":[]})");
    EXPECT_EQ(texts_of(m_app.fake_hotkeys.registered), std::vector<std::string>{"control+alt+KeyB"});
    // The listener writes one ERROR naming each left-out entry with its reason, and no success
    // message.
    EXPECT_NE(log().find("[ERROR] Failed to update shortcuts: control+alt+KeyA (held by another program), KeyQ "
                         "(needs Ctrl, Alt or Super) not registered"),
              std::string::npos)
        << log();
    EXPECT_EQ(count(log(), "Shortcuts updated successfully"), 0U);

    m_app.fake_hotkeys.refused_ids.clear();
    {
        auto locked = m_app.state()->lock();
        (*locked)->shortcut_manager.shortcuts = list_of({"ctrl+alt+A"});
    }
    on_shortcuts_updated(m_app, "null");
    // With nothing left out, the listener logs success at INFO, once for this single call.
    EXPECT_EQ(count(log(), "[INFO] Shortcuts updated successfully"), 1U) << log();
}

} // namespace
} // namespace corvella
