/*
 * Runs a notification service script as a child Process whose standard output and error land in
 * the given folder. The constructor builds the command line, starts the script and polls its
 * output for a "ready" line. calls() and notifications() reread the whole JSON-lines record file
 * the script appends to on every call, so each read sees everything recorded so far. stop() ends
 * the process and clears the ready flag, while bus_name_owned asks the session bus itself through
 * dbus-send.
 */
#include "support/fake_notifications.hpp"

#include <sstream>

#include "support/temp_folder.hpp"

namespace corvella::test {
namespace {

std::vector<std::string> command(const std::filesystem::path& record, const FakeNotifications::Options& options)
{
    // Debian's interpreter: it has python3-dbus and python3-gi, which another python3 may lack.
    std::vector<std::string> arguments{"/usr/bin/python3", FakeNotifications::script().string()};
    // --refuse must come before the record path, which the script takes as its last argument.
    if (options.refuse) {
        arguments.emplace_back("--refuse");
    }
    arguments.push_back(record.string());
    return arguments;
}

} // namespace

std::filesystem::path FakeNotifications::script()
{
    return CORVELLA_FAKE_NOTIFICATIONS_SCRIPT;
}

FakeNotifications::FakeNotifications(const std::filesystem::path& folder, Options options)
    : m_record(folder / "notifications.jsonl"), m_process(command(m_record, options), {}, folder)
{
    // The wait also ends when the process dies, so "ready" is checked once more afterwards; a
    // script that exits without printing it leaves m_ready false.
    m_ready = eventually(
        [this] { return m_process.standard_output().starts_with("ready\n") || !m_process.running(); },
        std::chrono::seconds(10)) &&
        m_process.standard_output().starts_with("ready\n");
}

std::string FakeNotifications::diagnostics() const
{
    return m_process.standard_error();
}

std::vector<nlohmann::json> FakeNotifications::calls() const
{
    std::vector<nlohmann::json> lines;
    if (!std::filesystem::exists(m_record)) {
        return lines;
    }
    std::istringstream in(read_file(m_record));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            lines.push_back(nlohmann::json::parse(line));
        }
    }
    return lines;
}

std::vector<nlohmann::json> FakeNotifications::notifications() const
{
    std::vector<nlohmann::json> notify_calls;
    for (auto& call : calls()) {
        if (call.value("method", "") == "Notify") {
            notify_calls.push_back(std::move(call));
        }
    }
    return notify_calls;
}

void FakeNotifications::stop()
{
    m_process.terminate();
    m_process.wait_for_exit(std::chrono::seconds(10));
    m_ready = false;
}

bool bus_name_owned(const std::string& name)
{
    const auto answer = run_command({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                     "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                     "string:" + name});
    return answer.output.find("boolean true") != std::string::npos;
}

} // namespace corvella::test
