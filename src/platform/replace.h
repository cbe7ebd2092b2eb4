#pragma once
// Replacing a file in one step, for the update of the program file: the bytes go to a fresh
// temporary file beside the target, which is made executable and written through to the disk
// and then renamed over the target, so the target is always either the old file or the new one.
// Any thread; concurrent replacements of one target are the caller's concern.

#include <filesystem>
#include <optional>
#include <string_view>

namespace tolvex::platform {

enum class ReplaceFailure {
    TemporaryFile, // no temporary file could be made beside the target
    Replace,       // writing, syncing or renaming it failed (it is removed again)
};

// Nothing on success, else the step that failed.
std::optional<ReplaceFailure> replace_executable(const std::filesystem::path& target, std::string_view bytes);

} // namespace tolvex::platform
