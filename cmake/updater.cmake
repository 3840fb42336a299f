# The updater: the release endpoint, the download, minisign signatures over libsodium, packages through
# libarchive, the swap of the program's folder.
pkg_check_modules(CORVELLA_ARCHIVE REQUIRED IMPORTED_TARGET libarchive)

add_library(corvella_updater STATIC
  ${PROJECT_SOURCE_DIR}/src/platform/updater/minisign.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/updater/release.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/updater/manifest.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/updater/package.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/updater/updater.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/updater/work_folder.cpp
)
target_include_directories(corvella_updater PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(corvella_updater
  PUBLIC corvella_foundation nlohmann_json::nlohmann_json fmt::fmt
  PRIVATE corvella_warnings corvella_http PkgConfig::SODIUM PkgConfig::CORVELLA_ARCHIVE)
