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

#include <fcntl.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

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

// Milliseconds from the start of the program to the yellow probe, or nothing when it never came.
std::optional<double> one_start(Display* display, const Program& program)
{
    std::vector<std::string> env_text = {"HOME=" + program.home.string(),
                                         "XDG_CONFIG_HOME=" + (program.home / ".config").string(),
                                         "XDG_DATA_HOME=" + (program.home / ".local/share").string(),
                                         "XDG_CACHE_HOME=" + (program.home / ".cache").string()};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (!text.starts_with("HOME=") && !text.starts_with("XDG_CONFIG_HOME=") && !text.starts_with("XDG_DATA_HOME=") &&
            !text.starts_with("XDG_CACHE_HOME=")) {
            env_text.push_back(text);
        }
    }
    std::vector<char*> env;
    for (auto& text : env_text) {
        env.push_back(text.data());
    }
    env.push_back(nullptr);
    std::vector<std::string> args_text = program.argv;
    std::vector<char*> args;
    for (auto& text : args_text) {
        args.push_back(text.data());
    }
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto started = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "cannot start %s\n", args[0]);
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
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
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
    fs::create_directories(corvella.home);
    fs::create_directories(bare.home);

    Program page{"bare web view to our sign-in page painted", bare.argv, work / "page"};
    std::vector<std::pair<Program*, std::vector<double>>> runs = {{&corvella, {}}, {&bare, {}}};
    if (argc > 4) {
        page.argv = {bare.argv[0], (page.home / ".local/share/bare").string(), fs::absolute(argv[4]).string()};
        fs::create_directories(page.home);
        runs.emplace_back(&page, std::vector<double>{});
    }
    for (int round = -1; round < rounds; ++round) {
        for (auto& [program, samples] : runs) {
            const auto ms = one_start(display, *program);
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
