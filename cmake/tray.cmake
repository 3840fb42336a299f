# The tray icon with its menu (Ayatana AppIndicator over GTK).
add_library(corvella_tray STATIC src/platform/tray/tray_appindicator.cpp)
target_include_directories(corvella_tray PUBLIC src)
target_link_libraries(corvella_tray PRIVATE corvella_warnings PkgConfig::GTK PkgConfig::APPINDICATOR)
