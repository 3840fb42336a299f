#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <spdlog/logger.h>

// One logging facility for the whole process. Every record goes, whatever its level, to standard
// output and to two files in the log folder, as
//   [2026-12-17][04:05:06][corvella_app_lib][INFO] message
// with the date and time in UTC. Loggers may be used from any thread, before or after `attach`;
// records made before `attach` go nowhere.
namespace corvella::logging {

// The target of every record of the service itself.
inline constexpr std::string_view service_target = "corvella_app_lib";

// A log file larger than this at start-up is begun anew.
inline constexpr std::uintmax_t max_size_at_start = 500000;

// Attaches the three targets: standard output, `<log_folder>/<product_name>.log` and
// `<log_folder>/logs.log`. The folder is created with its parents.
std::expected<void, std::string> attach(const std::filesystem::path& log_folder, std::string_view product_name);

// Attaches standard output alone (tests, tools).
void attach_standard_output();

// Detaches every target (tests).
void detach_all();

// The logger of a target, created on first use; all loggers share the attached targets.
std::shared_ptr<spdlog::logger> get(std::string_view target);

// The logger of the service, target `corvella_app_lib`.
spdlog::logger& service();

// Formats one record as a log line (without the line feed), for tests of the line's shape.
std::string format_line(std::string_view target, spdlog::level::level_enum level, std::string_view message,
                        std::chrono::system_clock::time_point when);

} // namespace corvella::logging
