#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/app.hpp"

namespace corvella::test {

// Records what the service asks of the hotkey facility; refuses the ids it is told to.
class FakeHotkeys final : public hotkeys::GlobalHotkeys {
public:
    std::expected<void, Error> unregister_all() override;
    std::expected<void, Error> register_hotkey(const Hotkey& hotkey) override;

    std::vector<Hotkey> registered;      // what is registered now, in order
    std::set<std::uint32_t> refused_ids; // register_hotkey refuses these
    bool refuse_unregister = false;
    int passes = 0; // unregister_all calls
};

class FakeClipboard final : public clipboard::Clipboard {
public:
    std::expected<std::string, Error> read_text() override;
    std::expected<void, Error> write_text(std::string_view text) override;

    std::mutex mutex;
    std::optional<std::string> text; // nothing: the clipboard holds no text
    std::function<void()> on_read;   // when set, every read runs it first (a slow owner of the clipboard)
    std::optional<std::string> write_failure; // when set, every write fails with it and changes nothing
};

// The application as the service sees it, without a desktop: every call is recorded.
class FakeApp final : public App {
public:
    explicit FakeApp(std::optional<std::filesystem::path> roaming = std::nullopt);

    [[nodiscard]] std::optional<std::filesystem::path> roaming_app_data() const override { return m_roaming; }
    void show_error_dialog(std::string_view title, std::string_view text) override;
    void manage_state(std::shared_ptr<SharedState> state) override { m_state = std::move(state); }
    [[nodiscard]] std::shared_ptr<SharedState> state() const override { return m_state; }
    std::expected<void, std::string> emit(std::string_view event, const nlohmann::json& payload) override;
    void listen(std::string_view event, std::function<void(std::string payload)> listener) override;
    std::expected<void, Error> install_hotkeys(hotkeys::Handler handler) override;
    [[nodiscard]] hotkeys::GlobalHotkeys* hotkeys() override { return m_handler ? &fake_hotkeys : nullptr; }
    [[nodiscard]] clipboard::Clipboard& clipboard() override { return fake_clipboard; }
    void run_on_main_thread(std::function<void()> work) override;
    void spawn(std::function<void()> task) override;
    std::expected<void, Error> play_notification_sound() override;
    std::expected<void, Error> show_notification(const notify::Notification& notification) override;
    std::expected<void, Error> create_tray(std::vector<tray::MenuItem> items,
                                           std::function<void(std::string id)> on_menu_event) override;
    void exit(int code) override { exit_code = code; }
    [[nodiscard]] bool has_window(std::string_view label) const override { return windows.contains(std::string(label)); }
    std::expected<void, std::string> create_window(const config::WindowEntry& entry) override;
    void present_window(std::string_view label) override { presented.emplace_back(label); }

    // Puts a state in place whose files live in `config_dir`.
    void use_state_in(const std::filesystem::path& config_dir);

    struct Emitted {
        std::string event;
        nlohmann::json payload;
    };
    std::vector<Emitted> emitted() const;
    // Runs the tasks spawned so far, in order, on the calling thread; gives how many ran.
    std::size_t run_spawned_tasks();

    FakeHotkeys fake_hotkeys;
    FakeClipboard fake_clipboard;
    hotkeys::Handler m_handler;
    std::map<std::string, std::function<void(std::string)>> listeners;
    std::vector<std::string> dialogs;
    std::optional<std::string> emit_failure; // emit answers this error when set
    int main_thread_runs = 0;
    int sounds = 0;
    std::optional<std::string> sound_failure; // play_notification_sound answers this error when set
    std::vector<notify::Notification> notifications;
    std::vector<tray::MenuItem> tray_items;
    std::function<void(std::string)> tray_handler;
    std::optional<int> exit_code;
    std::set<std::string> windows;
    std::optional<std::string> window_failure; // create_window answers this error when set
    std::vector<std::string> presented;        // the labels given to present_window, in order

private:
    std::optional<std::filesystem::path> m_roaming;
    std::shared_ptr<SharedState> m_state;
    mutable std::mutex m_mutex;
    std::vector<Emitted> m_emitted;
    std::vector<std::function<void()>> m_tasks;
};

} // namespace corvella::test
