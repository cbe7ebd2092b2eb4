/*
 * Checks the program's PNG decoder and its raw RGBA wrapper. The first test turns the compiled-in
 * tray picture into nine PNG variants with ImageMagick's convert, and requires decode_png to give
 * the same size and bytes as GdkPixbuf, which it reaches through pixbuf_image. The chunk and
 * header helpers build small PNG streams by hand, so the second test can feed damaged or unusual
 * files and compare each refusal's exact text. The last test covers image_from_rgba's length and
 * size checks.
 */
#include "fixtures/temp_dir.h"
#include "shell/generated.h"
#include "shell/image.h"

#include <array>
#include <cstdlib>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <zlib.h>

namespace tolvex::shell {
namespace {

// The picture as GdkPixbuf decodes the same file, with an alpha channel added where it has none.
Image pixbuf_image(const std::filesystem::path& file) {
    // The error pointer is null, so a file GdkPixbuf cannot read just gives an empty Image of
    // width 0, which the caller's ASSERT_GT then stops on.
    GdkPixbuf* read = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
    if (!read)
        return {};
    // With FALSE no colour is made transparent; the copy only gains a fourth channel where there
    // was none, so every row holds 4 bytes a pixel, the layout decode_png produces.
    GdkPixbuf* rgba = gdk_pixbuf_add_alpha(read, FALSE, 0, 0, 0);
    Image image;
    image.width = gdk_pixbuf_get_width(rgba);
    image.height = gdk_pixbuf_get_height(rgba);
    // Pixbuf rows may be padded up to the rowstride, so each row is read from its own offset and
    // only width times 4 bytes are kept; the 13 by 7 variant gives 52 bytes a row, whatever the
    // stride.
    const auto* pixels = gdk_pixbuf_read_pixels(rgba);
    for (std::uint32_t y = 0; y < image.height; ++y)
        image.rgba.append(reinterpret_cast<const char*>(pixels) + y * gdk_pixbuf_get_rowstride(rgba),
                          image.width * 4);
    // Both pixbufs belong to this function; the pixels already live in image.rgba.
    g_object_unref(rgba);
    g_object_unref(read);
    return image;
}

TEST(DecodePng, ReadsEveryKindOfPngAsTheSystemsDecoderDoes) {
    // Each variant of the tray picture is written by ImageMagick; both decoders read the file.
    testing::TempDir dir;
    const auto source = dir.path() / "source.png";
    testing::write_file(source, std::string(generated::tray_icon_connected_png()));
    struct Variant {
        const char* name;
        const char* options;
    };
    static constexpr std::array<Variant, 9> kVariants{{
        {"rgba8", "-define png:color-type=6 -define png:bit-depth=8"},
        {"rgba16", "-define png:color-type=6 -define png:bit-depth=16"},
        {"rgb8", "-background white -alpha remove -define png:color-type=2"},
        {"palette", "PNG8:"},
        {"gray8", "-colorspace Gray -alpha remove -define png:color-type=0 -define png:bit-depth=8"},
        {"gray1",
         "-colorspace Gray -alpha remove -threshold 50% -define png:color-type=0 -define png:bit-depth=1"},
        {"gray-alpha", "-colorspace Gray -define png:color-type=4"},
        {"interlaced", "-interlace PNG -define png:color-type=6"},
        {"wide-interlaced-palette", "-resize 13x7! -interlace PNG PNG8:"},
    }};
    for (const auto& v : kVariants) {
        SCOPED_TRACE(v.name);
        // A trailing "PNG8:" names convert's output format, so it is cut from the options and put
        // before the output path: "-resize 13x7! -interlace PNG PNG8:" becomes "-resize 13x7!
        // -interlace PNG " and "PNG8:/…/wide-interlaced-palette.png", and "palette" is left with
        // no options at all.
        std::string options = v.options;
        std::string prefix;
        if (options.ends_with("PNG8:")) {
            prefix = "PNG8:";
            options.resize(options.size() - 5);
        }
        const auto file = dir.path() / (std::string(v.name) + ".png");
        const std::string command =
            "convert '" + source.string() + "' " + options + " '" + prefix + file.string() + "'";
        // The loop stops at the first variant convert cannot write, so this test needs convert on
        // the command search path.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        auto decoded = decode_png(testing::read_file(file));
        ASSERT_TRUE(decoded.ok()) << decoded.error();
        const Image expected = pixbuf_image(file);
        ASSERT_GT(expected.width, 0u);
        EXPECT_EQ(decoded->width, expected.width);
        EXPECT_EQ(decoded->height, expected.height);
        // Comparing with == inside EXPECT_TRUE reports a mismatch without printing both pixel
        // buffers.
        EXPECT_TRUE(decoded->rgba == expected.rgba);
    }
}

// A chunk with its length and check sum, as a writer would make it.
std::string chunk(std::string_view type, std::string_view data) {
    // Writes the value most significant byte first, the order PNG uses for lengths and check sums.
    const auto be = [](std::uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    const std::string body = std::string(type) + std::string(data);
    // The length counts only the data, while zlib's crc32, started from 0, covers the type and
    // data together; chunk("IEND", "") is four zero bytes, "IEND" and the sum of just "IEND".
    return be(std::uint32_t(data.size())) + body +
           be(std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

std::string header(std::uint32_t width, std::uint32_t height) {
    const auto be = [](std::uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    // Only the width and height vary; since chunk computes a correct sum, header(100000, 1) passes
    // the check sum and is refused for its size.
    return chunk("IHDR", be(width) + be(height) + std::string("\x08\x06\x00\x00\x00", 5));
}

TEST(DecodePng, RefusesWhatIsNoSoundPicture) {
    const std::string signature("\x89PNG\r\n\x1a\n", 8);
    const std::string good(generated::tray_icon_disconnected_png());
    std::string bad_crc = good;
    // The 8-byte signature, the 4-byte length, "IHDR" and its 13 data bytes put the header's sum
    // at bytes 29 to 32, so one flipped bit here leaves the rest of the file as it was.
    bad_crc[29] ^= 1; // inside the header chunk's check sum
    struct Case {
        const char* name;
        std::string png;
        const char* error;
    };
    // Each case expects one exact message: "huge" is refused for the 4096 limit, "no data" is a
    // sound 1 by 1 header with no pixel data, and "data before the header" is refused as a missing
    // header even though a header follows.
    const std::vector<Case> kCases{
        {"empty", "", "the picture is not a PNG file"},
        {"a GIF", "GIF89a....", "the picture is not a PNG file"},
        {"cut after the signature", signature + "\0\0", "the PNG picture ends too early"},
        {"cut in the middle", good.substr(0, good.size() / 2), "the PNG picture ends too early"},
        {"damaged check sum", bad_crc, "the PNG picture's IHDR chunk is damaged"},
        {"huge", signature + header(100000, 1) + chunk("IEND", ""),
         "the picture is larger than 4096 pixels a side"},
        {"no data", signature + header(1, 1) + chunk("IEND", ""),
         "the PNG picture's data is damaged or has the wrong length"},
        {"unknown critical part", signature + header(1, 1) + chunk("ZZZZ", "") + chunk("IEND", ""),
         "the PNG picture needs a part this reader does not know: ZZZZ"},
        {"data before the header", signature + chunk("IDAT", "x") + header(1, 1),
         "the PNG picture's header is missing"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto decoded = decode_png(c.png);
        ASSERT_FALSE(decoded.ok());
        EXPECT_EQ(decoded.error(), c.error);
    }
}

TEST(ImageFromRgba, NeedsFourBytesAPixel) {
    // A 2 by 1 picture needs 2 × 1 × 4 = 8 bytes, so 7 bytes are refused with both numbers in the
    // message, and a 0 by 0 size is refused for the size.
    EXPECT_TRUE(image_from_rgba(std::string(8, '\x7f'), 2, 1).ok());
    EXPECT_EQ(image_from_rgba(std::string(7, '\x7f'), 2, 1).error(),
              "the picture needs 8 bytes of RGBA pixels, not 7");
    EXPECT_EQ(image_from_rgba("", 0, 0).error(), "a picture needs a size between 1 and 4096 pixels a side");
}

} // namespace
} // namespace tolvex::shell
