#pragma once

#include <span>
#include <string>
#include <string_view>

// Which facility commands a page may call, from which window and from which kind of origin. The grants are
// written as data (config/capabilities/) and resolved when the program is built against the facilities'
// permission catalogues (config/permissions/) into a table (tools/resolve_grants.cpp); a permission that
// no catalogue knows fails the build. The table is constant: any thread may read it.
//
// The service's own commands are not facility commands and are not checked here.
namespace corvella::grants {

// Where the calling page comes from: the shell's embedded resources, or anywhere else.
enum class Origin { Local, Remote };

// One command granted to the windows whose labels match one of `windows`, for pages of `context`. Grants
// carry no web-view patterns and no scopes: the resolver refuses data that would need them.
struct GrantedCommand {
    std::string_view facility; // a short id such as "clipboard" or "global-shortcut"
    std::string_view command;
    std::span<const std::string_view> windows; // glob patterns of window labels
    Origin context = Origin::Local;
};

// A command that a facility's catalogue names, granted or not.
struct CataloguedCommand {
    std::string_view facility;
    std::string_view command;
};

// Whether a page of `origin` in the window labelled `window_label` may call `facility`.`command`.
bool allowed(std::string_view window_label, Origin origin, std::string_view facility, std::string_view command);

// The error with which a refused call fails on the page.
std::string refusal_text(std::string_view window_label, Origin origin, std::string_view facility,
                         std::string_view command);

// Every granted command, sorted by facility and command.
std::span<const GrantedCommand> granted_commands();

// Every command of every catalogue, sorted by facility and command.
std::span<const CataloguedCommand> catalogued_commands();
bool catalogued(std::string_view facility, std::string_view command);

// Glob matching of a whole label: '*' any run of characters, '?' any one character, "[abc]", "[a-z]" and
// "[!a-z]" one character of (or not of) a set. Every other character matches only itself.
bool matches_pattern(std::string_view pattern, std::string_view label);

namespace detail {
// The generated tables.
std::span<const GrantedCommand> granted_table();
std::span<const CataloguedCommand> catalogue_table();
} // namespace detail

} // namespace corvella::grants
