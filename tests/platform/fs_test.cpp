/*
 * Tests the platform file helpers inside temporary folders. Files the program was installed with
 * are read through links, while the program's own files are never read or written through a
 * planted link. Reads of its own files respect a size limit, and a tail read returns only the end
 * of a file. NewFile writes under a fresh name beside its target, and only commit moves the bytes
 * into place. other_names is how every test detects a temporary left behind, and writers() lets
 * each write test run over all three ways of writing.
 */
#include "fixtures/file_size_limit.h"
#include "fixtures/planted_link.h"
#include "fixtures/temp_dir.h"
#include "platform/fs.h"

#include <functional>
#include <gtest/gtest.h>
#include <set>

namespace tolvex::platform {
namespace {

using testing::LinkKind;
using testing::read_file;
using testing::write_file;

// What is in the folder besides the names given: a temporary file left behind shows here.
std::set<std::string> other_names(const std::filesystem::path& folder, std::set<std::string> known) {
    std::set<std::string> others;
    // Only the folder's direct entries are listed, so a test must look in the folder where a
    // temporary would appear.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (!known.count(entry.path().filename().string()))
            others.insert(entry.path().filename().string());
    return others;
}

// Each way the program writes a file of its own, given the name and the bytes.
struct Writer {
    const char* name;
    std::function<bool(const std::filesystem::path&, const std::string&)> write;
    // When true, the writer adds to the existing bytes; WritersAppendOrReplaceAPlainFileOfTheirOwn
    // uses it to expect "old\nnew\n" rather than "new\n".
    bool appends;
};

const std::vector<Writer>& writers() {
    // The lambdas adapt a bool, an opened stream and a Result to one bool-returning form, so the
    // tests treat the three writers alike.
    static const std::vector<Writer> all{
        {"append_to_file", [](const auto& file, const auto& bytes) { return append_to_file(file, bytes); },
         true},
        {"AppendFile",
         [](const auto& file, const auto& bytes) {
             auto out = AppendFile::open(file);
             // This fails both when the open yields nothing and when the append fails.
             return out && out->append(bytes);
         },
         true},
        {"write_file_atomically",
         [](const auto& file, const auto& bytes) { return write_file_atomically(file, bytes).ok(); }, false},
    };
    return all;
}

// The files the program was installed with are read whole, bytes as they are, through a link
// (a package may install one), and a failure names the system's reason.
TEST(InstalledFiles, AreReadWholeThroughLinks) {
    testing::TempDir dir;
    // The length is given because the bytes hold a NUL, which would end a C string. CR LF and 0xFF
    // are included so that any text translation would change the bytes read back.
    const std::string bytes("SRS\r\n\0\xFF end", 11);
    write_file(dir / "geoip-ru.srs", bytes);
    EXPECT_EQ(read_whole_file(dir / "geoip-ru.srs").value(), bytes);
    const testing::Victim target(dir / "target", "the installed copy");
    for (const LinkKind kind : testing::kLinkKinds) {
        SCOPED_TRACE(link_kind_name(kind));
        const auto link = dir / "linked.srs";
        // A link kind this system cannot make is skipped, which leaves only the plain read checked
        // there.
        if (!plant_link(kind, link, target))
            continue;
        EXPECT_EQ(read_whole_file(link).value(), "the installed copy");
    }
    const auto missing = read_whole_file(dir / "missing.srs");
    ASSERT_FALSE(missing.ok());
    // Code 2 is the missing-file error on both POSIX and Windows.
    EXPECT_TRUE(missing.error().ends_with("(os error 2)")) << missing.error();
}

TEST(OwnFiles, APlantedLinkIsReplacedNeverWrittenThrough) {
    for (const auto& writer : writers())
        for (const LinkKind kind : testing::kLinkKinds) {
            SCOPED_TRACE(std::string(writer.name) + ", " + std::string(link_kind_name(kind)));
            // Each writer and link kind gets a fresh folder, so one case's link or leftovers
            // cannot affect the next.
            testing::TempDir dir;
            const testing::Victim victim(dir / "victim");
            // The file sits in its own subfolder, so the check for leftovers in that subfolder
            // sees neither the victim nor anything else.
            const auto file = dir / "own" / "tolvex.log";
            if (!plant_link(kind, file, victim)) {
                SCOPED_TRACE("this system makes no such link");
                continue;
            }
            ASSERT_TRUE(writer.write(file, "ours\n"));
            EXPECT_TRUE(victim.untouched());
            // After the write, the path must be a plain file rather than the link.
            EXPECT_TRUE(testing::is_own_plain_file(file));
            EXPECT_EQ(read_file(file), "ours\n") << "nothing of what the link led to";
            EXPECT_EQ(other_names(dir / "own", {"tolvex.log"}), std::set<std::string>());
        }
}

TEST(OwnFiles, WritersAppendOrReplaceAPlainFileOfTheirOwn) {
    for (const auto& writer : writers()) {
        SCOPED_TRACE(writer.name);
        testing::TempDir dir;
        const auto file = dir / "tolvex.log";
        write_file(file, "old\n");
        ASSERT_TRUE(writer.write(file, "new\n"));
        EXPECT_EQ(read_file(file), writer.appends ? "old\nnew\n" : "new\n");
        // The parent folder is missing, and each writer must fail rather than create it.
        EXPECT_FALSE(writer.write(dir / "missing" / "tolvex.log", "x")) << "no folder is made for it";
    }
}

TEST(OwnFiles, LinksAreNeverReadThrough) {
    testing::TempDir dir;
    const testing::Victim victim(dir / "victim", "a secret of someone else's");
    write_file(dir / "plain", "ours");
    EXPECT_EQ(read_own_file(dir / "plain"), "ours");
    EXPECT_EQ(read_own_file(dir / "missing"), std::nullopt);
    EXPECT_EQ(read_own_file(dir.path()), std::nullopt) << "a folder";
    for (const LinkKind kind : testing::kLinkKinds) {
        SCOPED_TRACE(link_kind_name(kind));
        const auto link = dir / "tolvex-debug.log";
        if (!plant_link(kind, link, victim))
            continue;
        EXPECT_EQ(read_own_file(link), std::nullopt);
        // The tail reader and the streaming reader refuse the link as the whole-file reader does.
        EXPECT_FALSE(read_own_file_tail(link, 4).has_value());
        EXPECT_FALSE(OwnFileReader::open(link).has_value());
    }
}

TEST(OwnFiles, ReadingStopsPastItsLimit) {
    testing::TempDir dir;
    write_file(dir / "record", std::string(1000, 'r'));
    // The limit is inclusive: a 1000-byte file reads with a limit of 1000. A limit of 999, or of
    // 0, refuses the whole file rather than cutting it short.
    EXPECT_EQ(read_own_file(dir / "record", 1000), std::string(1000, 'r'));
    EXPECT_EQ(read_own_file(dir / "record", 999), std::nullopt);
    EXPECT_EQ(read_own_file(dir / "record", 0), std::nullopt);

    auto reader = OwnFileReader::open(dir / "record");
    ASSERT_TRUE(reader);
    char buffer[600];
    // The reads give 600 bytes, then the remaining 400, then 0 at the end. rewind restarts from
    // the beginning.
    EXPECT_EQ(reader->read(buffer, sizeof buffer), 600u);
    EXPECT_EQ(reader->read(buffer, sizeof buffer), 400u);
    EXPECT_EQ(reader->read(buffer, sizeof buffer), 0u);
    ASSERT_TRUE(reader->rewind());
    EXPECT_EQ(reader->read(buffer, sizeof buffer), 600u) << "read again from the start";
}

// The end of a file is read without the rest: the bytes asked for and where they begin.
TEST(OwnFiles, ATailReadGivesOnlyTheEnd) {
    testing::TempDir dir;
    write_file(dir / "log", "0123456789");
    write_file(dir / "empty", "");
    struct Case {
        const char* file;
        std::uint64_t max_bytes;
        std::uint64_t offset;
        std::string bytes;
    };
    // offset is the file size minus the bytes returned. For example, the 10-byte log with max 4
    // gives offset 6 and "6789", and max 0 gives offset 10 and nothing.
    const std::vector<Case> cases{
        {"log", 4, 6, "6789"},        {"log", 9, 1, "123456789"}, {"log", 10, 0, "0123456789"},
        {"log", 99, 0, "0123456789"}, {"log", 0, 10, ""},         {"empty", 5, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.max_bytes));
        const auto tail = read_own_file_tail(dir / c.file, c.max_bytes);
        ASSERT_TRUE(tail);
        EXPECT_EQ(tail->offset, c.offset);
        EXPECT_EQ(tail->bytes, c.bytes);
    }
    EXPECT_FALSE(read_own_file_tail(dir / "missing", 4));
    EXPECT_FALSE(read_own_file_tail(dir.path(), 4)) << "a folder";

    // 40 MiB that the file system need not even store, then the lines that matter.
    const auto large = dir / "large.log";
    write_file(large, "");
    // resize_file pads the file with zero bytes up to 40 << 20 = 41943040.
    std::filesystem::resize_file(large, 40u << 20);
    ASSERT_TRUE(append_to_file(large, "last line\n"));
    const auto tail = read_own_file_tail(large, 10);
    ASSERT_TRUE(tail);
    // With max_bytes 10 and the 10-byte appended line, the tail starts exactly at the old size.
    EXPECT_EQ(tail->offset, (40u << 20));
    EXPECT_EQ(tail->bytes, "last line\n");
}

TEST(NewFile, OnlyACommittedFileTakesItsName) {
    testing::TempDir dir;
    write_file(dir / "config.json", "old");
    {
        // Neither file is committed; both are dropped at the closing brace.
        auto first = NewFile::beside(dir / "config.json");
        auto second = NewFile::beside(dir / "config.json");
        ASSERT_TRUE(first.ok() && second.ok());
        EXPECT_NE(first->path(), second->path()) << "each writer has a fresh name of its own";
        EXPECT_EQ(first->path().parent_path(), dir.path());
        // write, seek and commit return a false value on success, so ASSERT_FALSE checks that each
        // call worked.
        ASSERT_FALSE(first->write("abandoned"));
    }
    EXPECT_EQ(read_file(dir / "config.json"), "old");
    EXPECT_EQ(other_names(dir.path(), {"config.json"}), std::set<std::string>()) << "dropped, removed";

    auto file = NewFile::beside(dir / "config.json");
    ASSERT_TRUE(file.ok());
    ASSERT_FALSE(file->write("header and data"));
    ASSERT_FALSE(file->seek(0));
    // "HEADER" overwrites the first six bytes in place, and the rest, " and data", is kept.
    ASSERT_FALSE(file->write("HEADER"));
    EXPECT_EQ(file->position(), 6u);
    ASSERT_FALSE(file->commit());
    EXPECT_EQ(read_file(dir / "config.json"), "HEADER and data");
    EXPECT_EQ(other_names(dir.path(), {"config.json"}), std::set<std::string>());
}

TEST(NewFile, AFailedCommitLeavesTheOldFileAndNoTemporary) {
    testing::TempDir dir;
    // A folder in the target's place: the rename cannot replace it.
    std::filesystem::create_directories(dir / "f" / "inner");
    const auto result = write_file_atomically(dir / "f", "new");
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().find("(os error "), std::string::npos) << result.error();
    EXPECT_TRUE(std::filesystem::is_directory(dir / "f" / "inner"));
    EXPECT_EQ(other_names(dir.path(), {"f"}), std::set<std::string>());

    // A missing parent folder also fails with the system's error code.
    const auto missing = write_file_atomically(dir / "no" / "f", "x");
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().find("(os error "), std::string::npos) << missing.error();
}

TEST(NewFile, AFullDiskLeavesNothingBehind) {
    if (!testing::FileSizeLimit::available())
        GTEST_SKIP() << "no file-size limit on this system";
    testing::TempDir dir;
    write_file(dir / "config.json", "old");
    // The result is declared outside the braces so that it is still available once the size
    // limit's scope has ended.
    Result<void> written;
    {
        // A 1000-byte limit while writing 5000 bytes makes the write fail partway. The braces end
        // the limit's object before the checks read the folder.
        const testing::FileSizeLimit full(1000);
        written = write_file_atomically(dir / "config.json", std::string(5000, 'x'));
    }
    ASSERT_FALSE(written.ok());
    // The message is the system's text for the error followed by its number.
    EXPECT_EQ(written.error(), "File too large (os error 27)");
    EXPECT_EQ(read_file(dir / "config.json"), "old");
    EXPECT_EQ(other_names(dir.path(), {"config.json"}), std::set<std::string>());
}

} // namespace
} // namespace tolvex::platform
