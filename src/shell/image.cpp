#include "shell/image.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>
#include <zlib.h>

namespace tolvex::shell {
namespace {

constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);

std::uint32_t be32(std::string_view s, std::size_t at) {
    return (std::uint32_t(static_cast<unsigned char>(s[at])) << 24) |
           (std::uint32_t(static_cast<unsigned char>(s[at + 1])) << 16) |
           (std::uint32_t(static_cast<unsigned char>(s[at + 2])) << 8) |
           std::uint32_t(static_cast<unsigned char>(s[at + 3]));
}

struct Header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    unsigned depth = 0;
    unsigned colour = 0;
    bool interlaced = false;

    unsigned channels() const {
        static constexpr std::array<unsigned, 7> kChannels{1, 0, 3, 1, 2, 0, 4};
        return kChannels[colour];
    }
    unsigned bits_per_pixel() const { return channels() * depth; }
    // The distance the filters look back: whole bytes of one pixel, at least one.
    std::size_t filter_step() const { return std::max(1u, bits_per_pixel() / 8); }
    std::size_t row_bytes(std::uint32_t pixels) const {
        return (std::size_t(pixels) * bits_per_pixel() + 7) / 8;
    }
};

bool valid_depth(unsigned colour, unsigned depth) {
    switch (colour) {
    case 0:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6:
        return depth == 8 || depth == 16;
    default:
        return false;
    }
}

// One pass of the picture: where its pixels sit in the whole and how many there are.
struct Pass {
    std::uint32_t x0, y0, dx, dy;
    std::uint32_t width(std::uint32_t full) const { return full > x0 ? (full - x0 + dx - 1) / dx : 0; }
    std::uint32_t height(std::uint32_t full) const { return full > y0 ? (full - y0 + dy - 1) / dy : 0; }
};
constexpr std::array<Pass, 7> kAdam7{{
    {0, 0, 8, 8},
    {4, 0, 8, 8},
    {0, 4, 4, 8},
    {2, 0, 4, 4},
    {0, 2, 2, 4},
    {1, 0, 2, 2},
    {0, 1, 1, 2},
}};
constexpr std::array<Pass, 1> kWhole{{{0, 0, 1, 1}}};

Result<std::string> inflate_exactly(const std::string& compressed, std::size_t size) {
    std::string out(size, '\0');
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return Err("the PNG picture could not be decompressed");
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&stream, Z_FINISH);
    const bool whole = status == Z_STREAM_END && stream.avail_out == 0;
    inflateEnd(&stream);
    if (!whole)
        return Err("the PNG picture's data is damaged or has the wrong length");
    return out;
}

unsigned paeth(unsigned a, unsigned b, unsigned c) {
    const int p = int(a) + int(b) - int(c);
    const int pa = std::abs(p - int(a)), pb = std::abs(p - int(b)), pc = std::abs(p - int(c));
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Undoes the row filters in place; `rows` is (1 + row) bytes per line.
Result<void> unfilter(unsigned char* rows, std::size_t lines, std::size_t row, std::size_t step) {
    const unsigned char* previous = nullptr;
    for (std::size_t y = 0; y < lines; ++y) {
        unsigned char* line = rows + y * (row + 1);
        const unsigned filter = line[0];
        unsigned char* px = line + 1;
        for (std::size_t i = 0; i < row; ++i) {
            const unsigned a = i >= step ? px[i - step] : 0;
            const unsigned b = previous ? previous[i] : 0;
            const unsigned c = previous && i >= step ? previous[i - step] : 0;
            switch (filter) {
            case 0:
                break;
            case 1:
                px[i] = static_cast<unsigned char>(px[i] + a);
                break;
            case 2:
                px[i] = static_cast<unsigned char>(px[i] + b);
                break;
            case 3:
                px[i] = static_cast<unsigned char>(px[i] + (a + b) / 2);
                break;
            case 4:
                px[i] = static_cast<unsigned char>(px[i] + paeth(a, b, c));
                break;
            default:
                return Err("the PNG picture has an unknown row filter");
            }
        }
        previous = px;
    }
    return {};
}

struct Palette {
    std::vector<std::array<unsigned char, 4>> entries;
    std::optional<std::array<unsigned, 3>> key; // the transparent colour of grey and RGB pictures
};

// The sample at index `i` of a line, at the header's bit depth, as its raw value.
unsigned sample(const unsigned char* line, std::size_t i, unsigned depth) {
    if (depth == 16)
        return (unsigned(line[2 * i]) << 8) | line[2 * i + 1];
    if (depth == 8)
        return line[i];
    const std::size_t bit = i * depth;
    return (line[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
}

unsigned char to8(unsigned value, unsigned depth) {
    if (depth == 16)
        return static_cast<unsigned char>(value >> 8);
    return static_cast<unsigned char>(value * 255 / ((1u << depth) - 1));
}

Result<void> put_pixel(const Header& h, const Palette& palette, const unsigned char* line, std::uint32_t x,
                       unsigned char* out) {
    const unsigned n = h.channels();
    std::array<unsigned, 4> raw{};
    for (unsigned c = 0; c < n; ++c)
        raw[c] = sample(line, std::size_t(x) * n + c, h.depth);
    switch (h.colour) {
    case 0: {
        const unsigned char g = to8(raw[0], h.depth);
        const bool clear = palette.key && (*palette.key)[0] == raw[0];
        out[0] = out[1] = out[2] = g;
        out[3] = clear ? 0 : 255;
        return {};
    }
    case 2: {
        const bool clear = palette.key && (*palette.key)[0] == raw[0] && (*palette.key)[1] == raw[1] &&
                           (*palette.key)[2] == raw[2];
        for (unsigned c = 0; c < 3; ++c)
            out[c] = to8(raw[c], h.depth);
        out[3] = clear ? 0 : 255;
        return {};
    }
    case 3:
        if (raw[0] >= palette.entries.size())
            return Err("the PNG picture names a colour its palette does not have");
        std::copy(palette.entries[raw[0]].begin(), palette.entries[raw[0]].end(), out);
        return {};
    case 4:
        out[0] = out[1] = out[2] = to8(raw[0], h.depth);
        out[3] = to8(raw[1], h.depth);
        return {};
    default:
        for (unsigned c = 0; c < 4; ++c)
            out[c] = to8(raw[c], h.depth);
        return {};
    }
}

Result<Header> read_header(std::string_view data) {
    if (data.size() != 13)
        return Err("the PNG picture's header is damaged");
    Header h;
    h.width = be32(data, 0);
    h.height = be32(data, 4);
    h.depth = static_cast<unsigned char>(data[8]);
    h.colour = static_cast<unsigned char>(data[9]);
    if (data[10] != 0 || data[11] != 0 || (data[12] != 0 && data[12] != 1) || !valid_depth(h.colour, h.depth))
        return Err("the PNG picture's header is damaged");
    h.interlaced = data[12] == 1;
    if (h.width == 0 || h.height == 0)
        return Err("the PNG picture is empty");
    if (h.width > kMaxImageSide || h.height > kMaxImageSide)
        return Err("the picture is larger than " + std::to_string(kMaxImageSide) + " pixels a side");
    return h;
}

Result<void> read_transparency(const Header& h, std::string_view data, Palette& palette) {
    if (h.colour == 3) {
        if (data.size() > palette.entries.size())
            return Err("the PNG picture's transparency does not fit its palette");
        for (std::size_t i = 0; i < data.size(); ++i)
            palette.entries[i][3] = static_cast<unsigned char>(data[i]);
        return {};
    }
    const std::size_t values = h.colour == 0 ? 1 : h.colour == 2 ? 3 : 0;
    if (values == 0 || data.size() != values * 2)
        return Err("the PNG picture's transparency is damaged");
    std::array<unsigned, 3> key{};
    for (std::size_t i = 0; i < values; ++i)
        key[i] = (unsigned(static_cast<unsigned char>(data[2 * i])) << 8) |
                 static_cast<unsigned char>(data[2 * i + 1]);
    palette.key = key;
    return {};
}

} // namespace

Result<Image> decode_png(std::string_view png) {
    if (!png.starts_with(kSignature))
        return Err("the picture is not a PNG file");
    std::optional<Header> header;
    Palette palette;
    std::string compressed;
    bool ended = false;
    for (std::size_t at = kSignature.size(); !ended;) {
        if (png.size() - at < 12)
            return Err("the PNG picture ends too early");
        const std::uint32_t length = be32(png, at);
        if (length > png.size() - at - 12)
            return Err("the PNG picture ends too early");
        const std::string_view type = png.substr(at + 4, 4);
        const std::string_view data = png.substr(at + 8, length);
        const auto crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + at + 4), length + 4);
        if (crc != be32(png, at + 8 + length))
            return Err("the PNG picture's " + std::string(type) + " chunk is damaged");
        at += 12 + std::size_t(length);
        if (!header && type != "IHDR")
            return Err("the PNG picture's header is missing");
        if (type == "IHDR") {
            if (header)
                return Err("the PNG picture's header is damaged");
            auto read = read_header(data);
            if (!read.ok())
                return Err(read.error());
            header = *read;
        } else if (type == "PLTE") {
            if (data.size() % 3 != 0 || data.size() / 3 > 256)
                return Err("the PNG picture's palette is damaged");
            for (std::size_t i = 0; i < data.size(); i += 3)
                palette.entries.push_back({static_cast<unsigned char>(data[i]),
                                           static_cast<unsigned char>(data[i + 1]),
                                           static_cast<unsigned char>(data[i + 2]), 255});
        } else if (type == "tRNS") {
            if (auto read = read_transparency(*header, data, palette); !read.ok())
                return Err(read.error());
        } else if (type == "IDAT") {
            compressed.append(data);
        } else if (type == "IEND") {
            ended = true;
        } else if (!(type[0] & 0x20)) {
            return Err("the PNG picture needs a part this reader does not know: " + std::string(type));
        }
    }
    const Header& h = *header;
    if (h.colour == 3 && palette.entries.empty())
        return Err("the PNG picture's palette is missing");

    const std::span<const Pass> passes = h.interlaced ? std::span<const Pass>(kAdam7) : kWhole;
    std::size_t size = 0;
    for (const Pass& pass : passes)
        if (pass.width(h.width) && pass.height(h.height))
            size += std::size_t(pass.height(h.height)) * (1 + h.row_bytes(pass.width(h.width)));
    auto raw = inflate_exactly(compressed, size);
    if (!raw.ok())
        return Err(raw.error());

    Image image;
    image.width = h.width;
    image.height = h.height;
    image.rgba.assign(std::size_t(h.width) * h.height * 4, '\0');
    auto* out = reinterpret_cast<unsigned char*>(image.rgba.data());
    auto* rows = reinterpret_cast<unsigned char*>(raw->data());
    for (const Pass& pass : passes) {
        const std::uint32_t width = pass.width(h.width), height = pass.height(h.height);
        if (!width || !height)
            continue;
        const std::size_t row = h.row_bytes(width);
        if (auto done = unfilter(rows, height, row, h.filter_step()); !done.ok())
            return Err(done.error());
        for (std::uint32_t y = 0; y < height; ++y) {
            const unsigned char* line = rows + y * (row + 1) + 1;
            const std::size_t target_row = std::size_t(pass.y0 + y * pass.dy) * h.width;
            for (std::uint32_t x = 0; x < width; ++x) {
                unsigned char* pixel = out + (target_row + pass.x0 + x * pass.dx) * 4;
                if (auto put = put_pixel(h, palette, line, x, pixel); !put.ok())
                    return Err(put.error());
            }
        }
        rows += height * (row + 1);
    }
    return image;
}

Result<Image> image_from_rgba(std::string rgba, std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide)
        return Err("a picture needs a size between 1 and " + std::to_string(kMaxImageSide) +
                   " pixels a side");
    if (rgba.size() != std::size_t(width) * height * 4)
        return Err("the picture needs " + std::to_string(std::size_t(width) * height * 4) +
                   " bytes of RGBA pixels, not " + std::to_string(rgba.size()));
    return Image{width, height, std::move(rgba)};
}

} // namespace tolvex::shell
