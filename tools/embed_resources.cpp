// Builds the page into the program: walks the page's build output, compresses every file with Brotli and
// writes a C++ source that defines the resource table and the script hashes of platform/shell/resources.hpp.
//
//   embed_resources PAGE_DIR OUTPUT.cpp
//
// Each file becomes one entry: its key is its path below PAGE_DIR with a leading "/" ("/index.html"), its
// media type follows from its extension (an extension without one stops the build, so that nothing is
// served with a guessed type). Every script under /assets/ gets a hash "'sha256-<base64>'" of its plain
// bytes. The output is rewritten only when its text changes, so an unchanged page recompiles nothing.
#include "generated_files.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <brotli/encode.h>
#include <sodium.h>

namespace {

using corvella::tools::read_all;
using corvella::tools::write_if_changed;

namespace fs = std::filesystem;

// The settings the stored bytes promise: the best compression, with the window the decoder is built for.
constexpr int brotli_quality = 11;
constexpr int brotli_window_bits = 22;

struct MediaType {
    std::string_view extension;
    std::string_view type;
    BrotliEncoderMode mode;
};

constexpr std::array media_types{
    MediaType{".html", "text/html; charset=utf-8", BROTLI_MODE_TEXT},
    MediaType{".js", "text/javascript; charset=utf-8", BROTLI_MODE_TEXT},
    MediaType{".mjs", "text/javascript; charset=utf-8", BROTLI_MODE_TEXT},
    MediaType{".css", "text/css; charset=utf-8", BROTLI_MODE_TEXT},
    MediaType{".json", "application/json", BROTLI_MODE_TEXT},
    MediaType{".webmanifest", "application/manifest+json", BROTLI_MODE_TEXT},
    MediaType{".txt", "text/plain; charset=utf-8", BROTLI_MODE_TEXT},
    MediaType{".svg", "image/svg+xml", BROTLI_MODE_TEXT},
    MediaType{".png", "image/png", BROTLI_MODE_GENERIC},
    MediaType{".jpg", "image/jpeg", BROTLI_MODE_GENERIC},
    MediaType{".jpeg", "image/jpeg", BROTLI_MODE_GENERIC},
    MediaType{".gif", "image/gif", BROTLI_MODE_GENERIC},
    MediaType{".webp", "image/webp", BROTLI_MODE_GENERIC},
    MediaType{".avif", "image/avif", BROTLI_MODE_GENERIC},
    MediaType{".ico", "image/x-icon", BROTLI_MODE_GENERIC},
    MediaType{".woff", "font/woff", BROTLI_MODE_FONT},
    MediaType{".woff2", "font/woff2", BROTLI_MODE_FONT},
    MediaType{".ttf", "font/ttf", BROTLI_MODE_FONT},
    MediaType{".otf", "font/otf", BROTLI_MODE_FONT},
    MediaType{".wasm", "application/wasm", BROTLI_MODE_GENERIC},
    MediaType{".mp3", "audio/mpeg", BROTLI_MODE_GENERIC},
    MediaType{".ogg", "audio/ogg", BROTLI_MODE_GENERIC},
    MediaType{".wav", "audio/wav", BROTLI_MODE_GENERIC},
    MediaType{".mp4", "video/mp4", BROTLI_MODE_GENERIC},
    MediaType{".webm", "video/webm", BROTLI_MODE_GENERIC},
};

struct Resource {
    std::string key;
    const MediaType* media = nullptr;
    std::string plain;
    std::string compressed;
};

const MediaType* media_type_of(const fs::path& path)
{
    std::string extension = path.extension().string();
    std::ranges::transform(extension, extension.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    const auto found = std::ranges::find(media_types, extension, &MediaType::extension);
    return found == media_types.end() ? nullptr : &*found;
}

std::optional<std::string> compress(const std::string& plain, BrotliEncoderMode mode)
{
    // Room for the worst case; the bound is 0 only for inputs far beyond any page's size.
    const std::size_t bound = BrotliEncoderMaxCompressedSize(plain.size());
    if (bound == 0) {
        return std::nullopt;
    }
    std::string out(std::max<std::size_t>(bound, 16), '\0');
    std::size_t size = out.size();
    if (BrotliEncoderCompress(brotli_quality, brotli_window_bits, mode, plain.size(),
                              reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                              reinterpret_cast<std::uint8_t*>(out.data()))
        == BROTLI_FALSE) {
        return std::nullopt;
    }
    out.resize(size);
    return out;
}

// "'sha256-<base64>'", the source expression that allows a script with these exact bytes.
std::string script_hash(const std::string& plain)
{
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(plain.data()), plain.size());
    std::array<char, sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)> text{};
    sodium_bin2base64(text.data(), text.size(), digest.data(), digest.size(), sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(text.data()) + "'";
}

bool is_script(const std::string& key)
{
    return key.starts_with("/assets/") && key.ends_with(".js");
}

// A C++ string literal holding `text` exactly.
std::string literal(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7f) {
            // Octal escapes take at most three digits, so the next character cannot extend them.
            std::array<char, 8> escape{};
            std::snprintf(escape.data(), escape.size(), "\\%03o", static_cast<unsigned>(byte));
            out += escape.data();
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string source_text(const std::vector<Resource>& resources, const std::vector<std::string>& hashes)
{
    std::ostringstream out;
    out << "// Generated by embed_resources from the built page; do not edit.\n"
           "#include \"platform/shell/resources.hpp\"\n\n"
           "namespace corvella::shell {\nnamespace {\n";
    for (std::size_t i = 0; i < resources.size(); ++i) {
        const auto& resource = resources[i];
        out << "\n// " << resource.key << ": " << resource.plain.size() << " bytes, stored in "
            << resource.compressed.size() << "\nconstexpr unsigned char resource_" << i << "[] = {";
        std::size_t column = 0;
        for (const char c : resource.compressed) {
            if (column++ % 24 == 0) {
                out << "\n";
            }
            out << static_cast<unsigned>(static_cast<unsigned char>(c)) << ",";
        }
        out << "\n};\n";
    }
    out << "\n// Sorted by key: find_resource() searches it by halves.\nconstexpr EmbeddedResource table[] = {\n";
    for (std::size_t i = 0; i < resources.size(); ++i) {
        const auto& resource = resources[i];
        out << "    {" << literal(resource.key) << ", resource_" << i << ", " << resource.plain.size() << ", "
            << literal(resource.media->type) << "},\n";
    }
    out << "};\n";
    if (!hashes.empty()) {
        out << "\nconstexpr std::string_view hashes[] = {\n";
        for (const auto& hash : hashes) {
            out << "    " << literal(hash) << ",\n";
        }
        out << "};\n";
    }
    out << "\n} // namespace\n\n"
           "std::span<const EmbeddedResource> all_resources() noexcept\n{\n    return table;\n}\n\n"
           "std::span<const std::string_view> script_hashes() noexcept\n{\n"
        << (hashes.empty() ? "    return {};\n" : "    return hashes;\n") << "}\n\n} // namespace corvella::shell\n";
    return out.str();
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "embed_resources: %s\n", message.c_str());
    return EXIT_FAILURE;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        return fail("usage: embed_resources PAGE_DIR OUTPUT.cpp");
    }
    const fs::path page_dir = argv[1];
    const fs::path output = argv[2];
    if (sodium_init() < 0) {
        return fail("libsodium cannot be initialised");
    }
    std::error_code error;
    if (!fs::is_directory(page_dir, error)) {
        return fail("not a folder: " + page_dir.string());
    }

    std::vector<Resource> resources;
    for (auto it = fs::recursive_directory_iterator(page_dir, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (!it->is_regular_file()) {
            continue;
        }
        const fs::path& path = it->path();
        Resource resource;
        resource.key = "/" + path.lexically_relative(page_dir).generic_string();
        resource.media = media_type_of(path);
        if (resource.media == nullptr) {
            return fail("no media type is known for " + path.string() + "; add its extension to media_types");
        }
        auto plain = read_all(path);
        if (!plain) {
            return fail("cannot read " + path.string());
        }
        resource.plain = std::move(*plain);
        auto compressed = compress(resource.plain, resource.media->mode);
        if (!compressed) {
            return fail("cannot compress " + path.string());
        }
        resource.compressed = std::move(*compressed);
        resources.push_back(std::move(resource));
    }
    if (error) {
        return fail("cannot walk " + page_dir.string() + ": " + error.message());
    }
    if (resources.empty()) {
        return fail("the page folder is empty: " + page_dir.string());
    }
    std::ranges::sort(resources, {}, &Resource::key);

    std::vector<std::string> hashes;
    for (const auto& resource : resources) {
        if (is_script(resource.key)) {
            hashes.push_back(script_hash(resource.plain));
        }
    }

    fs::create_directories(output.parent_path(), error);
    if (!write_if_changed(output, source_text(resources, hashes))) {
        return fail("cannot write " + output.string());
    }
    return EXIT_SUCCESS;
}
