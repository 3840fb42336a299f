#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvella::json {

// A JSON document as the flat sequence of what a streaming reader sees. Typed readers walk it like a
// pull parser, so a record's errors come in document order, before a syntax error further on.
enum class EventType {
    Null,
    Boolean,
    Integer,
    Unsigned,
    Float,
    String,
    BeginObject,
    Key,
    EndObject,
    BeginArray,
    EndArray,
    // The text stops being JSON here; `text` holds the reader's message.
    SyntaxError,
    // The value is complete but more than white space follows it.
    TrailingCharacters,
    // The document is over.
    End,
};

struct Event {
    EventType type = EventType::End;
    bool boolean = false;
    std::int64_t integer = 0;
    std::uint64_t unsigned_integer = 0;
    double floating = 0.0;
    std::string text;       // a string, a key, or an error message
    std::size_t offset = 0; // bytes of the text consumed when the event was read
    bool end_of_input = false; // for SyntaxError: the text ended too early
};

struct EventStream {
    std::vector<Event> events; // always ends with End, SyntaxError or TrailingCharacters then End
    std::string_view source;   // the text the offsets refer to; empty for an in-memory value
    bool from_text = false;
};

// Reads a text. The stream keeps a view of `text`, which must outlive it. A leading byte-order mark is
// not white space and fails like any other stray character.
EventStream events_from_text(std::string_view text);

// Walks a value already in memory (a command argument).
EventStream events_from_value(const nlohmann::json& value);
EventStream events_from_value(const nlohmann::ordered_json& value);

} // namespace corvella::json
