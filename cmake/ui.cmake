# The page in the main window: built by Vite from ui/, then compressed by embed_resources into the resource
# table that the shell serves (cmake/shell.cmake).
#
# The page's packages stay in ui/node_modules (not in the build folder: Node finds them beside the sources).
# The built page goes to ${CMAKE_BINARY_DIR}/ui-dist, so that two build folders never overwrite each other's.
find_program(CORVELLA_NPM npm REQUIRED)
pkg_check_modules(CORVELLA_BROTLI_ENC REQUIRED IMPORTED_TARGET libbrotlienc)

set(corvella_ui_dir ${PROJECT_SOURCE_DIR}/ui)
set(corvella_ui_dist ${CMAKE_BINARY_DIR}/ui-dist)

# Every file the built page depends on, found again at each build, so that a new file of the page is
# built as soon as it is there. Not node_modules, which npm ci below keeps in step with the lock file.
file(GLOB corvella_ui_inputs CONFIGURE_DEPENDS LIST_DIRECTORIES false
  ${corvella_ui_dir}/.npmrc ${corvella_ui_dir}/.prettier* ${corvella_ui_dir}/*.html ${corvella_ui_dir}/*.js
  ${corvella_ui_dir}/*.json ${corvella_ui_dir}/*.ts)
file(GLOB_RECURSE corvella_ui_sources CONFIGURE_DEPENDS LIST_DIRECTORIES false
  ${corvella_ui_dir}/src/* ${corvella_ui_dir}/public/*)
list(APPEND corvella_ui_inputs ${corvella_ui_sources})

# npm ci runs again when the lock file changes, or when node_modules has gone (npm writes its own copy of
# the lock inside it).
set(corvella_ui_installed ${CMAKE_BINARY_DIR}/ui-npm-ci.stamp)
add_custom_command(
  OUTPUT ${corvella_ui_installed} ${corvella_ui_dir}/node_modules/.package-lock.json
  COMMAND ${CORVELLA_NPM} ci --no-audit --no-fund --prefer-offline
  COMMAND ${CMAKE_COMMAND} -E touch ${corvella_ui_installed}
  DEPENDS ${corvella_ui_dir}/package-lock.json ${corvella_ui_dir}/package.json ${corvella_ui_dir}/.npmrc
  WORKING_DIRECTORY ${corvella_ui_dir}
  COMMENT "Installing the page's packages (npm ci)"
  VERBATIM)

# The build settings reach the page as Vite's environment variables (ui/src/lib/config.ts reads them).
set(corvella_ui_built ${CMAKE_BINARY_DIR}/ui-dist.stamp)
add_custom_command(
  OUTPUT ${corvella_ui_built}
  COMMAND ${CORVELLA_NPM} run --silent typecheck
  COMMAND ${CMAKE_COMMAND} -E env
          "VITE_API_ORIGIN=${CORVELLA_API_ORIGIN}"
          "VITE_SITE_NAME=${CORVELLA_SITE_NAME}"
          "VITE_APP_VERSION=${PROJECT_VERSION}"
          ${CORVELLA_NPM} exec --no -- vite build --outDir ${corvella_ui_dist} --emptyOutDir --logLevel warn
  COMMAND ${CMAKE_COMMAND} -E touch ${corvella_ui_built}
  DEPENDS ${corvella_ui_installed} ${corvella_ui_inputs}
  WORKING_DIRECTORY ${corvella_ui_dir}
  COMMENT "Building the page (vite build)"
  VERBATIM)

# A build tool: turns the built page into the resource table (a host program, run while building).
add_executable(embed_resources ${PROJECT_SOURCE_DIR}/tools/embed_resources.cpp)
target_link_libraries(embed_resources PRIVATE corvella_warnings PkgConfig::CORVELLA_BROTLI_ENC PkgConfig::SODIUM)

set(corvella_ui_resources_source ${CMAKE_BINARY_DIR}/generated/ui_resources.cpp)
add_custom_command(
  OUTPUT ${corvella_ui_resources_source}
  COMMAND embed_resources ${corvella_ui_dist} ${corvella_ui_resources_source}
  DEPENDS embed_resources ${corvella_ui_built}
  COMMENT "Building the page into the program"
  VERBATIM)
