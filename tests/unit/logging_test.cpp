/*
 * Checks the logging layer from outside. format_line renders one record as bracketed UTC date,
 * time, target and upper-case level, then the message. attach opens two files in a folder, one
 * named by its second argument and one called logs.log, and every record reaches both. At attach,
 * each file over 500000 bytes is emptied on its own, and the folders and files are made private to
 * the user. Each test pairs attach with detach_all, so the next attach starts afresh.
 */
#include <gtest/gtest.h>

#include <regex>

#include <sys/stat.h>

#include "base/logging.hpp"
#include "support/temp_folder.hpp"

namespace corvella {
namespace {

using test::mode_of;
using test::read_file;
using test::TempFolder;
using test::write_file;

TEST(LogLine, DateAndTimeInUtcThenTargetThenLevelInCapitals)
{
    // 2026-01-02 03:04:05 UTC, whatever the machine's time zone.
    const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1767323045));
    ::setenv("TZ", "Pacific/Auckland", 1);
    ::tzset();
    struct Case {
        spdlog::level::level_enum level;
        std::string_view line;
    };
    const Case cases[] = {
        {spdlog::level::err, "[2026-01-02][03:04:05][corvella_app_lib][ERROR] disk full"},
        {spdlog::level::warn, "[2026-01-02][03:04:05][corvella_app_lib][WARN] disk full"},
        {spdlog::level::info, "[2026-01-02][03:04:05][corvella_app_lib][INFO] disk full"},
        {spdlog::level::debug, "[2026-01-02][03:04:05][corvella_app_lib][DEBUG] disk full"},
        {spdlog::level::trace, "[2026-01-02][03:04:05][corvella_app_lib][TRACE] disk full"},
    };
    for (const auto& [level, line] : cases) {
        EXPECT_EQ(logging::format_line("corvella_app_lib", level, "disk full", when), line);
    }
}

TEST(LogFiles, EveryRecordReachesBothFilesWhateverItsLevelAndTarget)
{
    TempFolder local;
    // A trace record from a second target must still land in both files, so attach sets no level
    // or target filter.
    ASSERT_TRUE(logging::attach(local / "logs", "Corvella"));
    logging::service().info("Entering setup function");
    logging::get("corvella::other")->trace("fine detail");
    logging::detach_all();

    // regex_match must cover the whole content, so each file holds exactly these two lines and
    // nothing that attach or detach_all writes itself.
    const std::regex expected(R"(\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[corvella_app_lib\]\[INFO\] Entering setup function
\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[corvella::other\]\[TRACE\] fine detail
)");
    for (const char* name : {"Corvella.log", "logs.log"}) {
        const std::string content = read_file(local / "logs" / name);
        EXPECT_TRUE(std::regex_match(content, expected)) << name << ":\n" << content;
    }
}

TEST(LogFiles, AFileOverTheLimitAtStartIsBegunAnewEachOnItsOwn)
{
    TempFolder local;
    const std::string at_limit(500000, 'a');
    const std::string over_limit(500001, 'b');
    write_file(local / "logs/Corvella.log", at_limit);
    write_file(local / "logs/logs.log", over_limit);
    ASSERT_TRUE(logging::attach(local / "logs", "Corvella"));
    logging::service().warn("after start");
    logging::detach_all();

    const std::string product = read_file(local / "logs/Corvella.log");
    // The sample line only supplies a length: date and time have fixed width, so any instant gives
    // the same count.
    EXPECT_EQ(product.size(), 500000 + std::string_view("[2026-01-02][03:04:05][corvella_app_lib][WARN] after start\n").size());
    EXPECT_TRUE(product.starts_with(at_limit));
    const std::string second = read_file(local / "logs/logs.log");
    EXPECT_TRUE(second.starts_with("[")) << second.substr(0, 40);
    EXPECT_TRUE(second.ends_with("[corvella_app_lib][WARN] after start\n"));
    // Under 100 bytes means the old 500001 bytes are gone and only the new record remains.
    EXPECT_LT(second.size(), 100U);

    // Swapped: each file follows the rule by itself.
    write_file(local / "logs/Corvella.log", over_limit);
    write_file(local / "logs/logs.log", at_limit);
    ASSERT_TRUE(logging::attach(local / "logs", "Corvella"));
    logging::detach_all();
    // No record follows this attach, so the emptying happens at attach itself, not at the first
    // write.
    EXPECT_EQ(read_file(local / "logs/Corvella.log"), "");
    EXPECT_EQ(read_file(local / "logs/logs.log"), at_limit);
}

TEST(LogFiles, TheFolderAndTheFilesAreTheUsersAlone)
{
    TempFolder local;
    ::umask(022);
    // With umask 022 a plain create would give 0755 folders and 0644 files, so 0700 and 0600 show
    // that attach sets the modes itself, the new parent folder included.
    ASSERT_TRUE(logging::attach(local / "data/logs", "Corvella"));
    logging::service().info("a prompt and its answer");
    logging::detach_all();
    EXPECT_EQ(mode_of(local / "data"), 0700U);
    EXPECT_EQ(mode_of(local / "data/logs"), 0700U);
    EXPECT_EQ(mode_of(local / "data/logs/Corvella.log"), 0600U);
    EXPECT_EQ(mode_of(local / "data/logs/logs.log"), 0600U);

    // Left open to all by an earlier start: made private, the records kept.
    ::chmod((local / "data/logs").c_str(), 0755);
    ::chmod((local / "data/logs/logs.log").c_str(), 0644);
    ASSERT_TRUE(logging::attach(local / "data/logs", "Corvella"));
    logging::detach_all();
    EXPECT_EQ(mode_of(local / "data/logs"), 0700U);
    EXPECT_EQ(mode_of(local / "data/logs/logs.log"), 0600U);
    EXPECT_TRUE(read_file(local / "data/logs/logs.log").ends_with("a prompt and its answer\n"));
}

} // namespace
} // namespace corvella
