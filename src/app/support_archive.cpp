#include "app/support_archive.h"

#include "api/domain.h"
#include "base/io_error.h"
#include "base/path_text.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/fs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <list>
#include <memory>
#include <optional>
#include <vector>
#include <zlib.h>

namespace tolvex {
namespace {

constexpr zip_uint16_t kDosDate1980 = 0x0021; // 1980-01-01
constexpr zip_uint16_t kDosTimeMidnight = 0;
constexpr zip_uint32_t kRegularFile644 = 0100644;
// How much of a log is in memory at once, however long the log.
constexpr std::size_t kPieceBytes = 64 * 1024;

// A log as its entry holds it: read through once, a piece at a time, checked as UTF-8, redacted
// and deflated on the way, so that the entry holds exactly the bytes that were checked, and only
// their compressed form stays in memory.
struct PackedLog {
    std::string_view name;
    std::string deflated;   // raw deflate at level 6, as the archive writer makes it
    std::uint64_t size = 0; // of the redacted text
    std::uint32_t crc = 0;  // of the redacted text
};

// Raw deflate (no zlib header) with the archive writer's own settings, into memory.
class Deflater {
public:
    Deflater() {
        ready_ = deflateInit2(&z_, 6, Z_DEFLATED, -MAX_WBITS, MAX_MEM_LEVEL, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~Deflater() {
        if (ready_)
            deflateEnd(&z_);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // False when zlib refuses (out of memory).
    bool put(std::string_view text) { return run(text, Z_NO_FLUSH); }
    // The whole compressed text, or nothing when zlib refused.
    std::optional<std::string> finish() {
        if (!run({}, Z_FINISH))
            return std::nullopt;
        return std::move(out_);
    }

private:
    bool run(std::string_view text, int flush) {
        if (!ready_)
            return false;
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        z_.avail_in = static_cast<uInt>(text.size());
        for (;;) {
            char room[16 * 1024];
            z_.next_out = reinterpret_cast<Bytef*>(room);
            z_.avail_out = sizeof room;
            const int rc = deflate(&z_, flush);
            if (rc == Z_STREAM_ERROR)
                return false;
            out_.append(room, sizeof room - z_.avail_out);
            if (flush == Z_FINISH ? rc == Z_STREAM_END : z_.avail_in == 0 && z_.avail_out != 0)
                return true;
        }
    }

    z_stream z_{};
    bool ready_ = false;
    std::string out_;
};

// Present when the log is a plain file of one name (a link is never packed) that could be read
// to its end and whose text is UTF-8.
std::optional<PackedLog> pack_log(const LogFile& log, const std::vector<text::Replacement>& redactions) {
    auto reader = platform::OwnFileReader::open(log.path);
    if (!reader)
        return std::nullopt;
    text::Utf8Check utf8;
    text::StreamingReplacer redact(redactions);
    Deflater deflater;
    PackedLog packed;
    packed.name = log.name;
    const auto take = [&](const std::string& redacted) {
        packed.size += redacted.size();
        packed.crc = static_cast<std::uint32_t>(
            crc32_z(packed.crc, reinterpret_cast<const Bytef*>(redacted.data()), redacted.size()));
        return deflater.put(redacted);
    };
    std::vector<char> piece(kPieceBytes);
    for (;;) {
        const auto got = reader->read(piece.data(), piece.size());
        if (!got)
            return std::nullopt;
        if (*got == 0)
            break;
        utf8.put({piece.data(), *got});
        if (!take(redact.put({piece.data(), *got})))
            return std::nullopt;
    }
    if (!utf8.finish() || !take(redact.finish()))
        return std::nullopt;
    auto deflated = deflater.finish();
    if (!deflated)
        return std::nullopt;
    packed.deflated = std::move(*deflated);
    return packed;
}

// The data of a log's entry for the archive writer: the packed log, already deflated, so that the
// writer copies it as it is.
class LogData {
public:
    explicit LogData(PackedLog log) : log_(std::move(log)) { zip_error_init(&error_); }
    ~LogData() { zip_error_fini(&error_); }
    LogData(const LogData&) = delete;
    LogData& operator=(const LogData&) = delete;

    static zip_int64_t call(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command) {
        return static_cast<LogData*>(self)->answer(data, length, command);
    }

private:
    zip_int64_t answer(void* data, zip_uint64_t length, zip_source_cmd_t command) {
        switch (command) {
        case ZIP_SOURCE_OPEN:
            at_ = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            const std::size_t n = std::min<std::size_t>(log_.deflated.size() - at_, length);
            std::memcpy(data, log_.deflated.data() + at_, n);
            at_ += n;
            return static_cast<zip_int64_t>(n);
        }
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error_);
            if (!stat)
                return -1;
            zip_stat_init(stat);
            stat->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
            stat->size = log_.size;
            stat->comp_size = log_.deflated.size();
            stat->comp_method = ZIP_CM_DEFLATE;
            stat->crc = log_.crc;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&error_, data, length);
        case ZIP_SOURCE_FREE:
            delete this;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                  ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

    PackedLog log_;
    std::size_t at_ = 0;
    zip_error_t error_;
};

// The archive writer's output: a new file beside the archive's name, which becomes the archive
// only when the archive is complete. The writer asks it to write, seek back over the entries'
// headers and commit; it is never read, as the archive is new.
class ArchiveFile {
public:
    explicit ArchiveFile(platform::NewFile file) : file_(std::move(file)) { zip_error_init(&error_); }
    ~ArchiveFile() { zip_error_fini(&error_); }
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    static zip_int64_t call(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command) {
        return static_cast<ArchiveFile*>(self)->answer(data, length, command);
    }

    // The system's error of the write that failed, if one did.
    const std::optional<std::error_code>& write_failure() const { return write_failure_; }
    // The system's error when the complete archive could not take its name.
    const std::optional<std::error_code>& commit_failure() const { return commit_failure_; }

private:
    zip_int64_t answer(void* data, zip_uint64_t length, zip_source_cmd_t command) {
        switch (command) {
        case ZIP_SOURCE_STAT:
            // No archive there yet: the writer begins a new one.
            return fail(ZIP_ER_READ, ENOENT);
        case ZIP_SOURCE_BEGIN_WRITE:
        case ZIP_SOURCE_ROLLBACK_WRITE: // the new file goes when it is dropped
        case ZIP_SOURCE_FREE:           // owned by the archive writer
            return 0;
        case ZIP_SOURCE_WRITE:
            return checked(file_.write({static_cast<const char*>(data), static_cast<std::size_t>(length)}),
                           static_cast<zip_int64_t>(length), write_failure_);
        case ZIP_SOURCE_SEEK_WRITE: {
            const auto* seek = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, length, &error_);
            if (!seek)
                return -1;
            end_ = std::max(end_, file_.position());
            const std::int64_t base = seek->whence == SEEK_CUR   ? static_cast<std::int64_t>(file_.position())
                                      : seek->whence == SEEK_END ? static_cast<std::int64_t>(end_)
                                                                 : 0;
            if (base + seek->offset < 0)
                return fail(ZIP_ER_INVAL, 0);
            return checked(file_.seek(static_cast<std::uint64_t>(base + seek->offset)), 0, write_failure_);
        }
        case ZIP_SOURCE_TELL_WRITE:
            return static_cast<zip_int64_t>(file_.position());
        case ZIP_SOURCE_COMMIT_WRITE:
            return checked(file_.commit(), 0, commit_failure_);
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&error_, data, length);
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_WRITABLE;
        default: // reading: there is nothing to read
            return fail(ZIP_ER_OPNOTSUPP, 0);
        }
    }

    zip_int64_t checked(std::error_code ec, zip_int64_t done, std::optional<std::error_code>& failure) {
        if (!ec)
            return done;
        failure = ec;
        return fail(ZIP_ER_WRITE, ec.value());
    }

    zip_int64_t fail(int zip_code, int system_code) {
        zip_error_set(&error_, zip_code, system_code);
        return -1;
    }

    platform::NewFile file_;
    std::uint64_t end_ = 0;
    std::optional<std::error_code> write_failure_;
    std::optional<std::error_code> commit_failure_;
    zip_error_t error_;
};

// The archive being written into its new file. Dropped before it is finished, it leaves nothing.
class ArchiveWriter {
public:
    explicit ArchiveWriter(platform::NewFile file) : file_(std::move(file)) {
        zip_error_init(&error_);
        zip_source_t* output = zip_source_function_create(&ArchiveFile::call, &file_, &error_);
        if (!output)
            return;
        archive_ = zip_open_from_source(output, ZIP_CREATE | ZIP_TRUNCATE, &error_);
        if (!archive_)
            zip_source_free(output);
    }
    ~ArchiveWriter() {
        if (archive_)
            zip_discard(archive_);
        zip_error_fini(&error_);
    }
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    // The error of opening the writer, if any.
    std::optional<std::string> open_error() {
        if (archive_)
            return std::nullopt;
        return zip_error_text(&error_);
    }

    Result<void> add_text(std::string_view name, std::string text) {
        texts_.push_back(std::move(text));
        const std::string& bytes = texts_.back();
        return add(name, zip_source_buffer(archive_, bytes.data(), bytes.size(), 0));
    }

    Result<void> add_log(PackedLog log) {
        const std::string_view name = log.name;
        auto data = std::make_unique<LogData>(std::move(log));
        zip_source_t* source = zip_source_function(archive_, &LogData::call, data.get());
        if (source)
            data.release(); // the source frees it
        return add(name, source);
    }

    // Lays out the archive (central directory and end record) and makes it the archive file.
    Result<void> finish() {
        if (zip_close(archive_) == 0) {
            archive_ = nullptr;
            return {};
        }
        if (file_.commit_failure())
            return Err("Не удалось создать архив: " + io_error_text(*file_.commit_failure()));
        if (file_.write_failure())
            return Err(zip_error_text(*file_.write_failure()));
        return Err(zip_error_text(zip_get_error(archive_)));
    }

private:
    // Adds one entry with the fixed settings.
    Result<void> add(std::string_view name, zip_source_t* data) {
        if (!data)
            return Err(zip_error_text(zip_get_error(archive_)));
        const zip_int64_t index = zip_file_add(archive_, std::string(name).c_str(), data, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(data);
            return Err(zip_error_text(zip_get_error(archive_)));
        }
        const auto i = static_cast<zip_uint64_t>(index);
        if (zip_set_file_compression(archive_, i, ZIP_CM_DEFLATE, 6) < 0 ||
            zip_file_set_dostime(archive_, i, kDosTimeMidnight, kDosDate1980, 0) < 0 ||
            zip_file_set_external_attributes(archive_, i, 0, ZIP_OPSYS_UNIX, kRegularFile644 << 16) < 0)
            return Err(zip_error_text(zip_get_error(archive_)));
        return {};
    }

    ArchiveFile file_;
    zip_error_t error_;
    zip_t* archive_ = nullptr;
    std::list<std::string> texts_; // stable addresses for the buffer sources
};

} // namespace

std::string system_info_text(const UtcDateTime& at) {
    std::string text = "Tolvex Desktop ";
    text.append(kSupportVersion);
    text += "\nDate: " + display_stamp(at) + " UTC\n";
    return text;
}

std::string zip_error_text(zip_error_t* error) {
    if (zip_error_system_type(error) == ZIP_ET_SYS)
        return "i/o error: " + io_error_text({zip_error_code_system(error), std::generic_category()});
    const std::string detail = zip_error_strerror(error);
    switch (zip_error_code_zip(error)) {
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_OPNOTSUPP:
        return "unsupported Zip archive: " + detail;
    default:
        return "invalid Zip archive: " + detail;
    }
}

std::string zip_error_text(const std::error_code& io_failure) {
    return "i/o error: " + io_error_text(io_failure);
}

Result<std::string> collect_logs(const AppHandle& app) {
    const UtcDateTime at = utc_date_time(unix_seconds(app.now()));
    const auto& paths = app.paths();

    const std::filesystem::path folder = paths.desktop / "Vimlar";
    if (const auto ec = platform::create_folders(folder))
        return Err("Не удалось создать папку Vimlar: " + io_error_text(ec));

    // Written under a fresh name of its own and renamed into place once complete: a failure
    // leaves neither a cut archive nor a file behind, and a link at the archive's name is
    // replaced, never written through.
    const std::filesystem::path archive_path = folder / utf8_path("Вимлар_" + file_stamp(at) + ".zip");
    auto file = platform::NewFile::beside(archive_path);
    if (!file)
        return Err("Не удалось создать архив: " + file.error());

    ArchiveWriter writer(std::move(*file));
    if (auto failure = writer.open_error())
        return Err(*failure);
    if (auto added = writer.add_text("system_info.txt", system_info_text(at)); !added.ok())
        return Err(added.error());
    const auto redactions = api::domain_redactions(app);
    for (const LogFile& log : {debug_log_file(paths), engine_log_file(paths), bootstrap_log_file()}) {
        auto packed = pack_log(log, redactions);
        if (!packed)
            continue;
        if (auto added = writer.add_log(std::move(*packed)); !added.ok())
            return Err(added.error());
    }
    if (auto app_log = pack_log(app_log_file(paths), redactions))
        (void)writer.add_log(std::move(*app_log)); // the archive is useful without it

    if (auto finished = writer.finish(); !finished.ok())
        return Err(finished.error());
    return path_text(archive_path);
}

} // namespace tolvex
