#include "platform/fs.h"

#include "base/io_error.h"
#include "platform/own_files.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

namespace tolvex::platform {

namespace own_files {

std::filesystem::path fresh_name_beside(const std::filesystem::path& target) {
    static thread_local std::mt19937 draw{std::random_device{}()};
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(draw()));
    std::filesystem::path name = target.filename();
    name += ".";
    name += digits;
    name += ".tmp";
    return target.parent_path() / name;
}

} // namespace own_files

Result<std::string> read_whole_file(const std::filesystem::path& file) {
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    if (in)
        out << in.rdbuf();
    // The streams report no error code of their own; errno still names the cause.
    if (!in || in.bad())
        return Err(io_error_text({errno ? errno : EIO, std::generic_category()}));
    return std::move(out).str();
}

namespace {

// What the reader gives until `count` bytes or the end; nothing when reading fails.
std::optional<std::string> read_up_to(OwnFileReader& reader, std::uint64_t count) {
    std::string text;
    char buffer[64 * 1024];
    for (std::uint64_t room = count; room > 0; room = count - text.size()) {
        const auto got = reader.read(buffer, room < sizeof buffer ? room : sizeof buffer);
        if (!got)
            return std::nullopt;
        if (*got == 0)
            break;
        text.append(buffer, *got);
    }
    return text;
}

} // namespace

std::optional<std::string> read_own_file(const std::filesystem::path& file, std::uint64_t limit) {
    auto reader = OwnFileReader::open(file);
    if (!reader)
        return std::nullopt;
    // One byte past the limit is enough to tell a file that is too long.
    const std::uint64_t enough = limit < std::numeric_limits<std::uint64_t>::max() ? limit + 1 : limit;
    auto text = read_up_to(*reader, enough);
    if (!text || text->size() > limit)
        return std::nullopt;
    return text;
}

std::optional<std::string> read_own_file_head(const std::filesystem::path& file, std::uint64_t max_bytes) {
    auto reader = OwnFileReader::open(file);
    if (!reader)
        return std::nullopt;
    return read_up_to(*reader, max_bytes);
}

std::optional<FileTail> read_own_file_tail(const std::filesystem::path& file, std::uint64_t max_bytes) {
    auto reader = OwnFileReader::open(file);
    if (!reader)
        return std::nullopt;
    const auto offset = reader->seek_to_last(max_bytes);
    if (!offset)
        return std::nullopt;
    // What the file's writers add meanwhile beyond the bytes asked for is left out.
    auto bytes = read_up_to(*reader, max_bytes);
    if (!bytes)
        return std::nullopt;
    return FileTail{*offset, std::move(*bytes)};
}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
    if (this != &other) {
        discard();
        file_ = std::move(other.file_);
        path_ = std::move(other.path_);
        target_ = std::move(other.target_);
        position_ = other.position_;
    }
    return *this;
}

NewFile::~NewFile() {
    discard();
}

void NewFile::discard() {
    if (!file_)
        return;
    file_.reset();
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

bool append_to_file(const std::filesystem::path& file, std::string_view bytes) {
    // The system keeps the appends of other processes whole; this keeps those of our threads whole
    // where it does not (Wine's append is a seek and a write).
    static std::mutex one_at_a_time;
    std::lock_guard lock(one_at_a_time);
    auto out = AppendFile::open(file);
    return out && out->append(bytes);
}

Result<void> write_file_atomically(const std::filesystem::path& file, std::string_view bytes) {
    auto out = NewFile::beside(file);
    if (!out)
        return Err(out.error());
    std::error_code ec = out->write(bytes);
    if (!ec)
        ec = out->commit();
    if (ec)
        return Err(io_error_text(ec));
    return {};
}

} // namespace tolvex::platform
