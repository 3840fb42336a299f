// Start-up to the sign-in page painted, next to a bare web-view window painting a one-line page, and the
// page's size as the executable stores it.
//
//   bench_startup CORVELLA BARE [rounds [PAGE_FOLDER]]
//
// With PAGE_FOLDER (the built page, ui-dist of the build folder) a third row shows the bare window
// painting our sign-in page: what the page costs apart from the program around it.
//
// Each round starts one program, watches the screen (the X server's own pixels, polled every 0.5 ms) until
// the point where the sign-in page draws its "Sign in" button turns the accent yellow, then ends the
// program with SIGTERM. The bare window's page is yellow all over. Both programs keep one home folder of
// their own for the whole run, as a user's does; one unmeasured round each comes first. The programs
// alternate, so a slower moment of the machine hits both.
#include "bench/bench_support.hpp"
#include "platform/shell/resources.hpp"
#include "support/process.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using corvella::bench::elapsed_ms;
using corvella::bench::figures;
using corvella::bench::print_row;
namespace fs = std::filesystem;

// A point of the "Sign in" button left of its text, in an 800 x 600 window at the top left corner.
constexpr int probe_x = 260;
constexpr int probe_y = 368;
constexpr auto give_up = std::chrono::seconds(30);

bool yellow_at_probe(Display* display)
{
    XImage* image = XGetImage(display, DefaultRootWindow(display), probe_x, probe_y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) {
        return false;
    }
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    const unsigned red = (pixel >> 16) & 0xff;
    const unsigned green = (pixel >> 8) & 0xff;
    const unsigned blue = pixel & 0xff;
    return red > 220 && green > 220 && blue < 140;
}

struct Program {
    std::string name;
    std::vector<std::string> argv;
    fs::path home;
};

// Milliseconds from the start of the program to the yellow probe, or nothing when it never came. The
// program's output goes to files in `output`.
std::optional<double> one_start(Display* display, const Program& program, const fs::path& output)
{
    const std::map<std::string, std::string> environment = {
        {"HOME", program.home.string()},
        {"XDG_CONFIG_HOME", (program.home / ".config").string()},
        {"XDG_DATA_HOME", (program.home / ".local/share").string()},
        {"XDG_CACHE_HOME", (program.home / ".cache").string()},
    };
    const auto started = std::chrono::steady_clock::now();
    corvella::test::Process process(program.argv, environment, output);
    if (process.id() <= 0) {
        std::fprintf(stderr, "cannot start %s\n", program.argv[0].c_str());
        return std::nullopt;
    }
    std::optional<double> painted;
    while (std::chrono::steady_clock::now() - started < give_up) {
        if (yellow_at_probe(display)) {
            painted = elapsed_ms(started);
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    process.terminate();
    process.wait_for_exit(give_up);
    // Until the window has gone from the screen.
    while (yellow_at_probe(display)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return painted;
}

void print_page_size()
{
    std::size_t stored = 0;
    std::size_t plain = 0;
    std::size_t first_load_stored = 0;
    for (const auto& resource : corvella::shell::all_resources()) {
        stored += resource.compressed.size();
        plain += resource.plain_size;
        // What the sign-in page needs: the document, its scripts and style sheet (not the logo or icon).
        if (resource.path == "/index.html" || resource.path.ends_with(".js") || resource.path.ends_with(".css")) {
            first_load_stored += resource.compressed.size();
        }
    }
    std::printf("The page as the executable stores it (Brotli)\n");
    std::printf("  every file        %8zu bytes stored, %8zu bytes served\n", stored, plain);
    std::printf("  document, scripts and style sheet %8zu bytes stored\n", first_load_stored);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s CORVELLA BARE [rounds [PAGE_FOLDER]]\n", argv[0]);
        return 2;
    }
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 10;
    print_page_size();

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    if (yellow_at_probe(display)) {
        std::fprintf(stderr, "the screen is yellow at the probe already: run on a display of its own\n");
        return 1;
    }
    const fs::path work = fs::temp_directory_path() / ("corvella-startup-" + std::to_string(getpid()));
    Program corvella{"Corvella to the sign-in page painted", {fs::absolute(argv[1]).string()}, work / "corvella"};
    Program bare{"bare web view to a one-line page painted", {fs::absolute(argv[2]).string()}, work / "bare"};
    bare.argv.push_back((bare.home / ".local/share/bare").string());
    const fs::path output = work / "output";
    fs::create_directories(corvella.home);
    fs::create_directories(bare.home);
    fs::create_directories(output);

    Program page{"bare web view to our sign-in page painted", bare.argv, work / "page"};
    std::vector<std::pair<Program*, std::vector<double>>> runs = {{&corvella, {}}, {&bare, {}}};
    if (argc > 4) {
        page.argv = {bare.argv[0], (page.home / ".local/share/bare").string(), fs::absolute(argv[4]).string()};
        fs::create_directories(page.home);
        runs.emplace_back(&page, std::vector<double>{});
    }
    for (int round = -1; round < rounds; ++round) {
        for (auto& [program, samples] : runs) {
            const auto ms = one_start(display, *program, output);
            if (!ms) {
                std::fprintf(stderr, "%s: nothing painted within %lld s\n", program->name.c_str(),
                             static_cast<long long>(give_up.count()));
                fs::remove_all(work);
                return 1;
            }
            if (round >= 0) {
                samples.push_back(*ms);
            }
        }
    }
    fs::remove_all(work);

    std::printf("\nStart to first paint, %d rounds each (after one unmeasured)\n", rounds);
    const auto ours = figures(runs[0].second);
    const auto floor = figures(runs[1].second);
    print_row(corvella.name, ours);
    print_row(bare.name, floor);
    if (runs.size() > 2) {
        print_row(page.name, figures(runs[2].second));
    }
    std::printf("  ratio of medians %.2f, of p90s %.2f (goal: at most 1.2)\n", ours.median_ms / floor.median_ms,
                ours.p90_ms / floor.p90_ms);
    XCloseDisplay(display);
    return 0;
}
