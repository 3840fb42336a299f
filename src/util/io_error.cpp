/*
 * Turns system failures and the program's own findings into IoError values and renders them as
 * text in two forms. from_errno and from_error_code classify an errno through kind_of_errno and
 * keep the code, while custom and invalid_utf8 carry no code. display and diagnostic each pick
 * their form by whether os_code is non-zero.
 */
#include "util/io_error.hpp"

#include <cerrno>
#include <cstring>
#include <fmt/format.h>

namespace corvella {
namespace {

IoErrorKind kind_of_errno(int code)
{
    // Several errnos share one kind: EACCES, EPERM and EROFS all read as PermissionDenied, and
    // ENOSPC and EDQUOT as StorageFull. Any errno not listed here is Other.
    switch (code) {
    case ENOENT:
        return IoErrorKind::NotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return IoErrorKind::PermissionDenied;
    case EEXIST:
        return IoErrorKind::AlreadyExists;
    case EISDIR:
        return IoErrorKind::IsADirectory;
    case ENOTDIR:
        return IoErrorKind::NotADirectory;
    case ENOSPC:
    case EDQUOT:
        return IoErrorKind::StorageFull;
    default:
        return IoErrorKind::Other;
    }
}

std::string quoted(const std::string& text)
{
    std::string out = "\"";
    // Only double quotes and backslashes are escaped, so a message that holds a quote stays one
    // quoted token: a"b becomes "a\"b".
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
    return out;
}

} // namespace

const char* to_string(IoErrorKind kind)
{
    switch (kind) {
    case IoErrorKind::NotFound:
        return "NotFound";
    case IoErrorKind::PermissionDenied:
        return "PermissionDenied";
    case IoErrorKind::AlreadyExists:
        return "AlreadyExists";
    case IoErrorKind::IsADirectory:
        return "IsADirectory";
    case IoErrorKind::NotADirectory:
        return "NotADirectory";
    case IoErrorKind::StorageFull:
        return "StorageFull";
    case IoErrorKind::InvalidData:
        return "InvalidData";
    case IoErrorKind::UnexpectedEof:
        return "UnexpectedEof";
    case IoErrorKind::Other:
        break;
    }
    // Reached for Other and for any value outside the listed enumerators.
    return "Other";
}

IoError IoError::from_errno(int code)
{
    return IoError{kind_of_errno(code), std::strerror(code), code};
}

IoError IoError::from_error_code(const std::error_code& code)
{
    // Only these two categories are read as errno values; for any other category the code is
    // dropped, os_code becomes 0 and only the message is kept.
    if (code.category() == std::generic_category() || code.category() == std::system_category()) {
        return from_errno(code.value());
    }
    return IoError{IoErrorKind::Other, code.message(), 0};
}

IoError IoError::custom(IoErrorKind kind, std::string message)
{
    return IoError{kind, std::move(message), 0};
}

IoError IoError::invalid_utf8()
{
    return custom(IoErrorKind::InvalidData, "stream did not contain valid UTF-8");
}

std::string IoError::display() const
{
    if (os_code != 0) {
        return fmt::format("{} (os error {})", message, os_code);
    }
    return message;
}

std::string IoError::diagnostic() const
{
    if (os_code != 0) {
        // The doubled braces print literal braces, giving for example Os { code: 2, kind:
        // NotFound, message: "..." }.
        return fmt::format("Os {{ code: {}, kind: {}, message: {} }}", os_code, to_string(kind), quoted(message));
    }
    return fmt::format("Custom {{ kind: {}, error: {} }}", to_string(kind), quoted(message));
}

} // namespace corvella
