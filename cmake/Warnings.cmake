# The warning set every target uses. CORVELLA_WERROR turns the warnings into errors (the test presets, so
# that CI fails on a new warning).
option(CORVELLA_WERROR "Turn compiler warnings into errors" OFF)
add_library(corvella_warnings INTERFACE)
target_compile_options(corvella_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough
  # Designated initializers leave the other members at their defaults on purpose.
  -Wno-missing-field-initializers
  $<$<BOOL:${CORVELLA_WERROR}>:-Werror>)
