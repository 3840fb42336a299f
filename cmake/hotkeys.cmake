# Global hotkeys over X11: the library and its desktop test.
pkg_check_modules(HOTKEYS_XCB REQUIRED IMPORTED_TARGET xcb xcb-xkb)
pkg_check_modules(HOTKEYS_GLIB REQUIRED IMPORTED_TARGET glib-2.0)

add_library(corvella_hotkeys STATIC
  src/platform/hotkeys/hotkeys_x11.cpp
  src/platform/hotkeys/x11_keys.cpp
)
target_include_directories(corvella_hotkeys PUBLIC src)
target_link_libraries(corvella_hotkeys
  PUBLIC corvella_core
  PRIVATE corvella_warnings PkgConfig::HOTKEYS_XCB PkgConfig::HOTKEYS_GLIB Threads::Threads)

if(CORVELLA_BUILD_TESTS)
  # The test sets the keyboard's repeat rate and lock state through Xlib's XKB calls.
  pkg_check_modules(HOTKEYS_TEST_X11 REQUIRED IMPORTED_TARGET x11)
  # Needs DISPLAY: presses keys with xdotool and changes the X server's keyboard while it runs.
  corvella_unit_test(desktop_hotkeys
    SOURCES ${PROJECT_SOURCE_DIR}/tests/desktop/hotkeys_test.cpp ${PROJECT_SOURCE_DIR}/tests/desktop/keyboard_state.cpp
    LIBRARIES corvella_hotkeys PkgConfig::HOTKEYS_XCB PkgConfig::HOTKEYS_GLIB PkgConfig::HOTKEYS_TEST_X11
    PROPERTIES RUN_SERIAL TRUE)
endif()
