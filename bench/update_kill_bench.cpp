// The install killed at many moments: an installed copy of this build (old version) is offered a signed
// package of a newer one by the stand-in service; the real updater (a child process, check then
// download_and_install) is sent SIGKILL after a delay spread over the whole install (download,
// verification, extraction, swap) and a little beyond. After each kill the tool looks at what was left
// (which version the program's folder holds, byte for byte, and what lies beside it or in the temporary
// folder), then starts the program the way a user would and waits for its setup, and checks that the
// start removed what the kill left. Prints the counts; the exit status is 1 when any kill left a folder
// that is neither version, a program that did not start, or a leftover that the start did not remove.
//
//   build/test/bench_update_kills [kills] [--no-start]
//
// The start needs a display and a D-Bus session (scripts/lib/in-session); --no-start runs the sweep that
// the program runs at start instead of starting it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/bench_support.hpp"
#include "build_settings.hpp"
#include "platform/updater/manifest.hpp"
#include "platform/updater/updater.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/stand_in_service.hpp"

namespace fs = std::filesystem;
using namespace corvella;
using namespace std::chrono_literals;

namespace {

// Every file under the folder with its bytes' hash, folders marked as such.
using Tree = std::map<std::string, std::size_t>;
Tree tree_of(const fs::path& folder)
{
    Tree tree;
    std::error_code error;
    for (fs::recursive_directory_iterator walk(folder, error), end; !error && walk != end; walk.increment(error)) {
        const auto name = fs::relative(walk->path(), folder).string();
        tree[name] = walk->is_directory() ? 0 : std::hash<std::string>{}(test::read_file(walk->path())) | 1U;
    }
    return tree;
}

// Our update files in the temporary folder and beside the program's folder.
std::vector<std::string> leftovers(const fs::path& temporary, const fs::path& beside)
{
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(temporary, error)) {
        found.push_back("tmp/" + entry.path().filename().string());
    }
    for (const auto& entry : fs::directory_iterator(beside, error)) {
        if (entry.path().filename() != "corvella") {
            found.push_back(entry.path().filename().string());
        }
    }
    std::ranges::sort(found);
    return found;
}

// The child: one check and one install, as the program's dialog makes them.
int install_child(const fs::path& folder, const std::string& origin)
{
    updater::Updater installer(updater::UpdaterSettings{
        .endpoints = {origin + "/releases/{{target}}/{{arch}}/{{current_version}}"},
        .pubkey = std::string(build::updater_pubkey),
        .current_version = "0.1.11",
        .program_folder = folder,
    });
    const auto found = installer.check();
    if (!found || !*found) {
        std::fprintf(stderr, "no update found: %s\n", found ? "none" : found.error().message.c_str());
        return 2;
    }
    const auto installed = installer.download_and_install((*found)->handle, {});
    if (!installed) {
        std::fprintf(stderr, "not installed: %s\n", installed.error().message.c_str());
        return 1;
    }
    return 0;
}

pid_t spawn_child(const char* self, const fs::path& folder, const std::string& origin, const fs::path& temporary)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("TMPDIR", temporary.c_str(), 1);
        ::execl(self, self, "--child", folder.c_str(), origin.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

// Starts the installed program as a user would and waits for its setup, and then (up to 10 s) for `done`;
// ends it then. True when it got through its setup.
bool starts(const fs::path& folder, const fs::path& home, const fs::path& temporary, const fs::path& output,
            const std::function<bool()>& done)
{
    fs::create_directories(output);
    fs::create_directories(home);
    test::Process program({(folder / "corvella").string()},
                          {{"HOME", home.string()},
                           {"XDG_CONFIG_HOME", (home / "config").string()},
                           {"XDG_DATA_HOME", (home / "data").string()},
                           {"TMPDIR", temporary.string()}},
                          output);
    const bool set_up = test::eventually(
        [&] { return program.standard_output().find("Entering setup function") != std::string::npos || !program.running(); },
        20s);
    const bool ok = set_up && program.running();
    if (ok) {
        test::eventually(done, 10s);
    }
    program.terminate();
    program.wait_for_exit(5s);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string_view(argv[1]) == "--child") {
        return install_child(argv[2], argv[3]);
    }
    int kills = 60;
    bool start_program = true;
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument(argv[index]);
        if (argument == "--no-start") {
            start_program = false;
        } else {
            kills = std::atoi(argv[index]);
        }
    }
    const std::string self = fs::read_symlink("/proc/self/exe").string();

    char pattern[] = "/tmp/corvella-bench-kills-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        return 1;
    }
    const fs::path work = pattern;
    const fs::path old_tree = work / "old";
    const fs::path new_tree = work / "new";
    fs::create_directories(old_tree);
    fs::copy_file(CORVELLA_BUILT_PROGRAM, old_tree / "corvella");
    fs::copy(fs::path(CORVELLA_BUILT_PROGRAM).parent_path() / "resources", old_tree / "resources",
             fs::copy_options::recursive);
    // Both versions as an install lays them out, with the list of their files.
    if (!updater::write_manifest(old_tree)) {
        return 1;
    }
    fs::copy(old_tree, new_tree, fs::copy_options::recursive);
    {
        std::ofstream(new_tree / "corvella", std::ios::binary | std::ios::app) << "corvella 0.1.12\n";
        std::ofstream(new_tree / "resources" / "RELEASE") << "0.1.12\n";
    }
    if (!updater::write_manifest(new_tree)) {
        return 1;
    }
    const Tree old_files = tree_of(old_tree);
    const Tree new_files = tree_of(new_tree);

    test::StandInService service({.port = 0});
    if (!service.started()) {
        std::fprintf(stderr, "the stand-in service did not start\n");
        return 1;
    }
    const std::string url = service.origin() + "/packages/corvella.tar.gz";
    const auto released = test::run_command({CORVELLA_RELEASE_SCRIPT, "--tree", new_tree.string(), "--version", "0.1.12",
                                             "--key", CORVELLA_UPDATER_TEST_KEY, "--url", url, "--out",
                                             (work / "release").string()});
    if (released.exit_code != 0) {
        std::fprintf(stderr, "cannot make the release: %s\n", released.output.c_str());
        return 1;
    }
    fs::path package;
    for (const auto& entry : fs::directory_iterator(work / "release")) {
        if (entry.path().extension() == ".gz") {
            package = entry.path();
        }
    }
    service.serve_file("/packages/corvella.tar.gz", package);
    service.set_release(200, test::read_file(work / "release" / "release.json"));

    const fs::path prefix = work / "prefix";
    const fs::path folder = prefix / "lib" / "corvella";
    const fs::path temporary = work / "tmp";
    const auto fresh_install = [&] {
        fs::remove_all(prefix);
        fs::remove_all(temporary);
        fs::create_directories(folder.parent_path());
        fs::create_directories(temporary);
        fs::copy(old_tree, folder, fs::copy_options::recursive);
    };

    // The whole install, uninterrupted, three times: the span the kills are spread over.
    std::vector<double> whole;
    for (int round = 0; round < 3; ++round) {
        fresh_install();
        const auto begun = std::chrono::steady_clock::now();
        const pid_t child = spawn_child(self.c_str(), folder, service.origin(), temporary);
        int status = 0;
        ::waitpid(child, &status, 0);
        whole.push_back(bench::elapsed_ms(begun));
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || tree_of(folder) != new_files) {
            std::fprintf(stderr, "an uninterrupted install did not install the new version\n");
            return 1;
        }
    }
    const double span_ms = bench::figures(whole).median_ms;
    std::printf("package %.1f MB; an uninterrupted install takes %.0f ms (median of 3); %d kills, a third each "
                "over 0-110 %%, 50-110 %% and 85-105 %% of that\n\n",
                static_cast<double>(fs::file_size(package)) / 1e6, span_ms, kills);

    std::map<std::string, int> outcomes;
    std::map<std::string, int> left_kinds;
    int failures = 0;
    int completed = 0;
    for (int kill = 0; kill < kills; ++kill) {
        fresh_install();
        // A third of the kills over the whole span, a third over its second half (extraction, flush, swap)
        // and a third close to its end (the swap and the removal of the old folder), where the moments that
        // matter are shortest.
        const int third = std::max(1, kills / 3);
        const int group = std::min(kill / third, 2);
        const int within = kill - group * third;
        const int of = group < 2 ? third : kills - 2 * third;
        const double from[] = {0.0, 0.5, 0.85};
        const double to[] = {1.1, 1.1, 1.05};
        const double share = from[group] + (to[group] - from[group]) * (within + 0.5) / of;
        const auto delay = std::chrono::duration<double, std::milli>(span_ms * share);
        const pid_t child = spawn_child(self.c_str(), folder, service.origin(), temporary);
        std::this_thread::sleep_for(delay);
        int status = 0;
        const bool ended_before = ::waitpid(child, &status, WNOHANG) == child;
        if (!ended_before) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        } else {
            ++completed;
        }
        const Tree now = tree_of(folder);
        const std::string version = now == old_files ? "old" : now == new_files ? "new" : "neither";
        const auto left = leftovers(temporary, folder.parent_path());
        std::string kinds;
        for (const auto& name : left) {
            kinds += name.starts_with("tmp/") ? "download " : name.find(".update-") != std::string::npos ? "staging " : "other ";
        }
        ++left_kinds[kinds.empty() ? "nothing" : kinds];

        bool started = true;
        if (start_program) {
            // The program sweeps on a worker at start: it is given the time to.
            started = starts(folder, work / "home", temporary, work / fmt::format("start-{}", kill),
                             [&] { return leftovers(temporary, folder.parent_path()).empty(); });
        } else {
            updater::remove_stale_update_files(temporary, folder);
        }
        const auto after = leftovers(temporary, folder.parent_path());
        const bool swept = after.empty();
        ++outcomes[version];
        const bool good = version != "neither" && started && swept;
        failures += good ? 0 : 1;
        std::printf("kill %3d at %7.1f ms: %-7s %-3s  left: %-20s  started: %-3s  after the start: %s\n", kill + 1,
                    delay.count(), ended_before ? "(ended)" : "", version.c_str(),
                    kinds.empty() ? "nothing" : kinds.c_str(), started ? "yes" : "NO", swept ? "clean" : "NOT CLEAN");
        std::fflush(stdout);
    }

    std::printf("\n%d kills (%d of them after the install had ended): old version %d, new version %d, neither %d; "
                "%d with a problem\n",
                kills, completed, outcomes["old"], outcomes["new"], outcomes["neither"], failures);
    for (const auto& [kinds, count] : left_kinds) {
        std::printf("  left behind: %-24s %d\n", kinds.c_str(), count);
    }
    if (failures == 0) {
        fs::remove_all(work);
    } else {
        std::printf("kept for a look: %s\n", work.c_str());
    }
    return failures == 0 ? 0 : 1;
}
