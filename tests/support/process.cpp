/*
 * Starts child processes with posix_spawnp, with stdin from /dev/null and stdout and stderr sent
 * to numbered files in a given folder. Process keeps the child's id and, once reaped, its decoded
 * exit code. running(), terminate() and the destructor all go through wait_for_exit, so the child
 * is reaped once and its code is cached. run_command instead runs a shell line through popen and
 * collects its standard output.
 */
#include "support/process.hpp"

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/files.hpp"

extern char** environ;

namespace corvella::test {
namespace {

int decode_status(int status)
{
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        // A signal gives 128 plus its number, as shells report it; e.g. SIGKILL (9) gives 137.
        return 128 + WTERMSIG(status);
    }
    return -1;
}

} // namespace

void sleep_for_poll()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

Process::Process(std::vector<std::string> arguments, const std::map<std::string, std::string>& environment,
                 const std::filesystem::path& output_folder)
{
    // Shared by every Process in the test binary, so each gets its own stdout-N and stderr-N files
    // even when they share a folder.
    static int serial = 0;
    ++serial;
    m_stdout = output_folder / ("stdout-" + std::to_string(serial) + ".txt");
    m_stderr = output_folder / ("stderr-" + std::to_string(serial) + ".txt");

    std::vector<std::string> variables;
    // Copies the parent's environment except each name listed in environment; listed names are
    // then added back only with a non-empty value, so an empty value removes the variable.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        if (!environment.contains(name)) {
            variables.push_back(text);
        }
    }
    for (const auto& [name, value] : environment) {
        if (!value.empty()) {
            variables.push_back(name + "=" + value);
        }
    }
    // argv and envp point into the strings held by arguments and variables, which must outlive the
    // spawn below.
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, m_stdout.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, m_stderr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // On failure m_pid is -1, so running() is false and wait_for_exit returns nothing at once.
    if (posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        m_pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
}

Process::~Process()
{
    if (running()) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
}

std::optional<int> Process::wait_for_exit(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Once the child is reaped, the cached code is returned without another waitpid, since a
    // reaped pid cannot be waited for again.
    while (!m_exit_code && m_pid > 0) {
        int status = 0;
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_exit_code = decode_status(status);
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return m_exit_code;
}

bool Process::running()
{
    return m_pid > 0 && !wait_for_exit(std::chrono::milliseconds(0));
}

void Process::terminate()
{
    if (running()) {
        ::kill(m_pid, SIGTERM);
    }
}

std::string Process::standard_output() const
{
    return read_file(m_stdout);
}

std::string Process::standard_error() const
{
    return read_file(m_stderr);
}

CommandResult run_command(const std::vector<std::string>& arguments)
{
    // Each argument is wrapped in single quotes, and a quote inside it is written as '\'' (close,
    // escaped quote, reopen), so the shell passes it unchanged; stderr is discarded.
    std::string command;
    for (const auto& argument : arguments) {
        command += "'";
        for (char c : argument) {
            if (c == '\'') {
                command += "'\\''";
            } else {
                command += c;
            }
        }
        command += "' ";
    }
    command += "2>/dev/null";
    CommandResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    std::array<char, 4096> buffer{};
    std::size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        result.output.append(buffer.data(), got);
    }
    result.exit_code = decode_status(::pclose(pipe));
    return result;
}

} // namespace corvella::test
