// Build tool: decodes the first image of the program's Windows icon group (a PNG entry) into raw RGBA and writes
// a C++ source that defines corvella::shell::default_window_icon() with those bytes.
//
//   decode_window_icon <icon.ico> <output.cpp>

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "platform/shell/window_icon.hpp"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::size_t icon_bytes = corvella::shell::window_icon_size * corvella::shell::window_icon_size * 4;

std::expected<Bytes, std::string> read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::unexpected(fmt::format("cannot open {}", path.string()));
    }
    Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        return std::unexpected(fmt::format("cannot read {}", path.string()));
    }
    return bytes;
}

std::uint32_t little_endian(const Bytes& bytes, std::size_t at, std::size_t width)
{
    std::uint32_t value = 0;
    for (std::size_t i = width; i > 0; --i) {
        value = (value << 8) | bytes[at + i - 1];
    }
    return value;
}

// The bytes of the icon group's first image, which must be a PNG.
std::expected<Bytes, std::string> first_image(const Bytes& ico)
{
    constexpr std::size_t header_size = 6;
    constexpr std::size_t entry_size = 16;
    if (ico.size() < header_size + entry_size) {
        return std::unexpected("the icon file is too short for a header and one directory entry");
    }
    if (little_endian(ico, 0, 2) != 0 || little_endian(ico, 2, 2) != 1) {
        return std::unexpected("not an icon file (reserved field 0, type 1 expected)");
    }
    if (little_endian(ico, 4, 2) == 0) {
        return std::unexpected("the icon file holds no image");
    }
    const std::size_t size = little_endian(ico, header_size + 8, 4);
    const std::size_t offset = little_endian(ico, header_size + 12, 4);
    if (offset > ico.size() || size > ico.size() - offset) {
        return std::unexpected(fmt::format("the first image ({} bytes at {}) lies outside the file", size, offset));
    }
    const auto begin = ico.begin() + static_cast<std::ptrdiff_t>(offset);
    Bytes image(begin, begin + static_cast<std::ptrdiff_t>(size));
    constexpr unsigned char png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (image.size() < sizeof png_signature || !std::equal(std::begin(png_signature), std::end(png_signature),
                                                             image.begin())) {
        return std::unexpected("the first image is not a PNG");
    }
    return image;
}

// RGBA, 8 bits a channel, alpha not premultiplied, rows from the top.
std::expected<Bytes, std::string> decode_png(const Bytes& png)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) {
        return std::unexpected(fmt::format("cannot read the PNG: {}", image.message));
    }
    if (image.width != corvella::shell::window_icon_size || image.height != corvella::shell::window_icon_size) {
        png_image_free(&image);
        return std::unexpected(fmt::format("the first image is {} × {} pixels, not {} × {}", image.width,
                                           image.height, corvella::shell::window_icon_size,
                                           corvella::shell::window_icon_size));
    }
    image.format = PNG_FORMAT_RGBA;
    Bytes pixels(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
        return std::unexpected(fmt::format("cannot decode the PNG: {}", image.message));
    }
    if (pixels.size() != icon_bytes) {
        return std::unexpected(fmt::format("decoded {} bytes, expected {}", pixels.size(), icon_bytes));
    }
    return pixels;
}

std::string source_for(const Bytes& pixels)
{
    std::string out =
        "// Generated at build time by decode_window_icon from icons/icon.ico. Do not edit.\n"
        "#include \"platform/shell/window_icon.hpp\"\n\n"
        "namespace corvella::shell {\n\n"
        "namespace {\n\n";
    out += fmt::format("constexpr unsigned char pixels[{}] = {{", pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // One pixel row a line.
        out += (i % (corvella::shell::window_icon_size * 4) == 0) ? "\n   " : "";
        out += fmt::format(" 0x{:02x},", pixels[i]);
    }
    out += "\n};\n\n} // namespace\n\n";
    out += fmt::format("std::span<const unsigned char, {0}> default_window_icon()\n{{\n"
                       "    return std::span<const unsigned char, {0}>(pixels);\n}}\n\n",
                       pixels.size());
    out += "} // namespace corvella::shell\n";
    return out;
}

// Writes beside the target and renames, so that a failed run leaves no half-written source behind.
std::expected<void, std::string> write_file(const std::filesystem::path& path, const std::string& text)
{
    auto temporary = path;
    temporary += ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            return std::unexpected(fmt::format("cannot write {}", temporary.string()));
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        return std::unexpected(fmt::format("cannot write {}: {}", path.string(), error.message()));
    }
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: decode_window_icon <icon.ico> <output.cpp>\n", stderr);
        return 2;
    }
    const std::filesystem::path ico_path = argv[1];
    const auto fail = [&](const std::string& message) {
        std::fputs(fmt::format("decode_window_icon: {}: {}\n", ico_path.string(), message).c_str(), stderr);
        return 1;
    };
    const auto ico = read_file(ico_path);
    if (!ico) {
        return fail(ico.error());
    }
    const auto png = first_image(*ico);
    if (!png) {
        return fail(png.error());
    }
    const auto pixels = decode_png(*png);
    if (!pixels) {
        return fail(pixels.error());
    }
    const auto written = write_file(argv[2], source_for(*pixels));
    if (!written) {
        return fail(written.error());
    }
    return 0;
}
