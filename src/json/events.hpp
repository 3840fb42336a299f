#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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
    // Containers open around the event; a container's end has the depth of its beginning.
    std::size_t depth = 0;
    // The event's place in the document (a text's events only), which names a container to skip.
    std::uint64_t index = 0;
};

// The events of one document, handed out one at a time. A text is read as the events are asked for,
// with a bounded buffer in between, so memory stays small whatever the text holds, and reading stops
// where the typed reader stops: at its first error. An in-memory value is walked from a list.
class EventStream {
public:
    // Reads a text. The stream keeps a view of `text`, which must outlive it. A leading byte-order mark
    // is not white space and fails like any other stray character.
    static EventStream from_text(std::string_view text) { return EventStream(text); }
    // Walks a value already in memory (a command argument).
    static EventStream from_value(const nlohmann::json& value);
    static EventStream from_value(const nlohmann::ordered_json& value);

    EventStream(const EventStream&) = delete;
    EventStream& operator=(const EventStream&) = delete;
    ~EventStream();

    // The next event; the last one (End, after a SyntaxError or TrailingCharacters if any) repeats
    // for ever. A reference stays valid while the following `kept_behind` events are taken.
    const Event& current();
    void advance();

    // After `opened` (the beginning of a container) was taken: takes everything inside it, so that the
    // current event is its end, or the syntax error that ends the text within it. A text's reader
    // parses what lies inside without handing it over, so skipping a value costs what parsing it costs.
    void skip_inside(const Event& opened);

    // How many events were handed to this stream's reader so far: the work a typed reader caused.
    [[nodiscard]] std::size_t events_handed_over() const;

    static constexpr std::size_t kept_behind = 16;

    [[nodiscard]] bool from_text() const { return m_from_text; }
    // The text the offsets refer to; empty for an in-memory value.
    [[nodiscard]] std::string_view source() const { return m_source; }

private:
    struct Producer;
    explicit EventStream(std::string_view text);
    explicit EventStream(std::vector<Event> events);

    std::string_view m_source;
    bool m_from_text = false;
    std::vector<Event> m_events; // an in-memory value's events
    std::size_t m_index = 0;
    std::unique_ptr<Producer> m_producer; // a text's reader
};

inline EventStream events_from_text(std::string_view text)
{
    return EventStream::from_text(text);
}
inline EventStream events_from_value(const nlohmann::json& value)
{
    return EventStream::from_value(value);
}
inline EventStream events_from_value(const nlohmann::ordered_json& value)
{
    return EventStream::from_value(value);
}

} // namespace corvella::json
