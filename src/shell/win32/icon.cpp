#include "shell/win32/icon.h"

#include <algorithm>
#include <vector>

namespace tolvex::shell {
namespace {

// A top-down 32-bit DIB section and where its pixels are.
HBITMAP create_dib(int width, int height, void** bits) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}

} // namespace

UniqueIcon create_icon(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0 || rgba.size() != std::size_t(width) * height * 4)
        return nullptr;
    void* bits = nullptr;
    HBITMAP color = create_dib(int(width), int(height), &bits);
    if (!color)
        return nullptr;
    auto* out = static_cast<std::uint8_t*>(bits);
    // Monochrome rows are padded to 16 bits; a set bit shows what lies under the icon.
    const std::size_t mask_stride = (width + 15) / 16 * 2;
    std::vector<std::uint8_t> mask(mask_stride * height, 0);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::size_t at = (std::size_t(y) * width + x) * 4;
            out[at] = rgba[at + 2];
            out[at + 1] = rgba[at + 1];
            out[at + 2] = rgba[at];
            out[at + 3] = rgba[at + 3];
            if (rgba[at + 3] < 128)
                mask[y * mask_stride + x / 8] |= std::uint8_t(0x80 >> (x % 8));
        }
    HBITMAP mask_bitmap = CreateBitmap(int(width), int(height), 1, 1, mask.data());
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmMask = mask_bitmap;
    info.hbmColor = color;
    UniqueIcon icon(mask_bitmap ? CreateIconIndirect(&info) : nullptr);
    // The icon holds copies of both bitmaps.
    DeleteObject(color);
    if (mask_bitmap)
        DeleteObject(mask_bitmap);
    return icon;
}

UniqueIcon create_icon(const Image& image) {
    return create_icon(std::span(reinterpret_cast<const std::uint8_t*>(image.rgba.data()), image.rgba.size()),
                       image.width, image.height);
}

HBITMAP create_menu_bitmap(const Image& image, int side) {
    if (image.width == 0 || image.height == 0 || side <= 0 ||
        image.rgba.size() != std::size_t(image.width) * image.height * 4)
        return nullptr;
    void* bits = nullptr;
    HBITMAP bitmap = create_dib(side, side, &bits);
    if (!bitmap)
        return nullptr;
    auto* out = static_cast<std::uint8_t*>(bits);
    const auto* in = reinterpret_cast<const std::uint8_t*>(image.rgba.data());
    // Each target pixel averages the source pixels it covers, weighted by their opacity, so
    // transparent pixels lend no colour to their neighbours.
    for (int ty = 0; ty < side; ++ty)
        for (int tx = 0; tx < side; ++tx) {
            const std::uint32_t x0 = std::uint32_t(tx) * image.width / side;
            const std::uint32_t y0 = std::uint32_t(ty) * image.height / side;
            const std::uint32_t x1 = std::max(x0 + 1, std::uint32_t(tx + 1) * image.width / side);
            const std::uint32_t y1 = std::max(y0 + 1, std::uint32_t(ty + 1) * image.height / side);
            std::uint64_t r = 0, g = 0, b = 0, a = 0;
            for (std::uint32_t y = y0; y < y1; ++y)
                for (std::uint32_t x = x0; x < x1; ++x) {
                    const std::uint8_t* p = in + (std::size_t(y) * image.width + x) * 4;
                    r += std::uint64_t(p[0]) * p[3];
                    g += std::uint64_t(p[1]) * p[3];
                    b += std::uint64_t(p[2]) * p[3];
                    a += p[3];
                }
            const std::uint64_t count = std::uint64_t(x1 - x0) * (y1 - y0);
            std::uint8_t* q = out + (std::size_t(ty) * side + tx) * 4;
            // Premultiplied: each colour is its opacity-weighted mean times the mean opacity.
            q[0] = std::uint8_t(b / (255 * count));
            q[1] = std::uint8_t(g / (255 * count));
            q[2] = std::uint8_t(r / (255 * count));
            q[3] = std::uint8_t(a / count);
        }
    return bitmap;
}

} // namespace tolvex::shell
