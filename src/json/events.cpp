#include "json/events.hpp"

#include "json/document.hpp"
#include "json/tracking_iterator.hpp"

#include <functional>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <iterator>
#include <mutex>
#include <thread>

namespace corvella::json {
namespace {

bool is_number_byte(char c)
{
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Where the number that the lexer has just read ends, `consumed` bytes into the text: its start is
// where the bytes that can belong to a number begin (a number follows a bracket, a comma, a colon,
// white space or nothing), and from there JSON's grammar of numbers says how far it goes.
std::size_t number_end(std::string_view text, std::size_t consumed)
{
    std::size_t at = std::min(consumed, text.size());
    if (at > 0 && !is_number_byte(text[at - 1])) {
        --at; // the byte after the number
    }
    while (at > 0 && is_number_byte(text[at - 1])) {
        --at;
    }
    const auto digits = [&] {
        while (at < text.size() && is_digit(text[at])) {
            ++at;
        }
    };
    if (at < text.size() && text[at] == '-') {
        ++at;
    }
    if (at < text.size() && text[at] == '0') {
        ++at;
    } else {
        digits();
    }
    if (at + 1 < text.size() && text[at] == '.' && is_digit(text[at + 1])) {
        ++at;
        digits();
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        std::size_t exponent = at + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) {
            ++exponent;
        }
        if (exponent < text.size() && is_digit(text[exponent])) {
            at = exponent;
            digits();
        }
    }
    return at;
}

bool is_json_white_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Where the recorder's events go; false when nobody reads them any more.
using EventSink = std::function<bool(Event)>;

// A container the typed reader skips, named by the index of its beginning and its depth, packed into
// one word so that the reading thread sees both halves of the same request.
class SkipRequest {
public:
    static constexpr std::uint64_t none = ~std::uint64_t{0};

    void ask(const Event& opened)
    {
        m_packed.store((opened.index << depth_bits) | opened.depth, std::memory_order_release);
    }
    [[nodiscard]] std::uint64_t packed() const { return m_packed.load(std::memory_order_acquire); }
    static std::uint64_t index_of(std::uint64_t packed) { return packed >> depth_bits; }
    static std::size_t depth_of(std::uint64_t packed) { return packed & ((std::uint64_t{1} << depth_bits) - 1); }

private:
    static constexpr int depth_bits = 10;
    static_assert(max_nesting < (std::size_t{1} << depth_bits));
    std::atomic<std::uint64_t> m_packed{none};
};

class Recorder final : public nlohmann::json_sax<nlohmann::json> {
public:
    // `skips`, when given, is read between events: the inside of a container named there is parsed but
    // not recorded.
    Recorder(std::string_view text, std::size_t* consumed, EventSink sink, const SkipRequest* skips = nullptr)
        : m_text(text), m_consumed(consumed), m_sink(std::move(sink)), m_skips(skips)
    {
    }

    // The offset of the last event recorded.
    [[nodiscard]] std::size_t last_offset() const { return m_last_offset; }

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
    bool start_object(std::size_t /*unused*/) override { return open(EventType::BeginObject, '{'); }
    bool key(string_t& value) override { return push({.type = EventType::Key, .text = std::move(value)}); }
    bool end_object() override { return close(EventType::EndObject); }
    bool start_array(std::size_t /*unused*/) override { return open(EventType::BeginArray, '['); }
    bool end_array() override { return close(EventType::EndArray); }
    bool parse_error(std::size_t position, const std::string& /*last_token*/,
                     const nlohmann::detail::exception& error) override
    {
        const std::string message = library_message(error.what());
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
            m_sink(std::move(event));
        } else {
            m_sink({.type = EventType::SyntaxError, .text = message, .offset = position});
        }
        return false;
    }

private:
    bool open(EventType type, char bracket)
    {
        // However deep the text, what is kept per level stays small, and a value read from it can be
        // walked level by level.
        if (m_open.size() == max_nesting) {
            m_sink({.type = EventType::SyntaxError, .text = std::string(too_deep), .offset = *m_consumed});
            return false;
        }
        const std::uint64_t index = m_next_index;
        const bool recorded = push({.type = type});
        m_open.push_back(bracket);
        m_opened_at.push_back(index);
        return recorded;
    }

    bool close(EventType type)
    {
        m_open.pop_back();
        m_opened_at.pop_back();
        return push({.type = type});
    }

    // Takes up the reader's latest request to skip a container, unless that container has closed here.
    void look_for_skip()
    {
        if (m_skips == nullptr || m_skipping) {
            return;
        }
        const std::uint64_t packed = m_skips->packed();
        if (packed == m_request_seen) {
            return;
        }
        m_request_seen = packed;
        const std::size_t depth = SkipRequest::depth_of(packed);
        if (depth < m_opened_at.size() && m_opened_at[depth] == SkipRequest::index_of(packed)) {
            m_skipping = true;
            m_skip_depth = depth;
        }
    }

    bool push(Event event)
    {
        return push_at(std::move(event), *m_consumed);
    }

    // The lexer reads one byte past a number to see where it ends (unless the text ends first), and
    // that byte may itself look like part of a number ("08", "1.5."): the number is measured anew.
    bool push_number(Event event)
    {
        return push_at(std::move(event), number_end(m_text, *m_consumed));
    }

    bool push_at(Event event, std::size_t offset)
    {
        event.offset = offset;
        event.depth = m_open.size();
        event.index = m_next_index++;
        m_last_offset = offset;
        look_for_skip();
        if (m_skipping) {
            const bool end_of_skipped = (event.type == EventType::EndObject || event.type == EventType::EndArray) &&
                event.depth == m_skip_depth;
            if (!end_of_skipped) {
                return true;
            }
            m_skipping = false;
        }
        return m_sink(std::move(event));
    }

    std::string_view m_text;
    std::size_t* m_consumed;
    EventSink m_sink;
    const SkipRequest* m_skips;
    std::size_t m_last_offset = 0;
    std::string m_open;                    // the containers open at this point, innermost last
    std::vector<std::uint64_t> m_opened_at; // the index of each open container's beginning
    std::uint64_t m_next_index = 0;
    std::uint64_t m_request_seen = SkipRequest::none;
    bool m_skipping = false;
    std::size_t m_skip_depth = 0;
};

// Appends the events of `value`, `depth` containers deep. A container deeper than `max_nesting` ends the
// list with the reader's error where it opens (the value did not come from a bounded text): false then.
template <typename Json>
bool append_value(const Json& value, std::vector<Event>& events, std::size_t depth = 0)
{
    using nlohmann::detail::value_t;
    if ((value.is_object() || value.is_array() || value.is_binary()) && depth == max_nesting) {
        events.push_back({.type = EventType::SyntaxError, .text = std::string(too_deep)});
        return false;
    }
    const auto add = [&](Event event, std::size_t at_depth) {
        event.depth = at_depth;
        events.push_back(std::move(event));
    };
    switch (value.type()) {
    case value_t::null:
    case value_t::discarded:
        add({.type = EventType::Null}, depth);
        break;
    case value_t::boolean:
        add({.type = EventType::Boolean, .boolean = value.template get<bool>()}, depth);
        break;
    case value_t::number_integer:
        add({.type = EventType::Integer, .integer = value.template get<std::int64_t>()}, depth);
        break;
    case value_t::number_unsigned:
        add({.type = EventType::Unsigned, .unsigned_integer = value.template get<std::uint64_t>()}, depth);
        break;
    case value_t::number_float:
        add({.type = EventType::Float, .floating = value.template get<double>()}, depth);
        break;
    case value_t::string:
        add({.type = EventType::String, .text = value.template get<std::string>()}, depth);
        break;
    case value_t::binary:
        add({.type = EventType::BeginArray}, depth);
        for (auto byte : value.get_binary()) {
            add({.type = EventType::Unsigned, .unsigned_integer = byte}, depth + 1);
        }
        add({.type = EventType::EndArray}, depth);
        break;
    case value_t::object:
        add({.type = EventType::BeginObject}, depth);
        for (auto it = value.begin(); it != value.end(); ++it) {
            add({.type = EventType::Key, .text = it.key()}, depth + 1);
            if (!append_value(it.value(), events, depth + 1)) {
                return false;
            }
        }
        add({.type = EventType::EndObject}, depth);
        break;
    case value_t::array:
        add({.type = EventType::BeginArray}, depth);
        for (const auto& element : value) {
            if (!append_value(element, events, depth + 1)) {
                return false;
            }
        }
        add({.type = EventType::EndArray}, depth);
        break;
    }
    return true;
}

// Reads a whole text into `sink`, ending with End (unless the sink stops taking events).
void read_text(std::string_view text, const EventSink& sink, const SkipRequest* skips = nullptr)
{
    // The parser would skip a byte-order mark; JSON text does not allow one.
    if (text.starts_with("\xEF\xBB\xBF")) {
        sink({.type = EventType::SyntaxError, .text = "expected value", .offset = 1});
        sink({.type = EventType::End});
        return;
    }
    std::size_t consumed = 0;
    Recorder recorder(text, &consumed, sink, skips);
    const TrackingIterator first(text.data(), text.data(), &consumed);
    const TrackingIterator last(text.data() + text.size(), text.data(), &consumed);
    const bool complete = nlohmann::json::sax_parse(first, last, &recorder, nlohmann::json::input_format_t::json,
                                                    /*strict=*/false, /*ignore_comments=*/false);
    if (complete) {
        std::size_t rest = recorder.last_offset();
        while (rest < text.size() && is_json_white_space(text[rest])) {
            ++rest;
        }
        if (rest < text.size() &&
            !sink({.type = EventType::TrailingCharacters, .text = "trailing characters", .offset = rest + 1})) {
            return;
        }
    }
    sink({.type = EventType::End});
}

// A text of more events than this is read on a thread of its own, a bounded number of events ahead of
// the typed reader; a smaller one (every file the program writes) is read at once.
constexpr std::size_t events_read_at_once = 4096;

} // namespace

// Reads the text on a thread of its own, a bounded number of events ahead of the typed reader, and
// stops as soon as the reader is gone. The events taken last stay for a while, so that a reader can
// still point at them in its errors. Events are handed over in batches: one wake-up for many.
struct EventStream::Producer {
    static constexpr std::size_t batch = 64;
    static constexpr std::size_t read_ahead = 4 * batch;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Event> events; // the kept events, then the current one, then those read ahead
    std::size_t taken = 0;    // how many at the front have been taken
    bool reader_gone = false;
    std::vector<Event> pending; // the producer's own, not yet handed over
    std::size_t handed_over = 0;
    SkipRequest skips;
    std::thread thread;

    // Takes the current event; the mutex is held.
    void take();

    bool push(Event event)
    {
        const bool last = event.type == EventType::End;
        pending.push_back(std::move(event));
        if (pending.size() < batch && !last) {
            return true;
        }
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return reader_gone || events.size() - taken < read_ahead; });
        if (reader_gone) {
            return false;
        }
        const bool was_empty = events.size() == taken;
        handed_over += pending.size();
        std::move(pending.begin(), pending.end(), std::back_inserter(events));
        pending.clear();
        if (was_empty) {
            changed.notify_all();
        }
        return true;
    }
};

EventStream::EventStream(std::string_view text) : m_source(text), m_from_text(true)
{
    bool too_many = false;
    read_text(text, [&](Event event) {
        if (m_events.size() == events_read_at_once) {
            too_many = true;
            return false;
        }
        m_events.push_back(std::move(event));
        return true;
    });
    if (!too_many) {
        return;
    }
    m_events = {};
    m_producer = std::make_unique<Producer>();
    Producer* producer = m_producer.get();
    producer->thread = std::thread([producer, text] {
        const EventSink sink = [producer](Event event) { return producer->push(std::move(event)); };
        try {
            read_text(text, sink, &producer->skips);
        } catch (const std::exception& error) {
            // Memory ran out: the text reads as broken where the reader stopped.
            sink({.type = EventType::SyntaxError, .text = error.what(), .offset = 0});
            sink({.type = EventType::End});
        }
    });
}

EventStream::EventStream(std::vector<Event> events) : m_events(std::move(events))
{
}

EventStream::~EventStream()
{
    if (m_producer) {
        {
            const std::scoped_lock lock(m_producer->mutex);
            m_producer->reader_gone = true;
        }
        m_producer->changed.notify_all();
        m_producer->thread.join();
    }
}

EventStream EventStream::from_value(const nlohmann::json& value)
{
    std::vector<Event> events;
    append_value(value, events);
    events.push_back({.type = EventType::End});
    return EventStream(std::move(events));
}

EventStream EventStream::from_value(const nlohmann::ordered_json& value)
{
    std::vector<Event> events;
    append_value(value, events);
    events.push_back({.type = EventType::End});
    return EventStream(std::move(events));
}

const Event& EventStream::current()
{
    if (!m_producer) {
        return m_events[m_index];
    }
    std::unique_lock lock(m_producer->mutex);
    m_producer->changed.wait(lock, [&] { return m_producer->events.size() > m_producer->taken; });
    return m_producer->events[m_producer->taken];
}

void EventStream::advance()
{
    if (current().type == EventType::End) {
        return;
    }
    if (!m_producer) {
        ++m_index;
        return;
    }
    const std::scoped_lock lock(m_producer->mutex);
    m_producer->take();
}

void EventStream::Producer::take()
{
    // The producer waits from `read_ahead` events on: it is woken once, when the reader falls below.
    const bool was_full = events.size() - taken == read_ahead;
    ++taken;
    if (taken > kept_behind) {
        events.pop_front();
        --taken;
    }
    if (was_full) {
        changed.notify_all();
    }
}

namespace {

// Where skipping the inside of a container that opened at `depth` stops: at its end, or where the
// text stops being a document.
bool ends_skip(const Event& event, std::size_t depth)
{
    switch (event.type) {
    case EventType::EndObject:
    case EventType::EndArray:
        return event.depth == depth;
    case EventType::SyntaxError:
    case EventType::TrailingCharacters:
    case EventType::End:
        return true;
    default:
        return false;
    }
}

} // namespace

void EventStream::skip_inside(const Event& opened)
{
    if (!m_producer) {
        while (!ends_skip(m_events[m_index], opened.depth)) {
            ++m_index;
        }
        return;
    }
    // From here the reading thread leaves out the container's inside; what it had handed over already
    // is taken here, a batch at a time under one lock.
    m_producer->skips.ask(opened);
    std::unique_lock lock(m_producer->mutex);
    for (;;) {
        m_producer->changed.wait(lock, [&] { return m_producer->events.size() > m_producer->taken; });
        if (ends_skip(m_producer->events[m_producer->taken], opened.depth)) {
            return;
        }
        m_producer->take();
    }
}

std::size_t EventStream::events_handed_over() const
{
    if (!m_producer) {
        return m_events.size();
    }
    const std::scoped_lock lock(m_producer->mutex);
    return m_producer->handed_over;
}

} // namespace corvella::json
