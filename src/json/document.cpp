/*
 * Reads JSON text into a value with a cap on container nesting and with errors placed by line and
 * column, and rewrites lone UTF-16 surrogate escapes to U+FFFD. `read_document` drives the
 * library's SAX parser over tracking iterators that share a byte counter with `BoundedBuilder`.
 * The builder forwards each event to the library's DOM builder and records the first failure, the
 * parser's own or a too-deep container, with its byte offset. `positioned` then turns that offset
 * into a line and column.
 */
#include "json/document.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "json/tracking_iterator.hpp"

namespace corvella::json {
namespace {

bool is_hex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The UTF-16 unit of the escape "\uXXXX" at `at`, if one is there.
std::optional<unsigned> escaped_unit(std::string_view text, std::size_t at)
{
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u' ||
        !std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at + 2),
                     text.begin() + static_cast<std::ptrdiff_t>(at + 6), is_hex_digit)) {
        return std::nullopt;
    }
    // All four characters are hex digits by this point, so the conversion yields a unit from 0 to
    // 0xFFFF.
    return static_cast<unsigned>(std::stoul(std::string(text.substr(at + 2, 4)), nullptr, 16));
}

bool is_high_surrogate(unsigned unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(unsigned unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Builds the value as the library's own builder does, and refuses a container that opens too deep
// before anything is kept beneath it.
class BoundedBuilder {
public:
    using Json = nlohmann::json;

    explicit BoundedBuilder(Json& result, const std::size_t* consumed)
        : m_builder(result, /*allow_exceptions=*/false), m_consumed(consumed)
    {
    }

    [[nodiscard]] const std::optional<std::pair<std::string, std::size_t>>& failure() const { return m_failure; }

    bool null() { return m_builder.null(); }
    bool boolean(bool value) { return m_builder.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return m_builder.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return m_builder.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const Json::string_t& text)
    {
        return m_builder.number_float(value, text);
    }
    bool string(Json::string_t& value) { return m_builder.string(value); }
    bool binary(Json::binary_t& value) { return m_builder.binary(value); }
    // Depth is checked before the DOM builder sees the container, so a container that opens too
    // deep is refused at its opening with nothing beneath it kept; the outermost container counts
    // as depth 1.
    bool start_object(std::size_t size) { return open() && m_builder.start_object(size); }
    bool key(Json::string_t& value) { return m_builder.key(value); }
    bool end_object()
    {
        --m_depth;
        return m_builder.end_object();
    }
    bool start_array(std::size_t size) { return open() && m_builder.start_array(size); }
    bool end_array()
    {
        --m_depth;
        return m_builder.end_array();
    }
    // Returning false stops the parse; the failure keeps the parser's byte position.
    bool parse_error(std::size_t position, const std::string& /*last_token*/, const nlohmann::detail::exception& error)
    {
        m_failure.emplace(library_message(error.what()), position);
        return false;
    }

private:
    bool open()
    {
        if (++m_depth > max_nesting) {
            // The offset is the shared byte count at this moment, since start callbacks carry no
            // position.
            m_failure.emplace(std::string(too_deep), *m_consumed);
            return false;
        }
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<Json> m_builder;
    const std::size_t* m_consumed;
    std::size_t m_depth = 0;
    std::optional<std::pair<std::string, std::size_t>> m_failure; // the message and the bytes read
};

// The line and column of the byte `offset` bytes in, as the typed readers give them.
JsonError positioned(std::string_view text, std::string message, std::size_t offset)
{
    const std::string_view consumed = text.substr(0, std::min(offset, text.size()));
    JsonError error{.category = JsonError::Category::Syntax, .message = std::move(message)};
    error.line = 1 + static_cast<std::size_t>(std::count(consumed.begin(), consumed.end(), '\n'));
    const auto last_break = consumed.rfind('\n');
    error.column = last_break == std::string_view::npos ? consumed.size() : consumed.size() - last_break - 1;
    return error;
}

} // namespace

Result<nlohmann::json> read_document(std::string_view input)
{
    nlohmann::json result;
    std::size_t consumed = 0;
    BoundedBuilder builder(result, &consumed);
    const TrackingIterator first(input.data(), input.data(), &consumed);
    const TrackingIterator last(input.data() + input.size(), input.data(), &consumed);
    // Strict parsing makes trailing content after the value an error, and comments are not
    // accepted.
    const bool complete = nlohmann::json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json,
                                                    /*strict=*/true, /*ignore_comments=*/false);
    if (!complete || builder.failure()) {
        // A parse that stopped without a recorded failure falls back to "invalid JSON" at the
        // bytes read so far.
        const auto& [message, offset] =
            builder.failure() ? *builder.failure() : std::pair<std::string, std::size_t>{"invalid JSON", consumed};
        return std::unexpected(positioned(input, message, offset));
    }
    return result;
}

std::optional<std::string> mend_lone_surrogates(std::string_view text)
{
    std::optional<std::string> mended;
    bool in_string = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        // Outside strings only a '"' matters; inside, each escape is skipped whole, so an escaped
        // quote never ends the string.
        if (!in_string) {
            in_string = c == '"';
            continue;
        }
        if (c == '"') {
            in_string = false;
            continue;
        }
        if (c != '\\') {
            continue;
        }
        const auto unit = escaped_unit(text, at);
        if (!unit) {
            ++at; // a two-character escape (or a broken one, which the parser reports)
            continue;
        }
        if (is_high_surrogate(*unit)) {
            // A high surrogate directly followed by a low one is a valid pair, and both escapes,
            // 12 characters, are skipped.
            if (const auto next = escaped_unit(text, at + 6); next && is_low_surrogate(*next)) {
                at += 11; // a whole pair
                continue;
            }
        } else if (!is_low_surrogate(*unit)) {
            at += 5;
            continue;
        }
        if (!mended) {
            mended.emplace(text);
        }
        mended->replace(at, 6, "\\ufffd");
        at += 5;
    }
    // Nullopt means nothing needed mending, and the caller can parse `text` as it is.
    return mended;
}

} // namespace corvella::json
