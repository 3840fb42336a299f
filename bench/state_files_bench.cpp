// The start's file reads (settings.json, shortcuts.json, the token file: what comes before the state is
// set up) with hostile files in the configuration folder, next to a normal start in the same run. Each
// start runs in a fresh process of this program, so that its peak memory is its own.
//
//     bench_state_files [rounds]
//
// Prints, per case, the median time to the state and the peak resident memory, and both as differences
// from the normal start. Goal: at most 1 s and 50 MB more than the normal start.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "settings/settings_manager.hpp"
#include "settings/token_file.hpp"
#include "shortcuts/shortcut_manager.hpp"

namespace {

using namespace corvella;
namespace stdfs = std::filesystem;

constexpr long long gib = 1024LL * 1024 * 1024;
constexpr long long mib = 1024LL * 1024;

void write_text(const stdfs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A file of `size` zero bytes that takes no room on the disk.
void write_zeros(const stdfs::path& path, long long size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::ftruncate(fd, size) != 0) {
        std::perror(path.c_str());
        std::exit(2);
    }
    ::close(fd);
}

// `before` (which ends where a value starts) and then objects nested in an unknown member's value, up to
// `size` bytes.
std::string nested_unknown(const std::string& before, long long size)
{
    std::string text = before;
    while (static_cast<long long>(text.size()) < size) {
        text += "{\"unknown\":";
    }
    return text;
}

std::string long_unknown_list(const std::string& before, const std::string& after, long long size)
{
    std::string text = before + "\"unknown\":[1";
    while (static_cast<long long>(text.size()) < size) {
        text += ",1";
    }
    return text + "]," + after;
}

const std::string settings_text = R"({"sound_enabled":true,"cursor_enabled":true,"system_prompt":"Be brief."})";

std::string shortcuts_text()
{
    std::string text = R"({"shortcuts":[)";
    for (int index = 1; index <= 12; ++index) {
        text += (index == 1 ? "" : ",") + std::string(R"({"shortcut":"control+F)") + std::to_string(index) +
            R"(","prompt":"Prompt )" + std::to_string(index) + "\"}";
    }
    return text + "]}";
}

struct Case {
    std::string name;
    std::function<void(const stdfs::path& folder)> spoil; // replaces one file of a normal folder
};

std::vector<Case> cases()
{
    return {
        {"normal start", [](const stdfs::path&) {}},
        {"settings.json: 1 GiB of zero bytes", [](const stdfs::path& f) { write_zeros(f / "settings.json", gib); }},
        {"shortcuts.json: 1 GiB of zero bytes", [](const stdfs::path& f) { write_zeros(f / "shortcuts.json", gib); }},
        {"corvella_token: 1 GiB of zero bytes", [](const stdfs::path& f) { write_zeros(f / "corvella_token", gib); }},
        {"settings.json: 20 MiB of nested unknown members",
         [](const stdfs::path& f) { write_text(f / "settings.json", nested_unknown(R"({"sound_enabled":true,"cursor_enabled":true,"x":)", 20 * mib)); }},
        {"shortcuts.json: 30 MiB of nested unknown members",
         [](const stdfs::path& f) {
             write_text(f / "shortcuts.json", nested_unknown(R"({"shortcuts":[{"shortcut":"F1","prompt":"x","x":)", 30 * mib));
         }},
        {"shortcuts.json: 30 MiB unknown list beside the list",
         [](const stdfs::path& f) { write_text(f / "shortcuts.json", long_unknown_list("{", shortcuts_text().substr(1), 30 * mib)); }},
        {"settings.json: a named pipe",
         [](const stdfs::path& f) { stdfs::remove(f / "settings.json"); ::mkfifo((f / "settings.json").c_str(), 0600); }},
        {"shortcuts.json: a named pipe",
         [](const stdfs::path& f) { stdfs::remove(f / "shortcuts.json"); ::mkfifo((f / "shortcuts.json").c_str(), 0600); }},
        {"corvella_token: a named pipe",
         [](const stdfs::path& f) { stdfs::remove(f / "corvella_token"); ::mkfifo((f / "corvella_token").c_str(), 0600); }},
    };
}

// In the child: what the start does with the three files before the state is set up; prints the time it
// took (ms) and the peak resident memory (KiB).
int load_state(const stdfs::path& folder)
{
    const auto started = std::chrono::steady_clock::now();
    SettingsManager settings(folder);
    ShortcutManager shortcuts{.config_dir = folder, .shortcuts = {}};
    const bool shortcuts_read = shortcuts.load().has_value();
    const bool settings_read = settings.load().has_value();
    const bool token_read = read_token_file(folder).has_value();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    // The peak of this process image alone (the rusage figure keeps the forking parent's across exec).
    long peak_kib = 0;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) {
            peak_kib = std::atol(line.c_str() + 6);
        }
    }
    std::printf("%.3f %ld %d%d%d\n", ms, peak_kib, settings_read, shortcuts_read, token_read);
    return 0;
}

struct Figure {
    double ms = 0;
    long kib = 0;
    std::string read; // which files were read: settings, shortcuts, token
};

Figure run_child(const stdfs::path& self, const stdfs::path& folder)
{
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) {
        std::exit(2);
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipe_ends[1], STDOUT_FILENO);
        ::close(pipe_ends[0]);
        ::execl(self.c_str(), self.c_str(), "--load", folder.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    ::close(pipe_ends[1]);
    std::string output;
    char buffer[256];
    for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
        output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    Figure figure;
    char read[8] = {};
    if (std::sscanf(output.c_str(), "%lf %ld %7s", &figure.ms, &figure.kib, read) != 3) {
        std::fprintf(stderr, "the start did not finish: %s\n", output.c_str());
        std::exit(2);
    }
    figure.read = read;
    return figure;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--load") {
        return load_state(argv[2]);
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const stdfs::path self = stdfs::read_symlink("/proc/self/exe");
    char pattern[] = "/tmp/corvella-bench-state-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        return 2;
    }
    const stdfs::path scratch = pattern;

    std::printf("%-52s %10s %10s %12s %12s  read (settings, shortcuts, token)\n", "case", "ms", "peak MB",
                "+ms vs normal", "+MB vs normal");
    Figure normal;
    for (const Case& c : cases()) {
        const stdfs::path folder = scratch / "config";
        stdfs::remove_all(folder);
        stdfs::create_directories(folder);
        write_text(folder / "settings.json", settings_text);
        write_text(folder / "shortcuts.json", shortcuts_text());
        write_text(folder / "corvella_token", "sk-bench-token");
        c.spoil(folder);
        std::vector<Figure> figures;
        for (int round = 0; round < rounds; ++round) {
            figures.push_back(run_child(self, folder));
        }
        std::sort(figures.begin(), figures.end(), [](const Figure& a, const Figure& b) { return a.ms < b.ms; });
        const Figure median = figures[figures.size() / 2];
        const long peak_kib = std::max_element(figures.begin(), figures.end(), [](const Figure& a, const Figure& b) {
                                  return a.kib < b.kib;
                              })->kib;
        if (c.name == "normal start") {
            normal = median;
            normal.kib = peak_kib;
        }
        std::printf("%-52s %10.1f %10.1f %12.1f %12.1f  %s\n", c.name.c_str(), median.ms, peak_kib / 1024.0,
                    median.ms - normal.ms, (peak_kib - normal.kib) / 1024.0, median.read.c_str());
    }
    stdfs::remove_all(scratch);
    std::printf("Goal: every case within 1000 ms and 50 MB of the normal start.\n");
    return 0;
}
