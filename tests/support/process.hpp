#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace corvella::test {

// A child process started for a test; its standard output and error go to files. Ended (by its id)
// when the object goes away, if it still runs.
class Process {
public:
    // `environment` entries replace or add variables; an empty value removes the variable.
    Process(std::vector<std::string> arguments, const std::map<std::string, std::string>& environment,
            const std::filesystem::path& output_folder);
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    [[nodiscard]] pid_t id() const { return m_pid; }
    // The exit code, or nothing when it has not ended within `limit` (a signal gives 128 + its number).
    std::optional<int> wait_for_exit(std::chrono::milliseconds limit);
    [[nodiscard]] bool running();
    void terminate();

    [[nodiscard]] std::string standard_output() const;
    [[nodiscard]] std::string standard_error() const;

private:
    pid_t m_pid = -1;
    std::optional<int> m_exit_code;
    std::filesystem::path m_stdout;
    std::filesystem::path m_stderr;
};

// Runs a command to its end and gives its exit code and standard output.
struct CommandResult {
    int exit_code = -1;
    std::string output;
};
CommandResult run_command(const std::vector<std::string>& arguments);

void sleep_for_poll();

// Polls `condition` every 50 ms until it holds or `limit` passes.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        sleep_for_poll();
    }
    return true;
}

} // namespace corvella::test
