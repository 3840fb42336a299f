// A command's round trip through the page's bridge (page -> service -> page), measured side by side with
// a bare round trip of the web view's own script messages in the same run. Needs a display (run under
// Xvfb) and a D-Bus session.
//
//   bench_bridge [calls]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/page_probe.hpp"
#include "wiring/desktop_app.hpp"

namespace {

using corvella::bench::PageProbe;

int calls = 500;
std::string home_folder; // the service's files for the run, removed at the end

// A loop of `count` awaited calls, timed inside the page (its clock is coarse, 1 ms, so the loop is timed
// whole); its value is the mean round trip in milliseconds.
std::string timed_loop(int count, const std::string& call)
{
    return "const started = performance.now();"
           "for (let i = 0; i < " + std::to_string(count) + "; i++) {" + call + "}"
           "return (performance.now() - started) / " + std::to_string(count) + ";";
}

double mean_of(const std::expected<std::string, std::string>& json)
{
    if (!json) {
        std::fprintf(stderr, "script failed: %s\n", json.error().c_str());
        std::_Exit(1);
    }
    return nlohmann::json::parse(*json).get<double>();
}

double median_of(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void measure(PageProbe& page)
{
    // The page's side of the bridge, as the page's own bundle speaks it.
    const std::string page_bridge =
        "if (!window.__benchInvoke) {"
        "  const pending = new Map(); let next = 1;"
        "  window.addEventListener('corvella:message', (event) => {"
        "    const m = JSON.parse(event.detail);"
        "    if (m && m.corvella === 'reply' && pending.has(m.id)) {"
        "      pending.get(m.id)(m); pending.delete(m.id);"
        "    }"
        "  });"
        "  window.__benchInvoke = (command, args) => new Promise((resolve) => {"
        "    const id = next++; pending.set(id, resolve);"
        "    const detail = JSON.stringify({ corvella: 'request', id, kind: 'invoke', command, args });"
        "    window.dispatchEvent(new CustomEvent('corvella:request', { detail }));"
        "  });"
        "}"
        "return 1;";
    // Run in the bridge's world: the bare round trip of the web view's script messages (the service
    // answers a message it does not know at once), and the same command as the page's sent straight.
    const std::string bare =
        "await window.webkit.messageHandlers.corvella.postMessage(null).catch(() => 0);";
    const std::string straight =
        "await window.webkit.messageHandlers.corvella.postMessage("
        "  JSON.stringify({ kind: 'invoke', command: 'is_shortcut_valid', args: { shortcut: 'ctrl+A' } }));";
    const std::string through_page = "await window.__benchInvoke('is_shortcut_valid', { shortcut: 'ctrl+A' });";

    // Blocks of each kind in turn, so that a slow moment of the machine falls on all of them alike.
    constexpr int blocks = 5;
    const int per_block = std::max(2, calls / blocks);
    struct Series {
        std::vector<double> bare, straight, through_page;
    };
    auto series = std::make_shared<Series>();
    auto steps = std::make_shared<std::vector<std::function<void(std::function<void()>)>>>();
    steps->push_back([&page, page_bridge](std::function<void()> next) {
        page.call_async(page_bridge, [next](auto) { next(); });
    });
    // Warm every path up before timing it.
    steps->push_back([&page, bare, per_block](std::function<void()> next) {
        page.call_async_in_bridge_world(timed_loop(per_block, bare), [next](auto) { next(); });
    });
    steps->push_back([&page, through_page, per_block](std::function<void()> next) {
        page.call_async(timed_loop(per_block, through_page), [next](auto) { next(); });
    });
    for (int block = 0; block < blocks; ++block) {
        steps->push_back([&page, series, bare, per_block](std::function<void()> next) {
            page.call_async_in_bridge_world(timed_loop(per_block, bare), [series, next](auto json) {
                series->bare.push_back(mean_of(json));
                next();
            });
        });
        steps->push_back([&page, series, straight, per_block](std::function<void()> next) {
            page.call_async_in_bridge_world(timed_loop(per_block, straight), [series, next](auto json) {
                series->straight.push_back(mean_of(json));
                next();
            });
        });
        steps->push_back([&page, series, through_page, per_block](std::function<void()> next) {
            page.call_async(timed_loop(per_block, through_page), [series, next](auto json) {
                series->through_page.push_back(mean_of(json));
                next();
            });
        });
    }
    steps->push_back([series, per_block](std::function<void()>) {
        const double bare_ms = median_of(series->bare);
        const double straight_ms = median_of(series->straight);
        const double page_ms = median_of(series->through_page);
        std::printf("Command round trip against a bare script-message round trip, %d blocks of %d calls each,\n"
                    "timed inside the page (median of the block means):\n",
                    blocks, per_block);
        std::printf("  %-66s %8.3f ms\n", "bare script message (bridge world -> service -> bridge world)", bare_ms);
        std::printf("  %-66s %8.3f ms\n", "is_shortcut_valid sent straight as a script message", straight_ms);
        std::printf("  %-66s %8.3f ms\n", "is_shortcut_valid through the page's bridge (page -> service -> page)",
                    page_ms);
        const double ratio = page_ms / bare_ms;
        std::printf("  command through the page / bare script message: %.2f; goal: at most 1.2 (%s)\n", ratio,
                    ratio <= 1.2 ? "met" : "not met");
        std::fflush(stdout);
        std::error_code ignored;
        std::filesystem::remove_all(home_folder, ignored);
        std::_Exit(0);
    });
    auto run = std::make_shared<std::function<void(std::size_t)>>();
    *run = [steps, run](std::size_t at) { (*steps)[at]([steps, run, at] { (*run)(at + 1); }); };
    (*run)(0);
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

    corvella::bench::when_page_loaded("main", measure);
    return corvella::serve(false);
}
