# The built-in application configuration and the capability grants: data in config/, turned into C++ by two
# host tools while the program is built. Nothing of it is read from a file at run time.

set(CORVELLA_CONFIG_GENERATED ${PROJECT_BINARY_DIR}/generated/config)

# Host tools. The build runs them on the build machine, so they are not cross-compiled.
add_executable(corvella_gen_config tools/gen_config.cpp)
target_include_directories(corvella_gen_config PRIVATE src)
target_link_libraries(corvella_gen_config PRIVATE nlohmann_json::nlohmann_json fmt::fmt corvella_warnings)

add_executable(corvella_resolve_grants tools/resolve_grants.cpp)
target_link_libraries(corvella_resolve_grants PRIVATE nlohmann_json::nlohmann_json fmt::fmt corvella_warnings)

add_custom_command(
  OUTPUT ${CORVELLA_CONFIG_GENERATED}/app_config_data.cpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CORVELLA_CONFIG_GENERATED}
  COMMAND corvella_gen_config ${PROJECT_SOURCE_DIR}/config/app.json ${CORVELLA_CONFIG_GENERATED}/app_config_data.cpp
  DEPENDS corvella_gen_config ${PROJECT_SOURCE_DIR}/config/app.json
  COMMENT "Generating the built-in application configuration"
  VERBATIM)

set(CORVELLA_CAPABILITIES
  ${PROJECT_SOURCE_DIR}/config/capabilities/main.json
)
set(CORVELLA_PERMISSION_CATALOGUES
  ${PROJECT_SOURCE_DIR}/config/permissions/app.json
  ${PROJECT_SOURCE_DIR}/config/permissions/clipboard.json
  ${PROJECT_SOURCE_DIR}/config/permissions/core.json
  ${PROJECT_SOURCE_DIR}/config/permissions/dialog.json
  ${PROJECT_SOURCE_DIR}/config/permissions/event.json
  ${PROJECT_SOURCE_DIR}/config/permissions/global-shortcut.json
  ${PROJECT_SOURCE_DIR}/config/permissions/image.json
  ${PROJECT_SOURCE_DIR}/config/permissions/log.json
  ${PROJECT_SOURCE_DIR}/config/permissions/menu.json
  ${PROJECT_SOURCE_DIR}/config/permissions/notification.json
  ${PROJECT_SOURCE_DIR}/config/permissions/os.json
  ${PROJECT_SOURCE_DIR}/config/permissions/path.json
  ${PROJECT_SOURCE_DIR}/config/permissions/process.json
  ${PROJECT_SOURCE_DIR}/config/permissions/resources.json
  ${PROJECT_SOURCE_DIR}/config/permissions/tray.json
  ${PROJECT_SOURCE_DIR}/config/permissions/updater.json
  ${PROJECT_SOURCE_DIR}/config/permissions/webview.json
  ${PROJECT_SOURCE_DIR}/config/permissions/window.json
)
set(CORVELLA_GRANT_ARGUMENTS)
foreach(file IN LISTS CORVELLA_CAPABILITIES)
  list(APPEND CORVELLA_GRANT_ARGUMENTS --capability ${file})
endforeach()
foreach(file IN LISTS CORVELLA_PERMISSION_CATALOGUES)
  list(APPEND CORVELLA_GRANT_ARGUMENTS --catalogue ${file})
endforeach()

add_custom_command(
  OUTPUT ${CORVELLA_CONFIG_GENERATED}/grants_table.cpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CORVELLA_CONFIG_GENERATED}
  COMMAND corvella_resolve_grants --output ${CORVELLA_CONFIG_GENERATED}/grants_table.cpp ${CORVELLA_GRANT_ARGUMENTS}
  DEPENDS corvella_resolve_grants ${CORVELLA_CAPABILITIES} ${CORVELLA_PERMISSION_CATALOGUES}
  COMMENT "Resolving the capability grants"
  VERBATIM)

add_library(corvella_config STATIC
  src/config/app_config.cpp
  src/config/grants.cpp
  ${CORVELLA_CONFIG_GENERATED}/app_config_data.cpp
  ${CORVELLA_CONFIG_GENERATED}/grants_table.cpp
)
target_include_directories(corvella_config PUBLIC src ${PROJECT_BINARY_DIR}/generated)
target_link_libraries(corvella_config PUBLIC nlohmann_json::nlohmann_json fmt::fmt PRIVATE corvella_warnings)
