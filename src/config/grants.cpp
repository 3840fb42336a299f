/*
 * Decides whether a window's page may call a facility command by looking it up in the generated
 * grant and catalogue tables, and builds the refusal text when it may not. Lookups use binary
 * search and equal ranges keyed on the (facility, command) pair, so both tables must stay sorted
 * by that pair. A grant applies only when its origin is the caller's and one of its window
 * patterns matches the whole label under `matches_pattern`, which hands each non-star item to
 * `match_item`.
 */
#include "config/grants.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>

namespace corvella::grants {
namespace {

// Whether the one-character item at `pattern[position]` matches `c`; gives the position after the item.
// An unclosed '[' is an ordinary character.
std::optional<std::size_t> match_item(std::string_view pattern, std::size_t position, char c)
{
    const char item = pattern[position];
    if (item == '?') {
        return position + 1;
    }
    if (item == '[') {
        std::size_t index = position + 1;
        // Both '!' and '^' negate the set, so "[!0-9]" and "[^0-9]" each match any one non-digit.
        const bool negated = index < pattern.size() && (pattern[index] == '!' || pattern[index] == '^');
        if (negated) {
            ++index;
        }
        bool in_set = false;
        bool first = true;
        // A ']' right after the opening (or its '!') belongs to the set.
        while (index < pattern.size() && (pattern[index] != ']' || first)) {
            first = false;
            const char low = pattern[index];
            // A range needs a character after the '-' that is not ']': in "[a-]" the '-' is an
            // ordinary member and the loop then meets the closing ']'.
            if (index + 2 < pattern.size() && pattern[index + 1] == '-' && pattern[index + 2] != ']') {
                in_set = in_set || (low <= c && c <= pattern[index + 2]);
                index += 3;
            } else {
                in_set = in_set || low == c;
                ++index;
            }
        }
        // Reaching the end of the pattern without a ']' leaves the set unclosed, so control falls
        // through and the '[' must equal `c` itself.
        if (index < pattern.size()) {
            return in_set != negated ? std::optional<std::size_t>(index + 1) : std::nullopt;
        }
    }
    return item == c ? std::optional<std::size_t>(position + 1) : std::nullopt;
}

auto key_of(const auto& entry)
{
    return std::pair{entry.facility, entry.command};
}

std::string_view origin_name(Origin origin)
{
    return origin == Origin::Local ? "local" : "remote";
}

} // namespace

bool matches_pattern(std::string_view pattern, std::string_view label)
{
    std::size_t position = 0;
    std::size_t index = 0;
    // Where the last '*' was and how much of the label it had taken, for backtracking.
    std::optional<std::size_t> star;
    std::size_t star_index = 0;
    // Matching is greedy and backtracks to the last '*' only: on a mismatch that star takes one
    // more label character and matching restarts just after it. For "main*" against "main-2", the
    // star is met at label index 4, and the pattern after it is empty when the label ends, so the
    // result is true.
    while (index < label.size()) {
        if (position < pattern.size() && pattern[position] == '*') {
            star = position++;
            star_index = index;
            continue;
        }
        if (position < pattern.size()) {
            if (const auto next = match_item(pattern, position, label[index])) {
                position = *next;
                ++index;
                continue;
            }
        }
        if (!star) {
            return false;
        }
        position = *star + 1;
        index = ++star_index;
    }
    // Once the label is used up, only trailing stars may remain; an empty label matches an empty
    // pattern or one made only of stars.
    while (position < pattern.size() && pattern[position] == '*') {
        ++position;
    }
    return position == pattern.size();
}

std::span<const GrantedCommand> granted_commands()
{
    return detail::granted_table();
}

std::span<const CataloguedCommand> catalogued_commands()
{
    return detail::catalogue_table();
}

bool catalogued(std::string_view facility, std::string_view command)
{
    // The projection compares entries by `key_of`, the same lexicographic pair order the tables
    // are sorted in.
    return std::ranges::binary_search(detail::catalogue_table(), std::pair{facility, command}, {},
                                      [](const CataloguedCommand& entry) { return key_of(entry); });
}

bool allowed(std::string_view window_label, Origin origin, std::string_view facility, std::string_view command)
{
    // All grants of one command are adjacent; an uncatalogued or ungranted command gives an empty
    // range and so false.
    const auto entries = std::ranges::equal_range(detail::granted_table(), std::pair{facility, command}, {},
                                                  [](const GrantedCommand& entry) { return key_of(entry); });
    return std::ranges::any_of(entries, [&](const GrantedCommand& entry) {
        return entry.context == origin && std::ranges::any_of(entry.windows, [&](std::string_view pattern) {
                   return matches_pattern(pattern, window_label);
               });
    });
}

std::string refusal_text(std::string_view window_label, Origin origin, std::string_view facility,
                         std::string_view command)
{
    // This tells a name that no catalogue knows from a known command that lacks a grant for this
    // window and origin.
    if (!catalogued(facility, command)) {
        return fmt::format("{}.{} not allowed: no such command", facility, command);
    }
    return fmt::format("{}.{} not allowed: no grant for window \"{}\" on a {} page", facility, command,
                       window_label, origin_name(origin));
}

} // namespace corvella::grants
