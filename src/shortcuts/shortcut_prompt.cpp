/*
 * Reads and writes the user's shortcut list as JSON. ShortcutsReader pulls events through a
 * json::Reader from an event stream built either from text (shortcuts.json) or from a parsed value
 * (a command argument). It accepts both the object and the array form of the file and of each
 * entry, and it parses each accelerator text as it is read, so one bad hotkey fails the whole
 * read. The writers build ordered_json values with keys in insertion order and dump them, and
 * dedupe_shortcuts keeps the first entry of each hotkey id.
 */
#include "shortcuts/shortcut_prompt.hpp"

#include <cstdint>
#include <optional>
#include <unordered_set>
#include <utility>

namespace corvella {
namespace {

using json::Event;
using json::EventType;
using json::JsonError;
using json::Result;

// How the records are named in the reader's messages.
constexpr std::string_view k_entry_record = "struct ShortcutPrompt";
// The counts in these names are the expected lengths reported when an array form is too short.
constexpr std::string_view k_entry_array_record = "struct ShortcutPrompt with 2 elements";
constexpr std::string_view k_file_record = "struct Shortcuts";
constexpr std::string_view k_file_array_record = "struct Shortcuts with 1 element";
constexpr std::string_view k_list_expected = "a sequence";

// Picks which closing character, and whether a comma, settled steps over.
enum class Form { Object, Array };

// Only the four characters JSON allows between tokens.
bool is_json_white_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// With ensure_ascii false, non-ASCII text is written as UTF-8 rather than escaped; an indent of -1
// gives compact output.
std::string dump(const nlohmann::ordered_json& value, int indent)
{
    // A prompt built in memory may hold bytes that are not UTF-8; write U+FFFD for them, never throw.
    return value.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Reads the shortcut records from one event stream.
class ShortcutsReader {
public:
    // The stream is kept beside the reader so settled can look at the source text.
    explicit ShortcutsReader(json::EventStream& stream) : m_stream(stream), m_reader(stream) {}

    // `Shortcuts`: {"shortcuts": [...]} or [[...]].
    Result<std::vector<ShortcutPrompt>> read_file_record()
    {
        auto start = m_reader.next();
        if (!start) {
            return std::unexpected(start.error());
        }
        const Event& first = **start;
        // The array form wraps the list in an outer array of exactly one element.
        if (first.type == EventType::BeginArray) {
            auto peeked = m_reader.peek();
            if (!peeked) {
                return std::unexpected(peeked.error());
            }
            // An empty outer array is consumed and reported as length 0 of the one element
            // expected.
            if ((*peeked)->type == EventType::EndArray) {
                const Event& end = **m_reader.next();
                return std::unexpected(m_reader.invalid_length(end, 0, k_file_array_record));
            }
            auto list = read_list();
            if (!list) {
                return list;
            }
            // The list must be the outer array's only element.
            if (auto closed = m_reader.end_fixed_array(1); !closed) {
                return std::unexpected(closed.error());
            }
            return list;
        }
        if (first.type != EventType::BeginObject) {
            return std::unexpected(m_reader.invalid_type(first, k_file_record));
        }

        // Stays empty until the key is seen, so a missing key is told apart from an empty list.
        std::optional<std::vector<ShortcutPrompt>> shortcuts;
        for (;;) {
            auto event = m_reader.next();
            if (!event) {
                return std::unexpected(event.error());
            }
            const Event& at = **event;
            if (at.type == EventType::EndObject) {
                // The missing key is reported at the closing brace.
                if (!shortcuts) {
                    return std::unexpected(m_reader.missing_field(at, "shortcuts"));
                }
                return std::move(*shortcuts);
            }
            if (at.type != EventType::Key) {
                return std::unexpected(m_reader.error(at, "expected a field name"));
            }
            if (at.text == "shortcuts") {
                if (shortcuts) {
                    // A repeated key fails at the position settled computes from the key's event.
                    return std::unexpected(m_reader.duplicate_field(settled(at, Form::Object), "shortcuts"));
                }
                auto list = read_list();
                if (!list) {
                    return list;
                }
                shortcuts = std::move(*list);
            } else if (auto skipped = m_reader.skip_value(); !skipped) {
                return std::unexpected(skipped.error());
            }
        }
    }

    // A bare array of entries.
    Result<std::vector<ShortcutPrompt>> read_list()
    {
        auto start = m_reader.next();
        if (!start) {
            return std::unexpected(start.error());
        }
        // Anything but an array is a type error that expects a sequence.
        if ((*start)->type != EventType::BeginArray) {
            return std::unexpected(m_reader.invalid_type(**start, k_list_expected));
        }
        std::vector<ShortcutPrompt> list;
        for (;;) {
            auto peeked = m_reader.peek();
            if (!peeked) {
                return std::unexpected(peeked.error());
            }
            // The event is peeked rather than taken, so read_entry still receives the start of
            // each entry.
            if ((*peeked)->type == EventType::EndArray) {
                m_reader.next();
                return list;
            }
            auto entry = read_entry();
            if (!entry) {
                return std::unexpected(entry.error());
            }
            list.push_back(std::move(*entry));
        }
    }

    Result<void> finish() { return m_reader.finish(); }

private:
    Result<ShortcutPrompt> read_entry()
    {
        auto start = m_reader.next();
        if (!start) {
            return std::unexpected(start.error());
        }
        switch ((*start)->type) {
        case EventType::BeginObject:
            return read_entry_object();
        case EventType::BeginArray:
            return read_entry_array();
        default:
            // A scalar entry names the object record in its type error.
            return std::unexpected(m_reader.invalid_type(**start, k_entry_record));
        }
    }

    // After the opening brace. Keys in any order; missing ones are reported at the closing brace,
    // `shortcut` before `prompt`.
    Result<ShortcutPrompt> read_entry_object()
    {
        std::optional<Hotkey> shortcut;
        std::optional<std::string> prompt;
        for (;;) {
            auto event = m_reader.next();
            if (!event) {
                return std::unexpected(event.error());
            }
            const Event& at = **event;
            if (at.type == EventType::EndObject) {
                // When both fields are missing, only shortcut is reported, as it is checked first.
                if (!shortcut) {
                    return std::unexpected(m_reader.missing_field(at, "shortcut"));
                }
                if (!prompt) {
                    return std::unexpected(m_reader.missing_field(at, "prompt"));
                }
                return ShortcutPrompt{.shortcut = *shortcut, .prompt = std::move(*prompt)};
            }
            if (at.type != EventType::Key) {
                return std::unexpected(m_reader.error(at, "expected a field name"));
            }
            if (at.text == "shortcut") {
                if (shortcut) {
                    return std::unexpected(m_reader.duplicate_field(settled(at, Form::Object), "shortcut"));
                }
                auto hotkey = read_hotkey(Form::Object);
                if (!hotkey) {
                    return std::unexpected(hotkey.error());
                }
                shortcut = *hotkey;
            } else if (at.text == "prompt") {
                if (prompt) {
                    return std::unexpected(m_reader.duplicate_field(settled(at, Form::Object), "prompt"));
                }
                auto text = m_reader.read_string();
                if (!text) {
                    return std::unexpected(text.error());
                }
                prompt = std::move(*text);
            } else if (auto skipped = m_reader.skip_value(); !skipped) {
                return std::unexpected(skipped.error());
            }
        }
    }

    // After the opening bracket: the accelerator text, the prompt, and nothing more.
    Result<ShortcutPrompt> read_entry_array()
    {
        // "[]" fails here as length 0 and ["K"] fails below as length 1, each with the closing
        // bracket consumed.
        if (auto short_by = ended_early(0)) {
            return std::unexpected(*short_by);
        }
        auto hotkey = read_hotkey(Form::Array);
        if (!hotkey) {
            return std::unexpected(hotkey.error());
        }
        if (auto short_by = ended_early(1)) {
            return std::unexpected(*short_by);
        }
        auto prompt = m_reader.read_string();
        if (!prompt) {
            return std::unexpected(prompt.error());
        }
        // Expects the entry to close after its two elements.
        if (auto closed = m_reader.end_fixed_array(2); !closed) {
            return std::unexpected(closed.error());
        }
        return ShortcutPrompt{.shortcut = *hotkey, .prompt = std::move(*prompt)};
    }

    // The entry array closes after `read` elements: the error, with the closing bracket taken.
    std::optional<JsonError> ended_early(std::size_t read)
    {
        auto peeked = m_reader.peek();
        if (!peeked) {
            return peeked.error();
        }
        if ((*peeked)->type != EventType::EndArray) {
            return std::nullopt;
        }
        // Taking the bracket puts the error position after it.
        const Event& end = **m_reader.next();
        return m_reader.invalid_length(end, read, k_entry_array_record);
    }

    // A string holding accelerator text, parsed on the spot.
    Result<Hotkey> read_hotkey(Form form)
    {
        auto peeked = m_reader.peek();
        if (!peeked) {
            return std::unexpected(peeked.error());
        }
        // The error is placed from the accelerator string's own event, then moved on by settled.
        const Event& value = **peeked;
        auto text = m_reader.read_string();
        if (!text) {
            return std::unexpected(text.error());
        }
        auto hotkey = parse_hotkey(*text);
        if (!hotkey) {
            // The hotkey parser's message becomes the error text unchanged.
            return std::unexpected(m_reader.error(settled(value, form), std::move(hotkey.error().message)));
        }
        return *hotkey;
    }

    // Where the reader stands when a record fails on something it has already taken (a hotkey that
    // does not parse, a repeated field): past the white space that follows, and past the record's
    // closing brace or bracket when that comes next; in the array form a comma is passed too, with the
    // white space after it. Only a text has positions.
    [[nodiscard]] Event settled(const Event& taken, Form form) const
    {
        // Only the offset is carried over; the rest of the event keeps its defaults.
        Event at;
        at.offset = taken.offset;
        // Events from a parsed value have no source text, so the offset stays as taken.
        if (!m_stream.from_text()) {
            return at;
        }
        const std::string_view source = m_stream.source();
        const auto skip_white_space = [&](std::size_t offset) {
            while (offset < source.size() && is_json_white_space(source[offset])) {
                ++offset;
            }
            return offset;
        };
        at.offset = skip_white_space(at.offset);
        // At the end of the text nothing more is passed.
        if (at.offset < source.size()) {
            const char next = source[at.offset];
            // For example, in array form with a space at offset 5 and ']' at offset 6, the result
            // is 7.
            if ((form == Form::Object && next == '}') || (form == Form::Array && next == ']')) {
                ++at.offset;
            } else if (form == Form::Array && next == ',') {
                // A comma moves on to the next element's first character.
                at.offset = skip_white_space(at.offset + 1);
            }
        }
        return at;
    }

    json::EventStream& m_stream;
    json::Reader m_reader;
};

} // namespace

std::vector<ShortcutPrompt> dedupe_shortcuts(std::vector<ShortcutPrompt> list)
{
    // Hotkey ids, not prompts, decide what counts as a duplicate.
    std::unordered_set<std::uint32_t> seen;
    std::vector<ShortcutPrompt> kept;
    kept.reserve(list.size());
    for (ShortcutPrompt& entry : list) {
        // insert reports false for an id already seen, so only the first entry with each id is
        // kept.
        if (seen.insert(entry.shortcut.id).second) {
            kept.push_back(std::move(entry));
        }
    }
    return kept;
}

bool has_duplicate_shortcuts(std::span<const ShortcutPrompt> list)
{
    std::unordered_set<std::uint32_t> seen;
    for (const ShortcutPrompt& entry : list) {
        // Returns at the first repeated id without scanning the rest.
        if (!seen.insert(entry.shortcut.id).second) {
            return true;
        }
    }
    return false;
}

nlohmann::ordered_json shortcut_prompt_json(const ShortcutPrompt& entry)
{
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    // ordered_json keeps insertion order, so shortcut is written before prompt.
    value["shortcut"] = hotkey_to_string(entry.shortcut);
    value["prompt"] = entry.prompt;
    return value;
}

nlohmann::ordered_json shortcut_list_json(std::span<const ShortcutPrompt> list)
{
    nlohmann::ordered_json value = nlohmann::ordered_json::array();
    for (const ShortcutPrompt& entry : list) {
        value.push_back(shortcut_prompt_json(entry));
    }
    return value;
}

nlohmann::ordered_json fetch_shortcuts_result_json(const FetchShortcutsResult& result)
{
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    // has_error is written after shortcuts.
    value["shortcuts"] = shortcut_list_json(result.shortcuts);
    value["has_error"] = result.has_error;
    return value;
}

nlohmann::ordered_json unregistered_shortcuts_json(std::span<const UnregisteredShortcut> list)
{
    nlohmann::ordered_json value = nlohmann::ordered_json::array();
    for (const UnregisteredShortcut& entry : list) {
        nlohmann::ordered_json item = nlohmann::ordered_json::object();
        item["shortcut"] = hotkey_to_string(entry.shortcut);
        // Any reason other than taken writes needs_modifier.
        item["reason"] = entry.reason == UnregisteredShortcut::Reason::taken ? "taken" : "needs_modifier";
        value.push_back(std::move(item));
    }
    return value;
}

std::string shortcuts_file_text(std::span<const ShortcutPrompt> list)
{
    nlohmann::ordered_json file = nlohmann::ordered_json::object();
    file["shortcuts"] = shortcut_list_json(list);
    // The list is wrapped in an object under shortcuts, one of the two file forms
    // parse_shortcuts_text accepts.
    return dump(file, 2);
}

std::string shortcut_list_pretty_text(std::span<const ShortcutPrompt> list)
{
    return dump(shortcut_list_json(list), 2);
}

std::string fetch_shortcuts_result_text(const FetchShortcutsResult& result)
{
    // Indent -1 writes the compact form with no white space.
    return dump(fetch_shortcuts_result_json(result), -1);
}

json::Result<std::vector<ShortcutPrompt>> parse_shortcuts_text(std::string_view text)
{
    json::EventStream stream = json::events_from_text(text);
    // The reader borrows the stream, so the stream must outlive it; both live to the end of this
    // call.
    ShortcutsReader reader(stream);
    auto list = reader.read_file_record();
    if (!list) {
        return list;
    }
    // After the record only white space may follow; anything else fails the parse.
    if (auto finished = reader.finish(); !finished) {
        return std::unexpected(finished.error());
    }
    return list;
}

json::Result<std::vector<ShortcutPrompt>> shortcuts_command_arg(const nlohmann::json& value)
{
    json::EventStream stream = json::events_from_value(value);
    ShortcutsReader reader(stream);
    // A command argument holds the bare list, so read_list is the entry point rather than
    // read_file_record.
    return reader.read_list();
}

} // namespace corvella
