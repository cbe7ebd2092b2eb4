#pragma once
// Pictures as the shell hands them to a toolkit: 8-bit RGBA pixels, rows top to bottom, decoded
// once from the PNG files the program carries or a page sends. Pure functions; any thread.

#include "base/result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvex::shell {

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string rgba; // width * height * 4 bytes

    bool operator==(const Image&) const = default;
};

// The largest picture accepted, in pixels per side: far above any icon, far below what would
// exhaust memory.
inline constexpr std::uint32_t kMaxImageSide = 4096;

// Decodes a PNG file of any colour type, bit depth and interlacing; fails with a text naming the
// first fault (not a PNG, a broken chunk, a picture larger than kMaxImageSide).
Result<Image> decode_png(std::string_view png);

// An image from raw pixels; fails when the byte count is not width * height * 4.
Result<Image> image_from_rgba(std::string rgba, std::uint32_t width, std::uint32_t height);

} // namespace tolvex::shell
