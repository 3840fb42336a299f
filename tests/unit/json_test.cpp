/*
 * Tests the streaming JSON Reader and read_document. A test builds an EventStream from text or
 * from an in-memory nlohmann::json value, wraps it in a Reader, and drives it with next, peek,
 * read_string, read_bool, skip_value, end_fixed_array and finish in the order a typed reader
 * would. An error carries a message, a category and, for text only, a line and column, all joined
 * by display(). Several tests check the nesting bound max_nesting, where an error is reported, and
 * that skipping a large value hands few events over and takes little memory.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <fmt/format.h>

#include "json/document.hpp"
#include "json/reader.hpp"

namespace corvella::json {
namespace {

// Reads a text as a single string value, the smallest typed reader, to see positions and messages.
std::string read_one_string(std::string_view text)
{
    // Builds the stream from text, so errors carry a line and column.
    EventStream stream = events_from_text(text);
    Reader reader(stream);
    auto value = reader.read_string();
    if (!value) {
        return "error: " + value.error().display();
    }
    // After a good value, finish refuses anything but white space, which the second case shows
    // passing.
    if (auto rest = reader.finish(); !rest) {
        return "error: " + rest.error().display();
    }
    return "ok: " + *value;
}

struct TextCase {
    std::string_view text;
    std::string_view expected;
};

TEST(JsonReader, ReportsWhatWentWrongAndWhere)
{
    const TextCase cases[] = {
        {R"("abc")", "ok: abc"},
        {" \t\r\n\"abc\" \n", "ok: abc"},
        {R"("a\"b\\c\u00e9")", "ok: a\"b\\c\xC3\xA9"},
        {"1", "error: invalid type: integer `1`, expected a string at line 1 column 1"},
        {"  -12 ", "error: invalid type: integer `-12`, expected a string at line 1 column 5"},
        {"1.5", "error: invalid type: floating point `1.5`, expected a string at line 1 column 3"},
        {"\n\ntrue", "error: invalid type: boolean `true`, expected a string at line 3 column 4"},
        {"null", "error: invalid type: null, expected a string at line 1 column 4"},
        {"[1]", "error: invalid type: sequence, expected a string at line 1 column 1"},
        {"{}", "error: invalid type: map, expected a string at line 1 column 1"},
        {R"("abc" x)", "error: trailing characters at line 1 column 7"},
        {"\"abc\"\n\n  ]", "error: trailing characters at line 3 column 3"},
        {"", "error: EOF while parsing a value at line 1 column 0"},
        {"   ", "error: EOF while parsing a value at line 1 column 3"},
        {R"("abc)", "error: EOF while parsing a string at line 1 column 4"},
        // A byte-order mark is not white space.
        {"\xEF\xBB\xBF\"abc\"", "error: expected value at line 1 column 1"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(read_one_string(text), expected) << "text: " << text;
    }
}

TEST(JsonReader, SyntaxErrorsCarryTheEndOfInputCategory)
{
    struct Case {
        std::string_view text;
        JsonError::Category category;
    };
    // Eof when the text stops where more was needed, as in "[1, 2" or "tru"; Syntax when a wrong
    // character appears, as in "[1 2]" or "trux". to_io_error maps Eof to UnexpectedEof and
    // anything else to InvalidData.
    const Case cases[] = {
        {"[1, 2", JsonError::Category::Eof},
        {R"({"a": )", JsonError::Category::Eof},
        {"[1 2]", JsonError::Category::Syntax},
        {"tru", JsonError::Category::Eof},
        {"trux", JsonError::Category::Syntax},
    };
    for (const auto& [text, category] : cases) {
        EventStream stream = events_from_text(text);
        Reader reader(stream);
        auto skipped = reader.skip_value();
        ASSERT_FALSE(skipped) << text;
        EXPECT_EQ(skipped.error().category, category) << text << ": " << skipped.error().display();
        EXPECT_EQ(skipped.error().to_io_error().kind,
                  category == JsonError::Category::Eof ? IoErrorKind::UnexpectedEof : IoErrorKind::InvalidData);
    }
}

TEST(JsonReader, ErrorsInsideTheValueComeBeforeASyntaxErrorFurtherOn)
{
    // The reader reports the type error at the 5 (column 7) and never reaches the bad "oops" after
    // it, so errors surface in text order.
    EventStream stream = events_from_text(R"(["x", 5, oops)");
    Reader reader(stream);
    // next consumes the opening bracket, so read_string sees the first element.
    ASSERT_TRUE(reader.next());
    ASSERT_TRUE(reader.read_string());
    auto second = reader.read_string();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().display(), "invalid type: integer `5`, expected a string at line 1 column 7");
}

TEST(JsonReader, InMemoryValuesHaveNoPosition)
{
    EventStream stream = events_from_value(nlohmann::json::array({true, "a", 3}));
    Reader reader(stream);
    ASSERT_TRUE(reader.next());
    auto first = reader.read_string();
    ASSERT_FALSE(first);
    // An in-memory stream gives no position, so display() has no " at line" suffix.
    EXPECT_EQ(first.error().display(), "invalid type: boolean `true`, expected a string");
}

// `depth` containers, one inside the other, built without a copy of any of them.
nlohmann::json nested_in_memory(std::size_t depth, bool objects)
{
    // Each pass adds one child to the innermost container and moves the pointer down, so the root
    // counts as one level: depth 3 of lists gives [[[]]], and of objects {"a":{"a":{}}}.
    nlohmann::json root = objects ? nlohmann::json::object() : nlohmann::json::array();
    nlohmann::json* innermost = &root;
    for (std::size_t level = 1; level < depth; ++level) {
        if (objects) {
            innermost = &((*innermost)["a"] = nlohmann::json::object());
        } else {
            innermost->push_back(nlohmann::json::array());
            innermost = &innermost->back();
        }
    }
    return root;
}

TEST(JsonReader, AValueInMemoryNestedPastTheBoundIsRefusedWithTheReadersError)
{
    for (const bool objects : {false, true}) {
        // Exactly max_nesting is accepted and one level more is refused; 200000 levels checks that
        // the refusal still holds far past the bound.
        for (const std::size_t depth : {max_nesting, max_nesting + 1, std::size_t{200'000}}) {
            const nlohmann::json value = nested_in_memory(depth, objects);
            EventStream stream = events_from_value(value);
            Reader reader(stream);
            auto skipped = reader.skip_value();
            if (depth <= max_nesting) {
                EXPECT_TRUE(skipped) << depth << (objects ? " objects: " : " lists: ") << skipped.error().display();
            } else {
                ASSERT_FALSE(skipped) << depth;
                EXPECT_EQ(skipped.error().display(), "recursion limit exceeded") << depth;
            }
        }
    }
}

TEST(JsonDocument, ReadsAWholeTextNestedUpToTheBound)
{
    const TextCase cases[] = {
        {R"({"a":[1,"x",null]})", R"(ok: {"a":[1,"x",null]})"},
        {"[1,", "error: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line 1 column 3"},
        {"[1] 2", "error: syntax error while parsing value - unexpected number literal; expected end of input at line 1 column 5"},
    };
    const auto read = [](std::string_view text) {
        auto value = read_document(text);
        return value ? "ok: " + value->dump(-1, ' ', true) : "error: " + value.error().display();
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(read(text), expected) << text;
    }
    // A lone surrogate is the library's error unless mended first, as the page's messages are.
    EXPECT_TRUE(read(R"(["\ud800"])").starts_with("error: syntax error while parsing value - invalid string: surrogate"));
    // The mended text has the lone surrogate replaced, so the library accepts it; value_or
    // supplies text that cannot match if mending fails.
    EXPECT_EQ(read(mend_lone_surrogates(R"(["\ud800"])").value_or("not mended")), R"(ok: ["\ufffd"])");
    const std::string at_bound = std::string(max_nesting, '[') + std::string(max_nesting, ']');
    EXPECT_TRUE(read_document(at_bound));
    const std::string past = "\n " + std::string(max_nesting + 1, '[') + std::string(max_nesting + 1, ']');
    EXPECT_EQ(read(past), fmt::format("error: recursion limit exceeded at line 2 column {}", max_nesting + 2));
    std::string objects;
    for (int level = 0; level < 200'000; ++level) {
        objects += R"({"a":)";
    }
    objects += '1';
    objects.append(200'000, '}');
    // Each level adds the five characters {"a":, so level k's brace is at column 5(k-1)+1, and the
    // first one past the bound at 5*max_nesting+1.
    EXPECT_EQ(read(objects), fmt::format("error: recursion limit exceeded at line 1 column {}", 5 * max_nesting + 1));
}

TEST(JsonReader, FixedArraysCountExtraElementsOnlyInMemory)
{
    {
        EventStream stream = events_from_value(nlohmann::json::array({"a", "b", {{"x", 1}}, 4}));
        Reader reader(stream);
        ASSERT_TRUE(reader.next());
        ASSERT_TRUE(reader.read_string());
        // In memory the array's size is known up front, so the message gives the total of 4.
        auto end = reader.end_fixed_array(1);
        ASSERT_FALSE(end);
        EXPECT_EQ(end.error().display(), "invalid length 4, expected fewer elements in array");
    }
    {
        EventStream stream = events_from_text(R"(["a", "b"])");
        Reader reader(stream);
        ASSERT_TRUE(reader.next());
        ASSERT_TRUE(reader.read_string());
        auto end = reader.end_fixed_array(1);
        ASSERT_FALSE(end);
        // From text the reader cannot count ahead; it reports the extra "b" where that element
        // ends, column 9.
        EXPECT_EQ(end.error().display(), "trailing characters at line 1 column 9");
    }
}

TEST(JsonReader, ANumberEndsWhereItsDigitsEnd)
{
    // A number stops at the first character that cannot continue it: "08" stops after the 0 and
    // fails at column 2; "184473.111." fails at its second dot, column 11.
    const TextCase cases[] = {
        {"12", "ok"},
        {"12 \n", "ok"},
        {"-1.5e+3", "ok"},
        {"184473.111.", "error: trailing characters at line 1 column 11"},
        {"1-", "error: trailing characters at line 1 column 2"},
        {"1e5+", "error: trailing characters at line 1 column 4"},
        {"[1]1", "error: trailing characters at line 1 column 4"},
        {"08", "error: trailing characters at line 1 column 2"},
        {"-0.0e-0 0", "error: trailing characters at line 1 column 9"},
    };
    for (const auto& [text, expected] : cases) {
        EventStream stream = events_from_text(text);
        Reader reader(stream);
        auto whole = reader.skip_value();
        if (whole) {
            whole = reader.finish();
        }
        EXPECT_EQ(whole ? "ok" : "error: " + whole.error().display(), expected) << text;
    }
}

TEST(JsonReader, SkippingWhereNoValueStartsTakesNothingAndFails)
{
    struct Case {
        std::string_view text;
        std::size_t taken_first; // events taken before the skip
    };
    const Case cases[] = {
        {"[]", 1},
        {"{}", 1},
        {R"({"a": 1})", 3},
        {"[1]", 2},
        {"1", 1},
    };
    for (const auto& [text, taken_first] : cases) {
        EventStream stream = events_from_text(text);
        Reader reader(stream);
        for (std::size_t taken = 0; taken < taken_first; ++taken) {
            ASSERT_TRUE(reader.next()) << text;
        }
        // The event about to be read is a closing bracket, the end of an object, or the end of
        // input after "1". skip_value must fail with "expected value" and leave that same event
        // unread.
        const EventType before = (*reader.peek())->type;
        auto skipped = reader.skip_value();
        ASSERT_FALSE(skipped) << text;
        EXPECT_EQ(skipped.error().message, "expected value") << text;
        EXPECT_EQ((*reader.peek())->type, before) << text;
    }
    // In memory as well.
    EventStream stream = events_from_value(nlohmann::json::array());
    Reader reader(stream);
    ASSERT_TRUE(reader.next());
    EXPECT_FALSE(reader.skip_value());
}

// Peak resident size in kilobytes on Linux; it only rises, so callers compare the value before and
// after.
long peak_resident_kib()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(JsonReader, ReadsAHugeTextInLittleMemoryAndStopsAtTheFirstError)
{
    // 50 MB of opening brackets, and 50 MB of a list whose first element is already wrong.
    const std::string nested(50'000'000, '[');
    std::string long_list = "[1";
    while (long_list.size() < 50'000'000) {
        long_list += ",1";
    }
    const long before = peak_resident_kib();
    for (const std::string* text : std::initializer_list<const std::string*>{&nested, &long_list}) {
        EventStream stream = events_from_text(*text);
        Reader reader(stream);
        ASSERT_TRUE(reader.next());
        auto element = reader.read_string();
        ASSERT_FALSE(element);
        EXPECT_EQ(element.error().line, 1U);
        // Both fail at column 2: the first nested bracket gives a sequence where a string was
        // expected, and the first 1 in the list gives an integer.
        EXPECT_EQ(element.error().column, 2U);
    }
    // The events read ahead are all the reader holds beside the texts themselves.
    EXPECT_LT(peak_resident_kib() - before, 64 * 1024);
}

TEST(JsonReader, AWholeLongDocumentReadsToItsEnd)
{
    std::string text = "[";
    for (int index = 0; index < 100000; ++index) {
        text += index == 0 ? "\"x\"" : ",\"x\"";
    }
    text += "] x";
    EventStream stream = events_from_text(text);
    Reader reader(stream);
    ASSERT_TRUE(reader.skip_value());
    auto rest = reader.finish();
    ASSERT_FALSE(rest);
    // The x is the text's last character, so the trailing error lands at column text.size() after
    // 100000 elements.
    EXPECT_EQ(rest.error().display(), fmt::format("trailing characters at line 1 column {}", text.size()));
}


// A record's member nobody asked for, around the member that is read.
std::string with_unknown_member(std::string_view unknown)
{
    // The doubled braces are fmt escapes around the object.
    return fmt::format(R"({{"unknown":{},"known":true}})", unknown);
}

// Reads {"unknown": ..., "known": true} as a typed reader does: the unknown member skipped.
Result<bool> read_known_member(Reader& reader)
{
    // Consumes the object's start and the "unknown" key. An EXPECT records a mismatch and keeps
    // going, since the helper returns a Result rather than void.
    for (const EventType expected : {EventType::BeginObject, EventType::Key}) {
        auto event = reader.next();
        if (!event) {
            return std::unexpected(event.error());
        }
        EXPECT_EQ((*event)->type, expected);
    }
    if (auto skipped = reader.skip_value(); !skipped) {
        return std::unexpected(skipped.error());
    }
    auto key = reader.next();
    if (!key) {
        return std::unexpected(key.error());
    }
    EXPECT_EQ((*key)->text, "known");
    // The next key must be "known", and its value is read with read_bool.
    return reader.read_bool();
}

// The reading thread parses a skipped value without handing its events over one by one: the reader's
// work is the same whatever the unknown member holds.
TEST(JsonReader, SkippingAValueParsesItButHandsNothingOfItsInsideOver)
{
    std::string flat_list = "[";
    std::string wide_object = "{";
    std::string nested_lists = "[";
    for (int index = 0; index < 200000; ++index) {
        flat_list += index == 0 ? "1" : ",1.5";
        wide_object += fmt::format("{}\"k{}\":[null,\"v\"]", index == 0 ? "" : ",", index);
    }
    for (int index = 0; index < 2000; ++index) {
        // Each element opens 200 lists and closes them all; 2000 such elements sit side by side.
        nested_lists += fmt::format("{}{}{}", index == 0 ? "" : ",", std::string(200, '['), std::string(200, ']'));
    }
    flat_list += "]";
    wide_object += "}";
    nested_lists += "]";
    for (const std::string* unknown : {&flat_list, &wide_object, &nested_lists}) {
        const std::string text = with_unknown_member(*unknown);
        EventStream stream = events_from_text(text);
        Reader reader(stream);
        auto known = read_known_member(reader);
        ASSERT_TRUE(known) << known.error().display();
        EXPECT_TRUE(*known);
        // next consumes the closing brace, so finish sees only the end of the text.
        ASSERT_TRUE(reader.next());
        EXPECT_TRUE(reader.finish());
        // Before: one event for every number, key, string and bracket (hundreds of thousands).
        EXPECT_LT(stream.events_handed_over(), 2000U) << unknown->substr(0, 20);
    }
}

// What is wrong inside a skipped value is still found, where it is.
TEST(JsonReader, ASkippedValueIsStillCheckedToItsEnd)
{
    std::string long_list = "[1";
    while (long_list.size() < 100000) {
        long_list += ",1";
    }
    // {"unknown": is 11 characters, so the long list's last character is at column list_end, and
    // every error must be reported beyond it.
    const std::size_t list_end = 11 + long_list.size(); // {"unknown": and the list's elements
    struct SkippedCase {
        std::string text;
        std::string_view expected;
    };
    const SkippedCase cases[] = {
        {with_unknown_member(long_list + ",x]"), "syntax error while parsing value"},
        {with_unknown_member(long_list + "," + std::string(300, '[') + std::string(300, ']') + "]"),
         "recursion limit exceeded"},
        {with_unknown_member(long_list).substr(0, list_end + 1), "EOF while parsing a list"},
    };
    for (const SkippedCase& c : cases) {
        EventStream stream = events_from_text(c.text);
        Reader reader(stream);
        auto known = read_known_member(reader);
        ASSERT_FALSE(known);
        EXPECT_TRUE(known.error().message.starts_with(c.expected)) << known.error().message;
        EXPECT_GT(known.error().column, list_end) << c.expected;
    }
}

// However deep a text nests, the reader keeps a bounded amount per level: a container nested past the
// bound is refused where it opens, as a whole document would be.
TEST(JsonReader, ATextNestedPastTheBoundIsRefusedWhereTheContainerOpens)
{
    // Besides the bound and one past it, five million levels check that the refusal costs no more
    // at extreme depth.
    for (const std::size_t depth : {max_nesting, max_nesting + 1, std::size_t{5'000'000}}) {
        const std::string text = std::string(depth, '[') + std::string(depth, ']');
        EventStream stream = events_from_text(text);
        Reader reader(stream);
        auto skipped = reader.skip_value();
        if (depth == max_nesting) {
            EXPECT_TRUE(skipped) << skipped.error().display();
            EXPECT_TRUE(reader.finish());
            continue;
        }
        ASSERT_FALSE(skipped) << depth;
        // Whatever the depth, the refusal is at column max_nesting+1, the first bracket past the
        // bound, and read_document reports the same text.
        EXPECT_EQ(skipped.error().display(), fmt::format("recursion limit exceeded at line 1 column {}", max_nesting + 1));
        EXPECT_EQ(read_document(text).error().display(), skipped.error().display());
    }
}

} // namespace
} // namespace corvella::json
