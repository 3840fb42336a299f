# The clipboard over X11 (XCB), and its desktop test.
pkg_check_modules(CORVELLA_CLIPBOARD_XCB REQUIRED IMPORTED_TARGET xcb)

add_library(corvella_clipboard STATIC
  ${PROJECT_SOURCE_DIR}/src/platform/clipboard/clipboard_x11.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/clipboard/text_encoding.cpp
)
target_include_directories(corvella_clipboard PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(corvella_clipboard
  PRIVATE corvella_warnings corvella_base PkgConfig::CORVELLA_CLIPBOARD_XCB Threads::Threads)

if(CORVELLA_BUILD_TESTS)
  # The test function links GTest's targets, which tests/ finds for its own folder only.
  find_package(GTest REQUIRED)
  # Needs DISPLAY and xclip; it owns the display's clipboard while it runs: one at a time.
  corvella_unit_test(desktop_clipboard
    SOURCES ${PROJECT_SOURCE_DIR}/tests/desktop/clipboard_test.cpp
    LIBRARIES corvella_clipboard PkgConfig::CORVELLA_CLIPBOARD_XCB
    PROPERTIES RUN_SERIAL TRUE)
  # Beside the other test programs.
  set_target_properties(desktop_clipboard PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
endif()
