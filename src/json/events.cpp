#include "json/events.hpp"

#include <iterator>

namespace corvella::json {
namespace {

// Hands the text to the parser one byte at a time and remembers how far it has read, which the SAX
// interface does not tell its handler.
class TrackingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    TrackingIterator(const char* position, const char* base, std::size_t* consumed)
        : m_position(position), m_base(base), m_consumed(consumed)
    {
    }
    reference operator*() const { return *m_position; }
    TrackingIterator& operator++()
    {
        ++m_position;
        *m_consumed = static_cast<std::size_t>(m_position - m_base);
        return *this;
    }
    TrackingIterator operator++(int)
    {
        TrackingIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const TrackingIterator& other) const { return m_position == other.m_position; }

private:
    const char* m_position;
    const char* m_base;
    std::size_t* m_consumed;
};

bool is_number_byte(char c)
{
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

bool is_json_white_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// nlohmann prefixes its messages with "[json.exception.parse_error.101] parse error at line 1, column 2: ";
// the position is ours to add, so keep only what went wrong.
std::string reader_message(const std::string& what)
{
    const auto colon = what.find(": ");
    if (what.starts_with("[json.exception.") && colon != std::string::npos) {
        return what.substr(colon + 2);
    }
    return what;
}

class Recorder final : public nlohmann::json_sax<nlohmann::json> {
public:
    Recorder(std::string_view text, std::size_t* consumed, std::vector<Event>* events)
        : m_text(text), m_consumed(consumed), m_events(events)
    {
    }

    bool null() override { return push({.type = EventType::Null}); }
    bool boolean(bool value) override { return push({.type = EventType::Boolean, .boolean = value}); }
    bool number_integer(number_integer_t value) override
    {
        return push_number({.type = EventType::Integer, .integer = value});
    }
    bool number_unsigned(number_unsigned_t value) override
    {
        return push_number({.type = EventType::Unsigned, .unsigned_integer = value});
    }
    bool number_float(number_float_t value, const string_t& /*unused*/) override
    {
        return push_number({.type = EventType::Float, .floating = value});
    }
    bool string(string_t& value) override { return push({.type = EventType::String, .text = std::move(value)}); }
    bool binary(binary_t& /*unused*/) override { return false; }
    bool start_object(std::size_t /*unused*/) override
    {
        m_open.push_back('{');
        return push({.type = EventType::BeginObject});
    }
    bool key(string_t& value) override { return push({.type = EventType::Key, .text = std::move(value)}); }
    bool end_object() override
    {
        m_open.pop_back();
        return push({.type = EventType::EndObject});
    }
    bool start_array(std::size_t /*unused*/) override
    {
        m_open.push_back('[');
        return push({.type = EventType::BeginArray});
    }
    bool end_array() override
    {
        m_open.pop_back();
        return push({.type = EventType::EndArray});
    }
    bool parse_error(std::size_t position, const std::string& /*last_token*/,
                     const nlohmann::detail::exception& error) override
    {
        const std::string message = reader_message(error.what());
        // The lexer counts the end of input as one more character read.
        if (position > m_text.size()) {
            Event event{.type = EventType::SyntaxError, .offset = m_text.size(), .end_of_input = true};
            if (message.find("missing closing quote") != std::string::npos) {
                event.text = "EOF while parsing a string";
            } else if (m_open.empty()) {
                event.text = "EOF while parsing a value";
            } else if (m_open.back() == '{') {
                event.text = "EOF while parsing an object";
            } else {
                event.text = "EOF while parsing a list";
            }
            m_events->push_back(std::move(event));
        } else {
            m_events->push_back({.type = EventType::SyntaxError, .text = message, .offset = position});
        }
        return false;
    }

private:
    bool push(Event event)
    {
        event.offset = *m_consumed;
        m_events->push_back(std::move(event));
        return true;
    }

    // The lexer reads one byte past a number to see where it ends; that byte is not part of it.
    bool push_number(Event event)
    {
        event.offset = *m_consumed;
        if (event.offset > 0 && event.offset <= m_text.size() && !is_number_byte(m_text[event.offset - 1])) {
            --event.offset;
        }
        m_events->push_back(std::move(event));
        return true;
    }

    std::string_view m_text;
    std::size_t* m_consumed;
    std::vector<Event>* m_events;
    std::string m_open; // the containers open at this point, innermost last
};

template <typename Json>
void append_value(const Json& value, std::vector<Event>& events)
{
    using nlohmann::detail::value_t;
    switch (value.type()) {
    case value_t::null:
    case value_t::discarded:
        events.push_back({.type = EventType::Null});
        break;
    case value_t::boolean:
        events.push_back({.type = EventType::Boolean, .boolean = value.template get<bool>()});
        break;
    case value_t::number_integer:
        events.push_back({.type = EventType::Integer, .integer = value.template get<std::int64_t>()});
        break;
    case value_t::number_unsigned:
        events.push_back({.type = EventType::Unsigned, .unsigned_integer = value.template get<std::uint64_t>()});
        break;
    case value_t::number_float:
        events.push_back({.type = EventType::Float, .floating = value.template get<double>()});
        break;
    case value_t::string:
        events.push_back({.type = EventType::String, .text = value.template get<std::string>()});
        break;
    case value_t::binary:
        events.push_back({.type = EventType::BeginArray});
        for (auto byte : value.get_binary()) {
            events.push_back({.type = EventType::Unsigned, .unsigned_integer = byte});
        }
        events.push_back({.type = EventType::EndArray});
        break;
    case value_t::object:
        events.push_back({.type = EventType::BeginObject});
        for (auto it = value.begin(); it != value.end(); ++it) {
            events.push_back({.type = EventType::Key, .text = it.key()});
            append_value(it.value(), events);
        }
        events.push_back({.type = EventType::EndObject});
        break;
    case value_t::array:
        events.push_back({.type = EventType::BeginArray});
        for (const auto& element : value) {
            append_value(element, events);
        }
        events.push_back({.type = EventType::EndArray});
        break;
    }
}

template <typename Json>
EventStream from_value(const Json& value)
{
    EventStream stream;
    append_value(value, stream.events);
    stream.events.push_back({.type = EventType::End});
    return stream;
}

} // namespace

EventStream events_from_text(std::string_view text)
{
    EventStream stream;
    stream.source = text;
    stream.from_text = true;

    // The parser would skip a byte-order mark; JSON text does not allow one.
    if (text.starts_with("\xEF\xBB\xBF")) {
        stream.events.push_back({.type = EventType::SyntaxError, .text = "expected value", .offset = 1});
        stream.events.push_back({.type = EventType::End});
        return stream;
    }

    std::size_t consumed = 0;
    Recorder recorder(text, &consumed, &stream.events);
    const TrackingIterator first(text.data(), text.data(), &consumed);
    const TrackingIterator last(text.data() + text.size(), text.data(), &consumed);
    const bool complete = nlohmann::json::sax_parse(first, last, &recorder, nlohmann::json::input_format_t::json,
                                                    /*strict=*/false, /*ignore_comments=*/false);
    if (complete) {
        std::size_t rest = stream.events.empty() ? 0 : stream.events.back().offset;
        while (rest < text.size() && is_json_white_space(text[rest])) {
            ++rest;
        }
        if (rest < text.size()) {
            stream.events.push_back({.type = EventType::TrailingCharacters, .text = "trailing characters", .offset = rest + 1});
        }
    }
    stream.events.push_back({.type = EventType::End});
    return stream;
}

EventStream events_from_value(const nlohmann::json& value)
{
    return from_value(value);
}

EventStream events_from_value(const nlohmann::ordered_json& value)
{
    return from_value(value);
}

} // namespace corvella::json
