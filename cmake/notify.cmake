# Desktop notifications through libnotify (the notification service on the session bus).
pkg_check_modules(CORVELLA_LIBNOTIFY REQUIRED IMPORTED_TARGET libnotify)

add_library(corvella_notify STATIC ${PROJECT_SOURCE_DIR}/src/platform/notify/notify_libnotify.cpp)
target_include_directories(corvella_notify PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(corvella_notify PRIVATE corvella_warnings fmt::fmt PkgConfig::CORVELLA_LIBNOTIFY)
