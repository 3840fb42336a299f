# Desktop notifications through libnotify (the notification service on the session bus). And its
# desktop test.
pkg_check_modules(CORVELLA_LIBNOTIFY REQUIRED IMPORTED_TARGET libnotify)

add_library(corvella_notify STATIC ${PROJECT_SOURCE_DIR}/src/platform/notify/notify_libnotify.cpp)
target_include_directories(corvella_notify PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(corvella_notify PRIVATE corvella_warnings fmt::fmt PkgConfig::CORVELLA_LIBNOTIFY)

if(CORVELLA_BUILD_TESTS)
  # The test function links GTest's targets, which tests/ finds for its own folder only.
  find_package(GTest REQUIRED)
  # Needs a D-Bus session without a notification service, and /usr/bin/python3 with python3-dbus and
  # python3-gi for the stand-in service it starts. Tests that own the service's name: one at a time.
  corvella_unit_test(desktop_notify
    SOURCES ${PROJECT_SOURCE_DIR}/tests/desktop/notify_test.cpp ${PROJECT_SOURCE_DIR}/tests/support/fake_notifications.cpp
    LIBRARIES corvella_notify PkgConfig::CORVELLA_LIBNOTIFY
    PROPERTIES RESOURCE_LOCK notifications)
  # Beside the other test programs.
  set_target_properties(desktop_notify PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
endif()
