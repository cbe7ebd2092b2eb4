#pragma once
// The shell's RGBA pictures as Windows draws them: icons (the tray's, the windows') and the
// bitmaps beside menu entries. The handles are the caller's to keep; null when the system refuses.

#include "shell/image.h"

#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>
#include <windows.h>

namespace tolvex::shell {

struct IconDeleter {
    void operator()(HICON icon) const { DestroyIcon(icon); }
};
using UniqueIcon = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;

// An icon of the picture's own size, its alpha channel kept (and its mask set where the picture
// is less than half opaque, for what draws icons without alpha).
UniqueIcon create_icon(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);
UniqueIcon create_icon(const Image& image);

// The picture scaled to side by side pixels with premultiplied alpha, as menus draw a 32-bit
// entry bitmap.
HBITMAP create_menu_bitmap(const Image& image, int side);

} // namespace tolvex::shell
