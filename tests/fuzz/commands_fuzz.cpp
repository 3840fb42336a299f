// The arguments of the commands as the page may send them: the first byte picks the command, the
// rest is the JSON object of its arguments. Every call is answered; a refused argument names its key and
// command. No state is in place, so no file is touched.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/commands.hpp"
#include "fuzz_check.hpp"
#include "json/document.hpp"

namespace {

// An application with nothing behind it.
class NoApp final : public corvella::App {
public:
    [[nodiscard]] std::optional<std::filesystem::path> roaming_app_data() const override { return std::nullopt; }
    void show_error_dialog(std::string_view, std::string_view) override {}
    void manage_state(std::shared_ptr<corvella::SharedState>) override {}
    [[nodiscard]] std::shared_ptr<corvella::SharedState> state() const override { return nullptr; }
    std::expected<void, std::string> emit(std::string_view, const nlohmann::json&) override { return {}; }
    void listen(std::string_view, std::function<void(std::string)>) override {}
    std::expected<void, corvella::Error> install_hotkeys(corvella::hotkeys::Handler) override { return {}; }
    [[nodiscard]] corvella::hotkeys::GlobalHotkeys* hotkeys() override { return nullptr; }
    [[nodiscard]] corvella::clipboard::Clipboard& clipboard() override { std::abort(); }
    void run_on_main_thread(std::function<void()> work) override { work(); }
    void spawn(std::function<void()>) override {}
    std::expected<void, corvella::Error> play_notification_sound() override { return {}; }
    std::expected<void, corvella::Error> show_notification(const corvella::notify::Notification&) override { return {}; }
    std::expected<void, corvella::Error> create_tray(std::vector<corvella::tray::MenuItem>,
                                                     std::function<void(std::string)>) override
    {
        return {};
    }
    void exit(int) override {}
    [[nodiscard]] bool has_window(std::string_view) const override { return false; }
    std::expected<void, std::string> create_window(const corvella::config::WindowEntry&) override { return {}; }
    void present_window(std::string_view) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const auto names = corvella::command_names();
    const std::string_view name = names[data[0] % names.size()];
    // Read as the shell reads the page's messages: nested no deeper than the bound.
    const auto arguments =
        corvella::json::read_document(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    if (!arguments) {
        return 0;
    }
    NoApp app;
    const auto answer = corvella::dispatch_command(app, name, *arguments);
    FUZZ_CHECK(answer.has_value());
    if (*answer) {
        // Only the two commands without state can answer without it.
        FUZZ_CHECK(name == "has_duplicates" || name == "is_shortcut_valid");
        FUZZ_CHECK((*answer)->is_boolean());
    } else {
        const std::string& error = answer->error();
        FUZZ_CHECK(error == corvella::internal_app_error || error.starts_with("invalid args `"));
    }
    return 0;
}
