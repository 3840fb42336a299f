// The page built into the program: the table against the files of the page's build output.
#include "platform/shell/resources.hpp"
#include "support/files.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvella::shell {
namespace {

namespace fs = std::filesystem;

// The built page's files by key ("/index.html"), read from the folder the table was made from.
std::map<std::string, std::string> built_files()
{
    // The keys in the map are sorted, and the first test depends on that. generic_string gives
    // forward slashes on every platform, so a file at root/assets/app.js becomes the key
    // "/assets/app.js".
    const fs::path root = CORVELLA_UI_DIST;
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // Only regular files count. Folders are walked but never become keys, so "/assets" alone
        // is never expected in the table.
        if (entry.is_regular_file()) {
            std::string key = "/";
            key += entry.path().lexically_relative(root).generic_string();
            files[key] = test::read_file(entry.path());
        }
    }
    return files;
}

// Looks up the key and decompresses it. A missing key or a failed decompression records a
// non-fatal failure and returns an empty string, so the calling test keeps running and then sees
// no text; for example, asset_references finds nothing in it.
std::string plain_text(std::string_view key)
{
    const EmbeddedResource* resource = find_resource(key);
    if (resource == nullptr) {
        ADD_FAILURE() << key << " is not in the table";
        return {};
    }
    auto plain = decompress(*resource);
    if (!plain) {
        ADD_FAILURE() << plain.error();
        return {};
    }
    return *plain;
}

// Every "/assets/…" address that the text names.
std::set<std::string> asset_references(std::string_view text)
{
    std::set<std::string> found;
    constexpr std::string_view prefix = "/assets/";
    // The search resumes one byte past each hit. The set merges an address that appears several
    // times into one entry.
    for (auto at = text.find(prefix); at != std::string_view::npos; at = text.find(prefix, at + 1)) {
        auto end = at + prefix.size();
        // The address runs over letters, digits, '-', '_' and '.', and stops at a quote, slash or
        // space. So src="/assets/app-1.js" yields "/assets/app-1.js", and a bare "/assets/"
        // followed by a quote yields just "/assets/". The cast to unsigned char keeps bytes above
        // 0x7f valid for isalnum.
        while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) != 0 || text[end] == '-'
                                     || text[end] == '_' || text[end] == '.')) {
            ++end;
        }
        found.emplace(text.substr(at, end - at));
    }
    return found;
}

// Collects the addresses of the table entries whose key is under "/assets/" and ends in ".js", in
// table order. The hash test compares lists in this order.
std::vector<const EmbeddedResource*> scripts()
{
    std::vector<const EmbeddedResource*> found;
    for (const auto& resource : all_resources()) {
        if (resource.path.starts_with("/assets/") && resource.path.ends_with(".js")) {
            found.push_back(&resource);
        }
    }
    return found;
}

bool is_logo(std::string_view key)
{
    // Any middle part between the prefix and ".png" matches.
    return key.starts_with("/assets/corvella-logo-") && key.ends_with(".png");
}

TEST(Resources, TheTableHoldsEveryBuiltFileOnceSortedByKey)
{
    const auto files = built_files();
    std::vector<std::string> on_disk;
    for (const auto& [key, bytes] : files) {
        on_disk.push_back(key);
    }
    std::vector<std::string> in_table;
    for (const auto& resource : all_resources()) {
        in_table.emplace_back(resource.path);
    }
    // The folder's keys come sorted from the map: equal lists mean the same files in the same order.
    EXPECT_EQ(in_table, on_disk);
    // greater_equal finds the first neighbouring pair where the earlier key is not smaller. For
    // ["/a", "/a"] it stops at the first "/a". Finding nothing means the keys strictly increase,
    // so no key appears twice.
    EXPECT_TRUE(std::ranges::adjacent_find(in_table, std::greater_equal<>{}) == in_table.end());
}

TEST(Resources, EveryResourceDecompressesToExactlyItsBuiltFile)
{
    const auto files = built_files();
    for (const auto& resource : all_resources()) {
        SCOPED_TRACE(std::string(resource.path));
        const auto file = files.find(std::string(resource.path));
        ASSERT_NE(file, files.end());
        const auto plain = decompress(resource);
        ASSERT_TRUE(plain.has_value()) << plain.error();
        // The declared plain_size is checked on its own, so a size mismatch shows up as two small
        // numbers in the report.
        EXPECT_EQ(plain->size(), resource.plain_size);
        // Not EXPECT_EQ: a mismatch of a few hundred kilobytes would bury the report.
        EXPECT_TRUE(*plain == file->second);
    }
}

TEST(Resources, EachKeyIsFoundExactlyAndNothingElse)
{
    for (const auto& resource : all_resources()) {
        // Lookup must return the table's own entry, not a copy, so its address is compared.
        EXPECT_EQ(find_resource(resource.path), &resource);
    }
    const EmbeddedResource* index = find_resource("/index.html");
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->path, "/index.html");
    // The misses show that matching is exact byte for byte: no case folding, no stripping of a
    // trailing slash or a query, no relative keys, and no folder keys.
    for (const std::string_view miss : {"", "/", "index.html", "/INDEX.HTML", "/index.html/", "/index.htm",
                                        "/index.html?x", "/assets", "/assets/", "/favicon.svg/", "//index.html"}) {
        EXPECT_EQ(find_resource(miss), nullptr) << miss;
    }
}

TEST(Resources, MediaTypesFollowTheExtension)
{
    const std::map<std::string_view, std::string_view> expected{
        {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},   {".png", "image/png"},
        {".svg", "image/svg+xml"},
    };
    for (const auto& resource : all_resources()) {
        // extension() takes the last dot onward, so "/index.html" gives ".html".
        const auto extension = fs::path(resource.path).extension().string();
        const auto found = expected.find(extension);
        // ASSERT stops at the first unknown extension, because the lookup result would be invalid
        // to read.
        ASSERT_NE(found, expected.end()) << resource.path << " is a kind of file the page did not have before";
        EXPECT_EQ(resource.media_type, found->second) << resource.path;
    }
}

TEST(Resources, TheDocumentLoadsTheScriptAndStyleSheetOfTheTableAndNothingInline)
{
    const std::string html = plain_text("/index.html");
    const auto references = asset_references(html);
    // The document must name exactly two asset addresses: one script and one style sheet.
    ASSERT_EQ(references.size(), 2U) << html;
    const std::string script = *std::ranges::find_if(references, [](const auto& key) { return key.ends_with(".js"); });
    const std::string style = *std::ranges::find_if(references, [](const auto& key) { return key.ends_with(".css"); });

    for (const auto& piece : {
             std::string(R"(<html lang="en">)"),
             std::string(R"(<meta charset="UTF-8" />)"),
             std::string(R"(<meta name="viewport" content="width=device-width, initial-scale=1.0" />)"),
             std::string("<title>Corvella</title>"),
             std::string(R"(<link rel="icon" type="image/svg+xml" href="/favicon.svg" />)"),
             R"(<script type="module" crossorigin src=")" + script + R"("></script>)",
             R"(<link rel="stylesheet" crossorigin href=")" + style + R"(">)",
             std::string("<body>\n    <div id=\"root\"></div>\n  </body>"),
         }) {
        EXPECT_NE(html.find(piece), std::string::npos) << piece << "\nnot in\n" << html;
    }
    // One script element, the bundle's; no style element or attribute.
    EXPECT_EQ(html.find("<script"), html.rfind("<script"));
    EXPECT_EQ(html.find("<style"), std::string::npos);
    EXPECT_EQ(html.find("style="), std::string::npos);

    ASSERT_NE(find_resource(script), nullptr);
    EXPECT_EQ(find_resource(script)->media_type, "text/javascript; charset=utf-8");
    ASSERT_NE(find_resource(style), nullptr);
    EXPECT_EQ(find_resource(style)->media_type, "text/css; charset=utf-8");
    ASSERT_NE(find_resource("/favicon.svg"), nullptr);
}

TEST(Resources, TheScriptsNameOnlyKeysOfTheTableAmongThemTheLogo)
{
    bool logo_named = false;
    for (const auto* script : scripts()) {
        for (const auto& key : asset_references(plain_text(script->path))) {
            // Every asset key named in any script must resolve in the table, and at least one of
            // those keys must be the logo.
            EXPECT_NE(find_resource(key), nullptr) << script->path << " names " << key;
            logo_named = logo_named || is_logo(key);
        }
    }
    EXPECT_TRUE(logo_named);
    // The style sheet names no resource.
    for (const auto& resource : all_resources()) {
        if (resource.path.ends_with(".css")) {
            EXPECT_EQ(asset_references(plain_text(resource.path)), std::set<std::string>{}) << resource.path;
        }
    }
}

TEST(Resources, ThereIsOneHashPerScriptOfItsPlainBytes)
{
    // sodium_init returns 0 on first success and 1 if libsodium is already initialised, so any
    // non-negative value is accepted.
    ASSERT_GE(sodium_init(), 0);
    const auto bundles = scripts();
    ASSERT_FALSE(bundles.empty());
    std::vector<std::string> expected;
    for (const auto* script : bundles) {
        const std::string plain = plain_text(script->path);
        std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
        crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(plain.data()), plain.size());
        // ENCODED_LEN counts the terminating NUL, so text.data() can be read as a C string. For 32
        // digest bytes that is 44 padded base64 characters plus the NUL.
        std::array<char, sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)> text{};
        sodium_bin2base64(text.data(), text.size(), digest.data(), digest.size(), sodium_base64_VARIANT_ORIGINAL);
        expected.push_back("'sha256-" + std::string(text.data()) + "'");
    }
    std::vector<std::string> listed;
    for (const auto hash : script_hashes()) {
        // 53 = 8 for "'sha256-" + 44 base64 characters + 1 closing quote.
        EXPECT_EQ(hash.size(), 53U) << hash;
        listed.emplace_back(hash);
    }
    // The table's hashes must be listed in the same order as scripts(), which is key order.
    EXPECT_EQ(listed, expected);
}

TEST(Resources, ThePageBesidesTheLogoStaysUnderOneMegabyteStored)
{
    std::size_t stored = 0;
    for (const auto& resource : all_resources()) {
        if (!is_logo(resource.path)) {
            stored += resource.compressed.size();
        }
    }
    // The limit is 1,000,000 bytes of compressed size, a decimal megabyte, not 1 MiB.
    EXPECT_LT(stored, 1'000'000U);
}

TEST(Resources, DamagedStoredBytesAreReportedNotServed)
{
    const EmbeddedResource* index = find_resource("/index.html");
    ASSERT_NE(index, nullptr);
    const std::size_t size = index->plain_size;
    // first() keeps the leading half of the stored bytes, which gives a stream that ends too
    // early.
    const auto truncated = index->compressed.first(index->compressed.size() / 2);
    constexpr std::array<unsigned char, 4> garbage{0xff, 0xff, 0xff, 0xff};

    struct Case {
        const char* what;
        EmbeddedResource resource;
        std::string error;
    };
    // The entries are built as path, stored bytes, declared plain size, media type. The expected
    // texts show that a declared size off by one reports both numbers. A size of half the real
    // one, a cut stream, and bytes that are no Brotli stream all give the generic "cannot be
    // decompressed" message.
    const Case cases[] = {
        {"a size too large", {"/index.html", index->compressed, size + 1, "text/html"},
         "the embedded resource /index.html decompresses to " + std::to_string(size) + " bytes, not "
             + std::to_string(size + 1)},
        {"a size one too small", {"/index.html", index->compressed, size - 1, "text/html"},
         "the embedded resource /index.html decompresses to " + std::to_string(size) + " bytes, not "
             + std::to_string(size - 1)},
        {"a size far too small", {"/index.html", index->compressed, size / 2, "text/html"},
         "the embedded resource /index.html cannot be decompressed"},
        {"a cut stream", {"/index.html", truncated, size, "text/html"},
         "the embedded resource /index.html cannot be decompressed"},
        {"no Brotli stream", {"/x.bin", garbage, 4, "application/octet-stream"},
         "the embedded resource /x.bin cannot be decompressed"},
    };
    for (const auto& c : cases) {
        const auto plain = decompress(c.resource);
        ASSERT_FALSE(plain.has_value()) << c.what;
        EXPECT_EQ(plain.error(), c.error) << c.what;
    }
}

} // namespace
} // namespace corvella::shell
