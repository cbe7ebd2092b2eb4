#pragma once
// The build-time half of the embedded web files: compresses every file with Brotli, finds a
// perfect-hash layout for the keys and writes the table as a C++ source for the program.

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvex::tools {

struct PackedRow {
    std::string key;    // "/" + the file's path under the packed folder
    std::string stream; // Brotli
};

struct PackedTable {
    std::uint64_t seed = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> displacements;
    std::vector<PackedRow> rows; // in slot order
};

struct SourceFile {
    std::string key;
    std::string bytes;
};

// Reads every regular file under root (keys use "/" separators and start with "/").
Result<std::vector<SourceFile>> read_tree(const std::filesystem::path& root);

// Packs the files; fails on an empty set or a repeated key.
Result<PackedTable> pack(const std::vector<SourceFile>& files);

// A C++ source that defines `const tolvex::shell::EmbeddedFiles& {function_name}()`.
std::string emit_source(const PackedTable& table, std::string_view function_name);

} // namespace tolvex::tools
