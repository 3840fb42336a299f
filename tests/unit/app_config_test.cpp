/*
 * Checks the application context generated from the configuration file, and the generator program
 * that produces it. Plain tests compare build_app_context(), find_window_entry() and
 * parse_semantic_version() with literal expectations. The updater key test unpacks the stored
 * public key through decode_base64 to check its layout. The GenerateConfig fixture reads the real
 * configuration, lets a test alter the parsed JSON, writes it to a temporary folder and runs the
 * generator on it, giving the test the exit code, the error stream and the code that was written.
 */
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "build_settings.hpp"
#include "config/app_config.hpp"
#include "support/process.hpp"
#include "support/temp_folder.hpp"

namespace corvella::config {
namespace {

// Base64 with padding; nothing when the text has a character outside the alphabet or a wrong length.
std::optional<std::string> decode_base64(std::string_view text)
{
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Padded base64 always comes in whole four-character groups, so any other length is refused
    // before a character is looked at.
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    // At most two '=' are stripped, and only from the end; an '=' anywhere else is not in the
    // alphabet, so the loop refuses the text.
    if (text.ends_with('=')) {
        text.remove_suffix(text.ends_with("==") ? 2 : 1);
    }
    std::string bytes;
    std::uint32_t bits = 0;
    int pending = 0;
    // Six bits go in per character, and a byte leaves once eight are pending; the 0xff mask drops
    // the older bits. For "QQ==", 'Q' is 16, so bits is 16 (6 pending) and then 1040 (12 pending),
    // which gives the byte 1040 >> 4 = 65; the last 4 bits stay unused.
    for (const char c : text) {
        const auto value = alphabet.find(c);
        if (value == std::string_view::npos) {
            return std::nullopt;
        }
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        pending += 6;
        if (pending >= 8) {
            pending -= 8;
            bytes.push_back(static_cast<char>((bits >> pending) & 0xffU));
        }
    }
    return bytes;
}

TEST(AppConfig, IdentityAndPackage)
{
    const AppContext& context = build_app_context();
    EXPECT_EQ(context.identity,
              (Identity{.product_name = "Corvella", .version = "0.1.11", .identifier = "com.corvella.app"}));
    EXPECT_EQ(context.package, (PackageInfo{.name = "Corvella",
                                            .version = {.major = 0, .minor = 1, .patch = 11},
                                            .description = "Corvella - run prompts on your clipboard",
                                            .package_name = "corvella"}));
    // The project's version and the identity's are one and the same.
    EXPECT_EQ(context.identity.version, build::version);
    // Both calls must give the same object, so a reference or a pointer into it stays valid for
    // the whole run.
    EXPECT_EQ(&build_app_context(), &context) << "the context is built once";
}

TEST(AppConfig, TheOneWindowEntryStatesEveryProperty)
{
    const WindowEntry expected{
        .label = "main",
        .create_at_startup = true,
        .page = "index.html",
        .title = "Corvella",
        .width = 800,
        .height = 600,
        .resizable = true,
        .maximizable = true,
        .minimizable = true,
        .closable = true,
        .focused = true,
        .visible = true,
        .decorations = true,
        .shadow = true,
        .file_drops_handled = true,
        .title_bar_style = TitleBarStyle::Standard,
    };
    const auto& windows = build_app_context().windows;
    ASSERT_EQ(windows.size(), 1U);
    // Fields not named in expected keep their defaults, so the generated entry must hold the
    // default for each of those fields as well.
    EXPECT_EQ(windows[0], expected);
}

TEST(AppConfig, FindsTheWindowEntryByItsExactLabel)
{
    const WindowEntry* found = find_window_entry("main");
    ASSERT_NE(found, nullptr);
    // The lookup points into the context's own windows vector, not at a copy.
    EXPECT_EQ(found, &build_app_context().windows[0]);
    // Another case, a trailing blank, a prefix, a longer label, a wildcard and the empty label all
    // miss: the match is exact.
    for (const std::string_view label : {"", "Main", "main ", "mai", "main2", "*"}) {
        EXPECT_EQ(find_window_entry(label), nullptr) << '"' << label << '"';
    }
}

TEST(AppConfig, ShellSettings)
{
    const AppContext& context = build_app_context();
    EXPECT_EQ(context.app, (AppSettings{.tray_icon = std::nullopt, .global_script_interface = false}));
    // No policy in any build: the pages go out without a Content-Security-Policy header.
    EXPECT_EQ(context.security, SecuritySettings{});
    EXPECT_EQ(context.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                              "icons/128x128@2x.png", "icons/icon.icns",
                                                              "icons/icon.ico"}));
}

TEST(AppConfig, UpdaterSettings)
{
    const std::string origin = build::api_origin;
    ASSERT_TRUE(origin.starts_with("https://")) << origin;
    // The endpoint is the origin followed by "/releases/...", so a trailing slash here would
    // double it.
    ASSERT_FALSE(origin.ends_with('/')) << origin;
    // The double braces are literal text of the endpoint. nlohmann::json keeps object members
    // sorted by key, so the comparison does not depend on the order in which the generator wrote
    // them.
    const nlohmann::json expected = {
        {"endpoints", nlohmann::json::array({origin + "/releases/{{target}}/{{arch}}/{{current_version}}"})},
        {"pubkey", build::updater_pubkey},
        {"windows", {{"installMode", "passive"}}},
    };
    EXPECT_EQ(build_app_context().updater, expected) << build_app_context().updater.dump(2);
}

// The key is a minisign public-key file: a comment line naming the key id, then the base64 of the
// algorithm tag "Ed", the 8-byte key id (little-endian) and the 32-byte Ed25519 key.
TEST(AppConfig, UpdaterKeyIsAMinisignPublicKeyFile)
{
    const std::string pubkey = build_app_context().updater.at("pubkey").get<std::string>();
    const auto file = decode_base64(pubkey);
    // The key text must decode as base64. The size check after it then works out, for a 100-byte
    // file, as (100 + 2) / 3 = 34 groups of four, which is 136 characters.
    ASSERT_TRUE(file.has_value());
    // Padded base64 of the whole file: its length follows the id's, which has no leading zeros.
    ASSERT_EQ(pubkey.size(), (file->size() + 2) / 3 * 4);

    constexpr std::string_view comment_start = "untrusted comment: minisign public key ";
    // The file must have a first line ended by '\n' and must itself end in '\n'; whatever lies
    // between the two is the key line.
    const auto first_end = file->find('\n');
    ASSERT_NE(first_end, std::string::npos);
    ASSERT_TRUE(file->ends_with('\n'));
    const std::string comment = file->substr(0, first_end);
    // The key line leaves out both newlines: for a 100-byte file with its first newline at index
    // 60, it is bytes 61 to 98, 38 bytes.
    const std::string key_line = file->substr(first_end + 1, file->size() - first_end - 2);
    ASSERT_EQ(key_line.find('\n'), std::string::npos) << "exactly two lines";
    ASSERT_TRUE(comment.starts_with(comment_start)) << comment;

    const auto key = decode_base64(key_line);
    ASSERT_TRUE(key.has_value()) << key_line;
    ASSERT_EQ(key->size(), 42U);
    EXPECT_EQ(key->substr(0, 2), "Ed");
    std::uint64_t key_id = 0;
    // Bytes 9 down to 2 are shifted in one after another, so byte 2 ends up lowest, as
    // little-endian order requires. If byte 2 is 0x01 and the rest are zero, the id is 1, and
    // "{:X}" below gives "1": uppercase hex, no leading zeros, no prefix.
    for (int index = 9; index >= 2; --index) {
        key_id = (key_id << 8) | static_cast<unsigned char>((*key)[static_cast<std::size_t>(index)]);
    }
    // minisign writes the id in hexadecimal without leading zeros.
    EXPECT_EQ(comment.substr(comment_start.size()), fmt::format("{:X}", key_id));
}

TEST(SemanticVersion, Parses)
{
    struct Case {
        std::string_view text;
        SemanticVersion expected;
    };
    // "1.0.0+001" keeps its leading zeros because build identifiers are not numbers, unlike the
    // pre-release ones refused in the next test. The last case is 2^64 − 1, the largest unsigned
    // 64-bit value; one more is refused there as too large.
    const Case cases[] = {
        {"0.1.11", {0, 1, 11, "", ""}},
        {"0.0.0", {0, 0, 0, "", ""}},
        {"10.20.30", {10, 20, 30, "", ""}},
        {"1.0.0-alpha", {1, 0, 0, "alpha", ""}},
        {"1.0.0-alpha.1", {1, 0, 0, "alpha.1", ""}},
        {"1.0.0-0.3.7", {1, 0, 0, "0.3.7", ""}},
        {"1.0.0-x-y-z.--", {1, 0, 0, "x-y-z.--", ""}},
        {"1.0.0+20130313144700", {1, 0, 0, "", "20130313144700"}},
        {"1.0.0-beta+exp.sha.5114f85", {1, 0, 0, "beta", "exp.sha.5114f85"}},
        {"1.0.0+001", {1, 0, 0, "", "001"}},
        {"18446744073709551615.0.0", {18446744073709551615ULL, 0, 0, "", ""}},
    };
    for (const Case& test : cases) {
        const auto parsed = parse_semantic_version(test.text);
        // googletest evaluates the streamed message only when the assertion fails, so error() is
        // read only when there is no value.
        ASSERT_TRUE(parsed.has_value()) << test.text << ": " << parsed.error();
        EXPECT_EQ(*parsed, test.expected) << test.text;
    }
}

TEST(SemanticVersion, RefusesWhatIsNotOne)
{
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    // The rows fix the order of the checks: a missing number is reported before later text, and a
    // second '+' counts as trailing text. A leading blank is a missing major, while a trailing one
    // is trailing text.
    const Case cases[] = {
        {"", "the major number is missing"},
        {"v0.1.11", "the major number is missing"},
        {"0.1", "the patch number is missing"},
        {"0", "the minor number is missing"},
        {"0.1.", "the patch number is missing"},
        {"0..11", "the minor number is missing"},
        {"0.1.11.0", "unexpected text after the version"},
        {" 0.1.11", "the major number is missing"},
        {"0.1.11 ", "unexpected text after the version"},
        {"01.1.11", "a version number has a leading zero"},
        {"0.01.11", "a version number has a leading zero"},
        {"0.1.011", "a version number has a leading zero"},
        {"18446744073709551616.0.0", "a version number is too large"},
        {"1.0.0-", "an identifier after '-' or '+' is empty"},
        {"1.0.0-alpha..1", "an identifier after '-' or '+' is empty"},
        {"1.0.0-alpha.", "an identifier after '-' or '+' is empty"},
        {"1.0.0+", "an identifier after '-' or '+' is empty"},
        {"1.0.0-01", "a numeric pre-release identifier has a leading zero"},
        {"1.0.0-alpha_beta", "an identifier after '-' or '+' has a character other than 0-9A-Za-z-"},
        {"1.0.0+a+b", "unexpected text after the version"},
        {"1.0.0+a b", "an identifier after '-' or '+' has a character other than 0-9A-Za-z-"},
    };
    for (const Case& test : cases) {
        const auto parsed = parse_semantic_version(test.text);
        ASSERT_FALSE(parsed.has_value()) << '"' << test.text << '"';
        EXPECT_EQ(parsed.error(), test.error) << '"' << test.text << '"';
    }
}

// The generator run on altered copies of config/app.json: what it writes, and how it fails the build.
class GenerateConfig : public ::testing::Test {
protected:
    test::TempFolder m_folder;

    struct Run {
        // An empty value equals neither 0 nor 1, so a run that gave no exit code fails in either
        // test.
        std::optional<int> exit_code;
        std::string errors;
        std::string output;
    };

    Run generate(const std::function<void(nlohmann::json&)>& change)
    {
        nlohmann::json document = nlohmann::json::parse(test::read_file(CORVELLA_APP_CONFIG));
        change(document);
        test::write_file(m_folder / "app.json", document.dump(2));
        // Removing the previous output makes a missing out.cpp mean that this run wrote nothing;
        // the failure test then expects read_file's "<missing>" text.
        std::filesystem::remove(m_folder / "out.cpp");
        test::Process process({CORVELLA_GEN_CONFIG, (m_folder / "app.json").string(), (m_folder / "out.cpp").string()},
                              {}, m_folder.path());
        Run run{.exit_code = process.wait_for_exit(std::chrono::seconds(30))};
        run.errors = process.standard_error();
        run.output = test::read_file(m_folder / "out.cpp");
        return run;
    }
};

TEST_F(GenerateConfig, WritesEveryKindOfValue)
{
    // Each change is of a different kind: enum choices, a negative number, a list of strings with
    // a build setting, a string with a quote, a backslash and a line feed, an object of strings,
    // and a list of mixed JSON types.
    const Run run = generate([](nlohmann::json& document) {
        nlohmann::json& window = document["windows"][0];
        window["theme"] = "dark";
        window["x"] = -10;
        window["developer_tools"] = true;
        window["background_throttling"] = "suspend";
        window["title_bar_style"] = "overlay";
        // "${version}" is not copied in as its value; the output concatenates build::version when
        // the generated code runs.
        window["window_effects"] = {"blur", "${version}"};
        window["user_agent"] = "a\"b\\c\n1";
        document["security"]["extra_response_headers"] = {{"X-One", "1"}, {"X-Two", "${api_origin}/"}};
        // Whole and fractional numbers come out wrapped in nlohmann::json(...), while false and
        // nullptr are written bare.
        document["updater"]["extra"] = {{"list", {1, 2.5, false, nullptr}}};
    });
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    // Each piece is searched for anywhere in the output, so neither their order nor the text
    // between them is checked, but the leading blanks are part of each match.
    const std::string_view expected_lines[] = {
        "        window.theme = Theme::Dark;\n",
        "        window.x = -10;\n",
        "        window.developer_tools = true;\n",
        "        window.background_throttling = BackgroundThrottling::Suspend;\n",
        "        window.title_bar_style = TitleBarStyle::Overlay;\n",
        "        window.window_effects = {\"blur\", (std::string() + build::version)};\n",
        // Octal escapes stop after three digits, so the "1" after the line feed stays a "1".
        "        window.user_agent = std::string(\"a\\\"b\\\\c\\0121\");\n",
        "    context.security.extra_response_headers = {{\"X-One\", \"1\"}, {\"X-Two\", (std::string() + "
        "build::api_origin + \"/\")}};\n",
        "{\"extra\", nlohmann::json::object({{\"list\", nlohmann::json::array({nlohmann::json(1), "
        "nlohmann::json(2.5), false, nullptr})}})}",
    };
    for (const std::string_view line : expected_lines) {
        EXPECT_NE(run.output.find(line), std::string::npos) << line << "\nin:\n" << run.output;
    }
}

TEST_F(GenerateConfig, FailsTheBuildOnDataItCannotUse)
{
    struct Case {
        std::string_view name;
        std::function<void(nlohmann::json&)> change;
        std::string_view error;
    };
    // Each case breaks one thing in an otherwise usable file, and its error, path prefix included,
    // must appear in standard error. For example, 3000000000 is out of range, while 600.5 and the
    // string "800" are not whole numbers.
    const Case cases[] = {
        {"property left out", [](nlohmann::json& d) { d["windows"][0].erase("shadow"); },
         "windows[0].shadow: missing: every property is stated, even when it is not set"},
        {"unknown property", [](nlohmann::json& d) { d["windows"][0]["shadows"] = true; },
         "windows[0].shadows: unknown key"},
        {"unknown section", [](nlohmann::json& d) { d["tray"] = nlohmann::json::object(); }, "tray: unknown key"},
        {"section left out", [](nlohmann::json& d) { d.erase("security"); }, "security: missing"},
        {"wrong type", [](nlohmann::json& d) { d["windows"][0]["width"] = "800"; },
         "windows[0].width: expected a whole number"},
        {"out of range", [](nlohmann::json& d) { d["windows"][0]["height"] = 3000000000LL; },
         "windows[0].height: the number is out of range"},
        {"fraction", [](nlohmann::json& d) { d["windows"][0]["height"] = 600.5; },
         "windows[0].height: expected a whole number"},
        {"not set where it must be", [](nlohmann::json& d) { d["windows"][0]["resizable"] = nullptr; },
         "windows[0].resizable: expected true or false"},
        {"unknown choice", [](nlohmann::json& d) { d["windows"][0]["theme"] = "blue"; },
         R"(windows[0].theme: expected one of "light", "dark")"},
        {"unknown build setting", [](nlohmann::json& d) { d["updater"]["pubkey"] = "${updater_key}"; },
         "updater.pubkey: unknown build setting ${updater_key}"},
        {"unclosed build setting", [](nlohmann::json& d) { d["updater"]["endpoints"][0] = "${api_origin/x"; },
         R"(updater.endpoints[0]: a "${" without its "}")"},
        {"bad version", [](nlohmann::json& d) { d["identity"]["version"] = "0.1.x"; },
         R"(identity.version: "0.1.x" is not a semantic version: the patch number is missing)"},
        {"version not a constant", [](nlohmann::json& d) { d["identity"]["version"] = "v${version}"; },
         "identity.version: expected a literal version or one whole build setting"},
        {"no window", [](nlohmann::json& d) { d["windows"] = nlohmann::json::array(); },
         "windows: expected a list of at least one window entry"},
        {"two windows of one label", [](nlohmann::json& d) { d["windows"].push_back(d["windows"][0]); },
         R"(windows[1]: a second window labelled "main")"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Run run = generate(test.change);
        // Every case must give exit code 1 and no out.cpp, so no case may leave partial code
        // behind.
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_NE(run.errors.find(test.error), std::string::npos) << run.errors;
        EXPECT_EQ(run.output, "<missing>") << "no code is written";
    }
}

} // namespace
} // namespace corvella::config
