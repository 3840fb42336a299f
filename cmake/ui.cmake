# The page in the main window: built by Vite from ui/, then compressed into the program by embed_resources.
#
# The page's packages stay in ui/node_modules (not in the build folder: Node finds them beside the sources).
# The built page goes to ${CMAKE_BINARY_DIR}/ui-dist, so that two build folders never overwrite each other's.
find_program(CORVELLA_NPM npm REQUIRED)
pkg_check_modules(CORVELLA_BROTLI_ENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(CORVELLA_BROTLI_DEC REQUIRED IMPORTED_TARGET libbrotlidec)

set(corvella_ui_dir ${PROJECT_SOURCE_DIR}/ui)
set(corvella_ui_dist ${CMAKE_BINARY_DIR}/ui-dist)

# Every file the built page depends on. A new source file of the page must be added here.
set(corvella_ui_inputs
  .prettierignore
  .prettierrc.json
  eslint.config.js
  index.html
  package-lock.json
  package.json
  public/favicon.svg
  tsconfig.json
  tsconfig.node.json
  vite.config.ts
  src/app/AppShell.tsx
  src/app/RootRoute.tsx
  src/app/guards.ts
  src/app/main.tsx
  src/app/memoryRouter.tsx
  src/app/motion.css
  src/app/motion.test.tsx
  src/app/router.test.tsx
  src/app/router.tsx
  src/app/scrollToTop.ts
  src/app/serviceMessages.json
  src/app/serviceMessages.ts
  src/assets/corvella-logo.png
  src/components/Toaster.test.tsx
  src/components/Toaster.tsx
  src/components/UpdateDialog.test.tsx
  src/components/UpdateDialog.tsx
  src/components/ui/button.tsx
  src/components/ui/card.tsx
  src/components/ui/checkbox.tsx
  src/components/ui/dialog.tsx
  src/components/ui/input.tsx
  src/components/ui/label.tsx
  src/components/ui/progress.tsx
  src/components/ui/sheet.tsx
  src/components/ui/switch.tsx
  src/components/ui/textarea.tsx
  src/components/ui/toast.tsx
  src/components/ui/tooltip.tsx
  src/index.css
  src/lib/bridge.test.ts
  src/lib/bridge.ts
  src/lib/cn.ts
  src/lib/commands.ts
  src/lib/config.ts
  src/lib/doublePress.test.ts
  src/lib/doublePress.ts
  src/lib/events.ts
  src/lib/pageVisibility.ts
  src/lib/platform.test.ts
  src/lib/platform.ts
  src/lib/reveal.ts
  src/lib/shortcutList.ts
  src/lib/shortcuts.test.ts
  src/lib/shortcuts.ts
  src/lib/storage.ts
  src/lib/toast.test.ts
  src/lib/toast.ts
  src/lib/updateProgress.test.ts
  src/lib/updateProgress.ts
  src/pages/login/LoginPage.test.tsx
  src/pages/login/LoginPage.tsx
  src/pages/login/requestToken.ts
  src/pages/main/MainPage.test.tsx
  src/pages/main/MainPage.tsx
  src/pages/main/MainScreen.tsx
  src/pages/main/NewShortcutCard.tsx
  src/pages/main/ShortcutEditor.test.tsx
  src/pages/main/ShortcutEditor.tsx
  src/pages/main/ShortcutList.tsx
  src/pages/main/importExport.ts
  src/pages/main/listRendering.test.tsx
  src/pages/main/settings/SettingsSheet.test.tsx
  src/pages/main/settings/SettingsSheet.tsx
  src/pages/main/settings/settingsCopy.ts
  src/pages/onboarding/OnboardingPage.test.tsx
  src/pages/onboarding/OnboardingPage.tsx
  src/pages/onboarding/templates.test.ts
  src/pages/onboarding/templates.ts
  src/pages/tutorial/TutorialPage.test.tsx
  src/pages/tutorial/TutorialPage.tsx
  src/pages/tutorial/tour.css
  src/pages/tutorial/tourKeys.test.ts
  src/pages/tutorial/tourKeys.ts
  src/test/fakeShell.ts
  src/test/setup.ts
  src/vite-env.d.ts
)
list(TRANSFORM corvella_ui_inputs PREPEND ${corvella_ui_dir}/)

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

add_library(corvella_resources STATIC
  ${PROJECT_SOURCE_DIR}/src/platform/shell/resources.cpp
  ${corvella_ui_resources_source}
)
target_include_directories(corvella_resources PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(corvella_resources PRIVATE corvella_warnings fmt::fmt PkgConfig::CORVELLA_BROTLI_DEC)

if(CORVELLA_BUILD_TESTS)
  # The test function links GTest's targets, which tests/ finds for its own folder only.
  find_package(GTest REQUIRED)
  # Compares the table with the files of the built page; hashes the scripts with libsodium.
  corvella_unit_test(unit_resources
    SOURCES ${PROJECT_SOURCE_DIR}/tests/unit/resources_test.cpp
    LIBRARIES corvella_resources PkgConfig::SODIUM)
  target_compile_definitions(unit_resources PRIVATE CORVELLA_UI_DIST="${corvella_ui_dist}")
  # Beside the other test programs.
  set_target_properties(unit_resources PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)

  # The page's own tests (Vitest); they need the packages that the page's build installs.
  if(NOT CORVELLA_SANITIZE)
    add_test(NAME ui_unit COMMAND ${CORVELLA_NPM} test -- --run WORKING_DIRECTORY ${corvella_ui_dir})
    set_tests_properties(ui_unit PROPERTIES ENVIRONMENT "NO_COLOR=1" TIMEOUT 120)
    # Lint (typescript-eslint, react-hooks, jsx-a11y) and formatting; the type check runs with every build.
    add_test(NAME ui_lint COMMAND ${CORVELLA_NPM} run --silent lint WORKING_DIRECTORY ${corvella_ui_dir})
    add_test(NAME ui_format COMMAND ${CORVELLA_NPM} run --silent format:check WORKING_DIRECTORY ${corvella_ui_dir})
    set_tests_properties(ui_lint ui_format PROPERTIES ENVIRONMENT "NO_COLOR=1" TIMEOUT 120)
  endif()
endif()
