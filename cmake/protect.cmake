# Per-user protection of small secrets kept in files: a key kept by the Secret Service (libsecret), the
# bytes sealed with it (libsodium).
add_library(corvella_protect STATIC src/platform/protect/protect_secret_service.cpp)
target_include_directories(corvella_protect PUBLIC src)
target_link_libraries(corvella_protect PUBLIC corvella_foundation
  PRIVATE corvella_warnings PkgConfig::SODIUM PkgConfig::SECRET)
