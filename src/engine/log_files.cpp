#include "engine/log_files.h"

#include "base/text.h"
#include "base/utf8.h"
#include "platform/fs.h"

#include <algorithm>

namespace tolvex::engine {
namespace {

// The first block read from a log's end, and how much each further one grows.
constexpr std::uint64_t kFirstTailBlock = 64 * 1024;
constexpr std::uint64_t kTailBlockGrowth = 4;

} // namespace

std::filesystem::path engine_log_path(const platform::Paths& paths) {
    return paths.machine_temp / kEngineLogName;
}

std::filesystem::path debug_log_path(const platform::Paths& paths) {
    return paths.machine_temp / kDebugLogName;
}

std::optional<std::string> read_log_head(const std::filesystem::path& file, std::size_t max_bytes) {
    // A character is at most 4 bytes: the 3 after the bound tell whether the last one is whole.
    auto head = platform::read_own_file_head(file, std::uint64_t(max_bytes) + 3);
    if (!head)
        return std::nullopt;
    if (head->size() > max_bytes)
        head->resize(text::floor_char_boundary(*head, max_bytes));
    if (!text::is_valid_utf8(*head))
        return std::nullopt;
    return head;
}

std::optional<std::string> read_log_tail(const std::filesystem::path& file, std::size_t count,
                                         std::uint64_t max_bytes) {
    for (std::uint64_t block = std::min(kFirstTailBlock, max_bytes);;
         block = std::min(block * kTailBlockGrowth, max_bytes)) {
        // One byte before the block tells whether its first line begins in it.
        const auto tail = platform::read_own_file_tail(file, block + 1);
        if (!tail)
            return std::nullopt;
        std::string_view lines = tail->bytes;
        if (tail->offset > 0) {
            const auto first_end = lines.find('\n');
            lines.remove_prefix(first_end == std::string_view::npos ? lines.size() : first_end + 1);
        }
        if (tail->offset > 0 && block < max_bytes && text::split_lines(lines).size() < count)
            continue;
        if (!text::is_valid_utf8(lines))
            return std::nullopt;
        return std::string(lines);
    }
}

} // namespace tolvex::engine
