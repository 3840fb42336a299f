# The product's icons: the default window icon built into the program (a source of the shell, see
# cmake/shell.cmake), and the desktop entry with its icons.
# icons/make-icons writes every icon file from icons/corvella-logo.svg; the build only reads the results.
include(GNUInstallDirs)
find_package(PNG REQUIRED)

# A build tool: turns the first image of icons/icon.ico into the pixels of default_window_icon().
add_executable(decode_window_icon ${PROJECT_SOURCE_DIR}/tools/decode_window_icon.cpp)
target_include_directories(decode_window_icon PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(decode_window_icon PRIVATE corvella_warnings PNG::PNG fmt::fmt)

set(corvella_window_icon_source ${PROJECT_BINARY_DIR}/generated/window_icon.cpp)
add_custom_command(
  OUTPUT ${corvella_window_icon_source}
  COMMAND decode_window_icon ${PROJECT_SOURCE_DIR}/icons/icon.ico ${corvella_window_icon_source}
  DEPENDS decode_window_icon ${PROJECT_SOURCE_DIR}/icons/icon.ico
  COMMENT "Decoding the default window icon from icons/icon.ico"
  VERBATIM)


# The desktop entry and its icons, under the name the entry gives (Icon=com.corvella.app).
install(FILES ${PROJECT_SOURCE_DIR}/packaging/com.corvella.app.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(icon IN ITEMS "32x32.png|32x32" "128x128.png|128x128" "128x128@2x.png|256x256")
  string(REPLACE "|" ";" icon "${icon}")
  list(GET icon 0 icon_file)
  list(GET icon 1 icon_size)
  install(FILES ${PROJECT_SOURCE_DIR}/icons/${icon_file}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${icon_size}/apps
          RENAME com.corvella.app.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/icons/corvella-logo.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME com.corvella.app.svg)
# The entry starts "corvella" from the search path; the program itself lives in lib/corvella beside its resources
# (it finds them through /proc/self/exe, which resolves the link).
install(CODE [[
  set(corvella_link "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/corvella")
  message(STATUS "Installing: ${corvella_link}")
  file(MAKE_DIRECTORY "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin")
  file(CREATE_LINK ../lib/corvella/corvella "${corvella_link}" SYMBOLIC)
]])
