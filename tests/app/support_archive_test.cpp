#include "api/domain.h"
#include "app/support_archive.h"
#include "base/path_text.h"
#include "fixtures/file_size_limit.h"
#ifndef _WIN32
#include "fixtures/another_account.h"
#endif
#include "fixtures/planted_link.h"
#include "fixtures/support_app.h"
#include "fixtures/temp_dir.h"

#include <array>
#include <atomic>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <zlib.h>

#ifdef _WIN32
#include "platform/windows/os_error.h"
#endif

namespace tolvex {
namespace {

using std::chrono::system_clock;
using testing::read_file;
using testing::write_file;

constexpr long long kMarch5th2026At070809 = 1'772'694'489;

// One central-directory record of an archive, as any zip tool reads it.
struct CentralEntry {
    std::string name;
    unsigned made_by_os = 0;
    unsigned flags = 0;
    unsigned method = 0;
    unsigned dos_time = 0;
    unsigned dos_date = 0;
    std::uint32_t external = 0;
    std::vector<unsigned> extra_ids;
    std::string compressed;
    std::string content;
};

unsigned u16(const std::string& b, std::size_t at) {
    return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}
std::uint32_t u32(const std::string& b, std::size_t at) {
    return u16(b, at) | std::uint32_t(u16(b, at + 2)) << 16;
}

std::string inflate_raw(const std::string& compressed, std::size_t size) {
    std::string out(size, '\0');
    z_stream z{};
    inflateInit2(&z, -MAX_WBITS);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    z.avail_in = static_cast<uInt>(compressed.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    inflate(&z, Z_FINISH);
    inflateEnd(&z);
    return out;
}

// The raw deflate stream zlib makes at a level, as the archive writer drives it.
std::string deflate_raw(const std::string& text, int level) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, text.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::vector<CentralEntry> read_archive(const std::filesystem::path& file) {
    const std::string b = read_file(file);
    std::vector<CentralEntry> entries;
    const std::size_t end = b.rfind(std::string("PK\x05\x06", 4));
    if (end == std::string::npos || end + 22 > b.size())
        return entries;
    std::size_t at = u32(b, end + 16);
    const unsigned count = u16(b, end + 10);
    for (unsigned i = 0; i < count; ++i) {
        CentralEntry e;
        e.made_by_os = u16(b, at + 4) >> 8;
        e.flags = u16(b, at + 8);
        e.method = u16(b, at + 10);
        e.dos_time = u16(b, at + 12);
        e.dos_date = u16(b, at + 14);
        const std::uint32_t csize = u32(b, at + 20), usize = u32(b, at + 24);
        const unsigned name_len = u16(b, at + 28), extra_len = u16(b, at + 30), comment_len = u16(b, at + 32);
        e.external = u32(b, at + 38);
        const std::uint32_t local = u32(b, at + 42);
        e.name = b.substr(at + 46, name_len);
        for (std::size_t x = at + 46 + name_len; x + 4 <= at + 46 + name_len + extra_len;
             x += 4 + u16(b, x + 2))
            e.extra_ids.push_back(u16(b, x));
        const std::size_t data = local + 30 + u16(b, local + 26) + u16(b, local + 28);
        e.compressed = b.substr(data, csize);
        e.content = e.method == 8 ? inflate_raw(e.compressed, usize) : e.compressed;
        entries.push_back(std::move(e));
        at += 46 + name_len + extra_len + comment_len;
    }
    return entries;
}

class SupportArchive : public testing::SupportAppTest {
protected:
    SupportArchive() {
        app.set_clock([this] { return clock; });
    }

    std::filesystem::path expected_path() const {
        return dir / "Desktop" / "Vimlar" / utf8_path("Вимлар_2026-03-05_07-08-09.zip");
    }

    // What the archive folder holds.
    std::vector<std::string> folder_names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir / "Desktop" / "Vimlar"))
            names.push_back(path_text(entry.path().filename()));
        return names;
    }

    system_clock::time_point clock = system_clock::time_point(std::chrono::seconds(kMarch5th2026At070809));
};

TEST_F(SupportArchive, HoldsSystemInfoAndTheLogsInOrderRedactedWithFixedSettings) {
    write_file(dir / "temp" / "tolvex-app.log", "app via api.example\n");
    write_file(dir / "temp" / "tolvex-bootstrap.log",
               "[1] main(): start to vpn.example via backup.example:8443\n");
    write_file(dir / "machine" / "tolvex-singbox.log", "");
    write_file(dir / "machine" / "tolvex-debug.log",
               std::string(5000, 'd') + " api.example:8443 api.example");

    const auto answer = collect_logs(app);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(*answer, path_text(expected_path()));

    const auto entries = read_archive(expected_path());
    struct Expected {
        const char* name;
        std::string content;
    };
    const std::array expected = {
        Expected{"system_info.txt", "Tolvex Desktop 0.1.40\nDate: 2026-03-05 07:08:09 UTC\n"},
        Expected{"tolvex-debug.log", std::string(5000, 'd') + " [api:primary]:8443 [api:primary]"},
        Expected{"tolvex-singbox.log", ""},
        Expected{"tolvex-bootstrap.log", "[1] main(): start to [server] via [api:fallback]\n"},
        Expected{"tolvex-app.log", "app via [api:primary]\n"},
    };
    ASSERT_EQ(entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& e = entries[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.name, expected[i].name);
        EXPECT_EQ(e.content, expected[i].content);
        EXPECT_EQ(e.dos_date, 0x0021u) << "1980-01-01";
        EXPECT_EQ(e.dos_time, 0u);
        EXPECT_EQ(e.made_by_os, 3u) << "Unix";
        EXPECT_EQ(e.external >> 16, 0100644u);
        EXPECT_EQ(e.flags & 0x0001u, 0u) << "not encrypted";
        for (unsigned id : e.extra_ids) {
            EXPECT_NE(id, 0x5455u) << "no extended time stamp beside the fixed one";
            EXPECT_NE(id, 0x0001u) << "no zip64";
        }
        if (!e.content.empty()) {
            EXPECT_EQ(e.method, 8u) << "deflate";
            EXPECT_EQ(e.compressed, deflate_raw(e.content, 6)) << "deflate level 6";
        }
    }
}

TEST_F(SupportArchive, AbsentAndNonUtf8LogsHaveNoEntry) {
    write_file(dir / "machine" / "tolvex-singbox.log", "bad \xFF bytes");
    const auto answer = collect_logs(app);
    ASSERT_TRUE(answer.ok()) << answer.error();
    const auto entries = read_archive(expected_path());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "system_info.txt");
}

TEST_F(SupportArchive, SameSecondReplacesTheArchiveAndTheNextSecondAddsOne) {
    write_file(dir / "temp" / "tolvex-app.log", "first\n");
    ASSERT_TRUE(collect_logs(app).ok());
    write_file(dir / "temp" / "tolvex-app.log", "second\n");
    ASSERT_TRUE(collect_logs(app).ok());
    auto entries = read_archive(expected_path());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].content, "second\n");

    clock += std::chrono::seconds(1);
    const auto later = collect_logs(app);
    ASSERT_TRUE(later.ok());
    EXPECT_EQ(*later, path_text(dir / "Desktop" / "Vimlar" / utf8_path("Вимлар_2026-03-05_07-08-10.zip")));
    EXPECT_TRUE(std::filesystem::exists(expected_path()));
}

TEST_F(SupportArchive, ClockBeforeEpochStampsTheEpoch) {
    clock = system_clock::time_point(std::chrono::seconds(-10));
    const auto answer = collect_logs(app);
    ASSERT_TRUE(answer.ok());
    const auto file = dir / "Desktop" / "Vimlar" / utf8_path("Вимлар_1970-01-01_00-00-00.zip");
    EXPECT_EQ(*answer, path_text(file));
    EXPECT_EQ(read_archive(file).at(0).content, "Tolvex Desktop 0.1.40\nDate: 1970-01-01 00:00:00 UTC\n");
}

TEST_F(SupportArchive, FolderAndFileFailuresNameTheirStep) {
    // A file where the folder belongs.
    write_file(dir / "Desktop" / "Vimlar", "");
    auto answer = collect_logs(app);
    ASSERT_FALSE(answer.ok());
    EXPECT_TRUE(answer.error().starts_with("Не удалось создать папку Vimlar: ")) << answer.error();
    EXPECT_NE(answer.error().find("(os error "), std::string::npos) << answer.error();

    // A folder where the archive belongs.
    std::filesystem::remove(dir / "Desktop" / "Vimlar");
    std::filesystem::create_directories(expected_path() / "inner");
    answer = collect_logs(app);
    ASSERT_FALSE(answer.ok());
#ifdef _WIN32
    EXPECT_EQ(answer.error(), "Не удалось создать архив: " + platform::win32_error_text(ERROR_ACCESS_DENIED));
#else
    EXPECT_EQ(answer.error(), "Не удалось создать архив: Is a directory (os error 21)");
#endif
    EXPECT_TRUE(std::filesystem::is_directory(expected_path() / "inner"));
    EXPECT_EQ(folder_names(), std::vector<std::string>{path_text(expected_path().filename())})
        << "the archive that could not take its name is gone";
}

TEST_F(SupportArchive, AFullDiskLeavesNoCutArchive) {
    if (!testing::FileSizeLimit::available())
        GTEST_SKIP() << "no file-size limit on this system";
    // Not to be compressed much, so that it cannot fit.
    std::string noise;
    for (std::uint32_t x = 1; noise.size() < 200'000; x = x * 1103515245 + 12345)
        noise += static_cast<char>('a' + (x >> 16) % 26);
    write_file(dir / "machine" / "tolvex-debug.log", noise);
    Result<std::string> answer = std::string();
    {
        const testing::FileSizeLimit full(50'000);
        answer = collect_logs(app);
    }
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "i/o error: File too large (os error 27)");
    EXPECT_EQ(folder_names(), std::vector<std::string>()) << "neither the archive nor its temporary file";
}

// Anyone may plant links at the logs' names in the shared temporary folders: what they point to
// never goes to support. A link at the archive's own name is replaced, not written through.
TEST_F(SupportArchive, PacksNoLinkAndWritesThroughNone) {
    for (const auto kind : testing::kLinkKinds) {
        SCOPED_TRACE(link_kind_name(kind));
        const testing::Victim secret(dir / "secret", "someone else's secret\n");
        const testing::Victim victim(dir / "victim");
        if (!plant_link(kind, dir / "machine" / "tolvex-debug.log", secret))
            continue;
        ASSERT_TRUE(plant_link(kind, dir / "machine" / "tolvex-singbox.log", secret));
        ASSERT_TRUE(plant_link(kind, dir / "temp" / "tolvex-app.log", secret));
        write_file(dir / "temp" / "tolvex-bootstrap.log", "[1] main(): start\n");
        std::filesystem::create_directories(dir / "Desktop" / "Vimlar");
        ASSERT_TRUE(plant_link(kind, expected_path(), victim));

        const auto answer = collect_logs(app);
        ASSERT_TRUE(answer.ok()) << answer.error();
        const auto entries = read_archive(expected_path());
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].name, "system_info.txt");
        EXPECT_EQ(entries[1].name, "tolvex-bootstrap.log");
        EXPECT_TRUE(victim.untouched());
        EXPECT_TRUE(secret.untouched());
        EXPECT_TRUE(testing::is_own_plain_file(expected_path()));
    }
}

#ifndef _WIN32
// A log at one of the logs' names that another account made is theirs, not the user's: it never
// goes to support as the user's log, whatever it holds, while the user's own logs do.
TEST_F(SupportArchive, PacksNoLogOfAnotherAccount) {
    for (const auto& folder : {dir / "temp", dir / "machine"})
        testing::make_shared_folder(folder);
    for (const auto& [folder, name] :
         {std::pair{dir / "machine", "tolvex-debug.log"}, std::pair{dir / "machine", "tolvex-singbox.log"},
          std::pair{dir / "temp", "tolvex-app.log"}})
        if (!testing::plant_as_another_account(testing::Planted::File, folder, name, "their log\n"))
            GTEST_SKIP() << "another account's files need root";
    write_file(dir / "temp" / "tolvex-bootstrap.log", "[1] main(): start\n");

    const auto answer = collect_logs(app);
    ASSERT_TRUE(answer.ok()) << answer.error();
    const auto entries = read_archive(expected_path());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "system_info.txt");
    EXPECT_EQ(entries[1].name, "tolvex-bootstrap.log");
    EXPECT_EQ(entries[1].content, "[1] main(): start\n");
}
#endif

// A log goes in a piece at a time, redacted across the pieces' seams as a whole text would be.
TEST_F(SupportArchive, ALongLogIsStreamedAndRedactedWhole) {
    std::string log;
    for (int i = 0; log.size() < 3'000'000; ++i)
        log += "[" + std::to_string(i) + "] via api.example to vpn.example, else backup.example:8443\n";
    write_file(dir / "machine" / "tolvex-singbox.log", log);
    const auto answer = collect_logs(app);
    ASSERT_TRUE(answer.ok()) << answer.error();
    const auto entries = read_archive(expected_path());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].name, "tolvex-singbox.log");
    EXPECT_EQ(entries[1].content, api::redact_domains(app, log));
    EXPECT_EQ(entries[1].content.find("example"), std::string::npos);
}

// The engine writes its log while the archive is made. Whatever the archive holds of it is what
// was checked: a text read once, never a second reading that may hold what the check refused.
TEST_F(SupportArchive, TheEntryHoldsTheBytesThatWereChecked) {
    const auto log = dir / "machine" / "tolvex-singbox.log";
    const std::string text(64 * 1024, 'a');
    write_file(log, text);
    std::atomic<bool> stop{false};
    // Turns one byte of the log into one that is no UTF-8 and back, again and again, in place.
    std::thread writer([&] {
        std::fstream out(log, std::ios::in | std::ios::out | std::ios::binary);
        for (bool bad = true; !stop; bad = !bad) {
            out.seekp(1000);
            out.put(bad ? '\xFF' : 'a');
            out.flush();
        }
    });
    int packed = 0;
    std::string failure;
    for (int i = 0; i < 300 && failure.empty(); ++i) {
        const auto answer = collect_logs(app);
        if (!answer.ok()) {
            failure = answer.error();
            break;
        }
        const auto entries = read_archive(expected_path());
        if (entries.size() < 2)
            continue;
        ++packed;
        if (entries[1].name != "tolvex-singbox.log" || entries[1].content != text)
            failure = "attempt " + std::to_string(i) + " packed other bytes than the text checked";
    }
    stop = true;
    writer.join();
    EXPECT_EQ(failure, "");
    EXPECT_GT(packed, 0) << "no archive held the log: the test shows nothing";
}

TEST(ZipErrorText, ByKindOfFailure) {
    struct Case {
        int zip_code;
        int system_code;
        const char* text;
    };
    static constexpr std::array cases = {
        Case{ZIP_ER_WRITE, ENOSPC, "i/o error: No space left on device (os error 28)"},
        Case{ZIP_ER_INCONS, 0, "invalid Zip archive: Zip archive inconsistent"},
        Case{ZIP_ER_COMPNOTSUPP, 0, "unsupported Zip archive: Compression method not supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        zip_error_t error;
        zip_error_init_with_code(&error, c.zip_code);
        if (c.system_code)
            zip_error_set(&error, c.zip_code, c.system_code);
        EXPECT_EQ(zip_error_text(&error), c.text);
        zip_error_fini(&error);
    }
    EXPECT_EQ(zip_error_text(std::error_code(EIO, std::generic_category())),
              "i/o error: Input/output error (os error 5)");
}

} // namespace
} // namespace tolvex
