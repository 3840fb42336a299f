#pragma once

#include <cstddef>
#include <iterator>
#include <string>

namespace corvella::json {

// Hands a text to the JSON library's parser one byte at a time and remembers how far it has read, which
// the SAX interface does not tell its handler.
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

// nlohmann prefixes its messages with "[json.exception.parse_error.101] parse error at line 1, column 2: ";
// the readers add the position themselves, so keep only what went wrong.
inline std::string library_message(const std::string& what)
{
    const auto colon = what.find(": ");
    if (what.starts_with("[json.exception.") && colon != std::string::npos) {
        return what.substr(colon + 2);
    }
    return what;
}

} // namespace corvella::json
