#pragma once
// The one conversion between paths and UTF-8 text: every path the program builds from text and
// every path it shows as text go through these two. Windows' paths are UTF-16, and a path built
// from a plain std::string there would read each UTF-8 byte as one character. Pure functions,
// any thread.

#include <filesystem>
#include <string>
#include <string_view>

namespace tolvex {

// The path that the UTF-8 text names; an ill-formed sequence stands for U+FFFD.
std::filesystem::path utf8_path(std::string_view text);

// A path as UTF-8 text; what cannot be represented (a lone surrogate on Windows, an ill-formed
// byte sequence on Linux) becomes U+FFFD.
std::string path_text(const std::filesystem::path& path);

} // namespace tolvex
