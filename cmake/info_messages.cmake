# What the page's toast says for each refusal or failure of an action: one table, ui/src/app/serviceMessages.json,
# which the page imports and from which this writes the service's copy (for the closing notification), so
# that the two can never say different things. `{siteName}` becomes the build's site name.

set(corvella_info_messages_json ${PROJECT_SOURCE_DIR}/ui/src/app/serviceMessages.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${corvella_info_messages_json})
file(READ ${corvella_info_messages_json} corvella_info_messages)

# A C++ string literal of `text`.
function(corvella_cxx_literal text out)
  string(REPLACE "{siteName}" "${CORVELLA_SITE_NAME}" text "${text}")
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

string(JSON corvella_info_message_count LENGTH "${corvella_info_messages}")
math(EXPR corvella_info_message_last "${corvella_info_message_count} - 1")
set(CORVELLA_INFO_MESSAGE_ROWS "")
foreach(index RANGE ${corvella_info_message_last})
  set(row "")
  foreach(field code title description)
    string(JSON value GET "${corvella_info_messages}" ${index} ${field})
    corvella_cxx_literal("${value}" literal)
    if(NOT row STREQUAL "")
      string(APPEND row ", ")
    endif()
    string(APPEND row "${literal}")
  endforeach()
  string(APPEND CORVELLA_INFO_MESSAGE_ROWS "    {${row}},\n")
endforeach()
set(CORVELLA_INFO_MESSAGE_COUNT ${corvella_info_message_count})

file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/generated/info_message_texts.hpp CONTENT [=[
#pragma once

// Written by cmake/info_messages.cmake from ui/src/app/serviceMessages.json: change the texts there.

#include <array>
#include <string_view>

namespace corvella::build {

struct InfoMessageRow {
    std::string_view code;
    std::string_view title;
    std::string_view description;
};

inline constexpr std::array<InfoMessageRow, @CORVELLA_INFO_MESSAGE_COUNT@> info_message_rows = {{
@CORVELLA_INFO_MESSAGE_ROWS@}};

} // namespace corvella::build
]=] @ONLY)
