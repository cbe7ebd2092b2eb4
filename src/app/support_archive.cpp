#include "app/support_archive.h"

#include "api/domain.h"
#include "base/io_error.h"
#include "base/path_text.h"
#include "platform/fs.h"

#include <cerrno>
#include <fstream>
#include <list>
#include <memory>

namespace tolvex {
namespace {

constexpr zip_uint16_t kDosDate1980 = 0x0021; // 1980-01-01
constexpr zip_uint16_t kDosTimeMidnight = 0;
constexpr zip_uint32_t kRegularFile644 = 0100644;

// An archive built in memory; its bytes are written to the created file when it is finished.
class ArchiveWriter {
public:
    ArchiveWriter() {
        zip_error_init(&error_);
        source_ = zip_source_buffer_create(nullptr, 0, 0, &error_);
        if (!source_)
            return;
        archive_ = zip_open_from_source(source_, ZIP_TRUNCATE, &error_);
        if (!archive_) {
            zip_source_free(source_);
            source_ = nullptr;
            return;
        }
        zip_source_keep(source_); // kept past zip_close to read the finished bytes
    }
    ~ArchiveWriter() {
        if (archive_)
            zip_discard(archive_);
        if (source_)
            zip_source_free(source_);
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

    // Adds one entry with the fixed settings; the text is kept until the archive is finished.
    Result<void> add(std::string_view name, std::string text) {
        texts_.push_back(std::move(text));
        const std::string& bytes = texts_.back();
        zip_source_t* data = zip_source_buffer(archive_, bytes.data(), bytes.size(), 0);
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

    // Lays out the archive (central directory and end record) and answers its bytes.
    Result<std::string> finish() {
        if (zip_close(archive_) < 0) {
            std::string text = zip_error_text(zip_get_error(archive_));
            zip_discard(archive_);
            archive_ = nullptr;
            return Err(text);
        }
        archive_ = nullptr;
        std::string bytes;
        if (zip_source_open(source_) < 0)
            return Err(zip_error_text(zip_source_error(source_)));
        char buf[64 * 1024];
        for (;;) {
            const zip_int64_t got = zip_source_read(source_, buf, sizeof buf);
            if (got < 0) {
                std::string text = zip_error_text(zip_source_error(source_));
                zip_source_close(source_);
                return Err(text);
            }
            if (got == 0)
                break;
            bytes.append(buf, static_cast<std::size_t>(got));
        }
        zip_source_close(source_);
        return bytes;
    }

private:
    zip_error_t error_;
    zip_source_t* source_ = nullptr;
    zip_t* archive_ = nullptr;
    std::list<std::string> texts_; // stable addresses for the buffer sources
};

// Finishes the archive and writes it into the created file; the failure of either is the
// archive writer's display text.
Result<void> finish_into(ArchiveWriter& writer, std::ofstream& file) {
    auto bytes = writer.finish();
    if (!bytes.ok())
        return Err(bytes.error());
    errno = 0;
    file.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
    file.flush();
    if (!file)
        return Err(zip_error_text(platform::last_file_error()));
    return {};
}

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

    const std::filesystem::path archive_path = folder / utf8_path("Вимлар_" + file_stamp(at) + ".zip");
    errno = 0;
    std::ofstream file(archive_path, std::ios::binary | std::ios::trunc);
    if (!file)
        return Err("Не удалось создать архив: " + io_error_text(platform::last_file_error()));

    ArchiveWriter writer;
    if (auto failure = writer.open_error())
        return Err(*failure);

    // A failure ends the command, but what was added so far is still written out.
    auto fail = [&](const std::string& text) -> Result<std::string> {
        (void)finish_into(writer, file);
        return Err(text);
    };

    if (auto added = writer.add("system_info.txt", system_info_text(at)); !added.ok())
        return fail(added.error());
    for (const LogFile& log : {debug_log_file(paths), engine_log_file(paths), bootstrap_log_file()}) {
        const auto text = read_log_text(log.path);
        if (!text)
            continue;
        if (auto added = writer.add(log.name, api_client::redact_domains(app, *text)); !added.ok())
            return fail(added.error());
    }
    const LogFile app_log = app_log_file(paths);
    if (const auto text = read_log_text(app_log.path))
        (void)writer.add(app_log.name,
                         api_client::redact_domains(app, *text)); // the archive is useful without it

    if (auto finished = finish_into(writer, file); !finished.ok())
        return Err(finished.error());
    return path_text(archive_path);
}

} // namespace tolvex
