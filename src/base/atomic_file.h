#pragma once
// Whole-file writes that never leave half a file behind: the bytes go to a temporary file beside
// the target, which is then renamed over it. Any thread; concurrent writers of one target are the
// caller's concern.

#include "base/result.h"

#include <filesystem>
#include <string_view>
#include <system_error>

namespace tolvex {

// Writes the whole file in place, made or emptied first: a stream, not a C file, so a path of any
// letters opens on Windows too. The error names the cause (errno, else EIO).
std::error_code write_whole_file(const std::filesystem::path& file, std::string_view bytes);

// The error text is the io_error_text of the failing step; the temporary file is removed then.
Result<void> write_file_atomically(const std::filesystem::path& file, std::string_view bytes);

} // namespace tolvex
