/*
 * Turns the events of an EventStream into typed values and errors. Each read goes through peek,
 * which turns a current SyntaxError into an error, and the stream is advanced only when an event
 * is actually taken. Only a stream read from text gives its errors a line and column, counted from
 * the event's offset into the source. skip_value and end_fixed_array use the stream's skip_inside,
 * so a skipped container is parsed but its inside is not handed over.
 */
#include "json/reader.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace corvella::json {
namespace {

std::string float_text(double value)
{
    std::string text = fmt::format("{}", value);
    if (text.find_first_of(".eEn") == std::string::npos) {
        text += ".0";
    }
    return text;
}

} // namespace

std::string JsonError::display() const
{
    // A line of 0 means no position was set, as for the events of an in-memory value.
    if (line == 0) {
        return message;
    }
    return fmt::format("{} at line {} column {}", message, line, column);
}

IoError JsonError::to_io_error() const
{
    // Only an Eof error becomes UnexpectedEof; every other category becomes InvalidData.
    return IoError::custom(category == Category::Eof ? IoErrorKind::UnexpectedEof : IoErrorKind::InvalidData, display());
}

std::string describe_unexpected(const Event& event)
{
    switch (event.type) {
    case EventType::Null:
        return "null";
    case EventType::Boolean:
        return fmt::format("boolean `{}`", event.boolean ? "true" : "false");
    case EventType::Integer:
        return fmt::format("integer `{}`", event.integer);
    case EventType::Unsigned:
        return fmt::format("integer `{}`", event.unsigned_integer);
    case EventType::Float:
        return fmt::format("floating point `{}`", float_text(event.floating));
    case EventType::String:
        return fmt::format("string \"{}\"", event.text);
    case EventType::BeginObject:
        return "map";
    case EventType::BeginArray:
        return "sequence";
    // Keys, container ends, TrailingCharacters, End and SyntaxError all read as "end of input".
    default:
        return "end of input";
    }
}

Reader::Reader(EventStream& stream) : m_stream(stream)
{
}

JsonError Reader::error(const Event& at, std::string message) const
{
    JsonError error{.category = JsonError::Category::Data, .message = std::move(message)};
    if (m_stream.from_text()) {
        const std::string_view consumed = m_stream.source().substr(0, std::min(at.offset, m_stream.source().size()));
        error.line = 1 + static_cast<std::size_t>(std::count(consumed.begin(), consumed.end(), '\n'));
        const auto last_break = consumed.rfind('\n');
        error.column = last_break == std::string_view::npos ? at.offset : at.offset - last_break - 1;
    }
    return error;
}

JsonError Reader::syntax_error(const Event& event) const
{
    JsonError result = error(event, event.text);
    result.category = event.end_of_input ? JsonError::Category::Eof : JsonError::Category::Syntax;
    return result;
}

Result<const Event*> Reader::peek()
{
    const Event& event = m_stream.current();
    // next never advances past a SyntaxError, so every later read reports the same error.
    if (event.type == EventType::SyntaxError) {
        return std::unexpected(syntax_error(event));
    }
    return &event;
}

Result<const Event*> Reader::next()
{
    auto event = peek();
    if (event) {
        m_stream.advance();
    }
    return event;
}

Result<bool> Reader::read_bool()
{
    auto event = next();
    if (!event) {
        return std::unexpected(event.error());
    }
    if ((*event)->type != EventType::Boolean) {
        auto failure = invalid_type(**event, "a boolean");
        return std::unexpected(failure);
    }
    return (*event)->boolean;
}

Result<std::string> Reader::read_string()
{
    auto event = next();
    if (!event) {
        return std::unexpected(event.error());
    }
    if ((*event)->type != EventType::String) {
        auto failure = invalid_type(**event, "a string");
        return std::unexpected(failure);
    }
    return (*event)->text;
}

Result<void> Reader::skip_value()
{
    auto first = peek();
    if (!first) {
        return std::unexpected(first.error());
    }
    switch ((*first)->type) {
    case EventType::EndObject:
    case EventType::EndArray:
    case EventType::Key:
    case EventType::TrailingCharacters:
    case EventType::End:
        // None of these events can begin a value, so nothing is taken and the error points at the
        // event found.
        return std::unexpected(error(**first, "expected value"));
    default:
        break;
    }
    // A number, a string, true, false or null; or a container, whose inside is taken at once.
    if ((*first)->type != EventType::BeginObject && (*first)->type != EventType::BeginArray) {
        m_stream.advance();
        return {};
    }
    // A copy, because the reference from peek may no longer be valid once more than kept_behind
    // events have been taken inside the container.
    const Event opened = **first;
    m_stream.advance();
    m_stream.skip_inside(opened);
    // skip_inside leaves the container's end or a syntax error current; next either takes the end
    // or returns that error.
    auto closed = next();
    if (!closed) {
        return std::unexpected(closed.error());
    }
    return {};
}

Result<void> Reader::finish()
{
    auto event = peek();
    if (!event) {
        return std::unexpected(event.error());
    }
    if ((*event)->type == EventType::TrailingCharacters) {
        return std::unexpected(error(**event, (*event)->text));
    }
    return {};
}

Result<void> Reader::end_fixed_array(std::size_t expected_length)
{
    auto event = peek();
    if (!event) {
        return std::unexpected(event.error());
    }
    if ((*event)->type == EventType::EndArray) {
        m_stream.advance();
        return {};
    }
    // A text stream reports the first extra element at once. Only an in-memory value is walked to
    // its end, so that the message can give the full length.
    if (m_stream.from_text()) {
        return std::unexpected(error(**event, "trailing characters"));
    }
    const Event first_extra = **event; // a copy: the events it stood among are gone by the end
    std::size_t length = expected_length;
    for (;;) {
        auto following = peek();
        if (!following) {
            return std::unexpected(following.error());
        }
        if ((*following)->type == EventType::EndArray) {
            m_stream.advance();
            break;
        }
        // With expected_length 2 and [1,2,3,4], the two extras are counted: length 4, and the
        // error points at the third element.
        ++length;
        if (auto skipped = skip_value(); !skipped) {
            return skipped;
        }
    }
    return std::unexpected(invalid_length(first_extra, length, "fewer elements in array"));
}

JsonError Reader::invalid_type(const Event& at, std::string_view expected) const
{
    return error(at, fmt::format("invalid type: {}, expected {}", describe_unexpected(at), expected));
}

JsonError Reader::invalid_length(const Event& at, std::size_t length, std::string_view expected) const
{
    return error(at, fmt::format("invalid length {}, expected {}", length, expected));
}

JsonError Reader::missing_field(const Event& at, std::string_view field) const
{
    return error(at, fmt::format("missing field `{}`", field));
}

JsonError Reader::duplicate_field(const Event& at, std::string_view field) const
{
    return error(at, fmt::format("duplicate field `{}`", field));
}

} // namespace corvella::json
