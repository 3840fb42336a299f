#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "json/events.hpp"
#include "util/io_error.hpp"

namespace corvella::json {

// Why a JSON text or value could not be read as a record.
struct JsonError {
    enum class Category { Syntax, Data, Eof };

    Category category = Category::Data;
    std::string message; // the reader's message without the position
    std::size_t line = 0;   // 1-based; 0 when the value did not come from a text
    std::size_t column = 0;

    // "missing field `prompt` at line 3 column 1", or the bare message for an in-memory value.
    [[nodiscard]] std::string display() const;
    // As an I/O error of kind invalid data (or unexpected end of input), the way file readers report it.
    [[nodiscard]] IoError to_io_error() const;
};

template <typename T>
using Result = std::expected<T, JsonError>;

// Walks an EventStream the way a typed reader pulls values from a streaming parser. The messages
// follow one style: "invalid type: integer `1`, expected a boolean", "missing field `x`",
// "duplicate field `x`", "invalid length 1, expected struct X with 2 elements".
class Reader {
public:
    explicit Reader(EventStream& stream);

    [[nodiscard]] bool from_text() const { return m_stream.from_text(); }

    // The next event without taking it; a syntax error is returned as the error.
    Result<const Event*> peek();
    // Takes the next event; a syntax error is returned as the error.
    Result<const Event*> next();

    Result<bool> read_bool();
    Result<std::string> read_string();
    // Takes one whole value of any shape (a member nobody asked for). Where no value starts (at a
    // closing bracket or brace, or at the end), nothing is taken and "expected value" is the error.
    Result<void> skip_value();
    // After the top-level value: nothing but white space may follow.
    Result<void> finish();

    // Errors positioned at `at`.
    [[nodiscard]] JsonError error(const Event& at, std::string message) const;
    [[nodiscard]] JsonError invalid_type(const Event& at, std::string_view expected) const;
    [[nodiscard]] JsonError invalid_length(const Event& at, std::size_t length, std::string_view expected) const;
    [[nodiscard]] JsonError missing_field(const Event& at, std::string_view field) const;
    [[nodiscard]] JsonError duplicate_field(const Event& at, std::string_view field) const;

    // At the end of a fixed-length array form, after its last element: in a text, anything but the
    // closing bracket is "trailing characters"; in memory, "invalid length N, expected fewer elements in array".
    Result<void> end_fixed_array(std::size_t expected_length);

private:
    [[nodiscard]] JsonError syntax_error(const Event& event) const;

    EventStream& m_stream;
};

// What a value looks like in an "invalid type" message: "integer `5`", "string \"x\"", "map", ...
std::string describe_unexpected(const Event& event);

} // namespace corvella::json
