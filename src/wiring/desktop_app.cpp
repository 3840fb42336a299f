/*
 * Builds the App that the service sees on top of the desktop shell, then starts the shell with
 * hooks into it. serve creates one DesktopApp and hands the shell callbacks for start, page
 * commands, page events, background tasks and the clipboard. The start callback attaches the shell
 * before it runs setup. DesktopApp forwards windows, events and main-thread work to the shell,
 * keeps the shared state and the page listeners under one mutex, and runs tasks on its own worker
 * pool.
 */
#include "wiring/desktop_app.hpp"

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "base/dirs.hpp"
#include "base/logging.hpp"
#include "base/workers.hpp"
#include "commands/commands.hpp"
#include "platform/audio/audio.hpp"
#include "platform/dialog/dialog.hpp"
#include "platform/process/process.hpp"
#include "platform/shell/shell.hpp"
#include "platform/shell/window_icon.hpp"
#include "wiring/setup.hpp"

namespace corvella {
namespace {

spdlog::logger& log()
{
    // Looked up on first use, then shared by every later call.
    static const auto logger = logging::get("corvella::shell");
    return *logger;
}

// Stands in for a clipboard that cannot be reached: every call fails with the reason.
class NoClipboard final : public clipboard::Clipboard {
public:
    explicit NoClipboard(std::string why) : m_why(std::move(why)) {}
    std::expected<std::string, Error> read_text() override
    {
        return std::unexpected(Error{m_why});
    }
    std::expected<void, Error> write_text(std::string_view /*text*/) override
    {
        return std::unexpected(Error{m_why});
    }

private:
    std::string m_why;
};

// The application as the service reaches it: the shell's windows and pages, and the desktop's facilities.
class DesktopApp final : public App {
public:
    // Holds a reference to the context, which must outlive this object.
    explicit DesktopApp(const config::AppContext& context) : m_context(context) {}

    // The shell, once it runs; before that nothing of the service has started.
    void attach(shell::Shell& shell) { m_shell = &shell; }

    [[nodiscard]] std::optional<std::filesystem::path> roaming_app_data() const override
    {
        return dirs::roaming_app_data();
    }

    void show_error_dialog(std::string_view title, std::string_view text) override { dialog::show_error(title, text); }

    void manage_state(std::shared_ptr<SharedState> state) override
    {
        const std::scoped_lock lock(m_mutex);
        m_state = std::move(state);
    }

    [[nodiscard]] std::shared_ptr<SharedState> state() const override
    {
        const std::scoped_lock lock(m_mutex);
        return m_state;
    }

    // Needs attach to have run, since m_shell is null before it; the same holds for every call
    // below that goes through m_shell. This call always answers success.
    std::expected<void, std::string> emit(std::string_view event, const nlohmann::json& payload) override
    {
        m_shell->emit(event, payload);
        return {};
    }

    void listen(std::string_view event, std::function<void(std::string payload)> listener) override
    {
        const std::scoped_lock lock(m_mutex);
        m_listeners[std::string(event)].push_back(std::move(listener));
    }

    // An event of the page: each listener runs on a worker of its own.
    void deliver_page_event(const std::string& event, const std::string& payload)
    {
        // The list is copied under the lock and run after the lock is released. A listener may
        // therefore call listen without waiting on this mutex, and listeners added meanwhile do
        // not join this delivery. Each task captures its own copy of the payload.
        std::vector<std::function<void(std::string)>> listeners;
        {
            const std::scoped_lock lock(m_mutex);
            if (auto found = m_listeners.find(event); found != m_listeners.end()) {
                listeners = found->second;
            }
        }
        for (auto& listener : listeners) {
            spawn([listener, payload] { listener(payload); });
        }
    }

    std::expected<void, Error> install_hotkeys(hotkeys::Handler handler) override
    {
        auto connected = hotkeys::connect(std::move(handler));
        if (!connected) {
            return std::unexpected(connected.error());
        }
        // A later install replaces the earlier facility; until the first install, hotkeys()
        // returns null.
        m_hotkeys = std::move(*connected);
        return {};
    }

    [[nodiscard]] hotkeys::GlobalHotkeys* hotkeys() override { return m_hotkeys.get(); }

    [[nodiscard]] clipboard::Clipboard& clipboard() override
    {
        // The connection is tried only once. On failure the reason is logged once and a
        // NoClipboard takes its place, so the returned reference is always valid and every later
        // call returns the same object.
        std::call_once(m_clipboard_once, [this] {
            auto connected = clipboard::connect();
            if (connected) {
                m_clipboard = std::move(*connected);
            } else {
                log().error("Cannot reach the clipboard: {}", connected.error().message);
                m_clipboard = std::make_unique<NoClipboard>(connected.error().message);
            }
        });
        return *m_clipboard;
    }

    void run_on_main_thread(std::function<void()> work) override { m_shell->run_on_main_thread(std::move(work)); }

    void spawn(std::function<void()> task) override { m_workers->submit(std::move(task)); }

    std::expected<void, Error> play_notification_sound() override
    {
        // The program file named at start: after an update, /proc/self/exe names the deleted old one.
        return audio::play_file(process::program_file().parent_path() / "resources" / "notification_sound.ogg");
    }

    std::expected<void, Error> show_notification(const notify::Notification& notification) override
    {
        return notify::show(notification);
    }

    std::expected<void, Error> create_tray(std::vector<tray::MenuItem> items,
                                           std::function<void(std::string id)> on_menu_event) override
    {
        const auto icon = shell::default_window_icon();
        return tray::create(m_context.identity.identifier, icon, static_cast<int>(shell::window_icon_size), items,
                            std::move(on_menu_event));
    }

    void exit(int code) override { m_shell->exit(code); }

    [[nodiscard]] bool has_window(std::string_view label) const override { return m_shell->has_window(label); }

    std::expected<void, std::string> create_window(const config::WindowEntry& entry) override
    {
        return m_shell->create_window(entry);
    }

    void present_window(std::string_view label) override { m_shell->present_window(label, {}); }

private:
    const config::AppContext& m_context;
    shell::Shell* m_shell = nullptr;
    // Guards m_state and m_listeners; the other members are not covered by it.
    mutable std::mutex m_mutex;
    std::shared_ptr<SharedState> m_state;
    std::map<std::string, std::vector<std::function<void(std::string)>>> m_listeners;
    std::unique_ptr<hotkeys::GlobalHotkeys> m_hotkeys;
    std::once_flag m_clipboard_once;
    std::unique_ptr<clipboard::Clipboard> m_clipboard;
    // Never destroyed: a task that waits forever must not hold up the end of the program.
    WorkerPool* m_workers = new WorkerPool();
};

// A command call of the page: a thrown error marks the state it held unusable, and the page gets the same
// answer as later callers.
CommandAnswer answer_command(App& app, std::string_view command, const nlohmann::json& arguments)
{
    try {
        // An empty result means no command of that name; otherwise the command's answer, success
        // or error, goes back as it is.
        if (auto answer = dispatch_command(app, command, arguments)) {
            return std::move(*answer);
        }
        return std::unexpected(command_not_found_text(command));
    } catch (const std::exception& failure) {
        logging::service().error("Command {} failed: {}", command, failure.what());
        // The page sees only the fixed internal error text; the exception's own message goes only
        // to the log.
        return std::unexpected(std::string(internal_app_error));
    }
}

} // namespace

int serve(bool automation)
{
    const auto& context = config::build_app_context();
    // Both live to the end of the process: worker threads may still use them while the program ends.
    auto* app = new DesktopApp(context);
    auto* config = new shell::ShellConfig{
        .context = &context,
        .automation = automation,
        .started = [app](shell::Shell& shell) -> std::expected<void, int> {
            // The shell is attached before setup, because setup reaches windows, events and the
            // main thread through the app.
            app->attach(shell);
            if (auto done = setup(*app); !done) {
                // A failure that setup already reported is not printed again. A failure that
                // carries exit code 0 ends with 1, so a failed start never exits with success.
                if (!done.error().reported) {
                    std::fprintf(stderr, "error while running the application: %s\n", done.error().message.c_str());
                }
                return std::unexpected(done.error().exit_code != 0 ? done.error().exit_code : 1);
            }
            return {};
        },
        .commands = [app](std::string_view command, const nlohmann::json& arguments) {
            return answer_command(*app, command, arguments);
        },
        .page_event = [app](const std::string& event, std::string payload) { app->deliver_page_event(event, payload); },
        .spawn = [app](std::function<void()> task) { app->spawn(std::move(task)); },
        .clipboard = [app]() -> clipboard::Clipboard& { return app->clipboard(); },
    };
    return shell::run(*config);
}

} // namespace corvella
