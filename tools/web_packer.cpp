#include "web_packer.h"

#include "shell/embedded_files.h"
#include "shell/siphash.h"

#include <algorithm>
#include <brotli/encode.h>
#include <fstream>
#include <numeric>
#include <optional>
#include <set>
#include <sstream>

namespace tolvex::tools {
namespace {

// Five keys per bucket on average keeps the search for displacements short.
constexpr std::size_t kKeysPerBucket = 5;
constexpr int kSeedAttempts = 1000;

std::uint64_t splitmix64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

Result<std::string> compress(const std::string& bytes) {
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                               reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data())))
        return Err("brotli compression failed");
    out.resize(size);
    return out;
}

// Slot per key for one seed, or nothing when the seed leaves a bucket without displacements.
std::optional<std::pair<std::vector<std::pair<std::uint32_t, std::uint32_t>>, std::vector<std::size_t>>>
try_seed(std::uint64_t seed, const std::vector<SourceFile>& files) {
    const std::size_t n = files.size();
    const std::size_t bucket_count = (n + kKeysPerBucket - 1) / kKeysPerBucket;
    std::vector<std::vector<std::size_t>> buckets(bucket_count);
    for (std::size_t i = 0; i < n; ++i) {
        const auto hash = shell::siphash13_128(0, seed, files[i].key);
        buckets[static_cast<std::uint32_t>(hash.h1 >> 32) % bucket_count].push_back(i);
    }
    std::vector<std::size_t> order(bucket_count);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

    std::vector<std::pair<std::uint32_t, std::uint32_t>> displacements(bucket_count, {0, 0});
    std::vector<std::size_t> slot_of_key(n, 0);
    std::vector<bool> taken(n, false);
    for (std::size_t bucket : order) {
        if (buckets[bucket].empty())
            continue;
        bool placed = false;
        for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
            for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
                displacements[bucket] = {d1, d2};
                std::vector<std::size_t> slots;
                bool fits = true;
                for (std::size_t key : buckets[bucket]) {
                    const std::size_t slot =
                        shell::EmbeddedFiles::slot_of(seed, displacements, n, files[key].key);
                    if (taken[slot] || std::find(slots.begin(), slots.end(), slot) != slots.end()) {
                        fits = false;
                        break;
                    }
                    slots.push_back(slot);
                }
                if (!fits)
                    continue;
                for (std::size_t k = 0; k < slots.size(); ++k) {
                    taken[slots[k]] = true;
                    slot_of_key[buckets[bucket][k]] = slots[k];
                }
                placed = true;
            }
        }
        if (!placed)
            return std::nullopt;
    }
    return std::make_pair(std::move(displacements), std::move(slot_of_key));
}

void append_literal(std::ostringstream& out, std::string_view bytes) {
    static constexpr std::size_t kPerLine = 96;
    out << "\n        \"";
    std::size_t column = 0;
    for (unsigned char c : bytes) {
        if (column >= kPerLine) {
            out << "\"\n        \"";
            column = 0;
        }
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
            out << static_cast<char>(c);
            column += 1;
        } else {
            out << '\\' << static_cast<char>('0' + (c >> 6)) << static_cast<char>('0' + ((c >> 3) & 7))
                << static_cast<char>('0' + (c & 7));
            column += 4;
        }
    }
    out << "\"sv";
}

} // namespace

Result<std::vector<SourceFile>> read_tree(const std::filesystem::path& root) {
    std::error_code ec;
    if (!std::filesystem::is_directory(root, ec))
        return Err("not a folder: " + root.string());
    std::vector<SourceFile> files;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file())
            continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        if (!in.good() && !in.eof())
            return Err("cannot read " + it->path().string());
        files.push_back({"/" + it->path().lexically_relative(root).generic_string(), bytes.str()});
    }
    if (ec)
        return Err("cannot list " + root.string() + ": " + ec.message());
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    return files;
}

Result<PackedTable> pack(const std::vector<SourceFile>& files) {
    if (files.empty())
        return Err("no files to pack");
    std::set<std::string> seen;
    for (const auto& f : files)
        if (!seen.insert(f.key).second)
            return Err("key packed twice: " + f.key);

    std::uint64_t state = 0x746f6c766578ULL; // a fixed start keeps builds reproducible
    for (int attempt = 0; attempt < kSeedAttempts; ++attempt) {
        const std::uint64_t seed = splitmix64(state);
        auto layout = try_seed(seed, files);
        if (!layout)
            continue;
        PackedTable table;
        table.seed = seed;
        table.displacements = std::move(layout->first);
        table.rows.resize(files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            auto stream = compress(files[i].bytes);
            if (!stream.ok())
                return Err(stream.error());
            table.rows[layout->second[i]] = {files[i].key, std::move(stream).value()};
        }
        return table;
    }
    return Err("no perfect-hash layout found");
}

std::string emit_source(const PackedTable& table, std::string_view function_name) {
    std::ostringstream out;
    out << "// Generated by the web-file packer from the built web interface; edit the sources instead.\n"
        << "#include \"shell/embedded_files.h\"\n\n"
        << "namespace tolvex::shell {\nnamespace {\n\nusing namespace std::string_view_literals;\n\n"
        << "constexpr std::pair<std::uint32_t, std::uint32_t> kDisplacements[] = {\n";
    for (const auto& [d1, d2] : table.displacements)
        out << "    {" << d1 << "u, " << d2 << "u},\n";
    out << "};\n\nconstexpr EmbeddedRow kRows[] = {\n";
    for (const auto& row : table.rows) {
        out << "    {";
        append_literal(out, row.key);
        out << ",";
        append_literal(out, row.stream);
        out << "},\n";
    }
    out << "};\n\n} // namespace\n\n"
        << "const EmbeddedFiles& " << function_name << "() {\n"
        << "    static const EmbeddedFiles files{" << table.seed << "ull, kDisplacements, kRows};\n"
        << "    return files;\n}\n\n} // namespace tolvex::shell\n";
    return out.str();
}

} // namespace tolvex::tools
