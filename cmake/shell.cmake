# The desktop shell (GTK and WebKitGTK): the window and its web view, the one-copy rule on the session bus,
# what the shell reads from the page, the page's resource table (cmake/ui.cmake) and the default window icon
# (cmake/icons.cmake).
pkg_check_modules(CORVELLA_BROTLI_DEC REQUIRED IMPORTED_TARGET libbrotlidec)

# The page's background colour, which the window paints until the page's first frame: read from the
# page's style sheet, so that the two cannot drift apart.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/ui/src/index.css)
file(STRINGS ${PROJECT_SOURCE_DIR}/ui/src/index.css corvella_background_line REGEX "^[ \t]*--background:")
# The lines come as a list, their semicolons escaped.
if(NOT corvella_background_line MATCHES "--background:[ \t]*([^;\\]+)")
  message(FATAL_ERROR "ui/src/index.css declares no --background colour")
endif()
set(CORVELLA_PAGE_BACKGROUND "${CMAKE_MATCH_1}")
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/generated/page_background_css.hpp CONTENT [=[
#pragma once
#include <string_view>
// --background of ui/src/index.css.
inline constexpr std::string_view page_background_hsl = "@CORVELLA_PAGE_BACKGROUND@";
]=] @ONLY)

add_library(corvella_shell STATIC
  src/platform/shell/shell_gtk.cpp
  src/platform/shell/instance_dbus.cpp
  src/platform/shell/web_view.cpp
  src/platform/shell/page_keeper.cpp
  src/platform/shell/page_request.cpp
  src/platform/shell/page_background.cpp
  src/platform/shell/resources.cpp
  ${corvella_ui_resources_source}
  ${corvella_window_icon_source}
)
target_include_directories(corvella_shell PUBLIC src ${CMAKE_CURRENT_BINARY_DIR}/generated)
target_link_libraries(corvella_shell
  PUBLIC corvella_foundation corvella_json corvella_config corvella_clipboard corvella_updater corvella_process
         nlohmann_json::nlohmann_json
  PRIVATE corvella_warnings fmt::fmt PkgConfig::GTK PkgConfig::WEBKIT PkgConfig::CORVELLA_BROTLI_DEC)
