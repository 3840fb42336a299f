// Command round trip through the web view, measured side by side with a bare script evaluation round
// trip in the same run. Needs a display (run under Xvfb) and a D-Bus session.
//
//   bench_bridge [calls]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/bench_support.hpp"
#include "commands/commands.hpp"
#include "lib/app.hpp"
#include "platform/shell/shell.hpp"

namespace {

using corvella::bench::elapsed_ms;
using corvella::shell::PageProbe;
using Clock = std::chrono::steady_clock;

int calls = 500;
std::string home_folder; // the service's files for the run, removed at the end

// Runs `step` `count` times one after the other (each starts when the previous has answered), timing each.
void chain(int count, std::function<void(PageProbe::Done)> step, std::function<void(std::vector<double>)> finished)
{
    auto samples = std::make_shared<std::vector<double>>();
    auto next = std::make_shared<std::function<void()>>();
    *next = [=] {
        if (static_cast<int>(samples->size()) == count) {
            finished(*samples);
            *next = nullptr;
            return;
        }
        const auto started = Clock::now();
        step([=](std::expected<std::string, std::string> answer) {
            if (!answer) {
                std::fprintf(stderr, "script failed: %s\n", answer.error().c_str());
                std::_Exit(1);
            }
            samples->push_back(elapsed_ms(started));
            (*next)();
        });
    };
    (*next)();
}

void measure(PageProbe& page)
{
    // The page's side of the bridge, as the page's own bundle speaks it.
    const std::string page_bridge =
        "if (!window.__benchInvoke) {"
        "  const pending = new Map(); let next = 1;"
        "  window.addEventListener('message', (event) => {"
        "    const m = event.data;"
        "    if (event.source === window && m && m.corvella === 'reply' && pending.has(m.id)) {"
        "      pending.get(m.id)(m); pending.delete(m.id);"
        "    }"
        "  });"
        "  window.__benchInvoke = (cmd, args) => new Promise((resolve) => {"
        "    const id = 'bench-' + next++; pending.set(id, resolve);"
        "    window.postMessage({ corvella: 'request', id, kind: 'invoke', cmd, args }, window.location.origin);"
        "  });"
        "}"
        "return 1;";
    const std::string invoke_once =
        "return await window.__benchInvoke('is_shortcut_valid', { shortcut: 'shift+ctrl+T' });";
    // The page's clock is coarse (1 ms), so the page times the whole series and gives the mean.
    const std::string page_side_loop = "const started = performance.now();"
                                       "for (let i = 0; i < " +
                                       std::to_string(calls) +
                                       "; i++) {"
                                       "  await window.__benchInvoke('is_shortcut_valid', { shortcut: 'ctrl+A' });"
                                       "}"
                                       "return (performance.now() - started) / " +
                                       std::to_string(calls) + ";";
    // Install the page's side, then warm both paths up.
    chain(
        100, [&page, page_bridge](PageProbe::Done done) { page.call_async(page_bridge, std::move(done)); },
        [&page, invoke_once, page_side_loop](std::vector<double>) {
            chain(
                calls, [&page](PageProbe::Done done) { page.evaluate("1", std::move(done)); },
                [&page, invoke_once, page_side_loop](std::vector<double> bare) {
                    chain(
                        calls, [&page, invoke_once](PageProbe::Done done) { page.call_async(invoke_once, std::move(done)); },
                        [&page, bare, page_side_loop](std::vector<double> with_command) {
                            page.call_async(page_side_loop, [bare, with_command](std::expected<std::string, std::string> json) {
                                const double page_mean = nlohmann::json::parse(json.value_or("0")).get<double>();
                                const auto b = corvella::bench::figures(bare);
                                const auto c = corvella::bench::figures(with_command);
                                std::printf("Bridge round trips, %d calls each, one run:\n", calls);
                                corvella::bench::print_row("bare script evaluation (service -> page)", b);
                                corvella::bench::print_row("evaluation that awaits one command", c);
                                std::printf("  %-44s mean   %8.3f ms\n", "command alone, timed inside the page", page_mean);
                                std::printf("  command alone / bare evaluation: %.2f\n", page_mean / b.median_ms);
                                std::printf("  goal, command round trip under 1 ms: %s\n", page_mean < 1.0 ? "met" : "NOT met");
                                std::fflush(stdout);
                                std::error_code ignored;
                                std::filesystem::remove_all(home_folder, ignored);
                                std::_Exit(0);
                            });
                        });
                });
        });
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1) {
        calls = std::max(10, std::atoi(argv[1]));
    }
    // The service keeps its files in a home of its own for the run.
    char folder[] = "/tmp/corvella-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        return 1;
    }
    home_folder = folder;
    ::setenv("XDG_CONFIG_HOME", (std::string(folder) + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (std::string(folder) + "/data").c_str(), 1);

    corvella::shell::ShellConfig config{
        .context = &corvella::config::build_app_context(),
        .on_page_loaded = measure,
    };
    return corvella::shell::run(
        config, [](corvella::App& app) { return corvella::setup(app); },
        [](corvella::App& app, std::string_view command, const nlohmann::json& arguments) -> corvella::CommandAnswer {
            if (auto answer = corvella::dispatch_command(app, command, arguments)) {
                return std::move(*answer);
            }
            return std::unexpected(corvella::command_not_found_text(command));
        });
}
