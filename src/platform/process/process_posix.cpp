#include "platform/process/process.hpp"

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <linux/close_range.h>
#include <unistd.h>

namespace corvella::process {
namespace {

struct Start {
    std::filesystem::path program;
    std::vector<std::string> arguments;
};

Start& start()
{
    static Start remembered;
    return remembered;
}

} // namespace

void remember_start(int argc, char** argv)
{
    std::error_code error;
    // The path of the file, resolved now: after an update has replaced the program's folder, /proc/self/exe
    // names the old, deleted file, while this path names the new one.
    start().program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error && argc > 0) {
        start().program = std::filesystem::absolute(argv[0], error);
    }
    start().arguments.assign(argv, argv + argc);
}

std::filesystem::path program_file()
{
    if (!start().program.empty()) {
        return start().program;
    }
    std::error_code ignored;
    return std::filesystem::read_symlink("/proc/self/exe", ignored);
}

std::expected<void, std::string> restart()
{
    const Start& remembered = start();
    if (remembered.program.empty()) {
        return std::unexpected("the program file is not known");
    }
    std::vector<char*> arguments;
    for (const auto& argument : remembered.arguments) {
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    if (arguments.empty()) {
        arguments.push_back(const_cast<char*>(remembered.program.c_str()));
    }
    arguments.push_back(nullptr);
    // Libraries open descriptors without close-on-exec (log files, sockets): mark every one beyond the
    // standard three, so the new program starts with none of ours.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ignored)) {
            const int descriptor = std::atoi(entry.path().filename().c_str());
            if (descriptor > 2) {
                ::fcntl(descriptor, F_SETFD, ::fcntl(descriptor, F_GETFD) | FD_CLOEXEC);
            }
        }
    }
    ::execv(remembered.program.c_str(), arguments.data());
    return std::unexpected(std::system_category().message(errno));
}

} // namespace corvella::process
