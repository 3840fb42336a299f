// Reply bodies decoded to UTF-8 by the charset of their media type.
#include <iconv.h>

#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/http/charset.hpp"

namespace corvella::http {
namespace {

using namespace std::literals;

// One decode call: a name for failure messages, the raw body bytes, the Content-Type text and the
// UTF-8 text expected back.
struct Case {
    std::string name;
    std::string body;
    std::string content_type;
    std::string expected;
};

// EXPECT_EQ lets the loop go on after a failure, so every case of a list is reported.
void expect_decoded(const std::vector<Case>& cases)
{
    for (const auto& c : cases) {
        EXPECT_EQ(decode_body(c.body, c.content_type), c.expected) << c.name << " (" << c.content_type << ")";
    }
}

std::string repeat(std::string_view text, std::size_t times)
{
    std::string out;
    // Reserving once keeps the multi-megabyte bodies of the large test from growing through
    // repeated reallocation.
    out.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

std::string with_charset(std::string_view label)
{
    // Builds a media type whose only parameter is the given label, unquoted: "text/plain;
    // charset=<label>".
    return "text/plain; charset=" + std::string(label);
}

// Every glibc converter the decoder asks for: a machine without one would quietly read those replies
// as UTF-8.
TEST(DecodeBody, TheConvertersItNeedsAreInstalled)
{
    // Each name must open as a converter into UTF-8 on the machine running the tests.
    for (const char* name :
         {"IBM866",    "ISO-8859-2",  "ISO-8859-3",  "ISO-8859-4",  "ISO-8859-5",   "ISO-8859-6", "ISO-8859-7",
          "ISO-8859-8", "ISO-8859-10", "ISO-8859-13", "ISO-8859-14", "ISO-8859-15",  "ISO-8859-16", "KOI8-R",
          "KOI8-U",    "MACINTOSH",   "CP874",       "CP1250",      "CP1251",       "CP1252",     "CP1253",
          "CP1254",    "CP1255",      "CP1256",      "CP1257",      "CP1258",       "MAC-CYRILLIC", "GB18030",
          "BIG5-HKSCS", "EUC-JP-MS",  "CP932",       "ISO-2022-JP-2", "CP949",      "UTF-16BE",   "UTF-16LE"}) {
        const iconv_t converter = iconv_open("UTF-8", name);
        // iconv_open reports failure with (iconv_t)-1, not with a null handle.
        EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1)) << name;
        if (converter != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(converter);
        }
    }
}

// One label of each encoding, with bytes where the encodings differ from each other and from UTF-8,
// including the places where the web's tables differ from glibc's.
TEST(DecodeBody, EachEncodingReadsItsOwnCharacters)
{
    // Each row is a label, the body bytes and the UTF-8 text expected back. U+FFFD stands for a
    // byte the encoding leaves without a character. "iso-2022-kr" and "replacement" turn a
    // non-empty body into a single U+FFFD, and "x-user-defined" maps 0x80 to U+F780 and 0xFF to
    // U+F7FF.
    const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> cases = {
        {"utf-8", {"caf\xC3\xA9", "caf\u00E9"}},
        {"ibm866", {"\x80\xF8\xFF", "\u0410\u00B0\u00A0"}},
        {"iso-8859-2", {"\xA1\xB1", "\u0104\u0105"}},
        {"iso-8859-3", {"\xA1\xA5", "\u0126\uFFFD"}},
        {"iso-8859-4", {"\xA1\xBD", "\u0104\u014A"}},
        {"iso-8859-5", {"\xB0\xF0", "\u0410\u2116"}},
        {"iso-8859-6", {"\xC7\xA1", "\u0627\uFFFD"}},
        {"iso-8859-7", {"\xC1\xA4", "\u0391\u20AC"}},
        {"iso-8859-8", {"\xE0\xA1", "\u05D0\uFFFD"}},
        {"iso-8859-8-i", {"\xE0", "\u05D0"}},
        {"iso-8859-10", {"\xA1\xFF", "\u0104\u0138"}},
        {"iso-8859-13", {"\xA1\xFF", "\u201D\u2019"}},
        {"iso-8859-14", {"\xA1", "\u1E02"}},
        {"iso-8859-15", {"\xA4\xBC", "\u20AC\u0152"}},
        {"iso-8859-16", {"\xA1\xA4", "\u0104\u20AC"}},
        {"koi8-r", {"\xC1\xE1", "\u0430\u0410"}},
        {"koi8-u", {"\xA4\xAE\xBE", "\u0454\u045E\u040E"}},
        {"macintosh", {"\x80\xDB\xF0", "\u00C4\u20AC\uF8FF"}},
        {"windows-874", {"\xA1\x80\x81\xDB", "\u0E01\u20AC\u0081\uFFFD"}},
        {"windows-1250", {"\x8A\x81", "\u0160\u0081"}},
        {"windows-1251", {"\xC0\x88\x98", "\u0410\u20AC\u0098"}},
        {"windows-1252", {"\x80\x81\x9F", "\u20AC\u0081\u0178"}},
        {"windows-1253", {"\xC1\xAA", "\u0391\uFFFD"}},
        {"windows-1254", {"\xD0", "\u011E"}},
        {"iso-8859-9", {"\xD0\x80", "\u011E\u20AC"}},
        // A letter and the marks after it stay separate characters, as they were sent.
        {"windows-1255", {"\xE0\xC8\xCA", "\u05D0\u05B8\u05BA"}},
        {"windows-1256", {"\x81", "\u067E"}},
        {"windows-1257", {"\xC0\xA1", "\u0104\uFFFD"}},
        {"windows-1258", {"a\xEC\xC3", "a\u0301\u0102"}},
        {"x-mac-cyrillic", {"\x80\xFF", "\u0410\u20AC"}},
        {"gbk", {"\xC4\xE3\xBA\xC3\x80", "\u4F60\u597D\u20AC"}},
        {"gb18030", {"\x81\x30\x81\x30\x90\x30\x81\x30", "\u0080\U00010000"}},
        {"big5", {"\xA4\x40\x88\x62", "\u4E00\u00CA\u0304"}},
        {"euc-jp", {"\xA4\xA2\x8E\xB1\x8F\xB0\xA1\xA1\xC1", "\u3042\uFF71\u4E02\uFF5E"}},
        {"iso-2022-jp", {"a\x1B$B\x24\x22\x1B(Bb\x1B(I\x31\x1B(B", "a\u3042b\uFF71"}},
        {"shift_jis", {"\x82\xA0\x5C\x87\x40\x80\x81\x60", "\u3042\\\u2460\u0080\uFF5E"}},
        {"euc-kr", {"\xB0\xA1\x81\x41", "\uAC00\uAC02"}},
        {"iso-2022-kr", {"abc", "\uFFFD"}},
        {"replacement", {"\x1B$)C", "\uFFFD"}},
        {"utf-16be", {"\x00" "a\x30\x42"s, "a\u3042"}},
        {"utf-16le", {"a\x00\x42\x30"s, "a\u3042"}},
        {"x-user-defined", {"a\x80\xFF", "a\uF780\uF7FF"}},
    };
    for (const auto& [label, bytes_and_text] : cases) {
        EXPECT_EQ(decode_body(bytes_and_text.first, with_charset(label)), bytes_and_text.second) << label;
    }
}

TEST(DecodeBody, LabelsAreTrimmedCaseFoldedAndLatin1MeansWindows1252)
{
    // 0x80 and 0x9F are letters in windows-1252 but control codes in ISO-8859-1, so U+20AC and
    // U+0178 show which table was used. 0x81 has no letter in windows-1252 and comes out as
    // U+0081.
    const std::string body = "caf\xE9 \x80\x81\x9F";
    const std::string as_windows_1252 = "caf\u00E9 \u20AC\u0081\u0178";
    // The ASCII labels get no 7-bit decoder: they too read the high bytes as windows-1252, and
    // case makes no difference.
    for (const char* label : {"windows-1252", "latin1", "iso-8859-1", "us-ascii", "ascii", "ISO_8859-1:1987", "cp819",
                              "l1", "iso88591", "ansi_x3.4-1968", "Windows-1252", "LATIN1", "US-ASCII"}) {
        EXPECT_EQ(decode_body(body, with_charset(label)), as_windows_1252) << label;
    }
    // Inside quotes the label keeps its blanks until the lookup trims them.
    EXPECT_EQ(decode_body(body, "text/plain; charset=\" \tLatin1 \t\""), as_windows_1252);
}

// "café €" in windows-1252; read as UTF-8 its two high bytes are invalid.
TEST(DecodeBody, FindsTheCharsetParameterOfTheMediaType)
{
    const std::string body = "caf\xE9 \x80";
    const std::string windows_1252 = "caf\u00E9 \u20AC";
    // As UTF-8, 0xE9 is a lead byte cut off by the blank and 0x80 is a lone continuation byte, so
    // each becomes one U+FFFD. This is also the answer whenever no usable charset is found.
    const std::string utf_8 = "caf\uFFFD \uFFFD";
    // A content type switches the body to windows-1252 only when it parses as type "/" subtype
    // followed by ';'-separated parameters, and its charset names a known label.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"text/plain; charset=windows-1252", windows_1252},
        {"text/plain;charset=windows-1252", windows_1252},
        {"text/html; charset=\"windows-1252\"", windows_1252},
        {"TEXT/HTML; CharSet=WINDOWS-1252", windows_1252},
        {" \t text/html ;  charset=windows-1252 \r\n", windows_1252},
        {"text/html; charset= windows-1252", windows_1252},
        {"text/html;;charset=windows-1252", windows_1252},
        {"text/html; format=flowed; charset=windows-1252; delsp=yes", windows_1252},
        {"text/html; foo=\"a;charset=utf-8\"; charset=windows-1252", windows_1252},
        {"text/html; charset=\"windows\\-1252\"", windows_1252},
        {"text/html; charset=\"windows-1252", windows_1252},
        {"text/html; charset=\"windows-1252\" ignored; x=y", windows_1252},
        // The first charset counts; one without a value is no charset.
        {"text/html; charset=windows-1252; charset=utf-8", windows_1252},
        {"text/html; charset=; charset=windows-1252", windows_1252},
        {"text/html; charset; charset=windows-1252", windows_1252},
        {"text/html; charset=\"\"; charset=windows-1252", utf_8},
        // A parameter name with blanks around it is not the name.
        {"text/html; charset =windows-1252", utf_8},
        {"text/html; charset=wind\x01ows-1252", utf_8},
        {"text/html; charset=\"\fwindows-1252\"", utf_8},
        {"text/html; charset=utf-8", utf_8},
        {"text/html", utf_8},
        {"", utf_8},
        // Labels that the registry does not define.
        {"text/html; charset=klingon", utf_8},
        {"text/html; charset=utf-7", utf_8},
        {"text/html; charset=latin-1", utf_8},
        {"text/html; charset=\"windows 1252\"", utf_8},
        // Malformed media types: the parameters are not looked at.
        {"windows-1252", utf_8},
        {"charset=windows-1252", utf_8},
        {"text/; charset=windows-1252", utf_8},
        {"/html; charset=windows-1252", utf_8},
        {"te xt/html; charset=windows-1252", utf_8},
        {"text/html charset=windows-1252", utf_8},
        {"text/ht\"ml; charset=windows-1252", utf_8},
        {"text; charset=windows-1252", utf_8},
    };
    // Among the rows: blanks around the type and ';' are allowed, and a backslash inside quotes
    // escapes the next character. A value with no closing quote runs to the end, and text after a
    // closing quote is skipped up to the next ';'. A ';' inside another parameter's quotes ends
    // nothing. charset="" counts as the first charset and, naming no encoding, leaves the body as
    // UTF-8.
    for (const auto& [content_type, expected] : cases) {
        EXPECT_EQ(decode_body(body, content_type), expected) << content_type;
    }
}

TEST(DecodeBody, AByteOrderMarkWinsOverTheLabelAndIsRemoved)
{
    // A leading EF BB BF, FF FE or FE FF selects UTF-8, UTF-16LE or UTF-16BE whatever the label
    // says, even a label that would give U+FFFD, and the mark is left out of the text. A mark
    // anywhere but at byte 0, or a second mark, is text. Bodies holding zero bytes use the s
    // suffix so the std::string keeps them, and "\x00" "a" is split because "\x00a" would be one
    // hex escape.
    expect_decoded({
        {"UTF-16LE", "\xFF\xFE" "a\x00\x42\x30"s, "", "a\u3042"},
        {"UTF-16BE", "\xFE\xFF\x00" "a\x30\x42"s, "text/plain", "a\u3042"},
        {"UTF-8", "\xEF\xBB\xBF" "caf\xC3\xA9", "text/plain", "caf\u00E9"},
        {"UTF-16LE over windows-1252", "\xFF\xFE" "a\x00"s, with_charset("windows-1252"), "a"},
        {"UTF-16BE over utf-16le", "\xFE\xFF\x00" "a"s, with_charset("utf-16le"), "a"},
        {"UTF-16LE over utf-16be", "\xFF\xFE" "a\x00"s, with_charset("utf-16be"), "a"},
        {"UTF-8 over shift_jis", "\xEF\xBB\xBF\xE3\x81\x82", with_charset("shift_jis"), "\u3042"},
        {"UTF-8 over replacement", "\xEF\xBB\xBF" "ok", with_charset("iso-2022-kr"), "ok"},
        {"UTF-8 over utf-16le", "\xEF\xBB\xBF" "ok", with_charset("utf-16le"), "ok"},
        {"nothing but the mark", "\xFF\xFE", "", ""},
        {"a second mark is text", "\xEF\xBB\xBF\xEF\xBB\xBF" "a", "", "\uFEFFa"},
        {"half a UTF-16 mark is no mark", "\xFF" "a", with_charset("windows-1252"), "\u00FFa"},
        {"a mark later on is no mark", "a\xFE\xFF", with_charset("windows-1252"), "a\u00FE\u00FF"},
        {"a UTF-16 mark in a UTF-16 body is kept", "a\x00\xFF\xFE"s, with_charset("utf-16le"), "a\uFEFF"},
        {"a bad UTF-16 body after its mark", "\xFF\xFE" "a\x00\x00\xD8"s, with_charset("utf-8"), "a\uFFFD"},
    });
}

// Each maximal subpart of an ill-formed sequence is one U+FFFD; the byte that breaks a sequence is read
// again.
TEST(DecodeBody, InvalidUtf8BecomesReplacementCharacters)
{
    const std::string label = with_charset("utf-8");
    // By that rule "\xC0\xAF" is two U+FFFD: C0 begins no sequence, and AF is then a lone
    // continuation byte. "\xE0\x80\xAF" is three, since E0 needs a second byte from A0 to BF, and
    // ED followed by A0 also gives three. In the standard's example, F1 80 80 and E1 80 are each
    // one subpart cut short, C2 is broken by 'b', and 80 and BF stand alone.
    expect_decoded({
        {"well-formed, every length", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", label, "a\u00E9\u20AC\U0001F600"},
        {"a lone continuation byte", "a\x80" "b", label, "a\uFFFD" "b"},
        {"a truncated sequence before ASCII", "\xE2\x82" "A", label, "\uFFFD" "A"},
        {"a truncated sequence at the end", "a\xF0\x9F\x98", label, "a\uFFFD"},
        {"a lead byte at the end", "a\xC3", label, "a\uFFFD"},
        {"a truncated sequence before another lead", "\xE2\x82\xC3\xA9", label, "\uFFFD\u00E9"},
        {"an overlong two-byte form", "\xC0\xAF", label, "\uFFFD\uFFFD"},
        {"an overlong three-byte form", "\xE0\x80\xAF", label, "\uFFFD\uFFFD\uFFFD"},
        {"an encoded surrogate", "\xED\xA0\x80", label, "\uFFFD\uFFFD\uFFFD"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", label, "\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"bytes that never occur", "\xF5\xFE\xFF", label, "\uFFFD\uFFFD\uFFFD"},
        {"the edges that are allowed", "\xE0\xA0\x80\xED\x9F\xBF\xF4\x8F\xBF\xBF", label, "\u0800\uD7FF\U0010FFFF"},
        {"the standard's example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", label,
         "a\uFFFD\uFFFD\uFFFD" "b\uFFFD" "c\uFFFD\uFFFD" "d"},
        {"no label reads the same way", "a\x80", "text/plain", "a\uFFFD"},
    });
}

TEST(DecodeBody, InvalidUtf16BecomesReplacementCharacters)
{
    const std::string le = with_charset("utf-16le");
    const std::string be = with_charset("utf-16be");
    // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lone odd byte at the
    // end is one U+FFFD, and so is a high surrogate followed by one odd byte. After an unpaired
    // high surrogate the next unit is read afresh, so in D800 D800 DC00 the second high surrogate
    // pairs with the low one as U+10000.
    expect_decoded({
        {"LE: a surrogate pair", "\x3D\xD8\x00\xDE"s, le, "\U0001F600"},
        {"LE: an odd byte at the end", "a\x00" "b"s, le, "a\uFFFD"},
        {"LE: a lone high surrogate", "\x00\xD8" "a\x00"s, le, "\uFFFD" "a"},
        {"LE: a lone low surrogate", "\x00\xDC" "a\x00"s, le, "\uFFFD" "a"},
        {"LE: a high surrogate at the end", "a\x00\x00\xD8"s, le, "a\uFFFD"},
        {"LE: a high surrogate and an odd byte at the end", "a\x00\x00\xD8\x41"s, le, "a\uFFFD"},
        {"LE: two high surrogates, then a low one", "\x00\xD8\x00\xD8\x00\xDC"s, le, "\uFFFD\U00010000"},
        {"BE: a lone high surrogate at the end", "\x00" "a\xD8\x00"s, be, "a\uFFFD"},
        {"BE: a lone low surrogate", "\xDC\x00\x00" "a"s, be, "\uFFFD" "a"},
        {"BE: an odd byte at the end", "\x00" "a\x00"s, be, "a\uFFFD"},
        {"BE: a surrogate pair", "\xD8\x3D\xDE\x00"s, be, "\U0001F600"},
    });
}

// A byte that cannot start or continue a character is one U+FFFD, and reading goes on with the next byte.
TEST(DecodeBody, InvalidMultiByteSequencesBecomeReplacementCharacters)
{
    // Each encoding gets a byte no table holds, a lead byte followed by ASCII (the ASCII byte then
    // stands for itself), and a lead byte with nothing after it. The three bytes of a cut-short
    // gb18030 four-byte sequence give one U+FFFD, not three.
    expect_decoded({
        {"shift_jis: a byte that is no character", "\x82\xA0\xFF\x82\xA0", with_charset("shift_jis"),
         "\u3042\uFFFD\u3042"},
        {"shift_jis: a lead byte before ASCII", "\x82 x", with_charset("shift_jis"), "\uFFFD x"},
        {"shift_jis: a lead byte at the end", "a\x82", with_charset("shift_jis"), "a\uFFFD"},
        {"shift_jis: 0xA0", "\xA0", with_charset("shift_jis"), "\uFFFD"},
        {"euc-kr: a byte that is no character", "\xB0\xA1\xFF", with_charset("euc-kr"), "\uAC00\uFFFD"},
        {"euc-kr: a lead byte before ASCII", "\xB0 x", with_charset("euc-kr"), "\uFFFD x"},
        {"euc-kr: a lead byte at the end", "\xB0", with_charset("euc-kr"), "\uFFFD"},
        {"euc-kr: 0x80", "\x80" "a", with_charset("euc-kr"), "\uFFFD" "a"},
        {"gb18030: a four-byte sequence cut short", "\x81\x30\x81", with_charset("gb18030"), "\uFFFD"},
        {"gbk: 0xFF", "a\xFF", with_charset("gbk"), "a\uFFFD"},
        {"big5: a lead byte at the end", "\xA4", with_charset("big5"), "\uFFFD"},
        {"euc-jp: a lead byte at the end", "\xA4\xA2\xA4", with_charset("euc-jp"), "\u3042\uFFFD"},
        // The converter keeps its shift state past the bad byte.
        {"iso-2022-jp: a bad byte in a two-byte run", "\x1B$B\x24\x22\x80\x24\x22\x1B(Bz", with_charset("iso-2022-jp"),
         "\u3042\uFFFD\u3042z"},
    });
}

TEST(DecodeBody, AnEmptyBodyIsEmptyText)
{
    // An empty body is empty text for every label, including "replacement", which otherwise
    // answers U+FFFD, and an unknown label.
    for (const char* label : {"utf-8", "utf-16le", "utf-16be", "windows-1252", "shift_jis", "iso-2022-jp",
                              "replacement", "x-user-defined", "klingon"}) {
        EXPECT_EQ(decode_body("", with_charset(label)), "") << label;
    }
    // The same holds with no content type at all.
    EXPECT_EQ(decode_body("", ""), "");
}

// Several megabytes, including outputs larger than twice their input and bodies that are all errors.
TEST(DecodeBody, LargeBodiesDecodeWhole)
{
    // times is 524,288, so the first body, 17 bytes per unit, is about 8.9 MB. The 4 MiB big5 body
    // becomes 8 MiB of text. In the all-error shift_jis body each 0xFF byte becomes the three
    // bytes of U+FFFD, so 2 MiB in gives 6 MiB out.
    constexpr std::size_t times = 1 << 19;
    expect_decoded({
        {"utf-8 with a bad byte in the middle",
         repeat("Gr\xC3\xBC\xC3\x9F" "e \xE4\xB8\x96 \xF0\x9F\x98\x80 ", times) + "\xFF" + repeat("ok ", times),
         with_charset("utf-8"), repeat("Gr\u00FC\u00DFe \u4E16 \U0001F600 ", times) + "\uFFFD" + repeat("ok ", times)},
        {"windows-1252", repeat("caf\xE9 \x80 ", times), with_charset("latin1"), repeat("caf\u00E9 \u20AC ", times)},
        {"shift_jis", repeat("\x82\xA0\x82\xA2 ", times), with_charset("shift_jis"), repeat("\u3042\u3044 ", times)},
        {"utf-16le", repeat("a\x00\x3D\xD8\x00\xDE"s, times), with_charset("utf-16le"), repeat("a\U0001F600", times)},
        {"big5: two bytes become four", repeat("\x88\x62", times * 4), with_charset("big5"),
         repeat("\u00CA\u0304", times * 4)},
        {"shift_jis: nothing but errors", repeat("\xFF", times * 4), with_charset("shift_jis"),
         repeat("\uFFFD", times * 4)},
        {"utf-16be: nothing but lone surrogates", repeat("\xDC\x00"s, times * 2), with_charset("utf-16be"),
         repeat("\uFFFD", times * 2)},
    });
}

// The single-byte tables are made on first use; several threads may be first at once.
TEST(DecodeBody, ThreadsDecodeAtTheSameTime)
{
    struct Job {
        std::string label;
        std::string body;
        std::string text;
    };
    // Each label has two jobs, so at least two threads want the same table at once.
    const std::vector<Job> jobs = {
        {"windows-1251", "\xC0\x88", "\u0410\u20AC"}, {"windows-1251", "\xC0\x88", "\u0410\u20AC"},
        {"koi8-r", "\xC1\xE1", "\u0430\u0410"},       {"koi8-r", "\xC1\xE1", "\u0430\u0410"},
        {"iso-8859-5", "\xB0\xF0", "\u0410\u2116"},   {"iso-8859-5", "\xB0\xF0", "\u0410\u2116"},
    };
    // Each thread writes only its own slot, and join() makes those writes visible to the checks
    // below.
    std::vector<std::string> results(jobs.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        threads.emplace_back([&jobs, &results, i] {
            for (int round = 0; round < 1000; ++round) {
                // Only the last round's text is kept, and it must match like every other.
                results[i] = decode_body(repeat(jobs[i].body, 8), with_charset(jobs[i].label));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        EXPECT_EQ(results[i], repeat(jobs[i].text, 8)) << jobs[i].label;
    }
}

} // namespace
} // namespace corvella::http
