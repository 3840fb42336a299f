# The desktop benchmark: hotkeys, clipboard and the main loop's responsiveness, timed on a live display.
# Built with the tests so that it keeps compiling; run by hand (see bench/README.md).
if(CORVELLA_BUILD_TESTS)
  pkg_check_modules(BENCH_X11 REQUIRED IMPORTED_TARGET x11 xtst)
  pkg_check_modules(BENCH_GLIB REQUIRED IMPORTED_TARGET glib-2.0)
  add_executable(bench_desktop ${PROJECT_SOURCE_DIR}/bench/desktop_bench.cpp)
  target_include_directories(bench_desktop PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(bench_desktop PRIVATE
    corvella_hotkeys corvella_clipboard corvella_core corvella_warnings
    PkgConfig::BENCH_X11 PkgConfig::BENCH_GLIB Threads::Threads)
endif()

# The action benchmark's key presses: XTest from a connection of its own, stamped once the server has them.
if(CORVELLA_BUILD_TESTS)
  add_executable(bench_key_tap ${PROJECT_SOURCE_DIR}/bench/key_tap.cpp)
  target_link_libraries(bench_key_tap PRIVATE corvella_warnings PkgConfig::BENCH_X11)
endif()
