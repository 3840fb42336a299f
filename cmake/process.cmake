# The program's own process: what it was started as, and starting it again (POSIX).
add_library(corvella_process STATIC src/platform/process/process_posix.cpp)
target_include_directories(corvella_process PUBLIC src)
target_link_libraries(corvella_process PRIVATE corvella_warnings)
