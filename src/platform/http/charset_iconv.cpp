// Reply bodies to UTF-8: the charset parameter of the media type picks an encoding by its label, and
// glibc's iconv supplies the encodings' tables. UTF-8 itself, UTF-16's framing and the error handling
// are done here so that every decoder replaces bad input the same way and none of them can fail.
#include "platform/http/charset.hpp"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvella::http {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD"; // U+FFFD

// ---------------------------------------------------------------------------------------------------
// Encodings and their labels

enum class Kind {
    Utf8,
    SingleByte,  // ASCII below 0x80, a table from iconv above
    MultiByte,   // streamed through iconv
    Utf16Le,
    Utf16Be,
    Replacement, // the whole body is one U+FFFD
    UserDefined, // 0x80-0xFF to U+F780-U+F7FF
};

// Where glibc's table and the label's encoding disagree on a byte: for a single-byte encoding the entry
// replaces glibc's; for a multi-byte one it is used when iconv refuses that byte as a lead byte.
struct Patch {
    unsigned char byte;
    char32_t code_point;
};

struct Encoding {
    Kind kind;
    const char* iconv_name = nullptr;
    // windows-*: bytes 0x80-0x9F that carry no character in glibc's table stand for the C1 controls.
    bool c1_controls = false;
    std::span<const Patch> patches = {};
};

constexpr std::array<Patch, 1> macintosh_patches{{{0xF0, 0xF8FF}}};              // the Apple logo
constexpr std::array<Patch, 1> mac_cyrillic_patches{{{0xFF, 0x20AC}}};           // the euro sign
constexpr std::array<Patch, 2> koi8_u_patches{{{0xAE, 0x045E}, {0xBE, 0x040E}}}; // ў Ў
constexpr std::array<Patch, 1> windows_1255_patches{{{0xCA, 0x05BA}}};           // holam haser for vav
constexpr std::array<Patch, 1> gb18030_patches{{{0x80, 0x20AC}}};                // a lone 0x80 is the euro sign
constexpr std::array<Patch, 1> shift_jis_patches{{{0x80, 0x0080}}};

constexpr Encoding utf_8{Kind::Utf8};
constexpr Encoding ibm866{Kind::SingleByte, "IBM866"};
constexpr Encoding iso_8859_2{Kind::SingleByte, "ISO-8859-2"};
constexpr Encoding iso_8859_3{Kind::SingleByte, "ISO-8859-3"};
constexpr Encoding iso_8859_4{Kind::SingleByte, "ISO-8859-4"};
constexpr Encoding iso_8859_5{Kind::SingleByte, "ISO-8859-5"};
constexpr Encoding iso_8859_6{Kind::SingleByte, "ISO-8859-6"};
constexpr Encoding iso_8859_7{Kind::SingleByte, "ISO-8859-7"};
constexpr Encoding iso_8859_8{Kind::SingleByte, "ISO-8859-8"}; // also iso-8859-8-i: same bytes, other direction
constexpr Encoding iso_8859_10{Kind::SingleByte, "ISO-8859-10"};
constexpr Encoding iso_8859_13{Kind::SingleByte, "ISO-8859-13"};
constexpr Encoding iso_8859_14{Kind::SingleByte, "ISO-8859-14"};
constexpr Encoding iso_8859_15{Kind::SingleByte, "ISO-8859-15"};
constexpr Encoding iso_8859_16{Kind::SingleByte, "ISO-8859-16"};
constexpr Encoding koi8_r{Kind::SingleByte, "KOI8-R"};
constexpr Encoding koi8_u{Kind::SingleByte, "KOI8-U", false, koi8_u_patches};
constexpr Encoding macintosh{Kind::SingleByte, "MACINTOSH", false, macintosh_patches};
constexpr Encoding windows_874{Kind::SingleByte, "CP874", true};
constexpr Encoding windows_1250{Kind::SingleByte, "CP1250", true};
constexpr Encoding windows_1251{Kind::SingleByte, "CP1251", true};
constexpr Encoding windows_1252{Kind::SingleByte, "CP1252", true};
constexpr Encoding windows_1253{Kind::SingleByte, "CP1253", true};
constexpr Encoding windows_1254{Kind::SingleByte, "CP1254", true};
constexpr Encoding windows_1255{Kind::SingleByte, "CP1255", true, windows_1255_patches};
constexpr Encoding windows_1256{Kind::SingleByte, "CP1256", true};
constexpr Encoding windows_1257{Kind::SingleByte, "CP1257", true};
constexpr Encoding windows_1258{Kind::SingleByte, "CP1258", true};
constexpr Encoding x_mac_cyrillic{Kind::SingleByte, "MAC-CYRILLIC", false, mac_cyrillic_patches};
// gbk is decoded as gb18030, its superset.
constexpr Encoding gb18030{Kind::MultiByte, "GB18030", false, gb18030_patches};
// big5 as the web writes it: with the Hong Kong extensions.
constexpr Encoding big5{Kind::MultiByte, "BIG5-HKSCS"};
// The Microsoft flavours: the vendor rows (circled digits, IBM kanji) and the mappings that Windows
// and the web share (0x8160 is U+FF5E).
constexpr Encoding euc_jp{Kind::MultiByte, "EUC-JP-MS"};
constexpr Encoding shift_jis{Kind::MultiByte, "CP932", false, shift_jis_patches};
// -2 rather than plain: the plain converter passes ESC ( I (half-width katakana) through as text.
constexpr Encoding iso_2022_jp{Kind::MultiByte, "ISO-2022-JP-2"};
// euc-kr with the unified Hangul extension.
constexpr Encoding euc_kr{Kind::MultiByte, "CP949"};
constexpr Encoding replacement{Kind::Replacement};
constexpr Encoding utf_16be{Kind::Utf16Be, "UTF-16BE"};
constexpr Encoding utf_16le{Kind::Utf16Le, "UTF-16LE"};
constexpr Encoding x_user_defined{Kind::UserDefined};

struct Label {
    std::string_view label;
    const Encoding* encoding;
};

// Every label, lower case, as the web's encoding registry defines them.
constexpr Label labels[] = {
    {"unicode-1-1-utf-8", &utf_8},
    {"unicode11utf8", &utf_8},
    {"unicode20utf8", &utf_8},
    {"utf-8", &utf_8},
    {"utf8", &utf_8},
    {"x-unicode20utf8", &utf_8},

    {"866", &ibm866},
    {"cp866", &ibm866},
    {"csibm866", &ibm866},
    {"ibm866", &ibm866},

    {"csisolatin2", &iso_8859_2},
    {"iso-8859-2", &iso_8859_2},
    {"iso-ir-101", &iso_8859_2},
    {"iso8859-2", &iso_8859_2},
    {"iso88592", &iso_8859_2},
    {"iso_8859-2", &iso_8859_2},
    {"iso_8859-2:1987", &iso_8859_2},
    {"l2", &iso_8859_2},
    {"latin2", &iso_8859_2},

    {"csisolatin3", &iso_8859_3},
    {"iso-8859-3", &iso_8859_3},
    {"iso-ir-109", &iso_8859_3},
    {"iso8859-3", &iso_8859_3},
    {"iso88593", &iso_8859_3},
    {"iso_8859-3", &iso_8859_3},
    {"iso_8859-3:1988", &iso_8859_3},
    {"l3", &iso_8859_3},
    {"latin3", &iso_8859_3},

    {"csisolatin4", &iso_8859_4},
    {"iso-8859-4", &iso_8859_4},
    {"iso-ir-110", &iso_8859_4},
    {"iso8859-4", &iso_8859_4},
    {"iso88594", &iso_8859_4},
    {"iso_8859-4", &iso_8859_4},
    {"iso_8859-4:1988", &iso_8859_4},
    {"l4", &iso_8859_4},
    {"latin4", &iso_8859_4},

    {"csisolatincyrillic", &iso_8859_5},
    {"cyrillic", &iso_8859_5},
    {"iso-8859-5", &iso_8859_5},
    {"iso-ir-144", &iso_8859_5},
    {"iso8859-5", &iso_8859_5},
    {"iso88595", &iso_8859_5},
    {"iso_8859-5", &iso_8859_5},
    {"iso_8859-5:1988", &iso_8859_5},

    {"arabic", &iso_8859_6},
    {"asmo-708", &iso_8859_6},
    {"csiso88596e", &iso_8859_6},
    {"csiso88596i", &iso_8859_6},
    {"csisolatinarabic", &iso_8859_6},
    {"ecma-114", &iso_8859_6},
    {"iso-8859-6", &iso_8859_6},
    {"iso-8859-6-e", &iso_8859_6},
    {"iso-8859-6-i", &iso_8859_6},
    {"iso-ir-127", &iso_8859_6},
    {"iso8859-6", &iso_8859_6},
    {"iso88596", &iso_8859_6},
    {"iso_8859-6", &iso_8859_6},
    {"iso_8859-6:1987", &iso_8859_6},

    {"csisolatingreek", &iso_8859_7},
    {"ecma-118", &iso_8859_7},
    {"elot_928", &iso_8859_7},
    {"greek", &iso_8859_7},
    {"greek8", &iso_8859_7},
    {"iso-8859-7", &iso_8859_7},
    {"iso-ir-126", &iso_8859_7},
    {"iso8859-7", &iso_8859_7},
    {"iso88597", &iso_8859_7},
    {"iso_8859-7", &iso_8859_7},
    {"iso_8859-7:1987", &iso_8859_7},
    {"sun_eu_greek", &iso_8859_7},

    {"csiso88598e", &iso_8859_8},
    {"csisolatinhebrew", &iso_8859_8},
    {"hebrew", &iso_8859_8},
    {"iso-8859-8", &iso_8859_8},
    {"iso-8859-8-e", &iso_8859_8},
    {"iso-ir-138", &iso_8859_8},
    {"iso8859-8", &iso_8859_8},
    {"iso88598", &iso_8859_8},
    {"iso_8859-8", &iso_8859_8},
    {"iso_8859-8:1988", &iso_8859_8},
    {"visual", &iso_8859_8},

    {"csiso88598i", &iso_8859_8},
    {"iso-8859-8-i", &iso_8859_8},
    {"logical", &iso_8859_8},

    {"csisolatin6", &iso_8859_10},
    {"iso-8859-10", &iso_8859_10},
    {"iso-ir-157", &iso_8859_10},
    {"iso8859-10", &iso_8859_10},
    {"iso885910", &iso_8859_10},
    {"l6", &iso_8859_10},
    {"latin6", &iso_8859_10},

    {"iso-8859-13", &iso_8859_13},
    {"iso8859-13", &iso_8859_13},
    {"iso885913", &iso_8859_13},

    {"iso-8859-14", &iso_8859_14},
    {"iso8859-14", &iso_8859_14},
    {"iso885914", &iso_8859_14},

    {"csisolatin9", &iso_8859_15},
    {"iso-8859-15", &iso_8859_15},
    {"iso8859-15", &iso_8859_15},
    {"iso885915", &iso_8859_15},
    {"iso_8859-15", &iso_8859_15},
    {"l9", &iso_8859_15},

    {"iso-8859-16", &iso_8859_16},

    {"cskoi8r", &koi8_r},
    {"koi", &koi8_r},
    {"koi8", &koi8_r},
    {"koi8-r", &koi8_r},
    {"koi8_r", &koi8_r},

    {"koi8-ru", &koi8_u},
    {"koi8-u", &koi8_u},

    {"csmacintosh", &macintosh},
    {"mac", &macintosh},
    {"macintosh", &macintosh},
    {"x-mac-roman", &macintosh},

    {"dos-874", &windows_874},
    {"iso-8859-11", &windows_874},
    {"iso8859-11", &windows_874},
    {"iso885911", &windows_874},
    {"tis-620", &windows_874},
    {"windows-874", &windows_874},

    {"cp1250", &windows_1250},
    {"windows-1250", &windows_1250},
    {"x-cp1250", &windows_1250},

    {"cp1251", &windows_1251},
    {"windows-1251", &windows_1251},
    {"x-cp1251", &windows_1251},

    // Latin-1 and ASCII are read as windows-1252, as the web reads them.
    {"ansi_x3.4-1968", &windows_1252},
    {"ascii", &windows_1252},
    {"cp1252", &windows_1252},
    {"cp819", &windows_1252},
    {"csisolatin1", &windows_1252},
    {"ibm819", &windows_1252},
    {"iso-8859-1", &windows_1252},
    {"iso-ir-100", &windows_1252},
    {"iso8859-1", &windows_1252},
    {"iso88591", &windows_1252},
    {"iso_8859-1", &windows_1252},
    {"iso_8859-1:1987", &windows_1252},
    {"l1", &windows_1252},
    {"latin1", &windows_1252},
    {"us-ascii", &windows_1252},
    {"windows-1252", &windows_1252},
    {"x-cp1252", &windows_1252},

    {"cp1253", &windows_1253},
    {"windows-1253", &windows_1253},
    {"x-cp1253", &windows_1253},

    // Latin-5 likewise as windows-1254.
    {"cp1254", &windows_1254},
    {"csisolatin5", &windows_1254},
    {"iso-8859-9", &windows_1254},
    {"iso-ir-148", &windows_1254},
    {"iso8859-9", &windows_1254},
    {"iso88599", &windows_1254},
    {"iso_8859-9", &windows_1254},
    {"iso_8859-9:1989", &windows_1254},
    {"l5", &windows_1254},
    {"latin5", &windows_1254},
    {"windows-1254", &windows_1254},
    {"x-cp1254", &windows_1254},

    {"cp1255", &windows_1255},
    {"windows-1255", &windows_1255},
    {"x-cp1255", &windows_1255},

    {"cp1256", &windows_1256},
    {"windows-1256", &windows_1256},
    {"x-cp1256", &windows_1256},

    {"cp1257", &windows_1257},
    {"windows-1257", &windows_1257},
    {"x-cp1257", &windows_1257},

    {"cp1258", &windows_1258},
    {"windows-1258", &windows_1258},
    {"x-cp1258", &windows_1258},

    {"x-mac-cyrillic", &x_mac_cyrillic},
    {"x-mac-ukrainian", &x_mac_cyrillic},

    {"chinese", &gb18030},
    {"csgb2312", &gb18030},
    {"csiso58gb231280", &gb18030},
    {"gb2312", &gb18030},
    {"gb_2312", &gb18030},
    {"gb_2312-80", &gb18030},
    {"gbk", &gb18030},
    {"iso-ir-58", &gb18030},
    {"x-gbk", &gb18030},
    {"gb18030", &gb18030},

    {"big5", &big5},
    {"big5-hkscs", &big5},
    {"cn-big5", &big5},
    {"csbig5", &big5},
    {"x-x-big5", &big5},

    {"cseucpkdfmtjapanese", &euc_jp},
    {"euc-jp", &euc_jp},
    {"x-euc-jp", &euc_jp},

    {"csiso2022jp", &iso_2022_jp},
    {"iso-2022-jp", &iso_2022_jp},

    {"csshiftjis", &shift_jis},
    {"ms932", &shift_jis},
    {"ms_kanji", &shift_jis},
    {"shift-jis", &shift_jis},
    {"shift_jis", &shift_jis},
    {"sjis", &shift_jis},
    {"windows-31j", &shift_jis},
    {"x-sjis", &shift_jis},

    {"cseuckr", &euc_kr},
    {"csksc56011987", &euc_kr},
    {"euc-kr", &euc_kr},
    {"iso-ir-149", &euc_kr},
    {"korean", &euc_kr},
    {"ks_c_5601-1987", &euc_kr},
    {"ks_c_5601-1989", &euc_kr},
    {"ksc5601", &euc_kr},
    {"ksc_5601", &euc_kr},
    {"windows-949", &euc_kr},

    // Encodings that can smuggle markup past a filter: refused as a whole.
    {"csiso2022kr", &replacement},
    {"hz-gb-2312", &replacement},
    {"iso-2022-cn", &replacement},
    {"iso-2022-cn-ext", &replacement},
    {"iso-2022-kr", &replacement},
    {"replacement", &replacement},

    {"unicodefffe", &utf_16be},
    {"utf-16be", &utf_16be},

    {"csunicode", &utf_16le},
    {"iso-10646-ucs-2", &utf_16le},
    {"ucs-2", &utf_16le},
    {"unicode", &utf_16le},
    {"unicodefeff", &utf_16le},
    {"utf-16", &utf_16le},
    {"utf-16le", &utf_16le},

    {"x-user-defined", &x_user_defined},
};

// The single-byte encodings: each has a slot for its table, built on first use.
constexpr const Encoding* single_byte_encodings[] = {
    &ibm866,       &iso_8859_2,   &iso_8859_3,   &iso_8859_4,   &iso_8859_5,   &iso_8859_6,   &iso_8859_7,
    &iso_8859_8,   &iso_8859_10,  &iso_8859_13,  &iso_8859_14,  &iso_8859_15,  &iso_8859_16,  &koi8_r,
    &koi8_u,       &macintosh,    &windows_874,  &windows_1250, &windows_1251, &windows_1252, &windows_1253,
    &windows_1254, &windows_1255, &windows_1256, &windows_1257, &windows_1258, &x_mac_cyrillic,
};

bool is_ascii_whitespace(char c)
{
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

const Encoding* encoding_for_label(std::string_view label)
{
    while (!label.empty() && is_ascii_whitespace(label.front())) {
        label.remove_prefix(1);
    }
    while (!label.empty() && is_ascii_whitespace(label.back())) {
        label.remove_suffix(1);
    }
    std::string lowered(label);
    std::ranges::transform(lowered, lowered.begin(), ascii_lower);
    for (const auto& entry : labels) {
        if (entry.label == lowered) {
            return entry.encoding;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------------
// The media type's charset parameter

bool is_http_whitespace(char c)
{
    return c == '\n' || c == '\r' || c == '\t' || c == ' ';
}

bool is_token_char(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text)
{
    return !text.empty() && std::ranges::all_of(text, is_token_char);
}

// Tab, the visible ASCII characters and space, and the bytes 0x80-0xFF (the header is read as Latin-1).
bool is_quoted_string_text(std::string_view text)
{
    return std::ranges::all_of(text, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte == '\t' || (byte >= 0x20 && byte != 0x7F);
    });
}

std::string_view trim_http_whitespace_end(std::string_view text)
{
    while (!text.empty() && is_http_whitespace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The value of the first well-formed charset parameter, parsed the way browsers parse a media type.
// Nothing when the media type itself is malformed or carries no charset.
std::optional<std::string> charset_parameter(std::string_view input)
{
    while (!input.empty() && is_http_whitespace(input.front())) {
        input.remove_prefix(1);
    }
    input = trim_http_whitespace_end(input);

    const auto slash = input.find('/');
    if (slash == std::string_view::npos || !is_token(input.substr(0, slash))) {
        return std::nullopt;
    }
    std::size_t position = slash + 1;
    const auto subtype_end = std::min(input.find(';', position), input.size());
    if (!is_token(trim_http_whitespace_end(input.substr(position, subtype_end - position)))) {
        return std::nullopt;
    }
    position = subtype_end;

    while (position < input.size()) {
        ++position; // the ';'
        while (position < input.size() && is_http_whitespace(input[position])) {
            ++position;
        }
        const auto name_end = std::min(input.find_first_of(";=", position), input.size());
        std::string name(input.substr(position, name_end - position));
        std::ranges::transform(name, name.begin(), ascii_lower);
        position = name_end;
        if (position < input.size()) {
            if (input[position] == ';') {
                continue;
            }
            ++position; // the '='
        }
        if (position >= input.size()) {
            break;
        }

        std::string value;
        if (input[position] == '"') {
            ++position;
            while (position < input.size()) {
                const char c = input[position++];
                if (c == '"') {
                    break;
                }
                if (c == '\\') {
                    if (position >= input.size()) {
                        value += '\\';
                        break;
                    }
                    value += input[position++];
                    continue;
                }
                value += c;
            }
            // Whatever follows the closing quote up to the next ';' is ignored.
            position = std::min(input.find(';', position), input.size());
        } else {
            const auto value_end = std::min(input.find(';', position), input.size());
            value = std::string(trim_http_whitespace_end(input.substr(position, value_end - position)));
            position = value_end;
            if (value.empty()) {
                continue;
            }
        }

        if (is_token(name) && is_quoted_string_text(value)) {
            // The first occurrence of a name counts; later ones are ignored.
            if (name == "charset") {
                return value;
            }
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------
// Decoders

void append_utf8(std::string& out, char32_t code_point)
{
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

// Well-formed sequences are copied as they are; each maximal subpart of an ill-formed one becomes one
// U+FFFD, and the byte that ended it is read again as the start of the next sequence.
std::string decode_utf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            // A run of ASCII at once.
            std::size_t end = i + 1;
            while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) < 0x80) {
                ++end;
            }
            out.append(bytes.substr(i, end - i));
            i = end;
            continue;
        }
        std::size_t needed = 0;
        unsigned char lower = 0x80;
        unsigned char upper = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            needed = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            needed = 2;
            lower = lead == 0xE0 ? 0xA0 : 0x80; // no overlong forms
            upper = lead == 0xED ? 0x9F : 0xBF; // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            needed = 3;
            lower = lead == 0xF0 ? 0x90 : 0x80; // no overlong forms
            upper = lead == 0xF4 ? 0x8F : 0xBF; // nothing past U+10FFFF
        } else {
            out += replacement_character;
            ++i;
            continue;
        }
        std::size_t seen = 0;
        while (seen < needed && i + 1 + seen < bytes.size()) {
            const auto next = static_cast<unsigned char>(bytes[i + 1 + seen]);
            if (next < lower || next > upper) {
                break;
            }
            lower = 0x80;
            upper = 0xBF;
            ++seen;
        }
        if (seen == needed) {
            out.append(bytes.substr(i, needed + 1));
        } else {
            out += replacement_character;
        }
        i += 1 + seen;
    }
    return out;
}

std::string decode_user_defined(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        append_utf8(out, byte < 0x80 ? char32_t{byte} : char32_t{0xF780} + byte - 0x80);
    }
    return out;
}

struct IconvHandle {
    iconv_t handle;
    explicit IconvHandle(const char* from) : handle(iconv_open("UTF-8", from)) {}
    ~IconvHandle()
    {
        if (valid()) {
            iconv_close(handle);
        }
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;
    bool valid() const { return handle != reinterpret_cast<iconv_t>(-1); }
};

// The UTF-8 form of each byte 0x80-0xFF; U+FFFD for a byte without a character.
using ByteTable = std::array<std::string, 128>;

ByteTable build_table(const Encoding& encoding)
{
    ByteTable table;
    table.fill(std::string(replacement_character));
    IconvHandle converter(encoding.iconv_name);
    for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
        auto& entry = table[byte - 0x80];
        if (converter.valid()) {
            // Byte by byte, each flushed back to the initial state: streamed, the Vietnamese and Hebrew
            // converters would merge a letter and the combining mark after it into one precomposed character.
            char in[1] = {static_cast<char>(byte)};
            char out[16];
            char* in_ptr = in;
            std::size_t in_left = 1;
            char* out_ptr = out;
            std::size_t out_left = sizeof out;
            constexpr auto failed = static_cast<std::size_t>(-1);
            const bool converted = iconv(converter.handle, &in_ptr, &in_left, &out_ptr, &out_left) != failed;
            const bool flushed = iconv(converter.handle, nullptr, nullptr, &out_ptr, &out_left) != failed;
            if (converted && flushed && out_ptr != out) {
                entry.assign(out, out_ptr);
            }
        }
        if (encoding.c1_controls && byte <= 0x9F && entry == replacement_character) {
            entry.clear();
            append_utf8(entry, byte);
        }
    }
    for (const auto& patch : encoding.patches) {
        auto& entry = table[patch.byte - 0x80];
        entry.clear();
        append_utf8(entry, patch.code_point);
    }
    return table;
}

const ByteTable& table_for(const Encoding& encoding)
{
    constexpr auto count = std::size(single_byte_encodings);
    static std::array<std::once_flag, count> built;
    static std::array<ByteTable, count> tables;
    const auto index = static_cast<std::size_t>(
        std::ranges::find(single_byte_encodings, &encoding) - std::begin(single_byte_encodings));
    std::call_once(built[index], [&] { tables[index] = build_table(encoding); });
    return tables[index];
}

std::string decode_single_byte(std::string_view bytes, const Encoding& encoding)
{
    const auto& table = table_for(encoding);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            out += table[byte - 0x80];
        }
    }
    return out;
}

// Streams the bytes through iconv. Where it stops at a byte it cannot read, that byte (a whole code
// unit for UTF-16) becomes U+FFFD, or the encoding's patch, and reading goes on with the next one in
// the converter's current state; an incomplete sequence at the end becomes one U+FFFD. Nothing when
// the C library lacks the converter.
std::optional<std::string> decode_with_iconv(std::string_view bytes, const Encoding& encoding, std::size_t unit)
{
    IconvHandle converter(encoding.iconv_name);
    if (!converter.valid()) {
        return std::nullopt;
    }
    std::string out(bytes.size() + bytes.size() / 2 + 16, '\0');
    std::size_t written = 0;
    const auto make_room = [&](std::size_t at_least) {
        if (out.size() - written < at_least) {
            out.resize(std::max(out.size() * 2, written + at_least));
        }
    };
    const auto append = [&](std::string_view text) {
        make_room(text.size());
        std::ranges::copy(text, out.begin() + static_cast<std::ptrdiff_t>(written));
        written += text.size();
    };

    // iconv's input is not modified; its interface just predates const.
    char* in_ptr = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    bool flushed = false;
    while (!flushed) {
        char* out_ptr = out.data() + written;
        std::size_t out_left = out.size() - written;
        std::size_t result = 0;
        if (in_left > 0) {
            result = iconv(converter.handle, &in_ptr, &in_left, &out_ptr, &out_left);
        } else {
            // Shift back to the initial state; stateful converters may still hold a character.
            result = iconv(converter.handle, nullptr, nullptr, &out_ptr, &out_left);
            flushed = result != static_cast<std::size_t>(-1);
        }
        const int error = errno;
        written = static_cast<std::size_t>(out_ptr - out.data());
        if (result != static_cast<std::size_t>(-1)) {
            continue;
        }
        if (error == E2BIG) {
            flushed = false;
            make_room(out.size());
        } else if (in_left == 0) {
            // The final shift failed for another reason; there is nothing left to read.
            flushed = true;
        } else if (error == EINVAL) {
            append(replacement_character);
            in_left = 0;
        } else {
            const auto byte = static_cast<unsigned char>(*in_ptr);
            const auto patch = std::ranges::find(encoding.patches, byte, &Patch::byte);
            if (patch != encoding.patches.end()) {
                std::string text;
                append_utf8(text, patch->code_point);
                append(text);
            } else {
                append(replacement_character);
            }
            const auto skipped = std::min(unit, in_left);
            in_ptr += skipped;
            in_left -= skipped;
        }
    }
    out.resize(written);
    return out;
}

std::string decode(std::string_view bytes, const Encoding& encoding)
{
    switch (encoding.kind) {
    case Kind::Utf8:
        return decode_utf8(bytes);
    case Kind::SingleByte:
        return decode_single_byte(bytes, encoding);
    case Kind::MultiByte:
    case Kind::Utf16Le:
    case Kind::Utf16Be: {
        const std::size_t unit = encoding.kind == Kind::MultiByte ? 1 : 2;
        if (auto text = decode_with_iconv(bytes, encoding, unit)) {
            return std::move(*text);
        }
        // Without the converter the body is at least readable where it is ASCII.
        return decode_utf8(bytes);
    }
    case Kind::Replacement:
        return bytes.empty() ? std::string() : std::string(replacement_character);
    case Kind::UserDefined:
        return decode_user_defined(bytes);
    }
    return decode_utf8(bytes);
}

} // namespace

std::string decode_body(std::string_view body, std::string_view content_type)
{
    if (body.starts_with("\xEF\xBB\xBF")) {
        return decode(body.substr(3), utf_8);
    }
    if (body.starts_with("\xFE\xFF")) {
        return decode(body.substr(2), utf_16be);
    }
    if (body.starts_with("\xFF\xFE")) {
        return decode(body.substr(2), utf_16le);
    }
    const Encoding* encoding = nullptr;
    if (const auto label = charset_parameter(content_type)) {
        encoding = encoding_for_label(*label);
    }
    return decode(body, encoding != nullptr ? *encoding : utf_8);
}

} // namespace corvella::http
