# libstdc++ 12 offers std::expected only to a compiler that announces C++20 concepts in full. Clang 16
# (the fuzz build's) implements all that <expected> uses but announces the earlier revision. Where the
# compiler cannot use <expected> as it stands but can once it announces concepts in full, every C++ file
# is compiled as if it did; elsewhere (GCC, a newer clang, another standard library) nothing changes.
include(CheckCXXSourceCompiles)
set(corvella_expected_probe [=[
#include <expected>
int main() { std::expected<int, int> value = 1; return *value - 1; }
]=])
set(CMAKE_REQUIRED_FLAGS "-std=c++23")
check_cxx_source_compiles("${corvella_expected_probe}" CORVELLA_EXPECTED_AS_IS)
if(NOT CORVELLA_EXPECTED_AS_IS)
  set(corvella_concepts_flags -Wno-builtin-macro-redefined -U__cpp_concepts -D__cpp_concepts=202002L)
  list(JOIN corvella_concepts_flags " " CMAKE_REQUIRED_FLAGS)
  string(PREPEND CMAKE_REQUIRED_FLAGS "-std=c++23 ")
  check_cxx_source_compiles("${corvella_expected_probe}" CORVELLA_EXPECTED_WITH_CONCEPTS)
  if(NOT CORVELLA_EXPECTED_WITH_CONCEPTS)
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} cannot use std::expected from this standard library")
  endif()
  foreach(flag IN LISTS corvella_concepts_flags)
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:${flag}>)
  endforeach()
endif()
unset(CMAKE_REQUIRED_FLAGS)
