/*
 * Checks the program's icon assets and the window icon compiled into it. The .ico directory and
 * the .icns chunk list are parsed by hand, PNG header fields are read straight from their bytes,
 * and PNGs are decoded with gdk-pixbuf into top-down RGBA to compare with
 * shell::default_window_icon(). The last test builds malformed icon files in memory, runs the
 * decode tool on each in a fresh temporary folder, and checks exit code 1, a matching message on
 * standard error, and that neither the output nor its .part file exists. Helpers record failures
 * and keep going, so one bad file shows up as a mismatched list instead of stopping the test.
 */
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "platform/shell/window_icon.hpp"
#include "support/process.hpp"
#include "support/temp_folder.hpp"

namespace corvella {
namespace {

using Bytes = std::vector<unsigned char>;

// Every asset path below is resolved against this directory, which the build supplies as a macro.
const std::filesystem::path source_dir = CORVELLA_SOURCE_DIR;

Bytes read_bytes(const std::filesystem::path& path)
{
    const std::string text = test::read_file(path);
    // The marker text "<missing>" is reported as a failure naming the path, but its bytes are
    // still returned so the caller's later checks also run.
    EXPECT_NE(text, "<missing>") << path;
    return {text.begin(), text.end()};
}

// Builds the value from the highest byte down, so bytes {0x01, 0x02} at width 2 give 0x0201 = 513;
// at() throws std::out_of_range instead of reading past a short file.
std::uint32_t little_endian(const Bytes& bytes, std::size_t at, std::size_t width)
{
    std::uint32_t value = 0;
    for (std::size_t i = width; i > 0; --i) {
        value = (value << 8) | bytes.at(at + i - 1);
    }
    return value;
}

// Always four bytes, most significant first: {0, 0, 0, 32} gives 32, as PNG dimensions and icns
// lengths are stored.
std::uint32_t big_endian(const Bytes& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value = (value << 8) | bytes.at(at + i);
    }
    return value;
}

Bytes slice(const Bytes& bytes, std::size_t offset, std::size_t size)
{
    // Compares size with the bytes left after offset, so offset + size cannot overflow; in a
    // 10-byte file, 3 bytes at offset 8 fail because only 2 remain.
    if (offset > bytes.size() || size > bytes.size() - offset) {
        ADD_FAILURE() << size << " bytes at " << offset << " lie outside a file of " << bytes.size();
        return {};
    }
    const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(offset);
    return {begin, begin + static_cast<std::ptrdiff_t>(size)};
}

struct IcoEntry {
    unsigned width = 0; // as the directory gives it: 0 stands for 256
    unsigned height = 0;
    unsigned planes = 0;
    unsigned bit_count = 0;
    Bytes image;
};

// The header holds reserved, type and count as 16-bit values, then count 16-byte entries; entry i
// starts at 6 + 16 * i, so entry 1 is at 22, with planes at +4, bit count at +6, image size at +8
// and image offset at +12.
std::vector<IcoEntry> ico_entries(const Bytes& ico)
{
    EXPECT_EQ(little_endian(ico, 0, 2), 0U) << "reserved";
    EXPECT_EQ(little_endian(ico, 2, 2), 1U) << "type: icon";
    std::vector<IcoEntry> entries;
    const std::size_t count = little_endian(ico, 4, 2);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = 6 + 16 * i;
        entries.push_back({.width = ico.at(at),
                           .height = ico.at(at + 1),
                           .planes = little_endian(ico, at + 4, 2),
                           .bit_count = little_endian(ico, at + 6, 2),
                           .image = slice(ico, little_endian(ico, at + 12, 4), little_endian(ico, at + 8, 4))});
    }
    return entries;
}

// "<width>x<height> <bit depth>-bit <colour type>" from a PNG's signature and header chunk.
std::string png_header(const Bytes& png)
{
    const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // 33 bytes cover the signature plus the whole first chunk as IHDR needs it: length 4, type 4,
    // data 13 and CRC 4.
    if (png.size() < 33 || !std::equal(signature.begin(), signature.end(), png.begin())) {
        return "not a PNG";
    }
    // The first chunk's length takes bytes 8 to 11, so its type sits at 12 to 15.
    if (std::string(png.begin() + 12, png.begin() + 16) != "IHDR") {
        return "no header chunk";
    }
    // IHDR data starts at 16: width at 16, height at 20, bit depth at 24, colour type at 25, where
    // 6 means RGBA.
    const unsigned colour_type = png[25];
    const std::string colour = colour_type == 6 ? "RGBA" : fmt::format("colour type {}", colour_type);
    return fmt::format("{}x{} {}-bit {}", big_endian(png, 16), big_endian(png, 20), png[24], colour);
}

struct Picture {
    int width = 0;
    int height = 0;
    Bytes rgba; // rows from the top, no padding
};

// Decodes with gdk-pixbuf, independently of the build tool's decoder.
std::expected<Picture, std::string> decode(const Bytes& png)
{
    // Every failure path frees the GError and the loader it owns; the pixbuf belongs to the
    // loader, so the loader is released only after the pixels are copied.
    GError* error = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &error);
    if (loader == nullptr) {
        std::string message = error->message;
        g_error_free(error);
        return std::unexpected(message);
    }
    const bool loaded = gdk_pixbuf_loader_write(loader, png.data(), png.size(), &error) != 0 &&
                        gdk_pixbuf_loader_close(loader, &error) != 0;
    if (!loaded) {
        std::string message = error->message;
        g_error_free(error);
        g_object_unref(loader);
        return std::unexpected(message);
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    Picture picture{.width = gdk_pixbuf_get_width(pixbuf), .height = gdk_pixbuf_get_height(pixbuf)};
    // Only 4-channel, 8-bit pixbufs are accepted, so a PNG without alpha fails here.
    if (gdk_pixbuf_get_n_channels(pixbuf) != 4 || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
        g_object_unref(loader);
        return std::unexpected("not 8-bit RGBA");
    }
    // Copies width * 4 bytes from each row and skips the rest of the stride: a 32-pixel row gives
    // 128 bytes, however long the stride is.
    const auto row_bytes = static_cast<std::size_t>(picture.width) * 4;
    const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    for (int row = 0; row < picture.height; ++row) {
        const guchar* begin = pixels + static_cast<std::size_t>(row) * stride;
        picture.rgba.insert(picture.rgba.end(), begin, begin + row_bytes);
    }
    g_object_unref(loader);
    return picture;
}

Bytes window_icon_bytes()
{
    // Copied into a vector so it can be compared with == and passed to first_difference.
    const auto icon = shell::default_window_icon();
    return {icon.begin(), icon.end()};
}

// Where two pictures first differ, for a readable failure.
std::string first_difference(const Bytes& actual, const Bytes& expected)
{
    if (actual.size() != expected.size()) {
        return fmt::format("{} bytes against {}", actual.size(), expected.size());
    }
    // The message is built only when a check fails, so the buffers differ and the mismatch lies
    // inside both.
    const auto [mismatch, _] = std::mismatch(actual.begin(), actual.end(), expected.begin());
    const auto at = static_cast<std::size_t>(mismatch - actual.begin());
    // Assumes 32-pixel rows: byte 260 is pixel 65, so column 1, row 2, channel 0.
    return fmt::format("pixel ({}, {}) channel {}: {} against {}", at / 4 % 32, at / 4 / 32, at % 4, actual[at],
                       expected[at]);
}

TEST(ApplicationIcon, HoldsSixRgbaPngImagesOf32_16_24_48_64_256PixelsInThatOrder)
{
    const auto entries = ico_entries(read_bytes(source_dir / "icons/icon.ico"));
    std::vector<std::string> found;
    for (const auto& entry : entries) {
        const auto picture = decode(entry.image);
        found.push_back(fmt::format("directory {}x{} planes {} bits {}; {}; decodes to {}", entry.width,
                                    entry.height, entry.planes, entry.bit_count, png_header(entry.image),
                                    picture ? fmt::format("{}x{}", picture->width, picture->height)
                                            : picture.error()));
    }
    std::vector<std::string> expected;
    // Taking size % 256 writes 256 as the directory's 0: the 256 entry expects "directory 0x0" but
    // a 256x256 PNG.
    for (const unsigned size : {32U, 16U, 24U, 48U, 64U, 256U}) {
        expected.push_back(fmt::format("directory {0}x{0} planes 1 bits 32; {1}x{1} 8-bit RGBA; decodes to {1}x{1}",
                                       size % 256, size));
    }
    EXPECT_EQ(found, expected);
}

TEST(DefaultWindowIcon, EqualsTheFirstImageOfTheApplicationIconPixelForPixel)
{
    // 4096 = 32 * 32 * 4, fixed at compile time by the span's extent.
    static_assert(decltype(shell::default_window_icon())::extent == 4096);
    const auto entries = ico_entries(read_bytes(source_dir / "icons/icon.ico"));
    ASSERT_FALSE(entries.empty());
    const auto picture = decode(entries.front().image);
    ASSERT_TRUE(picture) << picture.error();
    // Ties both dimensions into one assertion, so a failure shows width and height together.
    ASSERT_EQ(std::tie(picture->width, picture->height), std::make_tuple(32, 32));

    const Bytes icon = window_icon_bytes();
    ASSERT_EQ(icon.size(), 4096U);
    EXPECT_TRUE(icon == picture->rgba) << first_difference(icon, picture->rgba);
}

TEST(DefaultWindowIcon, IsTheSamePictureAsThePackaged32PixelIcon)
{
    // The tray, the window and the desktop's launcher show one picture; a stale icon file breaks this.
    const auto picture = decode(read_bytes(source_dir / "icons/32x32.png"));
    ASSERT_TRUE(picture) << picture.error();
    const Bytes icon = window_icon_bytes();
    EXPECT_TRUE(icon == picture->rgba) << first_difference(icon, picture->rgba);
}

TEST(DefaultWindowIcon, ShowsTheLogoOnATransparentBackgroundWithStraightAlpha)
{
    const Bytes icon = window_icon_bytes();
    // Pixel (x, y) starts at byte (y * 32 + x) * 4; alpha is its fourth byte.
    const auto alpha = [&](std::size_t x, std::size_t y) { return icon[(y * 32 + x) * 4 + 3]; };
    EXPECT_EQ(std::make_tuple(alpha(0, 0), alpha(31, 0), alpha(0, 31), alpha(31, 31)), std::make_tuple(0, 0, 0, 0))
        << "the corners lie outside the rounded tile";

    std::size_t opaque = 0;
    std::set<std::tuple<int, int, int>> opaque_colours;
    bool channel_above_alpha = false;
    // Each fully opaque pixel counts toward the tile and adds its colour to a set; a partly
    // transparent pixel with any channel above its alpha sets the flag.
    for (std::size_t i = 0; i < icon.size(); i += 4) {
        const int a = icon[i + 3];
        if (a == 255) {
            ++opaque;
            opaque_colours.emplace(icon[i], icon[i + 1], icon[i + 2]);
        } else if (a > 0 && std::max({icon[i], icon[i + 1], icon[i + 2]}) > a) {
            channel_above_alpha = true;
        }
    }
    // More than 512 of the 1024 pixels must be opaque.
    EXPECT_GT(opaque, 32U * 32U / 2) << "the tile fills most of the picture";
    EXPECT_GT(opaque_colours.size(), 16U) << "a mark on a gradient, not a flat square";
    // Premultiplied colour never exceeds its alpha; the tile's soft edge does when alpha is straight.
    EXPECT_TRUE(channel_above_alpha);
}

TEST(ProductImages, AreSquareRgbaPngsOfTheirSizes)
{
    const std::vector<std::pair<std::string, std::string>> files = {
        {"ui/src/assets/corvella-logo.png", "769x769 8-bit RGBA"},
        {"icons/32x32.png", "32x32 8-bit RGBA"},
        {"icons/128x128.png", "128x128 8-bit RGBA"},
        {"icons/128x128@2x.png", "256x256 8-bit RGBA"},
    };
    std::vector<std::pair<std::string, std::string>> found;
    // Keeps each expected file name beside what was read, so one comparison lists every wrong file
    // at once.
    for (const auto& [file, _] : files) {
        found.emplace_back(file, png_header(read_bytes(source_dir / file)));
    }
    EXPECT_EQ(found, files);
}

TEST(ProductImages, AppleIconFamilyHoldsPngImagesOf128_256_512Pixels)
{
    const Bytes icns = read_bytes(source_dir / "icons/icon.icns");
    ASSERT_GE(icns.size(), 8U);
    ASSERT_EQ(std::string(icns.begin(), icns.begin() + 4), "icns");
    // The length after the "icns" tag counts the whole file.
    ASSERT_EQ(big_endian(icns, 4), icns.size());
    std::vector<std::string> found;
    // Each chunk is a 4-byte type and a big-endian length that includes those 8 bytes; a chunk of
    // length 1000 at 8 has its data at 16 to 1007, and the next chunk starts at 1008.
    for (std::size_t at = 8; at + 8 <= icns.size();) {
        const std::size_t length = big_endian(icns, at + 4);
        // A length under 8 would stop the loop from advancing.
        ASSERT_GE(length, 8U);
        found.push_back(fmt::format("{} {}", std::string(icns.begin() + static_cast<std::ptrdiff_t>(at),
                                                          icns.begin() + static_cast<std::ptrdiff_t>(at + 4)),
                                    png_header(slice(icns, at + 8, length - 8))));
        at += length;
    }
    EXPECT_EQ(found, (std::vector<std::string>{"ic07 128x128 8-bit RGBA", "ic08 256x256 8-bit RGBA",
                                               "ic09 512x512 8-bit RGBA"}));
}

// Icon files that the build tool must refuse rather than build a wrong icon from.
Bytes icon_file(const std::vector<Bytes>& images, std::uint32_t first_offset_shift = 0)
{
    // Reserved 0, type 1, then the image count in its low byte only.
    Bytes out = {0, 0, 1, 0, static_cast<unsigned char>(images.size()), 0};
    // Image data follows the header and the directory: one image starts at 6 + 16 = 22.
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    Bytes data;
    for (std::size_t i = 0; i < images.size(); ++i) {
        const auto size = static_cast<std::uint32_t>(images[i].size());
        // Only the first entry's offset moves: one 100-byte image at 22 fills a 122-byte file, and
        // a shift of 1 puts it at 23, one byte past the end.
        const std::uint32_t at = offset + (i == 0 ? first_offset_shift : 0);
        // Every entry claims 32 by 32 pixels, 1 plane and 32 bits whatever its image holds, so the
        // tool must look inside the PNG itself.
        const Bytes entry = {32, 32, 0, 0, 1, 0, 32, 0};
        out.insert(out.end(), entry.begin(), entry.end());
        // Image size, then offset, each as four little-endian bytes.
        for (const std::uint32_t value : {size, at}) {
            for (int shift = 0; shift < 32; shift += 8) {
                out.push_back(static_cast<unsigned char>(value >> shift));
            }
        }
        offset += size;
        data.insert(data.end(), images[i].begin(), images[i].end());
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

TEST(DecodeWindowIconTool, RefusesIconFilesWithoutA32PixelPngFirstAndWritesNothing)
{
    const auto entries = ico_entries(read_bytes(source_dir / "icons/icon.ico"));
    ASSERT_EQ(entries.size(), 6U);
    const Bytes png32 = entries[0].image;
    const Bytes png16 = entries[1].image;
    // A 32-bit BMP entry as older icon tools write it: a BITMAPINFOHEADER first.
    Bytes bmp = {40, 0, 0, 0, 32, 0, 0, 0, 64, 0, 0, 0, 1, 0, 32, 0};
    // Adds zeroed 32-bit pixels and a mask of 32 rows of 4 bytes.
    bmp.resize(40 + 32 * 32 * 4 + 32 * 4, 0);
    // Keeps the PNG signature, so the tool gets as far as decoding before it fails.
    Bytes broken_png(png32.begin(), png32.begin() + 40);
    Bytes cursor = icon_file({png32});
    // Type 2 in place of 1 marks the file as a cursor.
    cursor[2] = 2;

    // The no-image case is exactly 22 bytes, header and one entry, so it passes the length and
    // type checks and fails on its count of 0.
    const std::vector<std::tuple<std::string, Bytes, std::string>> cases = {
        {"empty file", {}, "too short"},
        {"a cursor file", cursor, "not an icon file"},
        {"no image", {0, 0, 1, 0, 0, 0, 32, 32, 0, 0, 1, 0, 32, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "holds no image"},
        {"BMP first", icon_file({bmp, png32}), "not a PNG"},
        {"16 pixels first", icon_file({png16, png32}), "16 × 16 pixels, not 32 × 32"},
        {"truncated PNG", icon_file({broken_png}), "PNG"},
        {"image beyond the end", icon_file({png32}, 1), "outside the file"},
    };
    for (const auto& [name, contents, message] : cases) {
        SCOPED_TRACE(name);
        test::TempFolder folder;
        test::write_file(folder / "icon.ico", std::string(contents.begin(), contents.end()));
        test::Process tool({CORVELLA_DECODE_WINDOW_ICON, (folder / "icon.ico").string(),
                            (folder / "window_icon.cpp").string()},
                           {}, folder.path());
        // The tool returns 1 for a refused file and 2 only for bad arguments.
        EXPECT_EQ(tool.wait_for_exit(std::chrono::seconds(10)), 1);
        EXPECT_NE(tool.standard_error().find(message), std::string::npos) << tool.standard_error();
        EXPECT_FALSE(std::filesystem::exists(folder / "window_icon.cpp"));
        EXPECT_FALSE(std::filesystem::exists(folder / "window_icon.cpp.part"));
    }
}

} // namespace
} // namespace corvella
