/*
 * Test doubles for the application as the service sees it. FakeApp records each call in public
 * fields that tests read, and it answers with an error when the matching optional failure field is
 * set. FakeHotkeys stands behind hotkeys() and FakeClipboard behind clipboard().
 * run_on_main_thread runs its work at once, while spawned tasks only queue until run_spawned_tasks
 * runs them on the caller's thread. emit, spawn, the notification sound and notifications lock
 * m_mutex and may be called from other threads; the other recording fields are not locked.
 */
#include "support/fake_app.hpp"

#include <algorithm>

namespace corvella::test {

std::expected<void, Error> FakeHotkeys::unregister_all()
{
    // Counted before the refusal check, so a refused call still counts as a pass, and `registered`
    // keeps its previous contents.
    ++passes;
    if (refuse_unregister) {
        return std::unexpected(Error{"cannot release the hotkeys"});
    }
    registered.clear();
    return {};
}

std::expected<void, Error> FakeHotkeys::register_hotkey(const Hotkey& hotkey)
{
    // A refused id adds nothing. The message names the hotkey in its canonical text. Ids that are
    // not refused are appended even when they repeat.
    if (refused_ids.contains(hotkey.id)) {
        return std::unexpected(
            Error{"Failed to register hotkey " + hotkey_to_string(hotkey) + ": already taken"});
    }
    registered.push_back(hotkey);
    return {};
}

std::expected<std::string, Error> FakeClipboard::read_text()
{
    // Runs before the lock is taken, so a slow on_read does not block a write from another thread,
    // and such a write can land before the text is read.
    if (on_read) {
        on_read();
    }
    const std::scoped_lock lock(mutex);
    if (!text) {
        return std::unexpected(Error{"no text"});
    }
    return *text;
}

std::expected<void, Error> FakeClipboard::write_text(std::string_view new_text)
{
    const std::scoped_lock lock(mutex);
    // A set failure leaves the stored text as it was.
    if (write_failure) {
        return std::unexpected(Error{*write_failure});
    }
    text = std::string(new_text);
    return {};
}

FakeApp::FakeApp(std::optional<std::filesystem::path> roaming) : m_roaming(std::move(roaming))
{
}

void FakeApp::show_error_dialog(std::string_view title, std::string_view /*text*/)
{
    // Only the title is kept; tests match dialogs by title.
    dialogs.emplace_back(title);
}

std::expected<void, std::string> FakeApp::emit(std::string_view event, const nlohmann::json& payload)
{
    const std::scoped_lock lock(m_mutex);
    // A failed emit records nothing.
    if (emit_failure) {
        return std::unexpected(*emit_failure);
    }
    m_emitted.push_back({std::string(event), payload});
    return {};
}

void FakeApp::listen(std::string_view event, std::function<void(std::string payload)> listener)
{
    // One listener per event name; listening again replaces the earlier one.
    listeners[std::string(event)] = std::move(listener);
}

std::expected<void, Error> FakeApp::install_hotkeys(hotkeys::Handler handler)
{
    // hotkeys() returns fake_hotkeys only once a non-empty handler is stored here, so installing
    // an empty handler still leaves it null.
    m_handler = std::move(handler);
    return {};
}

void FakeApp::run_on_main_thread(std::function<void()> work)
{
    // Runs on the calling thread before returning, so effects are visible right after the call.
    ++main_thread_runs;
    work();
}

void FakeApp::spawn(std::function<void()> task)
{
    const std::scoped_lock lock(m_mutex);
    // Queued only; nothing runs until run_spawned_tasks.
    m_tasks.push_back(std::move(task));
}

std::expected<void, Error> FakeApp::play_notification_sound()
{
    const std::scoped_lock lock(m_mutex);
    // Counted even when the sound is set to fail.
    ++sounds;
    if (sound_failure) {
        return std::unexpected(Error{*sound_failure});
    }
    return {};
}

std::expected<void, Error> FakeApp::show_notification(const notify::Notification& notification)
{
    const std::scoped_lock lock(m_mutex);
    notifications.push_back(notification);
    return {};
}

std::expected<void, Error> FakeApp::create_tray(std::vector<tray::MenuItem> items,
                                                std::function<void(std::string id)> on_menu_event)
{
    // Each call replaces the items and handler of the previous tray.
    tray_items = std::move(items);
    tray_handler = std::move(on_menu_event);
    return {};
}

std::expected<void, std::string> FakeApp::create_window(const config::WindowEntry& entry)
{
    // A failed window is not added, so has_window stays false for its label.
    if (window_failure) {
        return std::unexpected(*window_failure);
    }
    windows.insert(entry.label);
    return {};
}

void FakeApp::use_state_in(const std::filesystem::path& config_dir)
{
    // Replaces any state already in place; the shortcut list starts empty and both managers point
    // at `config_dir`.
    m_state = std::make_shared<SharedState>(AppState{
        .settings_manager = SettingsManager(config_dir),
        .shortcut_manager = ShortcutManager{.config_dir = config_dir, .shortcuts = {}},
        .unregistered = {},
    });
}

std::vector<FakeApp::Emitted> FakeApp::emitted() const
{
    const std::scoped_lock lock(m_mutex);
    // Gives a copy, so the caller can read it while other threads keep emitting.
    return m_emitted;
}

std::size_t FakeApp::run_spawned_tasks()
{
    std::vector<std::function<void()>> tasks;
    {
        const std::scoped_lock lock(m_mutex);
        // The queue is swapped out under the lock and run outside it. Tasks may then spawn or
        // emit, both of which lock m_mutex, without deadlock. Tasks spawned during the run wait
        // for the next call and are not counted in this one.
        tasks.swap(m_tasks);
    }
    for (auto& task : tasks) {
        task();
    }
    return tasks.size();
}

} // namespace corvella::test
