#include "config/app_config.hpp"

#include <algorithm>

#include "build_settings.hpp"

namespace corvella::config {

// The version is a constant of the build: a bad one fails here, not at start-up.
static_assert(parse_semantic_version(build::version).has_value(), "the project version is not a semantic version");

const AppContext& build_app_context()
{
    static const AppContext context = [] {
        AppContext built = detail::context_from_data();
        built.package.name = built.identity.product_name;
        built.package.version = parse_semantic_version(built.identity.version).value();
        return built;
    }();
    return context;
}

const WindowEntry* find_window_entry(std::string_view label)
{
    const auto& windows = build_app_context().windows;
    const auto found =
        std::ranges::find_if(windows, [label](const WindowEntry& entry) { return entry.label == label; });
    return found == windows.end() ? nullptr : &*found;
}

} // namespace corvella::config
