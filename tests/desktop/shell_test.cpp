// The GTK shell's hand-over of work to the main thread, on a live display: a worker that asks for work on
// the main thread is released however that work ends.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <glib.h>

#include "config/app_config.hpp"
#include "platform/shell/shell.hpp"

namespace corvella {
namespace {

using namespace std::chrono_literals;

constexpr int timed_out = 124;

// What the worker learnt from each of its calls.
struct Outcome {
    std::string thrown;    // the message of what the throwing work threw, as the worker caught it
    bool later_ran = false; // a call after it still runs its work
};

TEST(MainThreadWork, WorkThatThrowsReleasesTheWaitingWorkerWithItsException)
{
    config::AppContext context = config::build_app_context();
    context.windows.clear(); // no window, no page: only the loop
    context.updater = nlohmann::json::object();

    std::promise<Outcome> reported;
    auto outcome = reported.get_future();
    std::thread worker;
    const shell::ShellConfig config{
        .context = &context,
        .started = [&](shell::Shell& shell) -> std::expected<void, int> {
            worker = std::thread([&shell, &reported] {
                Outcome seen;
                try {
                    shell.run_on_main_thread([] { throw std::runtime_error("the main thread's work failed"); });
                } catch (const std::runtime_error& failure) {
                    seen.thrown = failure.what();
                }
                shell.run_on_main_thread([&seen] { seen.later_ran = true; });
                reported.set_value(seen);
                shell.run_on_main_thread([&shell] { shell.exit(0); });
            });
            // A worker left waiting would keep the test running for ever: the loop ends after this long.
            g_timeout_add_seconds(
                10,
                [](gpointer data) -> gboolean {
                    static_cast<shell::Shell*>(data)->exit(timed_out);
                    return G_SOURCE_REMOVE;
                },
                &shell);
            return {};
        },
        .spawn = [](std::function<void()> task) { std::thread(std::move(task)).detach(); },
    };
    const int code = shell::run(config);

    if (outcome.wait_for(0s) != std::future_status::ready) {
        worker.detach(); // it waits for ever
        FAIL() << "the worker was never released";
    }
    worker.join();
    EXPECT_EQ(code, 0);
    const Outcome seen = outcome.get();
    EXPECT_EQ(seen.thrown, "the main thread's work failed");
    EXPECT_TRUE(seen.later_ran);
}

} // namespace
} // namespace corvella
