#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/reader.hpp"

namespace corvella::json {

// How deeply the values of a text from outside may nest. Far beyond any real value, and shallow enough
// that whatever walks a value level by level (a copy, writing it out, the event list of a reader) stays
// well inside a thread's stack.
inline constexpr std::size_t max_nesting = 256;

// The reader's message for a value nested deeper than `max_nesting`.
inline constexpr std::string_view too_deep = "recursion limit exceeded";

// Reads a whole text into a value. A container nested deeper than `max_nesting` is refused with
// `too_deep` where it opens, before anything beneath it is kept; any other fault of the text is refused
// with the JSON library's message.
Result<nlohmann::json> read_document(std::string_view text);

// The text with every lone surrogate escape in a string ("\ud800", which a script's string may hold and
// the JSON library refuses) replaced by "\ufffd", as the page's own text encoder writes it; nothing when
// it holds none. Positions in the text stay as they were.
std::optional<std::string> mend_lone_surrogates(std::string_view text);

} // namespace corvella::json
