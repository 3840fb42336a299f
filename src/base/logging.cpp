/*
 * Keeps one process-wide distributing sink that every named logger writes into, so attaching or
 * detaching targets reaches loggers made before or after. Records are formatted in UTC, with the
 * level in capitals through a custom '*' pattern flag. attach makes the log folder owner-only,
 * starts oversized files anew, and swaps in standard output plus two files in one step.
 */
#include "base/logging.hpp"

#include <mutex>
#include <unordered_map>

#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "base/files.hpp"

namespace corvella::logging {
namespace {

// The level in capitals: ERROR, WARN, INFO, DEBUG, TRACE.
class UpperLevel final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& message, const std::tm& /*unused*/, spdlog::memory_buf_t& out) override
    {
        const std::string_view name = level_name(message.level);
        out.append(name.data(), name.data() + name.size());
    }
    // spdlog asks each copy of the pattern formatter for a flag object of its own.
    [[nodiscard]] std::unique_ptr<custom_flag_formatter> clone() const override
    {
        return std::make_unique<UpperLevel>();
    }

private:
    static std::string_view level_name(spdlog::level::level_enum level)
    {
        switch (level) {
        case spdlog::level::trace:
            return "TRACE";
        case spdlog::level::debug:
            return "DEBUG";
        case spdlog::level::info:
            return "INFO";
        case spdlog::level::warn:
            return "WARN";
        case spdlog::level::err:
        case spdlog::level::critical:
            return "ERROR";
        default:
            return "OFF";
        }
    }
};

std::unique_ptr<spdlog::formatter> make_formatter()
{
    // Time stamps are in UTC, and each line ends with a line feed that format_line later strips.
    auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc, "\n");
    formatter->add_flag<UpperLevel>('*').set_pattern("[%Y-%m-%d][%H:%M:%S][%n][%*] %v");
    return formatter;
}

// The mutex guards only the map. The distributing sink locks its own list of sinks, so set_sinks
// needs no registry lock.
struct Registry {
    std::mutex mutex;
    std::shared_ptr<spdlog::sinks::dist_sink_mt> targets = std::make_shared<spdlog::sinks::dist_sink_mt>();
    std::unordered_map<std::string, std::shared_ptr<spdlog::logger>> loggers;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

std::shared_ptr<spdlog::sinks::sink> with_format(std::shared_ptr<spdlog::sinks::sink> sink)
{
    sink->set_formatter(make_formatter());
    // Sinks pass every level, and loggers are set to trace too, so no record is filtered.
    sink->set_level(spdlog::level::trace);
    return sink;
}

void begin_anew_if_too_large(const std::filesystem::path& file)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    // A 600000-byte file is removed and begun again; a missing file just sets the error.
    if (!error && size > max_size_at_start) {
        std::filesystem::remove(file, error);
    }
}

} // namespace

std::expected<void, std::string> attach(const std::filesystem::path& log_folder, std::string_view product_name)
{
    // The records hold prompts and answers: the folder and its files are the user's alone.
    if (auto created = fs::create_private_folder(log_folder); !created) {
        return std::unexpected(created.error().display());
    }
    fs::make_private(log_folder);
    auto& targets = *registry().targets;
    try {
        std::vector<std::shared_ptr<spdlog::sinks::sink>> sinks;
        sinks.push_back(with_format(std::make_shared<spdlog::sinks::stdout_sink_mt>()));
        // A product name X gives X.log and logs.log; each is appended to, never truncated, as the
        // sink's second argument says.
        for (const std::string& name : {std::string(product_name) + ".log", std::string("logs.log")}) {
            const auto file = log_folder / name;
            begin_anew_if_too_large(file);
            // The file is made owner-only before the sink opens it, so the sink never creates it
            // with the umask's mode.
            fs::create_private_file(file);
            sinks.push_back(with_format(std::make_shared<spdlog::sinks::basic_file_sink_mt>(file.string(), false)));
        }
        // All three targets replace any earlier ones at once. When a file cannot be opened, the
        // exception skips this step and the earlier targets stay.
        targets.set_sinks(std::move(sinks));
    } catch (const spdlog::spdlog_ex& failure) {
        return std::unexpected(std::string(failure.what()));
    }
    return {};
}

void attach_standard_output()
{
    registry().targets->set_sinks({with_format(std::make_shared<spdlog::sinks::stdout_sink_mt>())});
}

void detach_all()
{
    registry().targets->set_sinks({});
}

std::shared_ptr<spdlog::logger> get(std::string_view target)
{
    auto& state = registry();
    const std::scoped_lock lock(state.mutex);
    auto& logger = state.loggers[std::string(target)];
    if (!logger) {
        logger = std::make_shared<spdlog::logger>(std::string(target), state.targets);
        logger->set_level(spdlog::level::trace);
        // Every record reaches the files at once: a crash must not swallow the last lines.
        logger->flush_on(spdlog::level::trace);
    }
    return logger;
}

spdlog::logger& service()
{
    static const std::shared_ptr<spdlog::logger> logger = get(service_target);
    return *logger;
}

std::string format_line(std::string_view target, spdlog::level::level_enum level, std::string_view message,
                        std::chrono::system_clock::time_point when)
{
    const std::string name(target);
    // The record names the logger through a view, so `name` must outlive it; the source location
    // is empty.
    spdlog::details::log_msg record(when, spdlog::source_loc{}, name, level, message);
    spdlog::memory_buf_t out;
    make_formatter()->format(record, out);
    std::string line(out.data(), out.size());
    if (!line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    return line;
}

} // namespace corvella::logging
