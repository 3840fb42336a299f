#pragma once

#include "base/logging.hpp"

namespace corvella::updater {

// The updater's own log target, shared by its check, its install and its work folders.
inline spdlog::logger& log()
{
    static const auto logger = logging::get("corvella::updater");
    return *logger;
}

} // namespace corvella::updater
