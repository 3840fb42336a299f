# Reply bodies to UTF-8 by the charset of their media type (glibc's iconv), and its unit test.
add_library(corvella_charset STATIC ${PROJECT_SOURCE_DIR}/src/platform/http/charset_iconv.cpp)
target_include_directories(corvella_charset PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(corvella_charset PRIVATE corvella_warnings)

if(CORVELLA_BUILD_TESTS)
  corvella_unit_test(unit_charset SOURCES ${PROJECT_SOURCE_DIR}/tests/unit/charset_test.cpp LIBRARIES corvella_charset)
  # Beside the other test programs.
  set_target_properties(unit_charset PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
endif()
