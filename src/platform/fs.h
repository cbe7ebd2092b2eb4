#pragma once
// File-system reads of the shell that the operating systems do differently. Any thread.

#include "result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tolvex::platform {

// The whole file, opened for reading only while its writers (and anyone deleting or renaming it)
// carry on; nothing when it is missing or cannot be read.
std::optional<std::string> read_file_shared(const std::filesystem::path& file);

// A path as UTF-8 text; what cannot be represented becomes U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The full path of the running program's executable, or the display text of the failure.
Result<std::filesystem::path> current_exe();

// The operating system's name as the technical information shows it ("Linux", "Windows").
std::string_view os_name();

} // namespace tolvex::platform
