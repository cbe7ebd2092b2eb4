#pragma once
// The web interface compiled into the program: one Brotli stream per file, found by path through a
// perfect-hash table that the build-time packer lays out. Read-only; any thread may read it.

#include "base/result.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvex::shell {

struct EmbeddedRow {
    std::string_view key;    // the file's path in the built interface, with a leading "/"
    std::string_view stream; // its bytes as a Brotli stream
};

struct EmbeddedFiles {
    std::uint64_t seed = 0;
    std::span<const std::pair<std::uint32_t, std::uint32_t>> displacements; // one pair per bucket
    std::span<const EmbeddedRow> rows;                                      // in slot order

    // The row a key would occupy; the packer places every key at this slot.
    static std::size_t slot_of(std::uint64_t seed,
                               std::span<const std::pair<std::uint32_t, std::uint32_t>> displacements,
                               std::size_t row_count, std::string_view key);

    // The unpacked bytes of the file with exactly this key, or nothing (unknown key, corrupt stream).
    std::optional<std::string> get(std::string_view key) const;
    std::vector<std::string_view> keys() const;
};

// Decodes one Brotli stream; nothing when it is not a complete, valid stream.
std::optional<std::string> brotli_decode(std::string_view stream, std::size_t size_hint);

// The media type of a served file: by its content's signature, else by its extension.
std::string_view media_type(std::string_view path, std::string_view content);

struct Asset {
    std::string key; // the key that was found
    std::string bytes;
    std::string mime;
};

// Resolves a request path of the web view to a file, falling back to the entry page.
Result<Asset> resolve_asset(const EmbeddedFiles& files, std::string_view request_path);

// The set of the program's own interface, packed at build time.
const EmbeddedFiles& program_web_files();

} // namespace tolvex::shell
