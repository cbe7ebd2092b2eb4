#pragma once
// What both systems' file code shares for the program's own files (fs.h). Platform layer only.

#include <filesystem>

namespace tolvex::platform::own_files {

// How often a fresh name is drawn again when the one drawn is taken.
inline constexpr int kFreshNameTries = 16;

// "<target's name>.<8 hex digits>.tmp" in the target's folder, the digits drawn anew each call.
std::filesystem::path fresh_name_beside(const std::filesystem::path& target);

} // namespace tolvex::platform::own_files
