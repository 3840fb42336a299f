# The updater (release endpoint, download, minisign signatures over libsodium, packages through libarchive,
# the swap of the program's folder) and the process restart, with their tests.
pkg_check_modules(CORVELLA_ARCHIVE REQUIRED IMPORTED_TARGET libarchive)

add_library(corvella_updater STATIC
  ${PROJECT_SOURCE_DIR}/src/platform/updater/minisign.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/updater/release.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/updater/package.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/updater/updater.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/process/process_posix.cpp
)
target_include_directories(corvella_updater PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(corvella_updater
  PUBLIC corvella_base nlohmann_json::nlohmann_json fmt::fmt
  PRIVATE corvella_warnings corvella_http PkgConfig::SODIUM PkgConfig::CORVELLA_ARCHIVE)

if(CORVELLA_BUILD_TESTS AND CORVELLA_UPDATER_TEST_KEY AND TARGET corvella_stand_in)
  find_package(GTest REQUIRED)
  find_program(MINISIGN_EXECUTABLE minisign REQUIRED)
  # Serves the release endpoint on the service's fixed port: one such test at a time.
  corvella_unit_test(unit_updater
    SOURCES ${PROJECT_SOURCE_DIR}/tests/unit/updater_test.cpp ${PROJECT_SOURCE_DIR}/tests/support/stand_in_service.cpp
    LIBRARIES corvella_updater corvella_stand_in PkgConfig::SODIUM PkgConfig::CORVELLA_ARCHIVE
    PROPERTIES RESOURCE_LOCK stand_in_service)
  target_compile_definitions(unit_updater PRIVATE
    CORVELLA_MINISIGN="${MINISIGN_EXECUTABLE}"
    CORVELLA_UPDATER_TEST_KEY="${CORVELLA_UPDATER_TEST_KEY}"
    CORVELLA_RELEASE_SCRIPT="${PROJECT_SOURCE_DIR}/scripts/release")
  set_target_properties(unit_updater PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
endif()

# The updater's local work beside the standard tools (see bench/README.md); built with the tests.
if(CORVELLA_BUILD_TESTS AND CORVELLA_UPDATER_TEST_KEY)
  add_executable(bench_updater ${PROJECT_SOURCE_DIR}/bench/updater_bench.cpp)
  target_include_directories(bench_updater PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(bench_updater PRIVATE corvella_updater corvella_warnings)
  target_compile_definitions(bench_updater PRIVATE
    CORVELLA_UPDATER_TEST_KEY="${CORVELLA_UPDATER_TEST_KEY}"
    CORVELLA_BUILT_PROGRAM="$<TARGET_FILE:corvella>")
  add_dependencies(bench_updater corvella)
endif()

# The install killed at many moments (see bench/README.md); built with the tests.
if(CORVELLA_BUILD_TESTS AND CORVELLA_UPDATER_TEST_KEY AND TARGET corvella_stand_in)
  add_executable(bench_update_kills ${PROJECT_SOURCE_DIR}/bench/update_kill_bench.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/stand_in_service.cpp)
  target_include_directories(bench_update_kills PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(bench_update_kills PRIVATE corvella_updater corvella_stand_in corvella_test_support
    corvella_warnings)
  target_compile_definitions(bench_update_kills PRIVATE
    CORVELLA_UPDATER_TEST_KEY="${CORVELLA_UPDATER_TEST_KEY}"
    CORVELLA_RELEASE_SCRIPT="${PROJECT_SOURCE_DIR}/scripts/release"
    CORVELLA_BUILT_PROGRAM="$<TARGET_FILE:corvella>")
  add_dependencies(bench_update_kills corvella)
endif()
