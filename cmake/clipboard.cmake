# The clipboard over X11 (XCB).
pkg_check_modules(CORVELLA_CLIPBOARD_XCB REQUIRED IMPORTED_TARGET xcb)

add_library(corvella_clipboard STATIC
  ${PROJECT_SOURCE_DIR}/src/platform/clipboard/clipboard_x11.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/clipboard/text_encoding.cpp
)
target_include_directories(corvella_clipboard PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(corvella_clipboard
  PUBLIC corvella_foundation PRIVATE corvella_warnings PkgConfig::CORVELLA_CLIPBOARD_XCB Threads::Threads)
