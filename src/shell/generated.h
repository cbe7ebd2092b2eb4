#pragma once
// Data the build generates from config/ and icons/ and compiles into the program.

#include <cstdint>
#include <span>
#include <string_view>

namespace tolvex::shell::generated {

// The configuration source with the deployment values filled in, checked by the build.
std::string_view app_config_source();
std::string_view permissions_source();
// The configuration's identifier, which names the program's folders before the context exists.
std::string_view app_identifier();

// The default window icon: 32 by 32 pixels, RGBA with 8 bits per channel, rows top to bottom.
std::span<const std::uint8_t> default_icon_rgba();

// The tray pictures as PNG files (32 by 32, RGBA).
std::string_view tray_icon_disconnected_png(); // "tray-icon-color.png"
std::string_view tray_icon_connected_png();    // "icon-green.png"

} // namespace tolvex::shell::generated
