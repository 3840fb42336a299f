# Global hotkeys over X11.
pkg_check_modules(HOTKEYS_XCB REQUIRED IMPORTED_TARGET xcb xcb-xkb)
pkg_check_modules(HOTKEYS_GLIB REQUIRED IMPORTED_TARGET glib-2.0)

add_library(corvella_hotkeys STATIC
  src/platform/hotkeys/hotkeys_x11.cpp
  src/platform/hotkeys/x11_keys.cpp
)
target_include_directories(corvella_hotkeys PUBLIC src)
target_link_libraries(corvella_hotkeys
  PUBLIC corvella_foundation corvella_keys
  PRIVATE corvella_warnings PkgConfig::HOTKEYS_XCB PkgConfig::HOTKEYS_GLIB Threads::Threads)
