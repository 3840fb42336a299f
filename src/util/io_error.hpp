#pragma once

#include <string>
#include <system_error>

namespace corvella {

// The kind of an input/output failure, as callers branch on it.
enum class IoErrorKind {
    NotFound,
    PermissionDenied,
    AlreadyExists,
    IsADirectory,
    NotADirectory,
    StorageFull,
    InvalidData,
    UnexpectedEof,
    Other,
};

// A failure to read or write a file: either what the system reported (an errno), or our own finding
// about the content (text that is not UTF-8, JSON that does not fit).
struct IoError {
    IoErrorKind kind = IoErrorKind::Other;
    std::string message;
    int os_code = 0; // the errno when the system reported the failure, else 0

    static IoError from_errno(int code);
    static IoError from_error_code(const std::error_code& code);
    static IoError custom(IoErrorKind kind, std::string message);
    // "stream did not contain valid UTF-8"
    static IoError invalid_utf8();

    // What the page and the log show: "No such file or directory (os error 2)" or our own message.
    [[nodiscard]] std::string display() const;
    // The developers' form with kind and details, for "Error: {}" lines and ERROR records.
    [[nodiscard]] std::string diagnostic() const;
};

[[nodiscard]] const char* to_string(IoErrorKind kind);

} // namespace corvella
