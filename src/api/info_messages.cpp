/*
 * Scans the generated table in order and returns the first row whose code matches byte for byte.
 * An unmatched code gives nothing.
 */
#include "api/info_messages.hpp"

#include "info_message_texts.hpp"

namespace corvella::api {

std::optional<InfoMessageText> info_message_text(std::string_view code)
{
    for (const build::InfoMessageRow& row : build::info_message_rows) {
        if (row.code == code) {
            return InfoMessageText{.title = row.title, .description = row.description};
        }
    }
    return std::nullopt;
}

} // namespace corvella::api
