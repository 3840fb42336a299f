// The updater's local work on a real package (this build's program and resources), each next to the
// same work done by the standard tools in the same run: the signature check beside `minisign -V`, the
// extraction beside `tar -xzf`, and the whole install (extract, swap, remove the old folder) beside
// `tar -xzf` + two `mv` + `rm -rf`. Prints figures and ratios; never passes or fails.
//
//   build/test/bench_updater [rounds]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/bench_support.hpp"
#include "build_settings.hpp"
#include "platform/updater/manifest.hpp"
#include "platform/updater/minisign.hpp"
#include "platform/updater/package.hpp"
#include "support/files.hpp"

namespace fs = std::filesystem;
using namespace corvella;

namespace {

// Wraps the path in single quotes so the shell takes it as one word. Each single quote inside
// becomes '\'' (close, escaped quote, reopen), so a'b gives 'a'\''b'.
std::string quoted(const fs::path& path)
{
    std::string text = "'";
    for (const char c : path.string()) {
        text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return text + "'";
}

// True only when std::system reports 0. A command that exits non-zero, or cannot be run, counts as
// a failed round.
bool shell(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

// Times `work` `rounds` times, running `prepare` (untimed) before each.
bench::Figures timed(int rounds, const std::function<void()>& prepare, const std::function<bool()>& work)
{
    std::vector<double> samples;
    for (int round = 0; round < rounds; ++round) {
        // Runs before the clock starts, so resetting folders never counts toward a sample.
        prepare();
        const auto start = std::chrono::steady_clock::now();
        // One failed round ends the whole process with status 1, before the work folder is
        // removed.
        if (!work()) {
            std::fprintf(stderr, "a round failed\n");
            std::exit(1);
        }
        samples.push_back(bench::elapsed_ms(start));
    }
    return bench::figures(samples);
}

void compare(const char* title, const bench::Figures& ours, const char* floor_name, const bench::Figures& floor)
{
    std::printf("%s\n", title);
    bench::print_row("ours", ours);
    bench::print_row(floor_name, floor);
    // Below 1 means ours is faster. For example, a median of 3 ms against 6 ms prints 0.50.
    std::printf("  ratio (median, ours / floor): %.2f\n\n", ours.median_ms / floor.median_ms);
}

} // namespace

int main(int argc, char** argv)
{
    // atoi turns a non-numeric argument into 0, and then no round runs.
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 10;
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable array. The
    // folder it makes holds every file of the run.
    char pattern[] = "/tmp/corvella-bench-updater-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        return 1;
    }
    const fs::path work = pattern;
    const fs::path tree = work / "tree";
    const fs::path package = work / "package.tar.gz";
    const fs::path signature = work / "package.tar.gz.minisig";
    // The public key file for `minisign -V` is taken to sit beside the test secret key.
    const fs::path public_key = fs::path(CORVELLA_UPDATER_TEST_KEY).parent_path() / "updater.pub";
    fs::create_directories(tree);
    fs::copy_file(CORVELLA_BUILT_PROGRAM, tree / "corvella");
    fs::copy(fs::path(CORVELLA_BUILT_PROGRAM).parent_path() / "resources", tree / "resources", fs::copy_options::recursive);
    // As an install lays the folder out: with the list of its files, without which no update installs.
    if (!updater::write_manifest(tree)) {
        return 1;
    }
    // Packing `.` from inside the tree stores relative paths, so extraction puts the program and
    // resources at the top of the target folder. The package is then signed with the test key.
    if (!shell("tar -czf " + quoted(package) + " -C " + quoted(tree) + " .") ||
        !shell("minisign -S -s " + quoted(CORVELLA_UPDATER_TEST_KEY) + " -m " + quoted(package) + " -x " +
               quoted(signature) + " -t bench >/dev/null")) {
        std::fprintf(stderr, "cannot make and sign the package (tar, minisign)\n");
        return 1;
    }
    std::printf("package: %.1f MB compressed, %.1f MB of program; %d rounds\n\n",
                static_cast<double>(fs::file_size(package)) / 1e6,
                static_cast<double>(fs::file_size(tree / "corvella")) / 1e6, rounds);

    // Our check uses the key built into the program, while `minisign -V` reads updater.pub. The
    // run only completes when both verify the test key's signature.
    const auto key = updater::parse_public_key_base64(build::updater_pubkey);
    // Read once, outside the timed rounds, so our side times only the verification.
    const std::string signature_text = test::read_file(signature);
    const auto nothing = [] {};
    compare("a) signature check (BLAKE2b-512 of the package, Ed25519)",
            timed(rounds, nothing, [&] { return updater::verify_file(*key, signature_text, package).has_value(); }),
            "minisign -V (a process)",
            timed(rounds, nothing, [&] {
                return shell("minisign -V -q -p " + quoted(public_key) + " -m " + quoted(package) + " -x " +
                             quoted(signature));
            }));

    const fs::path staging = work / "staging";
    // Each extraction starts from an empty folder, so both sides write the same files every round.
    const auto fresh_staging = [&] {
        fs::remove_all(staging);
        fs::create_directory(staging);
    };
    compare("b) extraction into a staging folder", timed(rounds, fresh_staging, [&] {
                return updater::extract_package(package, staging).has_value();
            }),
            "tar -xzf", timed(rounds, fresh_staging, [&] {
                return shell("tar -xzf " + quoted(package) + " -C " + quoted(staging));
            }));

    const fs::path folder = work / "prefix" / "lib" / "corvella";
    // Rebuilds the installed folder from the tree before each round, so every install replaces a
    // complete old folder.
    const auto fresh_install = [&] {
        fs::remove_all(work / "prefix");
        fs::create_directories(folder.parent_path());
        fs::copy(tree, folder, fs::copy_options::recursive);
    };
    const fs::path aside = work / "prefix" / "lib" / "old";
    const fs::path next = work / "prefix" / "lib" / "next";
    compare("c) whole install: extract, swap, remove the old folder", timed(rounds, fresh_install, [&] {
                return updater::install_package(package, folder).has_value();
            }),
            "tar -xzf, mv, mv, rm -rf", timed(rounds, fresh_install, [&] {
                // The && chain stops at the first failing step. It makes the new folder, extracts
                // into it, moves the old folder aside, moves the new one in and deletes the old.
                return shell("mkdir " + quoted(next) + " && tar -xzf " + quoted(package) + " -C " + quoted(next) +
                             " && mv " + quoted(folder) + " " + quoted(aside) + " && mv " + quoted(next) + " " +
                             quoted(folder) + " && rm -rf " + quoted(aside));
            }));

    // Reached only when every round succeeded.
    fs::remove_all(work);
    return 0;
}
