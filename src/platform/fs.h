#pragma once
// File-system reads of the shell that the operating systems do differently. Any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tolvex::platform {

// The whole file, opened for reading only while its writers (and anyone deleting or renaming it)
// carry on; nothing when it is missing or cannot be read.
std::optional<std::string> read_file_shared(const std::filesystem::path& file);

// The operating system's name as the technical information shows it ("Linux", "Windows").
std::string_view os_name();

} // namespace tolvex::platform
