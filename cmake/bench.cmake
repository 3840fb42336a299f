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

# Start-up to the sign-in page painted, next to a bare web-view window. Measured on an optimised build:
# in the release preset build them by name (cmake --build --preset release --target bench_startup
# bench_bare_webview); the test preset builds them with everything so that they keep compiling.
pkg_check_modules(BENCH_STARTUP_X11 IMPORTED_TARGET x11)
if(BENCH_STARTUP_X11_FOUND)
  if(CORVELLA_BUILD_TESTS)
    set(corvella_bench_startup_all "")
  else()
    set(corvella_bench_startup_all EXCLUDE_FROM_ALL)
  endif()
  # It starts the programs with the tests' process launcher, built in here: a release build has no tests.
  add_executable(bench_startup ${corvella_bench_startup_all} ${PROJECT_SOURCE_DIR}/bench/startup_bench.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/process.cpp ${PROJECT_SOURCE_DIR}/tests/support/files.cpp)
  target_include_directories(bench_startup PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(bench_startup PRIVATE corvella_resources corvella_warnings PkgConfig::BENCH_STARTUP_X11)
  add_executable(bench_bare_webview ${corvella_bench_startup_all} ${PROJECT_SOURCE_DIR}/bench/bare_webview.c)
  target_link_libraries(bench_bare_webview PRIVATE PkgConfig::WEBKIT)
endif()

# The action benchmark's key presses: XTest from a connection of its own, stamped once the server has them.
if(CORVELLA_BUILD_TESTS)
  add_executable(bench_key_tap ${PROJECT_SOURCE_DIR}/bench/key_tap.cpp)
  target_link_libraries(bench_key_tap PRIVATE corvella_warnings PkgConfig::BENCH_X11)
endif()
