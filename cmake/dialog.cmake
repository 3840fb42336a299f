# Message dialogs (GTK).
add_library(corvella_dialog STATIC src/platform/dialog/dialog_gtk.cpp)
target_include_directories(corvella_dialog PUBLIC src)
target_link_libraries(corvella_dialog PRIVATE corvella_warnings PkgConfig::GTK)
